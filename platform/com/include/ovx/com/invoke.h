/*
 * Invoker<Fn>::Call builds a tuple of Arg holders, one per C++ parameter of the slot. It loads
 * each holder from the caller's argument slot (null when left out), calls the slot, then lets
 * every holder Finish: outputs are copied back into by-reference VARIANTs or the result. The Arg
 * specialisation is chosen by C++ type: scalars and enumerations, BSTR, VARIANT, interface
 * pointers, and pointers to outputs. Holders free what they made or took in their destructors when
 * Run returns. Entry and LinkBase are what OVX_DESCRIBE_INTERFACE expands to, and they hand
 * MakeMember the type facts and the invoker.
 */
#pragma once
// The typed half of late binding: for each member of a described interface
// an invoker that turns the caller's VARIANT arguments into the C++ types
// of the vtable slot (coercing as Automation does), calls the slot, and
// hands back the result and the by-reference outputs. Included by
// declare.h; the untyped half (argument mapping, lookup) is dispatch.cpp.

#include <tuple>
#include <utility>

namespace ovx::com::detail {

// Moves `value` into `out` as a VARIANT of type vt (ownership passes).
template <class T>
void WrapValue(VARIANT& out, T& value, VARTYPE vt);

// Writes `value` (owned, consumed) into the caller's by-reference VARIANT,
// coercing to its type; frees what it held before.
HRESULT StoreByRef(VARIANT* target, VARIANT* value);
// VariantChangeType that also takes a missing source as "not given".
HRESULT Coerce(VARIANT* out, const VARIANT* from, VARTYPE vt);

// ReadScalar runs after Coerce has set the VARIANT to T's own type, so it reads the union member
// of T's width. A SHORT reads uiVal and casts back, which keeps the bits of a negative value.
template <class T>
T ReadScalar(const VARIANT& v) {
    if constexpr (std::is_enum_v<T>) return static_cast<T>(v.lVal);
    else if constexpr (std::is_same_v<T, float>) return v.fltVal;
    else if constexpr (std::is_same_v<T, double>) return v.dblVal;
    else if constexpr (sizeof(T) == 1) return static_cast<T>(v.bVal);
    else if constexpr (sizeof(T) == 2) return static_cast<T>(v.uiVal);
    else if constexpr (sizeof(T) == 4) return static_cast<T>(v.ulVal);
    else return static_cast<T>(v.ullVal);
}

// Owning types (BSTR, interfaces, arrays, VARIANT) are nulled or emptied after the move, so
// ReleaseValue on the holder does not free what the VARIANT now owns.
template <class T>
void WrapValue(VARIANT& out, T& value, VARTYPE vt) {
    VariantInit(&out);
    if constexpr (std::is_same_v<T, VARIANT>) {
        out = value;
        // Emptying the source leaves it VT_EMPTY, so a later VariantClear on it does nothing.
        VariantInit(&value);
        return;
    } else if constexpr (std::is_same_v<T, BSTR>) {
        out.bstrVal = value;
        value = nullptr;
    } else if constexpr (std::is_pointer_v<T> && kIsInterface<std::remove_pointer_t<T>>) {
        if constexpr (std::is_base_of_v<IDispatch, std::remove_pointer_t<T>>)
            out.pdispVal = static_cast<IDispatch*>(value);
        else
            out.punkVal = static_cast<IUnknown*>(value);
        value = nullptr;
    } else if constexpr (std::is_same_v<T, SAFEARRAY*>) {
        out.parray = value;
        value = nullptr;
    } else if constexpr (std::is_enum_v<T>) {
        out.lVal = static_cast<LONG>(value);
    } else if constexpr (std::is_same_v<T, float>) {
        out.fltVal = value;
    } else if constexpr (std::is_same_v<T, double>) {
        out.dblVal = value;
    } else if constexpr (sizeof(T) == 1) {
        out.bVal = static_cast<BYTE>(value);
    } else if constexpr (sizeof(T) == 2) {
        out.uiVal = static_cast<USHORT>(value);
    } else if constexpr (sizeof(T) == 4) {
        out.ulVal = static_cast<ULONG>(value);
    } else {
        out.ullVal = static_cast<ULONGLONG>(value);
    }
    // vt is set last, after the payload. The VARIANT branch returned early because it already
    // carries its own vt.
    out.vt = vt;
}

template <class T>
void ReleaseValue(T& value) {
    if constexpr (std::is_same_v<T, VARIANT>) VariantClear(&value);
    else if constexpr (std::is_same_v<T, BSTR>) SysFreeString(value), value = nullptr;
    else if constexpr (std::is_same_v<T, SAFEARRAY*>) {
        if (value) SafeArrayDestroy(value);
        value = nullptr;
    } else if constexpr (std::is_pointer_v<T> && kIsInterface<std::remove_pointer_t<T>>) {
        if (value) value->Release();
        value = nullptr;
    }
}

// Only one level of VT_BYREF|VT_VARIANT is removed; other by-reference types pass through
// unchanged.
inline const VARIANT* Deref(const VARIANT* v) {
    return v && v->vt == (VT_BYREF | VT_VARIANT) ? v->pvarVal : v;
}

// ---- Input arguments --------------------------------------------------------
template <class T, class = void>
struct Arg {  // scalars and enumerations
    T value{};
    HRESULT Load(VARIANT* src, const ParamDesc& p) {
        // The caller's argument comes first, then the declared default; otherwise the argument is
        // absent.
        const VARIANT* from = src ? src : p.hasDefault ? &p.defaultValue : nullptr;
        // A left-out optional scalar keeps T{}, which is zero.
        if (!from) return p.optional || p.out ? S_OK : DISP_E_PARAMNOTOPTIONAL;
        VARIANT v;
        // Coerce gives v exactly the declared type, so ReadScalar reads the matching member.
        HRESULT hr = Coerce(&v, from, p.vt);
        if (FAILED(hr)) return hr;
        value = ReadScalar<T>(v);
        return S_OK;
    }
    T Get() { return value; }
    HRESULT Finish(VARIANT*, const ParamDesc&, VARIANT*, bool) { return S_OK; }
};

template <>
struct Arg<BSTR> {
    BSTR value = nullptr;
    bool owned = false;
    Arg() = default;
    Arg(const Arg&) = delete;
    ~Arg() {
        if (owned) SysFreeString(value);
    }
    HRESULT Load(VARIANT* src, const ParamDesc& p) {
        const VARIANT* from = Deref(src ? src : p.hasDefault ? &p.defaultValue : nullptr);
        if (!from) return p.optional ? S_OK : DISP_E_PARAMNOTOPTIONAL;
        // A BSTR argument, given directly or by reference, is borrowed. owned stays false, so the
        // destructor leaves the caller's string alone.
        if (from->vt == VT_BSTR) return value = from->bstrVal, S_OK;
        if (from->vt == (VT_BYREF | VT_BSTR)) return value = *from->pbstrVal, S_OK;
        VARIANT v;
        HRESULT hr = Coerce(&v, from, VT_BSTR);
        if (FAILED(hr)) return hr;
        value = v.bstrVal;
        // Only a string made by coercion belongs to the holder, and it is freed when Run returns.
        owned = true;
        return S_OK;
    }
    BSTR Get() { return value; }
    HRESULT Finish(VARIANT*, const ParamDesc&, VARIANT*, bool) { return S_OK; }
};

// A VARIANT argument is passed by value as a shallow copy: the callee
// borrows it, as COM's rules for [in] arguments say.
template <>
struct Arg<VARIANT> {
    VARIANT value{};
    HRESULT Load(VARIANT* src, const ParamDesc& p) {
        const VARIANT* from = Deref(src ? src : p.hasDefault ? &p.defaultValue : nullptr);
        if (from) {
            // The copy is shallow, and neither Load nor the holder clears it, so the caller keeps
            // ownership.
            value = *from;
            return S_OK;
        }
        if (!p.optional) return DISP_E_PARAMNOTOPTIONAL;
        value.vt = VT_ERROR;
        value.scode = DISP_E_PARAMNOTFOUND;
        return S_OK;
    }
    VARIANT Get() { return value; }
    HRESULT Finish(VARIANT*, const ParamDesc&, VARIANT*, bool) { return S_OK; }
};

template <class I>
struct Arg<I*, std::enable_if_t<kIsInterface<I>>> {
    I* value = nullptr;
    Arg() = default;
    Arg(const Arg&) = delete;
    ~Arg() {
        if (value) value->Release();
    }
    HRESULT Load(VARIANT* src, const ParamDesc& p) {
        const VARIANT* from = Deref(src);
        // Interface parameters ignore a declared default: a left-out optional one passes null.
        if (!from) return p.optional || p.hasDefault ? S_OK : DISP_E_PARAMNOTOPTIONAL;
        // An empty or null argument passes as a null pointer, not as a type mismatch.
        if (from->vt == VT_EMPTY || from->vt == VT_NULL) return S_OK;
        VARIANT v;
        HRESULT hr = Coerce(&v, from, VT_UNKNOWN);
        if (FAILED(hr)) return hr;
        if (!v.punkVal) return S_OK;
        // The coerced IUnknown is swapped for the declared interface. The holder keeps the
        // QueryInterface reference until Run returns, while the temporary from Coerce is released
        // at once.
        hr = v.punkVal->QueryInterface(I::iid, reinterpret_cast<void**>(&value));
        v.punkVal->Release();
        return FAILED(hr) ? DISP_E_TYPEMISMATCH : S_OK;
    }
    I* Get() { return value; }
    HRESULT Finish(VARIANT*, const ParamDesc&, VARIANT*, bool) { return S_OK; }
};

// ---- Outputs: the result, or a by-reference argument -----------------------
template <class T>
struct Arg<T*, std::enable_if_t<!kIsInterface<T> && !std::is_same_v<T, OLECHAR>>> {
    // local holds the output whenever the callee cannot write straight into the caller's storage.
    // ptr points at whichever place the callee will write.
    T local{};
    T* ptr = &local;
    VARIANT* byref = nullptr;
    Arg() = default;
    Arg(const Arg&) = delete;
    ~Arg() { ReleaseValue(local); }

    HRESULT Load(VARIANT* src, const ParamDesc& p) {
        if constexpr (std::is_same_v<T, VARIANT>) VariantInit(&local);
        if (!src) return S_OK;
        const VARTYPE want = p.vt;
        // For interface outputs kDirect is false, so they always go through local and StoreByRef,
        // even when the by-reference type matches.
        constexpr bool kDirect = !(std::is_pointer_v<T> && kIsInterface<std::remove_pointer_t<T>>);
        if (src->vt & VT_BYREF) {
            // For example, a caller passing VT_BYREF|VT_I4 for a LONG* lets the callee write the
            // caller's LONG directly, and Finish then has nothing to copy.
            if (kDirect && VARTYPE(src->vt & ~VT_BYREF) == want) {
                ptr = static_cast<T*>(src->byref);
                return S_OK;
            }
            // A by-reference argument of another type is remembered, and the value is written back
            // later with coercion.
            byref = src;
        }
        // An in/out value: start from what the caller gave.
        const VARIANT* from = Deref(src);
        if constexpr (std::is_same_v<T, VARIANT>) {
            return VariantCopyInd(&local, from);
        } else {
            // An empty argument, or a left-out one (VT_ERROR), makes the output start from T{}.
            if (from->vt == VT_EMPTY || (from->vt & ~VT_BYREF) == VT_ERROR) return S_OK;
            VARIANT v;
            if (FAILED(Coerce(&v, from, want))) return S_OK;  // only an output: nothing to keep
            if constexpr (std::is_same_v<T, BSTR>) local = v.bstrVal;
            else if constexpr (std::is_pointer_v<T> && kIsInterface<std::remove_pointer_t<T>>) {
                // For interface and array outputs, the caller's incoming value is dropped, and the
                // callee starts from null.
                VariantClear(&v);
            } else if constexpr (std::is_same_v<T, SAFEARRAY*>) {
                VariantClear(&v);
            } else {
                local = ReadScalar<T>(v);
            }
            return S_OK;
        }
    }
    T* Get() { return ptr; }
    // The store's failure (a value the caller's variable cannot hold) is
    // the call's: the caller must not read its untouched variable as the output.
    HRESULT Finish(VARIANT* src, const ParamDesc& p, VARIANT* result, bool) {
        // When the callee wrote straight into the caller's storage, there is nothing to copy back.
        if (ptr != &local) return S_OK;
        VARIANT v;
        const VARTYPE vt = std::is_same_v<T, VARIANT> ? VARTYPE(VT_VARIANT) : p.vt;
        if (byref) {
            WrapValue(v, local, vt);
            return StoreByRef(byref, &v);
        }
        // The value goes to the result only for the retval parameter and only when the caller
        // supplied no argument slot for it.
        if (p.retval && result && !src) WrapValue(*result, local, vt);
        return S_OK;
    }
};

template <class C, class... A>
struct InvokerBase {
    // The trailing sentinel keeps the array non-empty for members with no parameters; Entry leaves
    // it out of the count.
    static constexpr TypeFacts facts[sizeof...(A) + 1] = {FactsOf<A>()..., TypeFacts{VT_EMPTY, false, nullptr}};
};

template <auto Fn>
struct Invoker;

template <class C, class... A, HRESULT (STDMETHODCALLTYPE C::*Fn)(A...)>
struct Invoker<Fn> : InvokerBase<C, A...> {
    static HRESULT Call(void* self, const MemberDesc& m, VARIANT** slots, VARIANT* result, int* failed) {
        return Run(std::index_sequence_for<A...>{}, static_cast<C*>(self), m, slots, result, failed);
    }

    template <std::size_t... I>
    static HRESULT Run(std::index_sequence<I...>, C* self, [[maybe_unused]] const MemberDesc& m,
                       [[maybe_unused]] VARIANT** slots, [[maybe_unused]] VARIANT* result,
                       [[maybe_unused]] int* failed) {
        std::tuple<Arg<A>...> args;
        HRESULT hr = S_OK;
        bool ok = true;
        ((ok = ok && Loaded(std::get<I>(args).Load(slots[I], m.params[I]), int(I), hr, failed)), ...);
        if (!ok) return hr;
        hr = (self->*Fn)(std::get<I>(args).Get()...);
        HRESULT stored = S_OK;
        int storeFailed = -1;
        ((Stored(std::get<I>(args).Finish(slots[I], m.params[I], result, SUCCEEDED(hr)), int(I), stored,
                 storeFailed)),
         ...);
        // A failed store replaces a successful call's HRESULT but never replaces the HRESULT of a
        // call that itself failed.
        if (SUCCEEDED(hr) && storeFailed >= 0) {
            *failed = storeFailed;
            return stored;
        }
        return hr;
    }

    // Keeps the first failing store and its argument.
    static void Stored(HRESULT storeResult, int index, HRESULT& stored, int& failedIndex) {
        if (SUCCEEDED(storeResult) || failedIndex >= 0) return;
        stored = storeResult;
        failedIndex = index;
    }

    static bool Loaded(HRESULT loadResult, int index, HRESULT& hr, int* failed) {
        if (SUCCEEDED(loadResult)) return true;
        hr = loadResult;
        *failed = index;
        return false;
    }
};

template <auto Fn>
MemberDesc Entry(MemberKind kind, DISPID dispid, const char* name, const char* paramsText) {
    using Inv = Invoker<Fn>;
    // The count passed to MakeMember leaves out the sentinel entry of facts.
    return MakeMember(kind, dispid, name, paramsText, Inv::facts, sizeof(Inv::facts) / sizeof(TypeFacts) - 1,
                      &Inv::Call);
}

void LinkBaseDescription(InterfaceDesc& d, const InterfaceDesc* base, bool dispatchOnly);

template <class Base>
void LinkBase(InterfaceDesc& d, bool dispatchOnly) {
    // An interface based directly on IDispatch has no described base, so null is passed. Otherwise
    // the base's description comes from its own Describe.
    if constexpr (std::is_same_v<Base, IDispatch>)
        LinkBaseDescription(d, nullptr, dispatchOnly);
    else
        LinkBaseDescription(d, &Describe<Base>(), dispatchOnly);
}

}  // namespace ovx::com::detail
