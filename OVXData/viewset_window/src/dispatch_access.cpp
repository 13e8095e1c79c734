/*
 * Wraps IDispatch::Invoke into typed reads, writes and calls by dispid. Every public function goes
 * through one private Invoke, which reverses the arguments into DISPPARAMS order and, for a
 * property put, passes the value as the named DISPID_PROPERTYPUT argument. Reads go through GetAs,
 * which converts the returned VARIANT with VariantChangeType. Object results go through ObjectOf,
 * which accepts either VT_DISPATCH or VT_UNKNOWN. A null object gives E_POINTER from Invoke, so
 * every function reports failure for it without calling anything.
 */
#include <ovxdata/dispatch_access.h>

#include <win/kernel.h>

namespace ovxdata::dispatch {

using ovx::com::ComPtr;

namespace {

// One Invoke with the arguments in the order the caller writes them
// (DISPPARAMS holds them last first).
HRESULT Invoke(IDispatch* object, DISPID id, WORD flags, VARIANT* args, UINT count, VARIANT* result) {
    if (!object) return E_POINTER;
    // Room for two arguments: count must not exceed 2. Every caller in this file passes 0 or 1.
    VARIANT reversed[2];
    // The copies are bitwise, so no reference or string changes owner. For example, args {a, b}
    // become reversed {b, a}.
    for (UINT i = 0; i < count; ++i) reversed[i] = args[count - 1 - i];
    // IDispatch requires a property put to pass its value as the named argument
    // DISPID_PROPERTYPUT. The test is an exact compare, so a put combined with other flags would
    // get no named argument.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{count ? reversed : nullptr, flags == DISPATCH_PROPERTYPUT ? &named : nullptr, count,
                      flags == DISPATCH_PROPERTYPUT ? 1u : 0u};
    // No EXCEPINFO or argument-error index is asked for, so only the HRESULT tells of a failure.
    return object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, nullptr, nullptr);
}

// A property read and converted to `vt`; the caller clears `out`.
bool GetAs(IDispatch* object, DISPID id, VARTYPE vt, VARIANT* out) {
    VARIANT raw;
    VariantInit(&raw);
    // out is initialised before any exit, so it is VT_EMPTY when the read fails.
    VariantInit(out);
    if (FAILED(Invoke(object, id, DISPATCH_PROPERTYGET, nullptr, 0, &raw))) return false;
    // For example, a VT_I4 of 70000 asked as VT_I2 fails with an overflow error, and the read
    // returns false.
    const HRESULT hr = VariantChangeType(out, &raw, 0, vt);
    VariantClear(&raw);
    return SUCCEEDED(hr);
}

}  // namespace

bool GetShort(IDispatch* object, DISPID id, SHORT* value) {
    // A converted number holds nothing to free, so the scalar readers never clear v.
    VARIANT v;
    if (!GetAs(object, id, VT_I2, &v)) return false;
    *value = v.iVal;
    return true;
}

bool PutShort(IDispatch* object, DISPID id, SHORT value) {
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_I2;
    arg.iVal = value;
    return SUCCEEDED(Invoke(object, id, DISPATCH_PROPERTYPUT, &arg, 1, nullptr));
}

bool GetLong(IDispatch* object, DISPID id, LONG* value) {
    VARIANT v;
    if (!GetAs(object, id, VT_I4, &v)) return false;
    *value = v.lVal;
    return true;
}

bool GetDate(IDispatch* object, DISPID id, DATE* value) {
    VARIANT v;
    if (!GetAs(object, id, VT_DATE, &v)) return false;
    *value = v.date;
    return true;
}

bool GetText(IDispatch* object, DISPID id, std::string* value) {
    VARIANT v;
    if (!GetAs(object, id, VT_BSTR, &v)) return false;
    value->clear();
    // A null BSTR reads as empty text. SysStringLen gives the length without a terminator, so none
    // is converted or stored.
    const int wide = v.bstrVal ? int(SysStringLen(v.bstrVal)) : 0;
    if (wide > 0) {
        // The first call measures and the second converts into the resized string. Characters the
        // code page cannot hold become its default character.
        const int size = WideCharToMultiByte(CP_ACP, 0, v.bstrVal, wide, nullptr, 0, nullptr, nullptr);
        if (size > 0) {
            value->resize(std::size_t(size));
            WideCharToMultiByte(CP_ACP, 0, v.bstrVal, wide, value->data(), size, nullptr, nullptr);
        }
    }
    VariantClear(&v);
    return true;
}

bool CallBool(IDispatch* object, DISPID id, bool* value) {
    VARIANT_BOOL answer = 0;
    VARIANT arg;
    VariantInit(&arg);
    // The callee writes through the pointer into answer. Because answer starts at 0, a call that
    // succeeds without writing reads as false.
    arg.vt = VT_BYREF | VT_BOOL;
    arg.pboolVal = &answer;
    if (FAILED(Invoke(object, id, DISPATCH_METHOD, &arg, 1, nullptr))) return false;
    *value = answer != 0;
    return true;
}

HRESULT CallWithObject(IDispatch* object, DISPID id, IDispatch* argument) {
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_DISPATCH;
    // No AddRef is taken: the argument only lends the caller's reference for the call.
    arg.pdispVal = argument;
    return Invoke(object, id, DISPATCH_METHOD, &arg, 1, nullptr);
}

bool PutLong(IDispatch* object, DISPID id, LONG value) {
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_I4;
    arg.lVal = value;
    return SUCCEEDED(Invoke(object, id, DISPATCH_PROPERTYPUT, &arg, 1, nullptr));
}

bool PutText(IDispatch* object, DISPID id, const std::string& value) {
    VARIANT arg;
    VariantInit(&arg);
    const int wide = MultiByteToWideChar(CP_ACP, 0, value.data(), int(value.size()), nullptr, 0);
    arg.vt = VT_BSTR;
    // An empty string still allocates a zero-length BSTR, so an empty value is put rather than a
    // null one.
    arg.bstrVal = SysAllocStringLen(nullptr, UINT(wide > 0 ? wide : 0));
    if (!arg.bstrVal) return false;
    if (wide > 0) MultiByteToWideChar(CP_ACP, 0, value.data(), int(value.size()), arg.bstrVal, wide);
    const bool put = SUCCEEDED(Invoke(object, id, DISPATCH_PROPERTYPUT, &arg, 1, nullptr));
    VariantClear(&arg);
    return put;
}

HRESULT Call(IDispatch* object, DISPID id) { return Invoke(object, id, DISPATCH_METHOD, nullptr, 0, nullptr); }

HRESULT PutValue(IDispatch* object, DISPID id, VARIANT value) {
    // value is copied bitwise and never cleared here, so whatever it holds stays the caller's to
    // free.
    return Invoke(object, id, DISPATCH_PROPERTYPUT, &value, 1, nullptr);
}

HRESULT CallWithValue(IDispatch* object, DISPID id, VARIANT argument) {
    return Invoke(object, id, DISPATCH_METHOD, &argument, 1, nullptr);
}

namespace {

// The object of an Invoke's result, whichever of the two object types holds it.
ComPtr<IDispatch> ObjectOf(VARIANT& result) {
    ComPtr<IDispatch> object;
    if (result.vt == VT_DISPATCH && result.pdispVal) object = result.pdispVal;
    else if (result.vt == VT_UNKNOWN && result.punkVal)
        result.punkVal->QueryInterface(IDispatch::iid, object.PutVoid());
    // Clears the result whichever branch ran, so an object of any other type is released here too.
    VariantClear(&result);
    return object;
}

}  // namespace

ComPtr<IDispatch> GetObject(IDispatch* object, DISPID id, HRESULT* result) {
    VARIANT value;
    VariantInit(&value);
    // Both flags are set so that the same dispid works whether the member is a property or a
    // method.
    HRESULT hr = Invoke(object, id, DISPATCH_PROPERTYGET | DISPATCH_METHOD, nullptr, 0, &value);
    ComPtr<IDispatch> found = SUCCEEDED(hr) ? ObjectOf(value) : ComPtr<IDispatch>();
    // A success that yields no object, such as VT_EMPTY or a null pointer, is reported as
    // E_NOINTERFACE, so that a null result never comes with a success code.
    if (SUCCEEDED(hr) && !found) hr = E_NOINTERFACE;
    if (result) *result = hr;
    return found;
}

ComPtr<IDispatch> GetViewSetItem(IDispatch* viewSet, LONG index) {
    VARIANT arg, result;
    VariantInit(&arg);
    VariantInit(&result);
    arg.vt = VT_I4;
    arg.lVal = index;
    // kViewSetItem is 0, the default member. The index is passed through unchanged.
    if (FAILED(Invoke(viewSet, kViewSetItem, DISPATCH_PROPERTYGET, &arg, 1, &result))) return nullptr;
    return ObjectOf(result);
}

bool GetItemGeometry(IDispatch* item, ItemGeometry* geometry) {
    SHORT left = 0, top = 0, width = 0, height = 0, caption = 0;
    // Any one read that fails returns false and leaves *geometry as it was.
    if (!GetShort(item, kItemViewRectLeft, &left) || !GetShort(item, kItemViewRectTop, &top) ||
        !GetShort(item, kItemViewRectWidth, &width) || !GetShort(item, kItemViewRectHeight, &height) ||
        !GetShort(item, kItemCaptionHeight, &caption))
        return false;
    *geometry = ItemGeometry{left, top, width, height, caption};
    return true;
}

}  // namespace ovxdata::dispatch
