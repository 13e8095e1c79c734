/*
 * Wraps IDispatch::Invoke for property gets, puts and method calls on server objects reached by
 * dispid, and builds the VARIANT arguments those calls take. Every typed put funnels into Put,
 * which sends the single named DISPID_PROPERTYPUT argument that property puts require. Gets fall
 * back to a default or an empty string on any failure. Call reverses its arguments into DISPPARAMS
 * order. PixelLock builds on Call to lock an image's pixels for the lock's lifetime.
 */
#include "acquisition/late_bound.h"

#include <ovx/platform/text.h>

#include <vector>

namespace ovxxray {

VARIANT LongArg(LONG value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

VARIANT ObjectArg(IDispatch* object) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_DISPATCH;
    // No AddRef here: the variant borrows the pointer, so it must not be cleared with
    // VariantClear.
    v.pdispVal = object;
    return v;
}

VARIANT RefArg(VARTYPE type, void* target) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VARTYPE(VT_BYREF | type);
    // The target must outlive the call, since the server writes through this pointer.
    v.byref = target;
    return v;
}

HRESULT LateBound::Put(DISPID id, VARIANT value) const {
    if (!object_) return E_POINTER;
    DISPID named = DISPID_PROPERTYPUT;
    // One argument, which is also the one named argument; a property put without the
    // DISPID_PROPERTYPUT name is not accepted as a put by IDispatch.
    DISPPARAMS args{&value, &named, 1, 1};
    return object_->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &args, nullptr, nullptr, nullptr);
}

HRESULT LateBound::PutLong(DISPID id, LONG value) const { return Put(id, LongArg(value)); }

HRESULT LateBound::PutShort(DISPID id, SHORT value) const {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I2;
    v.iVal = value;
    return Put(id, v);
}

HRESULT LateBound::PutBool(DISPID id, bool value) const {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BOOL;
    // True as 1, as the data server itself writes its booleans.
    v.boolVal = value ? 1 : 0;
    return Put(id, v);
}

HRESULT LateBound::PutText(DISPID id, const std::string& ansi) const {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(ovx::platform::AnsiToWide(ansi).c_str());
    const HRESULT hr = Put(id, v);
    // Frees the BSTR allocated above once the put has returned.
    VariantClear(&v);
    return hr;
}

HRESULT LateBound::PutDate(DISPID id, DATE value) const {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_DATE;
    v.date = value;
    return Put(id, v);
}

LONG LateBound::GetLong(DISPID id, LONG fallback) const {
    if (!object_) return fallback;
    VARIANT v;
    VariantInit(&v);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    HRESULT hr = object_->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &v, nullptr, nullptr);
    // Converts in place, so a VT_I2 or a numeric BSTR such as "12" still yields 12; a failed
    // conversion gives the fallback.
    if (SUCCEEDED(hr)) hr = VariantChangeType(&v, &v, 0, VT_I4);
    const LONG value = SUCCEEDED(hr) ? v.lVal : fallback;
    VariantClear(&v);
    return value;
}

// A failed get reads as 0, so it comes back false.
bool LateBound::GetBool(DISPID id) const { return GetLong(id, 0) != 0; }

std::string LateBound::GetText(DISPID id) const {
    if (!object_) return {};
    VARIANT v;
    VariantInit(&v);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    std::string text;
    // Only a non-null BSTR result gives text; any other type leaves the string empty.
    if (SUCCEEDED(object_->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &v, nullptr, nullptr)) &&
        v.vt == VT_BSTR && v.bstrVal)
        text = ovx::platform::WideToAnsi(v.bstrVal);
    VariantClear(&v);
    return text;
}

HRESULT LateBound::Call(DISPID id, std::initializer_list<VARIANT> args, VARIANT* result) const {
    if (!object_) return E_POINTER;
    std::vector<VARIANT> reversed(args.begin(), args.end());
    // Swaps from both ends toward the middle: {a, b, c} becomes {c, b, a}; with zero or one
    // argument nothing moves.
    for (std::size_t i = 0, j = reversed.size(); i + 1 < j; ++i, --j) std::swap(reversed[i], reversed[j - 1]);
    DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    return object_->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, result, nullptr, nullptr);
}

ovx::com::ComPtr<IDispatch> LateBound::CallForObject(DISPID id) const {
    VARIANT v;
    VariantInit(&v);
    ovx::com::ComPtr<IDispatch> object;
    // Accepts VT_UNKNOWN as well as VT_DISPATCH; any other result leaves the returned pointer
    // empty.
    if (SUCCEEDED(Call(id, {}, &v)) && (v.vt == VT_DISPATCH || v.vt == VT_UNKNOWN) && v.punkVal)
        v.punkVal->QueryInterface(IDispatch::iid, object.PutVoid());
    VariantClear(&v);
    return object;
}

PixelLock::PixelLock(const LateBound& image) : image_(image) {
    // The whole address: an 8-byte integer, never a 32-bit long.
    LONGLONG address = 0;
    image_.Call(image_dispid::kLockPixels, {RefArg(VT_I8, &address)});
    // A failed lock leaves address at 0, so Address() returns null; callers test for that.
    address_ = reinterpret_cast<void*>(static_cast<LONG_PTR>(address));
}

// ReleasePixels is called on destruction whether or not the lock produced an address.
PixelLock::~PixelLock() { image_.Call(image_dispid::kReleasePixels); }

}  // namespace ovxxray
