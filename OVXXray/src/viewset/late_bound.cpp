#include "viewset/late_bound.h"

namespace ovxxray {

using ovx::com::ComPtr;

HRESULT LateBound::Invoke(DISPID id, WORD flags, DISPPARAMS& params, VARIANT* result) const {
    if (!object_) return E_POINTER;
    return object_->Invoke(id, IID_NULL, 0, flags, &params, result, nullptr, nullptr);
}

HRESULT LateBound::GetValue(DISPID id, VARIANT* value) const {
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    return Invoke(id, DISPATCH_PROPERTYGET | DISPATCH_METHOD, none, value);
}

std::optional<long> LateBound::GetNumber(DISPID id) const {
    VARIANT value;
    VariantInit(&value);
    std::optional<long> number;
    if (SUCCEEDED(GetValue(id, &value)) && SUCCEEDED(VariantChangeType(&value, &value, 0, VT_I4)))
        number = value.lVal;
    VariantClear(&value);
    return number;
}

std::optional<std::u16string> LateBound::GetText(DISPID id) const {
    VARIANT value;
    VariantInit(&value);
    std::optional<std::u16string> text;
    if (SUCCEEDED(GetValue(id, &value)) && SUCCEEDED(VariantChangeType(&value, &value, 0, VT_BSTR)))
        text = value.bstrVal ? std::u16string(value.bstrVal, SysStringLen(value.bstrVal)) : std::u16string();
    VariantClear(&value);
    return text;
}

LateBound LateBound::GetObject(DISPID id, std::optional<long> index) const {
    VARIANT argument;
    VariantInit(&argument);
    DISPPARAMS params{nullptr, nullptr, 0, 0};
    if (index) {
        argument.vt = VT_I4;
        argument.lVal = *index;
        params = DISPPARAMS{&argument, nullptr, 1, 0};
    }
    VARIANT value;
    VariantInit(&value);
    LateBound found;
    if (SUCCEEDED(Invoke(id, DISPATCH_PROPERTYGET | DISPATCH_METHOD, params, &value)) &&
        (value.vt == VT_DISPATCH || value.vt == VT_UNKNOWN) && value.punkVal) {
        ComPtr<IDispatch> object;
        if (SUCCEEDED(value.punkVal->QueryInterface(IDispatch::iid, object.PutVoid()))) found = LateBound(object);
    }
    VariantClear(&value);
    return found;
}

HRESULT LateBound::PutValue(DISPID id, VARIANT value) const {
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{&value, &named, 1, 1};
    return Invoke(id, DISPATCH_PROPERTYPUT, params, nullptr);
}

HRESULT LateBound::PutScalar(DISPID id, VARTYPE type, LONG number) const {
    VARIANT value;
    VariantInit(&value);
    value.vt = type;
    if (type == VT_I2) value.iVal = static_cast<SHORT>(number);
    else value.lVal = number;
    return PutValue(id, value);
}

HRESULT LateBound::PutShort(DISPID id, SHORT number) const { return PutScalar(id, VT_I2, number); }
HRESULT LateBound::PutLong(DISPID id, LONG number) const { return PutScalar(id, VT_I4, number); }

HRESULT LateBound::PutText(DISPID id, const std::u16string& text) const {
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!value.bstrVal) return E_OUTOFMEMORY;
    const HRESULT hr = PutValue(id, value);
    VariantClear(&value);
    return hr;
}

HRESULT LateBound::Call(DISPID id) const {
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    return Invoke(id, DISPATCH_METHOD, none, nullptr);
}

HRESULT LateBound::Call(DISPID id, IDispatch* argument) const {
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_DISPATCH;
    value.pdispVal = argument;
    DISPPARAMS params{&value, nullptr, 1, 0};
    return Invoke(id, DISPATCH_METHOD, params, nullptr);
}

std::vector<LateBound> ItemsOf(const LateBound& viewSet) {
    std::vector<LateBound> items;
    const long count = viewSet.GetNumber(ViewSetDispid::kCount).value_or(0);
    for (long i = 1; i <= count; ++i)
        if (LateBound item = viewSet.GetObject(ViewSetDispid::kItem, i)) items.push_back(std::move(item));
    return items;
}

LateBound CreateByProgId(const char16_t* progId) {
    CLSID clsid{};
    if (FAILED(CLSIDFromProgID(progId, &clsid))) return LateBound();
    LateBound object;
    CreateByClassId(clsid, object);
    return object;
}

HRESULT CreateByClassId(const CLSID& clsid, LateBound& object) {
    ComPtr<IDispatch> made;
    const HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IDispatch::iid, made.PutVoid());
    if (FAILED(hr)) return hr;
    object = LateBound(std::move(made));
    return S_OK;
}

}  // namespace ovxxray
