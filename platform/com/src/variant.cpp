// VARIANT life cycle and coercion between the automation types.

#include <win/oleauto.h>

#include <cctype>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace {

// True for the signed and unsigned integer types of one to eight bytes, plus VT_INT and VT_UINT.
// VT_BOOL is not among them, although IsNumeric admits it.
bool IsInteger(VARTYPE vt) {
    switch (vt) {
    case VT_I1: case VT_I2: case VT_I4: case VT_I8: case VT_INT:
    case VT_UI1: case VT_UI2: case VT_UI4: case VT_UI8: case VT_UINT:
        return true;
    default:
        return false;
    }
}

// Numeric here means Read can turn the value into a Number. VT_DATE is read as its double and
// VT_BOOL as its 16-bit value, so VARIANT_TRUE reads as -1.
bool IsNumeric(VARTYPE vt) { return IsInteger(vt) || vt == VT_R4 || vt == VT_R8 || vt == VT_DATE || vt == VT_BOOL; }

// A by-reference VARIANT read as the value it points to (shallow).
bool Dereference(const VARIANT* in, VARIANT* out) {
    *out = *in;
    // A value that is not by reference is returned as the whole copy made above, so this case
    // never fails.
    if (!(in->vt & VT_BYREF)) return true;
    const VARTYPE vt = VARTYPE(in->vt & ~VT_BYREF);
    out->vt = vt;
    // Clearing the 8-byte union first means a narrow value written below leaves none of the
    // pointer's bytes behind.
    out->llVal = 0;
    // A null pointer under VT_BYREF cannot be read, and callers turn false into E_INVALIDARG.
    if (!in->byref) return false;
    if (vt & VT_ARRAY) {
        // Only the SAFEARRAY pointer is taken. The array itself stays with the owner of the
        // referenced slot.
        out->parray = *in->pparray;
        return true;
    }
    switch (vt) {
    case VT_I1: out->cVal = *in->pcVal; break;
    case VT_UI1: out->bVal = *in->pbVal; break;
    // VT_BOOL shares the 16-bit slot of VT_I2, so it is read through piVal.
    case VT_I2: case VT_BOOL: out->iVal = *in->piVal; break;
    case VT_UI2: out->uiVal = *in->puiVal; break;
    case VT_I4: case VT_INT: case VT_ERROR: out->lVal = *in->plVal; break;
    case VT_UI4: case VT_UINT: out->ulVal = *in->pulVal; break;
    case VT_I8: out->llVal = *in->pllVal; break;
    case VT_UI8: out->ullVal = *in->pullVal; break;
    case VT_R4: out->fltVal = *in->pfltVal; break;
    case VT_R8: case VT_DATE: out->dblVal = *in->pdblVal; break;
    // String and interface pointers are borrowed, not copied or AddRef'd, so out must never be
    // cleared. VariantCopyInd deep-copies from it instead.
    case VT_BSTR: out->bstrVal = *in->pbstrVal; break;
    case VT_UNKNOWN: out->punkVal = *in->ppunkVal; break;
    case VT_DISPATCH: out->pdispVal = *in->ppdispVal; break;
    // A reference to a VARIANT is followed into that VARIANT, which may itself be by reference.
    // Chains therefore resolve recursively, and out takes the innermost value.
    case VT_VARIANT: return Dereference(in->pvarVal, out);
    default: return false;
    }
    return true;
}

// The value of a numeric VARIANT, exact for integers.
struct Number {
    // Set when the exact value is in i, or in u when big is set. It is false for VT_R4, VT_R8 and
    // VT_DATE, whose value is only in d.
    bool integral;
    long long i;
    unsigned long long u;  // for VT_UI8 above the signed range
    // Set only for VT_UI8 values above LLONG_MAX, and readers must then use u. Example: 2^63 gives
    // u = 9223372036854775808 and i = LLONG_MIN.
    bool big;
    // Holds every kind of value as a double, so reals and integers can be range-checked alike. For
    // large integers it is only approximate.
    double d;
};

Number Read(const VARIANT& v) {
    Number n{true, 0, 0, false, 0.0};
    switch (v.vt) {
    case VT_I1: n.i = v.cVal; break;
    case VT_UI1: n.i = v.bVal; break;
    case VT_I2: case VT_BOOL: n.i = v.iVal; break;
    case VT_UI2: n.i = v.uiVal; break;
    case VT_I4: case VT_INT: n.i = v.lVal; break;
    case VT_UI4: case VT_UINT: n.i = v.ulVal; break;
    case VT_I8: n.i = v.llVal; break;
    case VT_UI8:
        n.i = static_cast<long long>(v.ullVal);
        n.u = v.ullVal;
        n.big = v.ullVal > static_cast<unsigned long long>(std::numeric_limits<long long>::max());
        break;
    case VT_R4: n.integral = false; n.d = v.fltVal; break;
    case VT_R8: case VT_DATE: n.integral = false; n.d = v.dblVal; break;
    // Types outside IsNumeric read as an integral zero. Callers in this file only pass numeric
    // types.
    default: break;
    }
    // Integers also get a double, because FromNumber uses d for the Boolean, VT_R4, VT_R8 and date
    // results.
    if (n.integral) n.d = n.big ? double(n.u) : double(n.i);
    return n;
}

// Round half to even, as Automation does when a real becomes an integer.
double RoundEven(double d) {
    // std::round moves halves away from zero. That result is kept for every value that is not
    // exactly halfway.
    const double r = std::round(d);
    // At an exact half, rounding d/2 and doubling picks the even neighbour. For example, 2.5 gives
    // 2 * round(1.25) = 2, 3.5 gives 4, and -2.5 gives -2.
    if (std::fabs(d - std::trunc(d)) == 0.5) return 2.0 * std::round(d / 2.0);
    return r;
}

// Checks n against the inclusive range [lo, hi] and stores it in the member that vt selects. hi is
// unsigned so that the VT_UI8 maximum fits. toUnsigned64 picks whether a rounded real is cast
// through unsigned or signed 64 bits.
HRESULT ToInteger(const Number& n, long long lo, unsigned long long hi, bool toUnsigned64, VARIANT& out,
                  VARTYPE vt) {
    long long iv = 0;
    unsigned long long uv = 0;
    if (n.integral) {
        if (n.big) {
            // A big value exceeds every signed bound, so only hi can reject it, and it fits only
            // VT_UI8.
            if (n.u > hi) return DISP_E_OVERFLOW;
            uv = n.u;
            iv = static_cast<long long>(uv);
        } else {
            // Negative values are compared with lo as signed, and positive ones with hi as
            // unsigned. Example for VT_UI1: -1 fails on lo = 0, and 300 fails on hi = 255.
            if (n.i < lo || (n.i > 0 && static_cast<unsigned long long>(n.i) > hi)) return DISP_E_OVERFLOW;
            iv = n.i;
            uv = static_cast<unsigned long long>(n.i);
        }
    } else {
        // Infinity and NaN have no integer value, and casting them below would be undefined.
        if (!std::isfinite(n.d)) return DISP_E_OVERFLOW;
        const double r = RoundEven(n.d);
        // Rounding comes before the range test, and hi + 1 is an exclusive bound. For VT_I1, 127.4
        // rounds to 127 and passes, while 127.5 rounds to 128 and overflows.
        if (r < double(lo) || r >= double(hi) + 1.0) return DISP_E_OVERFLOW;
        if (toUnsigned64) {
            // Reals from 2^63 up to below 2^64 fit only an unsigned cast, hence the separate path
            // for VT_UI8.
            uv = static_cast<unsigned long long>(r);
            iv = static_cast<long long>(uv);
        } else {
            // Negative reals must go through the signed cast, because converting a negative double
            // straight to unsigned is undefined.
            iv = static_cast<long long>(r);
            uv = static_cast<unsigned long long>(iv);
        }
    }
    out.vt = vt;
    out.llVal = 0;
    switch (vt) {
    // The narrowing casts lose nothing, because the checks above keep iv inside the target's
    // range.
    case VT_I1: out.cVal = CHAR(iv); break;
    case VT_UI1: out.bVal = BYTE(iv); break;
    case VT_I2: out.iVal = SHORT(iv); break;
    case VT_UI2: out.uiVal = USHORT(iv); break;
    case VT_I4: case VT_INT: out.lVal = LONG(iv); break;
    case VT_UI4: case VT_UINT: out.ulVal = ULONG(iv); break;
    case VT_I8: out.llVal = iv; break;
    case VT_UI8: out.ullVal = uv; break;
    default: return DISP_E_BADVARTYPE;
    }
    return S_OK;
}

// Builds a VARIANT of type vt from n. Integer types go through ToInteger with their limits, the
// other numeric types are built here, and any other vt gives DISP_E_TYPEMISMATCH.
HRESULT FromNumber(const Number& n, VARTYPE vt, VARIANT& out) {
    constexpr long long kMin64 = std::numeric_limits<long long>::min();
    switch (vt) {
    case VT_I1: return ToInteger(n, -128, 127, false, out, vt);
    case VT_UI1: return ToInteger(n, 0, 255, false, out, vt);
    case VT_I2: return ToInteger(n, -32768, 32767, false, out, vt);
    case VT_UI2: return ToInteger(n, 0, 65535, false, out, vt);
    case VT_I4: case VT_INT: return ToInteger(n, -2147483648LL, 2147483647ULL, false, out, vt);
    case VT_UI4: case VT_UINT: return ToInteger(n, 0, 4294967295ULL, false, out, vt);
    case VT_I8: return ToInteger(n, kMin64, 9223372036854775807ULL, false, out, vt);
    case VT_UI8: return ToInteger(n, 0, std::numeric_limits<unsigned long long>::max(), true, out, vt);
    case VT_BOOL:
        out.vt = VT_BOOL;
        out.llVal = 0;
        // Any nonzero value is True, including big values and reals such as 0.5.
        out.boolVal = (n.integral ? (n.big || n.i != 0) : n.d != 0.0) ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    case VT_R4:
        // Finite values beyond the float range overflow. Infinities and NaN pass into the float
        // unchanged.
        if (std::isfinite(n.d) && std::fabs(n.d) > FLT_MAX) return DISP_E_OVERFLOW;
        out.vt = VT_R4;
        out.llVal = 0;
        out.fltVal = float(n.d);
        return S_OK;
    case VT_R8:
        out.vt = VT_R8;
        out.dblVal = n.d;
        return S_OK;
    case VT_DATE:
        // The negated test rejects NaN as well as values outside [OVX_MIN_DATE, OVX_MAX_DATE + 1).
        if (!(n.d >= OVX_MIN_DATE && n.d < OVX_MAX_DATE + 1.0)) return DISP_E_OVERFLOW;
        out.vt = VT_DATE;
        out.date = n.d;
        return S_OK;
    default:
        return DISP_E_TYPEMISMATCH;
    }
}

// Narrows a BSTR to 8-bit text for parsing. Each UTF-16 unit at or above 0x80 becomes DEL, which
// no number parse accepts.
std::string Ascii(BSTR b) {
    std::string s;
    const UINT n = SysStringLen(b);
    for (UINT i = 0; i < n; ++i) s += b[i] < 0x80 ? char(b[i]) : '\x7F';
    return s;
}

// Strips only spaces and tabs. Other trailing white space stays and fails the parse's end check.
std::string Trim(const std::string& s) {
    std::size_t a = 0, e = s.size();
    while (a < e && (s[a] == ' ' || s[a] == '\t')) ++a;
    while (e > a && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.substr(a, e - a);
}

// Tries three forms in turn: &H hexadecimal, a whole decimal that fits long long, then a real. It
// fails on empty text or on text left after the number.
bool ParseNumber(const std::string& text, Number& n) {
    const std::string s = Trim(text);
    if (s.empty()) return false;
    // Requires at least one character after &H. Plain "&H" falls to the decimal tries and fails
    // there.
    if (s.size() > 2 && s[0] == '&' && (s[1] == 'H' || s[1] == 'h')) {  // &H hexadecimal, as Basic writes it
        char* end = nullptr;
        const unsigned long long v = std::strtoull(s.c_str() + 2, &end, 16);
        if (*end) return false;
        // big stays false, so ToInteger checks the signed view. "&HFF" gives 255, but
        // "&HFFFFFFFFFFFFFFFF" acts as -1.
        n = Number{true, static_cast<long long>(v), v, false, double(v)};
        return true;
    }
    char* end = nullptr;
    // errno must be cleared first, because strtoll sets it only on overflow.
    errno = 0;
    const long long iv = std::strtoll(s.c_str(), &end, 10);
    // A decimal that overflows long long, or has a fraction or exponent, is retried as a real. For
    // example, "1.5" and "1e3" become doubles.
    if (*end == 0 && errno == 0) {
        n = Number{true, iv, 0, false, double(iv)};
        return true;
    }
    const double dv = std::strtod(s.c_str(), &end);
    if (*end || end == s.c_str()) return false;
    for (char c : s)
        if (std::isalpha(static_cast<unsigned char>(c)) && c != 'e' && c != 'E') return false;  // no inf/nan
    n = Number{false, 0, 0, false, dv};
    return true;
}

// Widens each byte to one UTF-16 unit, which is exact for the ASCII text built here. The result is
// null if allocation fails.
BSTR Wide(const std::string& s) {
    std::u16string w(s.begin(), s.end());
    return SysAllocStringLen(w.data(), UINT(w.size()));
}

// Stores the text of a numeric v in out as a new BSTR. Whatever out held is overwritten, not
// freed.
HRESULT ToText(const VARIANT& v, VARIANT& out) {
    char buffer[64];
    std::string s;
    if (v.vt == VT_BOOL) {
        // Any nonzero boolVal prints as True.
        s = v.boolVal ? "True" : "False";
    } else if (v.vt == VT_DATE) {
        BSTR b;
        // Dates are formatted by VarBstrFromDate with locale 0 and no flags, and its failure code
        // is passed on.
        const HRESULT hr = VarBstrFromDate(v.date, 0, 0, &b);
        if (FAILED(hr)) return hr;
        out.vt = VT_BSTR;
        out.bstrVal = b;
        return S_OK;
    } else if (v.vt == VT_R4) {
        // %.7G prints at most seven significant digits, so float 0.1 prints "0.1". %G switches to
        // exponent form for large magnitudes, e.g. "1E+20".
        std::snprintf(buffer, sizeof buffer, "%.7G", double(v.fltVal));
        s = buffer;
    } else if (v.vt == VT_R8) {
        std::snprintf(buffer, sizeof buffer, "%.15G", v.dblVal);
        s = buffer;
    } else {
        const Number n = Read(v);
        // Only VT_UI8 values above LLONG_MAX need the unsigned format.
        if (n.big)
            std::snprintf(buffer, sizeof buffer, "%llu", n.u);
        else
            std::snprintf(buffer, sizeof buffer, "%lld", n.i);
        s = buffer;
    }
    out.vt = VT_BSTR;
    out.bstrVal = Wide(s);
    return out.bstrVal ? S_OK : E_OUTOFMEMORY;
}

// Reads the object's DISPID_VALUE property with no arguments. A null object, or any Invoke
// failure, becomes DISP_E_TYPEMISMATCH. On success the caller owns out and must clear it.
HRESULT DefaultValue(IDispatch* dispatch, VARIANT& out) {
    if (!dispatch) return DISP_E_TYPEMISMATCH;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VariantInit(&out);
    const HRESULT hr =
        dispatch->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &out, nullptr, nullptr);
    return FAILED(hr) ? DISP_E_TYPEMISMATCH : S_OK;
}

// src is already dereferenced, and depth counts the default-value lookups that led here. The order
// matters: equal types are copied, arrays are refused, objects are replaced by their value, and
// then the target type picks the rule.
HRESULT Convert(const VARIANT& src, VARTYPE vt, USHORT flags, VARIANT& out, int depth) {
    VariantInit(&out);
    // Equal types are deep-copied, so two identical array types succeed even though arrays are
    // refused below.
    if (src.vt == vt) return VariantCopy(&out, &src);
    if (vt & (VT_BYREF)) return DISP_E_BADVARTYPE;
    if ((vt & VT_ARRAY) || (src.vt & VT_ARRAY)) return DISP_E_TYPEMISMATCH;

    // Objects: the default member stands for the object's value.
    if (src.vt == VT_DISPATCH && vt != VT_UNKNOWN && vt != VT_EMPTY) {
        // VARIANT_NOVALUEPROP forbids the lookup. The depth limit allows at most five lookups in a
        // row, for depths 0 to 4, when a value is again an object.
        if (flags & VARIANT_NOVALUEPROP || depth > 4) return DISP_E_TYPEMISMATCH;
        VARIANT value;
        HRESULT hr = DefaultValue(src.pdispVal, value);
        if (FAILED(hr)) return hr;
        hr = Convert(value, vt, flags, out, depth + 1);
        // value owns the lookup's result, so it is cleared whether the inner conversion succeeded
        // or not.
        VariantClear(&value);
        return hr;
    }
    switch (vt) {
    case VT_EMPTY:
        // Converting to VT_EMPTY succeeds for any source and leaves out empty.
        return S_OK;
    case VT_NULL:
        out.vt = VT_NULL;
        return S_OK;
    case VT_UNKNOWN:
    case VT_DISPATCH: {
        if (src.vt == VT_EMPTY) {
            out.vt = vt;
            out.punkVal = nullptr;
            return S_OK;
        }
        if (src.vt != VT_UNKNOWN && src.vt != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
        // Both source kinds are read through IUnknown, from which IDispatch derives.
        IUnknown* unknown = src.vt == VT_UNKNOWN ? src.punkVal : static_cast<IUnknown*>(src.pdispVal);
        if (!unknown) {
            out.vt = vt;
            out.punkVal = nullptr;
            return S_OK;
        }
        if (vt == VT_UNKNOWN) {
            // The new VARIANT holds its own reference, which VariantClear releases.
            unknown->AddRef();
            out.vt = VT_UNKNOWN;
            out.punkVal = unknown;
            return S_OK;
        }
        IDispatch* dispatch = nullptr;
        // A plain IUnknown needs a real IDispatch to become VT_DISPATCH, and QueryInterface
        // supplies one with its own reference.
        if (FAILED(unknown->QueryInterface(IDispatch::iid, reinterpret_cast<void**>(&dispatch))))
            return DISP_E_TYPEMISMATCH;
        out.vt = VT_DISPATCH;
        out.pdispVal = dispatch;
        return S_OK;
    }
    case VT_BSTR:
        if (src.vt == VT_EMPTY) {
            out.vt = VT_BSTR;
            // Empty becomes a zero-length string rather than a null BSTR.
            out.bstrVal = SysAllocStringLen(u"", 0);
            return S_OK;
        }
        // Only numbers, Booleans and dates have text. VT_NULL, VT_ERROR and VT_UNKNOWN fail here.
        if (!IsNumeric(src.vt)) return DISP_E_TYPEMISMATCH;
        return ToText(src, out);
    case VT_ERROR:
        // The code is copied unchanged from the 32-bit slot. Every other source type fails.
        if (src.vt != VT_I4 && src.vt != VT_UI4) return DISP_E_TYPEMISMATCH;
        out.vt = VT_ERROR;
        out.scode = src.lVal;
        return S_OK;
    default:
        break;
    }
    // Any remaining non-numeric target, such as VT_CY, is reported as a bad type rather than a
    // mismatch.
    if (!IsNumeric(vt)) return DISP_E_BADVARTYPE;
    if (src.vt == VT_EMPTY) {
        // Empty reads as zero for every numeric target: 0, 0.0, False or the zero date.
        Number zero{true, 0, 0, false, 0.0};
        return FromNumber(zero, vt, out);
    }
    if (IsNumeric(src.vt)) return FromNumber(Read(src), vt, out);
    if (src.vt == VT_BSTR) {
        const std::string text = Ascii(src.bstrVal);
        if (vt == VT_BOOL) {
            std::string t = Trim(text);
            for (char& c : t) c = char(std::tolower(static_cast<unsigned char>(c)));
            // The words are matched after trimming and ignoring case, optionally inside # marks.
            // True is -1, so it stores VARIANT_TRUE. Text such as "1" falls through to the number
            // parse.
            if (t == "true" || t == "#true#") return FromNumber(Number{true, -1, 0, false, -1.0}, vt, out);
            if (t == "false" || t == "#false#") return FromNumber(Number{true, 0, 0, false, 0.0}, vt, out);
        }
        if (vt == VT_DATE) {
            DATE d;
            // The text is first offered to VarDateFromStr with locale 0. If that fails, it is
            // parsed as a number, which FromNumber range-checks as a date.
            if (SUCCEEDED(VarDateFromStr(src.bstrVal, 0, 0, &d))) {
                out.vt = VT_DATE;
                out.date = d;
                return S_OK;
            }
        }
        Number n;
        if (!ParseNumber(text, n)) return DISP_E_TYPEMISMATCH;
        return FromNumber(n, vt, out);
    }
    // VT_NULL, VT_ERROR and VT_UNKNOWN sources have no numeric value.
    return DISP_E_TYPEMISMATCH;
}

}  // namespace

// Frees nothing the VARIANT held, so use it only on fresh or already cleared VARIANTs.
void VariantInit(VARIANTARG* v) {
    if (!v) return;
    v->vt = VT_EMPTY;
    v->wReserved1 = v->wReserved2 = v->wReserved3 = 0;
    v->llVal = 0;
}

// Frees what v owns: an array, a string or one interface reference. A by-reference VARIANT owns
// nothing, so only its type is reset. If destroying the array fails, v is left as it was.
HRESULT VariantClear(VARIANTARG* v) {
    if (!v) return E_INVALIDARG;
    if (!(v->vt & VT_BYREF)) {
        if (v->vt & VT_ARRAY) {
            if (v->parray) {
                const HRESULT hr = SafeArrayDestroy(v->parray);
                if (FAILED(hr)) return hr;
            }
        } else {
            switch (v->vt) {
            case VT_BSTR: SysFreeString(v->bstrVal); break;
            case VT_UNKNOWN:
            case VT_DISPATCH:
                if (v->punkVal) v->punkVal->Release();
                break;
            default: break;
            }
        }
    }
    VariantInit(v);
    return S_OK;
}

// Builds the deep copy in a local first, so target is untouched on failure. A by-reference source
// copies only its pointer.
HRESULT VariantCopy(VARIANTARG* target, const VARIANTARG* source) {
    if (!target || !source) return E_INVALIDARG;
    // Copying onto itself would clear the value before it was read, so it does nothing.
    if (target == source) return S_OK;
    VARIANT copy = *source;
    if (!(source->vt & VT_BYREF)) {
        if (source->vt & VT_ARRAY) {
            copy.parray = nullptr;
            if (source->parray) {
                const HRESULT hr = SafeArrayCopy(source->parray, &copy.parray);
                if (FAILED(hr)) return hr;
            }
        } else if (source->vt == VT_BSTR && source->bstrVal) {
            // Copying by byte length keeps embedded nulls and an odd byte count intact.
            copy.bstrVal = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(source->bstrVal),
                                                 SysStringByteLen(source->bstrVal));
            if (!copy.bstrVal) return E_OUTOFMEMORY;
        } else if ((source->vt == VT_UNKNOWN || source->vt == VT_DISPATCH) && source->punkVal) {
            // The copy shares the interface, so it takes one more reference.
            source->punkVal->AddRef();
        }
    }
    VariantClear(target);
    *target = copy;
    return S_OK;
}

// A by-reference source is resolved to the value it points to, and that value is deep-copied into
// target. Unreadable references give E_INVALIDARG.
HRESULT VariantCopyInd(VARIANT* target, const VARIANTARG* source) {
    if (!target || !source) return E_INVALIDARG;
    if (!(source->vt & VT_BYREF)) return VariantCopy(target, source);
    VARIANT shallow;
    if (!Dereference(source, &shallow)) return E_INVALIDARG;
    VARIANT copy;
    VariantInit(&copy);
    // shallow only borrows the referenced data and is never cleared. The copy goes into a local so
    // that target survives a failure.
    const HRESULT hr = VariantCopy(&copy, &shallow);
    if (FAILED(hr)) return hr;
    VariantClear(target);
    *target = copy;
    return S_OK;
}

// The locale argument is ignored. A by-reference source converts from its value, and on failure
// target is untouched.
HRESULT VariantChangeTypeEx(VARIANTARG* target, const VARIANTARG* source, LCID, USHORT flags, VARTYPE vt) {
    if (!target || !source) return E_INVALIDARG;
    VARIANT value;
    if (!Dereference(source, &value)) return E_INVALIDARG;
    VARIANT result;
    // value borrows from source, while Convert copies, AddRefs or allocates everything it places
    // in result.
    const HRESULT hr = Convert(value, vt, flags, result, 0);
    if (FAILED(hr)) return hr;
    VariantClear(target);  // may be the source itself: the result is already separate
    *target = result;
    return S_OK;
}

HRESULT VariantChangeType(VARIANTARG* target, const VARIANTARG* source, USHORT flags, VARTYPE vt) {
    // Passes the user's default locale, which VariantChangeTypeEx ignores.
    return VariantChangeTypeEx(target, source, LOCALE_USER_DEFAULT, flags, vt);
}
