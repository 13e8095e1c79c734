#pragma once
// The control's texts are ANSI (Windows-1252); its interfaces carry BSTRs.

#include <ovx/platform/text.h>
#include <win/oleauto.h>

#include <string>

namespace ovxxray {

// A new BSTR of the text into *out; E_POINTER for a null out-argument.
inline HRESULT ReturnText(const std::string& ansi, BSTR* out) {
    if (!out) return E_POINTER;
    *out = SysAllocString(ovx::platform::AnsiToWide(ansi).c_str());
    return *out ? S_OK : E_OUTOFMEMORY;
}

// The BSTR's text (empty for a null BSTR).
inline std::string Narrow(BSTR text) { return text ? ovx::platform::WideToAnsi(text) : std::string(); }

}  // namespace ovxxray
