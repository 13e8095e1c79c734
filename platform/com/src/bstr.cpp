// BSTR: a 32-bit byte count, the UTF-16 text, a terminating null.

#include <win/oleauto.h>

#include <cstdlib>
#include <cstring>

namespace {

// The byte count sits in the DWORD just before the text a BSTR points to; freeing and measuring
// step back by this much.
constexpr std::size_t kPrefix = sizeof(DWORD);

// Builds the block for every allocation function; null data gives zero-filled text of that length,
// and the stored count is in bytes, not characters.
BSTR AllocateBytes(const void* data, UINT bytes) {
    // Room for the count, the text, and a null character (two bytes even
    // for an odd byte count).
    auto* block = static_cast<BYTE*>(std::malloc(kPrefix + std::size_t(bytes) + sizeof(OLECHAR) + 1));
    if (!block) return nullptr;
    const DWORD count = bytes;
    std::memcpy(block, &count, kPrefix);
    BYTE* text = block + kPrefix;
    if (data)
        std::memcpy(text, data, bytes);
    else
        std::memset(text, 0, bytes);
    // Three zero bytes cover both parities: with bytes = 3 the last character spans text[4..5],
    // and the block has exactly 3 + 2 + 1 text bytes.
    text[bytes] = 0;
    text[bytes + 1] = 0;
    text[bytes + 2] = 0;
    return reinterpret_cast<BSTR>(text);
}

std::size_t WideLength(const OLECHAR* text) {
    std::size_t n = 0;
    while (text[n]) ++n;
    return n;
}

}  // namespace

BSTR SysAllocString(const OLECHAR* text) {
    if (!text) return nullptr;
    return SysAllocStringLen(text, static_cast<UINT>(WideLength(text)));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
    // The limit keeps length * 2 and the block size in range; 0x7FFFFFF0 / 2 allows at most
    // 0x3FFFFFF8 characters.
    if (length > 0x7FFFFFF0u / sizeof(OLECHAR)) return nullptr;
    return AllocateBytes(text, length * UINT(sizeof(OLECHAR)));
}

BSTR SysAllocStringByteLen(LPCSTR bytes, UINT length) {
    if (length > 0x7FFFFFF0u) return nullptr;
    return AllocateBytes(bytes, length);
}

void SysFreeString(BSTR bstr) {
    if (bstr) std::free(reinterpret_cast<BYTE*>(bstr) - kPrefix);
}

UINT SysStringByteLen(BSTR bstr) {
    if (!bstr) return 0;
    DWORD count;
    std::memcpy(&count, reinterpret_cast<BYTE*>(bstr) - kPrefix, kPrefix);
    return count;
}

// An odd byte count rounds down: 5 bytes is 2 characters.
UINT SysStringLen(BSTR bstr) { return SysStringByteLen(bstr) / UINT(sizeof(OLECHAR)); }

INT SysReAllocStringLen(BSTR* bstr, const OLECHAR* text, UINT length) {
    if (!bstr) return FALSE;
    BSTR fresh = SysAllocStringLen(text, length);  // text may lie inside *bstr
    // On failure *bstr is left as it was; the old string is freed only after its replacement
    // exists.
    if (!fresh) return FALSE;
    SysFreeString(*bstr);
    *bstr = fresh;
    return TRUE;
}

INT SysReAllocString(BSTR* bstr, const OLECHAR* text) {
    // A null text frees the old string and leaves *bstr null.
    if (!text) {
        if (!bstr) return FALSE;
        SysFreeString(*bstr);
        *bstr = nullptr;
        return TRUE;
    }
    return SysReAllocStringLen(bstr, text, static_cast<UINT>(WideLength(text)));
}

HRESULT VarBstrCmp(BSTR left, BSTR right, LCID, ULONG flags) {
    // Ordinal comparison of UTF-16 units; a null BSTR equals an empty one.
    const UINT ln = SysStringLen(left), rn = SysStringLen(right);
    // A common prefix is decided by length, so "ab" is less than "abc".
    const UINT n = ln < rn ? ln : rn;
    for (UINT i = 0; i < n; ++i) {
        OLECHAR a = left[i], b = right[i];
        if (flags & 1) {  // NORM_IGNORECASE, ASCII letters
            if (a >= 'a' && a <= 'z') a = OLECHAR(a - 32);
            if (b >= 'a' && b <= 'z') b = OLECHAR(b - 32);
        }
        if (a != b) return a < b ? VARCMP_LT : VARCMP_GT;
    }
    return ln == rn ? VARCMP_EQ : ln < rn ? VARCMP_LT : VARCMP_GT;
}
