/*
 * Defines HRESULTs as signed 32-bit values whose top bit marks failure, with macros to test them,
 * build them and wrap Win32 errors.
 */
#pragma once
// HRESULT values and tests, shared by the shell, COM and Automation.

#include <win/types.h>

// Only the sign decides, so S_FALSE (1) counts as a success.
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)
// MAKE_HRESULT(1, 7, 14) gives 0x8007000E, the value of E_OUTOFMEMORY.
#define MAKE_HRESULT(sev, fac, code) \
    static_cast<HRESULT>((static_cast<DWORD>(sev) << 31) | (static_cast<DWORD>(fac) << 16) | static_cast<DWORD>(code))
// Puts the error's low 16 bits under facility 7 with the failure bit set, so 5 becomes 0x80070005
// (E_ACCESSDENIED); zero and values that are already negative pass through unchanged.
#define HRESULT_FROM_WIN32(x)                                                                   \
    (static_cast<HRESULT>(x) <= 0 ? static_cast<HRESULT>(x)                                     \
                                  : static_cast<HRESULT>((static_cast<DWORD>(x) & 0x0000FFFF) | \
                                                         (7u << 16) | 0x80000000u))

#define S_OK static_cast<HRESULT>(0)
#define S_FALSE static_cast<HRESULT>(1)
#define E_NOTIMPL static_cast<HRESULT>(0x80004001u)
#define E_NOINTERFACE static_cast<HRESULT>(0x80004002u)
#define E_POINTER static_cast<HRESULT>(0x80004003u)
#define E_ABORT static_cast<HRESULT>(0x80004004u)
#define E_FAIL static_cast<HRESULT>(0x80004005u)
#define E_PENDING static_cast<HRESULT>(0x8000000Au)
#define E_UNEXPECTED static_cast<HRESULT>(0x8000FFFFu)
#define E_ACCESSDENIED static_cast<HRESULT>(0x80070005u)
#define E_HANDLE static_cast<HRESULT>(0x80070006u)
#define E_OUTOFMEMORY static_cast<HRESULT>(0x8007000Eu)
#define E_INVALIDARG static_cast<HRESULT>(0x80070057u)
