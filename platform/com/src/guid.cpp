// GUIDs in their registry text form, new GUIDs, task memory.

#include <ovx/com/registration.h>
#include <win/objbase.h>
#include <win/rpc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ovx::com {

// Formats the registry form in uppercase hex: 38 characters plus the terminator fill the 39-byte
// buffer exactly.
std::string GuidText(REFGUID g) {
    char text[39];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(g.Data1),
                  unsigned(g.Data2), unsigned(g.Data3), g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                  g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

bool GuidFromText(const std::string& text, GUID* guid) {
    // Exactly "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", any case.
    if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
    // Skips the opening brace; the size check guarantees 36 characters before the closing one,
    // exactly the 32 digits and 4 dashes read below, so the loops never run past it.
    const char* s = text.c_str() + 1;
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    unsigned long long parts[5] = {};
    // Digit counts of the five groups; a dash must follow each of the first four.
    const int widths[5] = {8, 4, 4, 4, 12};
    for (int p = 0; p < 5; ++p) {
        for (int i = 0; i < widths[p]; ++i, ++s) {
            const int d = hex(*s);
            if (d < 0) return false;
            parts[p] = (parts[p] << 4) | unsigned(d);
        }
        if (p < 4 && *s++ != '-') return false;
    }
    guid->Data1 = DWORD(parts[0]);
    guid->Data2 = WORD(parts[1]);
    guid->Data3 = WORD(parts[2]);
    // Groups four and five hold Data4 in byte order: for ...-1234-56789ABCDEF0} Data4[0] is 0x12
    // and Data4[1] is 0x34, and the shift 8*(5-i) yields Data4[2] as 0x56 through Data4[7] as
    // 0xF0.
    guid->Data4[0] = BYTE(parts[3] >> 8);
    guid->Data4[1] = BYTE(parts[3]);
    for (int i = 0; i < 6; ++i) guid->Data4[2 + i] = BYTE(parts[4] >> (8 * (5 - i)));
    return true;
}

}  // namespace ovx::com

namespace {

// Returns an empty string as soon as any character is outside ASCII, which GuidFromText then
// rejects by its length check.
std::string Narrow(LPCOLESTR text) {
    std::string out;
    for (; *text; ++text) {
        if (*text > 0x7F) return {};
        out += char(*text);
    }
    return out;
}

// Widens each byte into memory from CoTaskMemAlloc, which the caller frees with CoTaskMemFree;
// returns null if the allocation fails.
LPOLESTR TaskWide(const std::string& s) {
    auto* w = static_cast<LPOLESTR>(CoTaskMemAlloc((s.size() + 1) * sizeof(OLECHAR)));
    if (!w) return nullptr;
    for (std::size_t i = 0; i < s.size(); ++i) w[i] = OLECHAR(static_cast<unsigned char>(s[i]));
    w[s.size()] = 0;
    return w;
}

}  // namespace

// Needs room for 39 characters including the terminator and returns that count; a null or shorter
// buffer returns 0 and writes nothing.
int StringFromGUID2(REFGUID guid, LPOLESTR text, int size) {
    if (!text || size < 39) return 0;
    const std::string s = ovx::com::GuidText(guid);
    for (int i = 0; i < 38; ++i) text[i] = OLECHAR(s[std::size_t(i)]);
    text[38] = 0;
    return 39;
}

HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text) {
    if (!text) return E_INVALIDARG;
    *text = TaskWide(ovx::com::GuidText(clsid));
    return *text ? S_OK : E_OUTOFMEMORY;
}

HRESULT StringFromIID(REFIID iid, LPOLESTR* text) { return StringFromCLSID(iid, text); }

// Null or empty text yields CLSID_NULL, text not starting with a brace is looked up as a ProgID,
// and malformed braced text gives CO_E_CLASSSTRING.
HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid) {
    if (!clsid) return E_INVALIDARG;
    if (!text || !*text) {
        *clsid = CLSID_NULL;
        return S_OK;
    }
    if (text[0] != '{') return CLSIDFromProgID(text, clsid);
    if (!ovx::com::GuidFromText(Narrow(text), clsid)) return CO_E_CLASSSTRING;
    return S_OK;
}

// Only null text maps to IID_NULL; an empty string fails the parse and returns CO_E_IIDSTRING, and
// there is no ProgID lookup.
HRESULT IIDFromString(LPCOLESTR text, LPIID iid) {
    if (!iid) return E_INVALIDARG;
    if (!text) {
        *iid = IID_NULL;
        return S_OK;
    }
    return ovx::com::GuidFromText(Narrow(text), iid) ? S_OK : CO_E_IIDSTRING;
}

HRESULT CoCreateGuid(GUID* guid) {
    // Any result from UuidCreate other than RPC_S_OK is reported as E_INVALIDARG.
    return UuidCreate(guid) == RPC_S_OK ? S_OK : E_INVALIDARG;
}

// A zero size is raised to one byte so the call still returns a pointer that can be freed.
LPVOID CoTaskMemAlloc(SIZE_T size) { return std::malloc(size ? size : 1); }
// The same rule keeps realloc from ever being called with size zero.
LPVOID CoTaskMemRealloc(LPVOID memory, SIZE_T size) { return std::realloc(memory, size ? size : 1); }
void CoTaskMemFree(LPVOID memory) { std::free(memory); }
