// The untyped half of late binding: member descriptions read from the
// declarations, lookup by dispid and by name, mapping of the caller's
// positional and named arguments onto parameters.

#include <ovx/com/dispatch.h>
#include <ovx/com/object.h>
#include <win/oleidl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace ovx::com {
namespace {

std::string TrimText(const std::string& s) {
    std::size_t a = 0, e = s.size();
    while (a < e && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (e > a && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(a, e - a);
}

// Splits "(A a, OVX_DEFAULT(1) B b)" into its parameters.
std::vector<std::string> SplitParams(const char* text) {
    // Strips one pair of outer parentheses, then cuts at commas outside quotes and nested
    // parentheses, so "OVX_DEFAULT(f(1, 2)) A a" stays one parameter; an empty list or "void"
    // gives none.
    std::string s = TrimText(text);
    if (s.size() >= 2 && s.front() == '(' && s.back() == ')') s = s.substr(1, s.size() - 2);
    std::vector<std::string> out;
    int depth = 0;
    bool quoted = false;
    std::string current;
    for (char c : s) {
        if (c == '"') quoted = !quoted;
        if (!quoted && c == '(') ++depth;
        if (!quoted && c == ')') --depth;
        if (!quoted && depth == 0 && c == ',') {
            out.push_back(TrimText(current));
            current.clear();
        } else {
            current += c;
        }
    }
    current = TrimText(current);
    if (!current.empty() && current != "void") out.push_back(current);
    return out;
}

bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Declarations are checked when a description is built, so a malformed one stops the process with
// a message instead of yielding a wrong description.
[[noreturn]] void BadDeclaration(const char* member, const char* why) {
    std::fprintf(stderr, "interface declaration of %s: %s\n", member, why);
    std::abort();
}

// Turns OVX_DEFAULT text into a VARIANT: a quoted string becomes a BSTR with each byte widened to
// one UTF-16 unit; text with '.', 'e' or 'E' and no "0x" becomes a double, so "0x1E" stays an
// integer; the rest goes through strtol base 0, so "010" is 8.
VARIANT DefaultFrom(const std::string& text) {
    VARIANT v;
    VariantInit(&v);
    if (text.size() >= 2 && text.front() == '"') {
        const std::string body = text.substr(1, text.size() - 2);
        std::u16string w(body.begin(), body.end());
        v.vt = VT_BSTR;
        v.bstrVal = SysAllocStringLen(w.data(), UINT(w.size()));
    } else if (text.find_first_of(".eE") != std::string::npos && text.find("0x") == std::string::npos) {
        v.vt = VT_R8;
        v.dblVal = std::strtod(text.c_str(), nullptr);
    } else if (text == "true" || text == "VARIANT_TRUE") {
        v.vt = VT_BOOL;
        v.boolVal = VARIANT_TRUE;
    } else if (text == "false" || text == "VARIANT_FALSE") {
        v.vt = VT_BOOL;
        v.boolVal = VARIANT_FALSE;
    } else {
        v.vt = VT_I4;
        v.lVal = LONG(std::strtol(text.c_str(), nullptr, 0));
    }
    return v;
}

// Reads one parameter: removes an OVX_DEFAULT(...) clause, records OVX_OPTIONAL and OVX_OUT as
// flags, drops const, and takes the first remaining identifier as the type and the last as the
// name; vt, iid and out come from facts, not from the spelled type.
ParamDesc ParseParam(const char* member, const std::string& text, const detail::TypeFacts& facts) {
    ParamDesc p;
    std::string s = text;
    const std::size_t def = s.find("OVX_DEFAULT(");
    if (def != std::string::npos) {
        // Skips the 12 characters of "OVX_DEFAULT(" and scans to the parenthesis that brings depth
        // to zero, ignoring parentheses inside quotes.
        std::size_t i = def + 12;
        int depth = 1;
        bool quoted = false;
        std::size_t end = i;
        for (; end < s.size(); ++end) {
            if (s[end] == '"') quoted = !quoted;
            if (quoted) continue;
            if (s[end] == '(') ++depth;
            if (s[end] == ')' && --depth == 0) break;
        }
        if (end >= s.size()) BadDeclaration(member, "unclosed OVX_DEFAULT");
        p.defaultValue = DefaultFrom(TrimText(s.substr(i, end - i)));
        p.hasDefault = true;
        p.optional = true;
        s.erase(def, end + 1 - def);
    }
    bool explicitOut = false;
    std::vector<std::string> words;
    std::string word;
    // Runs one step past the end so a final word is flushed. Example: "const BSTR* text" gives
    // words {BSTR, text}; stars and spaces only separate words.
    for (std::size_t i = 0; i <= s.size(); ++i) {
        if (i < s.size() && IsIdentChar(s[i])) {
            word += s[i];
        } else if (!word.empty()) {
            if (word == "OVX_OPTIONAL")
                p.optional = true;
            else if (word == "OVX_OUT")
                explicitOut = true;
            else if (word != "const")
                words.push_back(word);
            word.clear();
        }
    }
    if (words.size() < 2) BadDeclaration(member, "every parameter needs a type and a name");
    p.name = words.back();
    p.typeName = words.front();
    p.vt = facts.vt;
    p.iid = facts.iid;
    p.out = facts.out;
    // VARIANT_BOOL and DATE share their C++ representation with short and double, so only the
    // spelled name can tell them apart; the checks abort if facts disagree.
    if (p.typeName == "VARIANT_BOOL") {
        if (facts.vt != VT_I2) BadDeclaration(member, "VARIANT_BOOL is a short");
        p.vt = VT_BOOL;
    } else if (p.typeName == "DATE") {
        if (facts.vt != VT_R8) BadDeclaration(member, "DATE is a double");
        p.vt = VT_DATE;
    } else if (p.typeName == "SCODE" || p.typeName == "HRESULT") {
        p.vt = VT_ERROR;
    }
    // A default is converted once, here, to the parameter's type, so "1" for a double becomes 1.0;
    // a failed conversion aborts unless the parameter is an interface pointer, which keeps the
    // unconverted value.
    if (p.hasDefault && p.vt != VT_VARIANT) {
        VARIANT converted;
        VariantInit(&converted);
        if (FAILED(VariantChangeType(&converted, &p.defaultValue, 0, VARTYPE(p.vt)))) {
            if (!(p.vt == VT_DISPATCH || p.vt == VT_UNKNOWN)) BadDeclaration(member, "default of the wrong type");
        } else {
            VariantClear(&p.defaultValue);
            p.defaultValue = converted;
        }
    }
    if (explicitOut && !p.out) BadDeclaration(member, "OVX_OUT on a parameter that is not a pointer");
    p.retval = false;
    // Remember the explicit marker in the name-independent flag below.
    if (explicitOut) p.typeName = "OVX_OUT " + p.typeName;
    return p;
}

// Case-insensitive comparison of an ASCII name with a wide one; a non-ASCII wide character or a
// length difference gives false, so "Index" matches L"INDEX" but not L"Indexes".
bool SameName(const std::string& ascii, const OLECHAR* wide) {
    std::size_t i = 0;
    for (; i < ascii.size(); ++i) {
        const OLECHAR w = wide[i];
        if (!w || w > 0x7F) return false;
        if (std::tolower(static_cast<unsigned char>(ascii[i])) != std::tolower(int(w))) return false;
    }
    return wide[i] == 0;
}

}  // namespace

namespace detail {

// Builds one member's description; the number of parameters split from paramsText must equal
// count, the number of entries in facts, or the process aborts.
MemberDesc MakeMember(MemberKind kind, DISPID dispid, const char* name, const char* paramsText,
                      const TypeFacts* facts, std::size_t count, InvokeFn invoke) {
    MemberDesc m;
    m.kind = kind;
    m.dispid = dispid;
    m.name = name;
    m.invoke = invoke;
    const std::vector<std::string> texts = SplitParams(paramsText);
    if (texts.size() != count) BadDeclaration(name, "could not read the parameter list");
    for (std::size_t i = 0; i < count; ++i) m.params.push_back(ParseParam(name, texts[i], facts[i]));
    // For a property get or a method, a last parameter that is an out pointer and was not marked
    // OVX_OUT becomes the return value; a property get without one aborts.
    if (kind == MemberKind::PROPGET || kind == MemberKind::METHOD) {
        if (!m.params.empty()) {
            ParamDesc& last = m.params.back();
            const bool explicitOut = last.typeName.rfind("OVX_OUT ", 0) == 0;
            if (last.out && !explicitOut) {
                last.retval = true;
                m.retval = int(count - 1);
            }
        }
        if (kind == MemberKind::PROPGET && m.retval < 0) BadDeclaration(name, "a property get needs a result");
    }
    // A property put or putref needs at least one parameter and takes the value in the last one,
    // which must not be an out pointer.
    if ((kind == MemberKind::PROPPUT || kind == MemberKind::PROPPUTREF) && (count == 0 || m.params.back().out))
        BadDeclaration(name, "a property put takes its value last");
    for (ParamDesc& p : m.params)
        if (p.typeName.rfind("OVX_OUT ", 0) == 0) p.typeName.erase(0, 8);
    return m;
}

// Links d under base and numbers slots: a root starts at 7 and a derived interface right after its
// base's members, so a base at 7 with 3 members puts d's first member at 10. With dispatchOnly
// every member gets slot -1.
void LinkBaseDescription(InterfaceDesc& d, const InterfaceDesc* base, bool dispatchOnly) {
    d.base = base;
    d.firstSlot = base ? base->firstSlot + int(base->members.size()) : 7;
    int slot = d.firstSlot;
    for (MemberDesc& m : d.members) m.slot = dispatchOnly ? -1 : slot++;
    // Own members first, so that a stable sort keeps them ahead of a base
    // member with the same dispid or name.
    d.byDispid.clear();
    d.byName.clear();
    // The indexes hold pointers into the members vectors of d and its bases, so those vectors must
    // not change after linking.
    for (const InterfaceDesc* level = &d; level; level = level->base)
        for (const MemberDesc& m : level->members) {
            d.byDispid.emplace_back(m.dispid, &m);
            std::string lower = m.name;
            for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
            d.byName.emplace_back(std::move(lower), &m);
        }
    std::stable_sort(d.byDispid.begin(), d.byDispid.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::stable_sort(d.byName.begin(), d.byName.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
}

// Converts the VARIANT that Deref gives for from to vt; a null from gives DISP_E_PARAMNOTFOUND
// with out empty, and an error value converts only to VT_ERROR, so a skipped-argument marker never
// becomes a number.
HRESULT Coerce(VARIANT* out, const VARIANT* from, VARTYPE vt) {
    VariantInit(out);
    if (!from) return DISP_E_PARAMNOTFOUND;
    const VARIANT* value = Deref(from);
    if ((value->vt & ~VT_BYREF) == VT_ERROR && vt != VT_ERROR) return DISP_E_TYPEMISMATCH;
    return VariantChangeType(out, value, 0, vt);
}

// Writes value back through a by-reference argument and always leaves value empty: a VARIANT
// reference takes value as it is, any other gets it converted to the pointee type, freeing the old
// BSTR, interface or array.
HRESULT StoreByRef(VARIANT* target, VARIANT* value) {
    HRESULT hr = S_OK;
    if (target->vt == (VT_BYREF | VT_VARIANT)) {
        VariantClear(target->pvarVal);
        *target->pvarVal = *value;
        VariantInit(value);
        return S_OK;
    }
    const VARTYPE vt = VARTYPE(target->vt & ~VT_BYREF);
    VARIANT converted;
    VariantInit(&converted);
    hr = VariantChangeType(&converted, value, 0, vt);
    VariantClear(value);
    if (FAILED(hr)) return hr;
    if (vt & VT_ARRAY) {
        if (*target->pparray) SafeArrayDestroy(*target->pparray);
        *target->pparray = converted.parray;
        return S_OK;
    }
    switch (vt) {
    case VT_I1: *target->pcVal = converted.cVal; break;
    case VT_UI1: *target->pbVal = converted.bVal; break;
    case VT_I2: case VT_BOOL: *target->piVal = converted.iVal; break;
    case VT_UI2: *target->puiVal = converted.uiVal; break;
    case VT_I4: case VT_INT: case VT_ERROR: *target->plVal = converted.lVal; break;
    case VT_UI4: case VT_UINT: *target->pulVal = converted.ulVal; break;
    case VT_I8: *target->pllVal = converted.llVal; break;
    case VT_UI8: *target->pullVal = converted.ullVal; break;
    case VT_R4: *target->pfltVal = converted.fltVal; break;
    case VT_R8: case VT_DATE: *target->pdblVal = converted.dblVal; break;
    case VT_BSTR:
        SysFreeString(*target->pbstrVal);
        *target->pbstrVal = converted.bstrVal;
        break;
    case VT_UNKNOWN: case VT_DISPATCH:
        if (*target->ppunkVal) (*target->ppunkVal)->Release();
        *target->ppunkVal = converted.punkVal;
        break;
    default:
        VariantClear(&converted);
        return DISP_E_BADVARTYPE;
    }
    return S_OK;
}

}  // namespace detail

// Takes the first get, put, putref and method with this dispid, the most derived thanks to the
// stable sort, then chooses by flags: putref falls back to put and put to putref; a method call
// takes the method, then the get; a get alone takes the get, then the method.
const MemberDesc* InterfaceDesc::Find(DISPID id, WORD flags) const {
    const MemberDesc *get = nullptr, *put = nullptr, *putref = nullptr, *method = nullptr;
    auto it = std::lower_bound(byDispid.begin(), byDispid.end(), id,
                               [](const auto& entry, DISPID key) { return entry.first < key; });
    for (; it != byDispid.end() && it->first == id; ++it) {
        {
            const MemberDesc& m = *it->second;
            switch (m.kind) {
            case MemberKind::PROPGET: get = get ? get : &m; break;
            case MemberKind::PROPPUT: put = put ? put : &m; break;
            case MemberKind::PROPPUTREF: putref = putref ? putref : &m; break;
            case MemberKind::METHOD: method = method ? method : &m; break;
            }
        }
    }
    if (flags & DISPATCH_PROPERTYPUTREF) return putref ? putref : put;
    if (flags & DISPATCH_PROPERTYPUT) return put ? put : putref;
    if ((flags & DISPATCH_METHOD) && method) return method;
    if (flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD)) return get ? get : (flags & DISPATCH_PROPERTYGET ? method : nullptr);
    return nullptr;
}

// Lower-cases the name into a 64-byte buffer; a name longer than 64 characters or with a non-ASCII
// character cannot match and gives null.
const MemberDesc* InterfaceDesc::FindName(const OLECHAR* name) const {
    if (!name) return nullptr;
    char buffer[64];
    std::size_t n = 0;
    for (; name[n]; ++n) {
        if (n == sizeof buffer || name[n] > 0x7F) return nullptr;  // no member has such a name
        buffer[n] = char(std::tolower(int(name[n])));
    }
    const std::string_view key(buffer, n);
    auto it = std::lower_bound(byName.begin(), byName.end(), key,
                               [](const auto& entry, std::string_view k) { return entry.first < k; });
    return it != byName.end() && it->first == key ? it->second : nullptr;
}

std::vector<const MemberDesc*> InterfaceDesc::AllMembers() const {
    std::vector<const MemberDesc*> all = base ? base->AllMembers() : std::vector<const MemberDesc*>{};
    for (const MemberDesc& m : members) all.push_back(&m);
    return all;
}

// Maps names[0] to its member's dispid and each further name to the position of a parameter of
// that name among all members with that dispid; for Item(index, value), {"Item", "value"} gives
// {Item's dispid, 1}. Unknown names stay DISPID_UNKNOWN and make the result DISP_E_UNKNOWNNAME.
HRESULT IdsOfNamesDescribed(const InterfaceDesc& desc, LPOLESTR* names, UINT count, DISPID* ids) {
    if (!names || !ids) return E_POINTER;
    if (count == 0) return S_OK;
    for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    if (!names[0]) return DISP_E_UNKNOWNNAME;
    const MemberDesc* m = desc.FindName(names[0]);
    if (!m) return DISP_E_UNKNOWNNAME;
    ids[0] = m->dispid;
    HRESULT hr = S_OK;
    // Parameter names: looked up among every member of that name (a
    // property's get and put may name their parameters differently).
    for (UINT i = 1; i < count; ++i) {
        bool found = false;
        for (const MemberDesc* candidate : desc.AllMembers()) {
            if (candidate->dispid != m->dispid || found) continue;
            for (std::size_t p = 0; p < candidate->params.size(); ++p)
                if (names[i] && SameName(candidate->params[p].name, names[i])) {
                    ids[i] = DISPID(p);
                    found = true;
                    break;
                }
        }
        if (!found) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

// Checks the caller's arguments against the member Find picks, gives each parameter a slot
// pointing into rgvarg or null when left out, and calls the member's invoke function with them.
// Only IID_NULL is accepted; a null params means no arguments.
HRESULT InvokeDescribed(const InterfaceDesc& desc, void* self, DISPID id, REFIID riid, WORD flags,
                        DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception, UINT* argError) {
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    if (!params) params = &none;
    if (params->cNamedArgs > params->cArgs || (params->cArgs && !params->rgvarg) ||
        (params->cNamedArgs && !params->rgdispidNamedArgs))
        return E_INVALIDARG;
    const MemberDesc* m = desc.Find(id, flags);
    if (!m) return DISP_E_MEMBERNOTFOUND;
    // A reference to nothing is refused before any member sees it.
    for (UINT k = 0; k < params->cArgs; ++k)
        if ((params->rgvarg[k].vt & VT_BYREF) && !params->rgvarg[k].byref) {
            if (argError) *argError = k;
            return DISP_E_TYPEMISMATCH;
        }

    const bool put = m->kind == MemberKind::PROPPUT || m->kind == MemberKind::PROPPUTREF;
    const std::size_t n = m->params.size();
    VARIANT* fixed[16];
    std::vector<VARIANT*> grown;
    VARIANT** slots = fixed;
    if (n > 16) {
        grown.resize(n);
        slots = grown.data();
    }
    for (std::size_t i = 0; i < n; ++i) slots[i] = nullptr;

    const int valueParam = put ? int(n) - 1 : -1;
    bool valueNamed = false;
    std::vector<bool> named(n, false);
    // Named arguments are the first cNamedArgs entries of rgvarg. DISPID_PROPERTYPUT names the put
    // value; any other id must be a parameter position, not the value and not already named.
    for (UINT k = 0; k < params->cNamedArgs; ++k) {
        const DISPID pid = params->rgdispidNamedArgs[k];
        if (pid == DISPID_PROPERTYPUT && put) {
            slots[valueParam] = &params->rgvarg[k];
            valueNamed = true;
            continue;
        }
        if (pid < 0 || std::size_t(pid) >= n || int(pid) == valueParam || named[std::size_t(pid)]) {
            if (argError) *argError = k;
            return DISP_E_PARAMNOTFOUND;
        }
        slots[pid] = &params->rgvarg[k];
        named[std::size_t(pid)] = true;
    }

    // Positional arguments fill the parameters in order, after the named
    // ones are taken out; a property put's value is the last argument (the
    // first in rgvarg) unless it came named. The result parameter takes an
    // argument only when the caller passed one for it.
    const UINT positional = params->cArgs - params->cNamedArgs;
    int order[64];
    std::size_t orderCount = 0;
    // order lists the parameters not taken by name, in declaration order, at most 64 of them; for
    // f(a, b, c) with b named, order is {0, 2}.
    for (std::size_t i = 0; i < n && orderCount < 64; ++i) {
        if (named[i] || (int(i) == valueParam && valueNamed)) continue;
        order[orderCount++] = int(i);
    }
    // The result parameter leaves order when fewer positional arguments came than order holds: for
    // m(a, [out] r) with one positional, order {0, 1} becomes {0}; with two, r takes the second.
    if (m->retval >= 0 && positional < orderCount && order[orderCount - 1] == m->retval) --orderCount;
    if (positional > orderCount) return DISP_E_BADPARAMCOUNT;
    if (put && !valueNamed && positional == 0 && params->cNamedArgs == 0) return DISP_E_BADPARAMCOUNT;
    for (UINT j = 0; j < positional; ++j) {
        // rgvarg holds positional arguments last-first, so the j-th one is counted from the end.
        VARIANT* arg = &params->rgvarg[params->cArgs - 1 - j];
        // A VT_ERROR argument carrying DISP_E_PARAMNOTFOUND marks a skipped argument; it is
        // allowed only for an optional, defaulted or out parameter, whose slot stays null.
        if (arg->vt == VT_ERROR && arg->scode == DISP_E_PARAMNOTFOUND) {
            const ParamDesc& p = m->params[std::size_t(order[j])];
            if (!p.optional && !p.hasDefault && !p.out) {
                if (argError) *argError = params->cArgs - 1 - j;
                return DISP_E_PARAMNOTOPTIONAL;
            }
            continue;  // left out: the parameter's default
        }
        slots[order[j]] = arg;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const ParamDesc& p = m->params[i];
        if (!slots[i] && !p.optional && !p.hasDefault && !p.out && int(i) != m->retval) return DISP_E_BADPARAMCOUNT;
    }

    VARIANT* target = put ? nullptr : result;
    if (target) VariantInit(target);
    int failed = -1;
    if (exception) SetErrorInfo(0, nullptr);  // what follows the call is this call's
    const HRESULT hr = m->invoke(self, *m, slots, target, &failed);
    // failed names the parameter whose argument the member could not use; its slot address
    // converts back to an rgvarg index, and hr returns without filling EXCEPINFO.
    if (failed >= 0) {
        if (argError && slots[failed]) *argError = UINT(slots[failed] - params->rgvarg);
        return hr;
    }
    // With an EXCEPINFO a failure becomes DISP_E_EXCEPTION, with the code in scode and source,
    // description and help from the thread's error info, the interface name standing in as source.
    // Without one the code returns as it is.
    if (FAILED(hr) && exception) {
        std::memset(exception, 0, sizeof *exception);
        exception->scode = hr;
        // What the object said about the failure, if it said anything.
        IErrorInfo* info = nullptr;
        if (GetErrorInfo(0, &info) == S_OK && info) {
            info->GetSource(&exception->bstrSource);
            info->GetDescription(&exception->bstrDescription);
            info->GetHelpFile(&exception->bstrHelpFile);
            info->GetHelpContext(&exception->dwHelpContext);
            info->Release();
        }
        if (!exception->bstrSource) {
            std::u16string source(desc.name.begin(), desc.name.end());
            exception->bstrSource = SysAllocStringLen(source.data(), UINT(source.size()));
        }
        return DISP_E_EXCEPTION;
    }
    return hr;
}

// Compares COM identity through the IUnknown each side returns: two nulls are the same, one null
// is not, and a failed QueryInterface counts as different.
bool SameIdentity(IUnknown* a, IUnknown* b) {
    if (!a || !b) return a == b;
    IUnknown *ia = nullptr, *ib = nullptr;
    a->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(&ia));
    b->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(&ib));
    const bool same = ia && ia == ib;
    if (ia) ia->Release();
    if (ib) ib->Release();
    return same;
}

}  // namespace ovx::com

// Forwards to the type information; a null ITypeInfo gives E_INVALIDARG.
HRESULT DispGetIDsOfNames(ITypeInfo* info, LPOLESTR* names, UINT count, DISPID* ids) {
    if (!info) return E_INVALIDARG;
    return info->GetIDsOfNames(names, count, ids);
}

HRESULT DispInvoke(void* instance, ITypeInfo* info, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, UINT* argError) {
    if (!info) return E_INVALIDARG;
    return info->Invoke(instance, id, flags, params, result, exception, argError);
}

// The argument at `position` (0 is the first parameter): a named argument
// whose dispid is the position, else the positional one; coerced to vt.
HRESULT DispGetParam(DISPPARAMS* params, UINT position, VARTYPE vt, VARIANT* result, UINT* argError) {
    if (!params || !result) return E_INVALIDARG;
    VariantInit(result);
    const VARIANT* arg = nullptr;
    UINT index = 0;
    // If the position is named more than once, the last such entry wins, since the loop does not
    // stop at a match.
    for (UINT k = 0; k < params->cNamedArgs; ++k)
        if (params->rgdispidNamedArgs && params->rgdispidNamedArgs[k] == DISPID(position)) {
            arg = &params->rgvarg[k];
            index = k;
        }
    const UINT positional = params->cArgs - params->cNamedArgs;
    // Positional arguments are reversed in rgvarg: with three positional and no named, position 0
    // is rgvarg[2].
    if (!arg && position < positional) {
        index = params->cArgs - 1 - position;
        arg = &params->rgvarg[index];
    }
    if (!arg) return DISP_E_PARAMNOTFOUND;
    const HRESULT hr = VariantChangeType(result, arg, 0, vt);
    if (FAILED(hr) && argError) *argError = index;
    // Any failed conversion other than an overflow is reported as DISP_E_TYPEMISMATCH, with
    // argError set to the rgvarg index.
    return FAILED(hr) && hr != DISP_E_OVERFLOW ? DISP_E_TYPEMISMATCH : hr;
}
