/*
 * Supplies the fixed-width scalar aliases, strongly typed handles, word-packing macros, shared
 * structures and system error numbers that the other win/ headers build on; the only code with
 * behaviour is the packing macros and the GUID equality operator.
 */
#pragma once
// The basic types, handles, structures and result codes of the Windows API
// as the system's code uses them, on a 64-bit Linux host.
//
// Widths follow the 32-bit Windows data model, not the host's: LONG and
// DWORD are 32 bits (the host's `long` is 64), WCHAR is a UTF-16 unit.
// Pointer-sized types (handles, WPARAM, LPARAM, *_PTR) stay pointer-sized, so
// a pointer is never cut to 32 bits in memory.

#include <cstddef>
#include <cstdint>

#define WINAPI
#define CALLBACK
#define APIENTRY
#define STDMETHODCALLTYPE
#define __stdcall
#define __cdecl

using BYTE = std::uint8_t;
using UCHAR = std::uint8_t;
using CHAR = char;
using WORD = std::uint16_t;
using USHORT = std::uint16_t;
using SHORT = std::int16_t;
using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using ULONG = std::uint32_t;
using INT = std::int32_t;
using LONG = std::int32_t;
using BOOL = std::int32_t;
using BOOLEAN = std::uint8_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using DWORD64 = std::uint64_t;
using WCHAR = char16_t;
using FLOAT = float;
using HRESULT = std::int32_t;

using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using DWORD_PTR = std::uintptr_t;
using SIZE_T = std::size_t;
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;
using ATOM = WORD;

using PVOID = void*;
using LPVOID = void*;
using LPCVOID = const void*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPBYTE = BYTE*;
using PBYTE = BYTE*;
using LPWORD = WORD*;
using LPDWORD = DWORD*;
using PDWORD = DWORD*;
using LPLONG = LONG*;
using PLONG = LONG*;
using LPBOOL = BOOL*;
using PULONG = ULONG*;
using PUINT = UINT*;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Handles. Kernel-object handles are plain pointer-sized values; every other
// kind is its own type so that a window cannot be passed for a bitmap.
using HANDLE = void*;
using PHANDLE = HANDLE*;
// Each use makes a separate pointer type to its own struct, so mixing two kinds fails to compile;
// any of them still converts implicitly to HANDLE, which is void*.
#define OVX_DECLARE_HANDLE(name) \
    struct name##__ {            \
        int unused;              \
    };                           \
    using name = name##__*
// The predefined registry roots are fixed numbers such as 0x80000002 cast to HKEY, so an HKEY
// value need not point at a struct.
OVX_DECLARE_HANDLE(HKEY);
OVX_DECLARE_HANDLE(HINSTANCE);
OVX_DECLARE_HANDLE(HWND);
OVX_DECLARE_HANDLE(HDC);
OVX_DECLARE_HANDLE(HGDIOBJ);
OVX_DECLARE_HANDLE(HBITMAP);
OVX_DECLARE_HANDLE(HPEN);
OVX_DECLARE_HANDLE(HBRUSH);
OVX_DECLARE_HANDLE(HFONT);
OVX_DECLARE_HANDLE(HPALETTE);
OVX_DECLARE_HANDLE(HRGN);
OVX_DECLARE_HANDLE(HMENU);
OVX_DECLARE_HANDLE(HICON);
OVX_DECLARE_HANDLE(HRSRC);
OVX_DECLARE_HANDLE(HGLOBAL_RES);
using HMODULE = HINSTANCE;
using HCURSOR = HICON;
using HGLOBAL = HANDLE;
using HLOCAL = HANDLE;
using PHKEY = HKEY*;

// All bits are set at pointer width, and the value is not null, so code that tests a handle only
// against null does not catch it.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)))
#define MAX_PATH 260
#define INFINITE 0xFFFFFFFFu
#define MAXDWORD 0xFFFFFFFFu

// Each argument is cut to a byte first: MAKEWORD(0x34, 0x12) is 0x1234 and MAKEWORD(0x1FF, 0) is
// 0x00FF.
#define MAKEWORD(lo, hi) (static_cast<WORD>((static_cast<BYTE>(lo)) | (static_cast<WORD>(static_cast<BYTE>(hi)) << 8)))
// The result is a signed LONG, so a high word of 0x8000 or more makes it negative: MAKELONG(1,
// 0xFFFF) is 0xFFFF0001, that is -65535.
#define MAKELONG(lo, hi) (static_cast<LONG>((static_cast<WORD>(lo)) | (static_cast<DWORD>(static_cast<WORD>(hi)) << 16)))
// Widening through DWORD_PTR lets a pointer-sized WPARAM or LPARAM be passed in, but only bits 0
// to 31 matter: HIWORD(0x12345678) is 0x1234 and LOWORD of the same value is 0x5678.
#define LOWORD(l) (static_cast<WORD>(static_cast<DWORD_PTR>(l) & 0xFFFF))
#define HIWORD(l) (static_cast<WORD>((static_cast<DWORD_PTR>(l) >> 16) & 0xFFFF))
#define LOBYTE(w) (static_cast<BYTE>(static_cast<DWORD_PTR>(w) & 0xFF))
#define HIBYTE(w) (static_cast<BYTE>((static_cast<DWORD_PTR>(w) >> 8) & 0xFF))
// An integer resource id travels as a pointer value below 0x10000, so 101 becomes the pointer
// value 101; IS_INTRESOURCE tests that every bit above bit 15 is zero.
#define MAKEINTRESOURCEA(i) (reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define IS_INTRESOURCE(p) ((reinterpret_cast<ULONG_PTR>(p) >> 16) == 0)

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
using LPRECT = RECT*;
using LPCRECT = const RECT*;

struct POINT {
    LONG x;
    LONG y;
};
using LPPOINT = POINT*;

struct SIZE {
    LONG cx;
    LONG cy;
};

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
// Compares the four fields rather than raw bytes, with Data4 checked byte by byte; IID and CLSID
// are the same type, so they use this operator too.
inline bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i]) return false;
    return true;
}

// Holds the two halves of one unsigned 64-bit count, low half first; the full value is
// (dwHighDateTime << 32) | dwLowDateTime, computed in a 64-bit type.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

// LowPart is unsigned and HighPart signed, so the sign of QuadPart sits in the high half; the
// parts line up with the halves of QuadPart only on a little-endian host.
struct LARGE_INTEGER_PARTS {
    DWORD LowPart;
    LONG HighPart;
};
union LARGE_INTEGER {
    LARGE_INTEGER_PARTS u;
    LONGLONG QuadPart;
};

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// System error codes (GetLastError, registry results).
#define ERROR_SUCCESS 0L
// The L suffix makes each code a host long, 64 bits here, not a 32-bit LONG; a DWORD from
// GetLastError widens to match, so comparisons with these positive codes still hold.
#define NO_ERROR 0L
#define ERROR_INVALID_FUNCTION 1L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_TOO_MANY_OPEN_FILES 4L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_BAD_FORMAT 11L
#define ERROR_INVALID_DATA 13L
#define ERROR_OUTOFMEMORY 14L
#define ERROR_NO_MORE_FILES 18L
#define ERROR_NOT_READY 21L
#define ERROR_BAD_LENGTH 24L
#define ERROR_WRITE_FAULT 29L
#define ERROR_READ_FAULT 30L
#define ERROR_GEN_FAILURE 31L
#define ERROR_SHARING_VIOLATION 32L
#define ERROR_LOCK_VIOLATION 33L
#define ERROR_HANDLE_EOF 38L
#define ERROR_NOT_SUPPORTED 50L
#define ERROR_FILE_EXISTS 80L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_BROKEN_PIPE 109L
#define ERROR_BUFFER_OVERFLOW 111L
#define ERROR_DISK_FULL 112L
#define ERROR_SEM_TIMEOUT 121L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_INVALID_NAME 123L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_PROC_NOT_FOUND 127L
#define ERROR_BAD_ARGUMENTS 160L
#define ERROR_BAD_PATHNAME 161L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_ENVVAR_NOT_FOUND 203L
#define ERROR_MORE_DATA 234L
#define ERROR_WAIT_NO_CHILDREN 128L
#define ERROR_NO_MORE_ITEMS 259L
#define ERROR_DIRECTORY 267L
#define ERROR_DELETE_PENDING 303L
#define ERROR_OPERATION_ABORTED 995L
#define ERROR_IO_INCOMPLETE 996L
#define ERROR_IO_PENDING 997L
#define ERROR_NOACCESS 998L
#define ERROR_CANTOPEN 1011L
#define ERROR_CANTREAD 1012L
#define ERROR_CANTWRITE 1013L
#define ERROR_KEY_DELETED 1018L
#define ERROR_BADKEY 1010L
#define ERROR_NOT_OWNER 288L
#define ERROR_TOO_MANY_POSTS 298L
#define ERROR_ABANDONED_WAIT_0 735L
#define ERROR_INVALID_WINDOW_HANDLE 1400L
#define ERROR_RESOURCE_DATA_NOT_FOUND 1812L
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L
#define ERROR_DEVICE_NOT_CONNECTED 1167L
#define ERROR_NOT_FOUND 1168L
// ERROR_TIMEOUT (1460) is a last-error code, not the WAIT_TIMEOUT (0x102) that the wait functions
// return.
#define ERROR_TIMEOUT 1460L
#define ERROR_DEVICE_REMOVED 1617L
