/*
 * Implements the shared property routines. Text is kept as ANSI and converted to and from BSTRs
 * with the Windows code-page functions, integers pass straight through, and dates carry a validity
 * flag that the setter raises only for values in range. Getters answer E_POINTER for a null
 * out-pointer, and every setter returns S_OK.
 */
#include "property_routines.h"

#include <ovx/com/object.h>
#include <win/kernel.h>

namespace ovxdata {

std::string AnsiFromWide(const OLECHAR* text, UINT length) {
    if (!text || length == 0) return {};
    // The first call only measures the output and the second fills a buffer of exactly that size.
    // Because the length is passed explicitly, no terminator is converted or counted: five
    // characters in a single-byte code page give n = 5.
    const int n = WideCharToMultiByte(CP_ACP, 0, text, int(length), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(std::size_t(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, text, int(length), out.data(), n, nullptr, nullptr);
    return out;
}

BSTR BstrFromAnsi(const std::string& text) {
    // An empty string still gives a non-null, zero-length BSTR, so GetBstrProperty reports
    // E_OUTOFMEMORY only when an allocation really fails.
    if (text.empty()) return SysAllocStringLen(u"", 0);
    const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0);
    // If measuring fails, n is treated as 0 and an empty BSTR is allocated instead.
    BSTR out = SysAllocStringLen(nullptr, UINT(n > 0 ? n : 0));
    if (out && n > 0) MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), out, n);
    return out;
}

HRESULT GetBstrProperty(const std::string& member, BSTR* out) {
    if (!out) return E_POINTER;
    *out = BstrFromAnsi(member);
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT PutBstrProperty(std::string& member, BSTR value) {
    // A null BSTR has length 0, so it clears the member.
    member = AnsiFromWide(value, SysStringLen(value));
    return S_OK;
}

HRESULT GetShortProperty(SHORT member, SHORT* out) {
    if (!out) return E_POINTER;
    *out = member;
    return S_OK;
}

HRESULT PutShortProperty(SHORT& member, SHORT value) {
    member = value;
    return S_OK;
}

HRESULT GetLongProperty(LONG member, LONG* out) {
    if (!out) return E_POINTER;
    *out = member;
    return S_OK;
}

HRESULT PutLongProperty(LONG& member, LONG value) {
    member = value;
    return S_OK;
}

HRESULT GetDateProperty(const DateProperty& member, DATE* out) {
    if (!out) return E_POINTER;
    *out = member.valid ? member.value : 0.0;
    return S_OK;
}

HRESULT PutDateProperty(DateProperty& member, DATE value) {
    // Out-of-range values leave both the value and the validity flag unchanged, yet the call still
    // reports S_OK.
    if (value >= -657434.0 && value <= 2958465.0) {
        member.value = value;
        member.valid = true;
    }
    return S_OK;
}

void SetNullDate(DateProperty& member) {
    member.value = 0.0;
    member.valid = false;
}

bool IsSameObject(IUnknown* a, IUnknown* b) { return ovx::com::SameIdentity(a, b); }

}  // namespace ovxdata
