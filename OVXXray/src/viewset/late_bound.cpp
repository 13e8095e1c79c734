/*
 * Wraps one IDispatch pointer and forwards every get, put and call to the dispid helper functions,
 * turning their success flags into optionals, booleans or HRESULTs. Reads that fail give nothing
 * rather than a default, and NumberOr supplies the default. The free functions make LateBound
 * objects by ProgID or class id and collect a view set's items by index from 1 to Count.
 */
#include "viewset/late_bound.h"

namespace ovxxray {

using ovx::com::ComPtr;

std::optional<long> LateBound::GetNumber(DISPID id) const {
    LONG value = 0;
    if (!dispid::GetLong(object_.Get(), id, &value)) return std::nullopt;
    return value;
}

std::optional<std::string> LateBound::GetText(DISPID id) const {
    std::string text;
    if (!dispid::GetText(object_.Get(), id, &text)) return std::nullopt;
    return text;
}

LateBound LateBound::GetObject(DISPID id, HRESULT* result) const {
    return LateBound(dispid::GetObject(object_.Get(), id, result));
}

LateBound LateBound::Item(long index) const { return LateBound(dispid::GetViewSetItem(object_.Get(), index)); }

bool LateBound::PutShort(DISPID id, SHORT value) const { return dispid::PutShort(object_.Get(), id, value); }
bool LateBound::PutLong(DISPID id, LONG value) const { return dispid::PutLong(object_.Get(), id, value); }
bool LateBound::PutText(DISPID id, const std::string& text) const {
    return dispid::PutText(object_.Get(), id, text);
}

bool LateBound::PutBool(DISPID id, bool value) const {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BOOL;
    v.boolVal = value ? 1 : 0;
    return Put(id, v);
}

bool LateBound::PutDate(DISPID id, DATE value) const {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_DATE;
    v.date = value;
    return Put(id, v);
}

bool LateBound::Put(DISPID id, VARIANT value) const { return SUCCEEDED(dispid::PutValue(object_.Get(), id, value)); }

bool LateBound::CallBool(DISPID id) const {
    bool value = false;
    // True only when the call succeeded and its out-parameter came back true, so a failed call and
    // an answered false look the same to the caller.
    return dispid::CallBool(object_.Get(), id, &value) && value;
}

HRESULT LateBound::Call(DISPID id) const { return dispid::Call(object_.Get(), id); }
HRESULT LateBound::CallWith(DISPID id, VARIANT argument) const {
    return dispid::CallWithValue(object_.Get(), id, argument);
}
HRESULT LateBound::Call(DISPID id, IDispatch* argument) const {
    return dispid::CallWithObject(object_.Get(), id, argument);
}

std::vector<LateBound> ItemsOf(const LateBound& viewSet) {
    std::vector<LateBound> items;
    // An unreadable Count gives 0, so the loop never runs and the list is empty; with Count 3 and
    // item 2 unobtainable, the list holds items 1 and 3.
    const long count = viewSet.GetNumber(dispid::kViewSetCount).value_or(0);
    for (long i = 1; i <= count; ++i)
        if (LateBound item = viewSet.Item(i)) items.push_back(std::move(item));
    return items;
}

LateBound CreateByProgId(const char16_t* progId) {
    CLSID clsid{};
    if (FAILED(CLSIDFromProgID(progId, &clsid))) return LateBound();
    LateBound object;
    // The HRESULT is dropped here; on failure `object` stays default-constructed and null, which
    // callers test through operator bool.
    CreateByClassId(clsid, object);
    return object;
}

HRESULT CreateByClassId(const CLSID& clsid, LateBound& object) {
    ComPtr<IDispatch> made;
    // Only in-process servers are asked for.
    const HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IDispatch::iid, made.PutVoid());
    if (FAILED(hr)) return hr;
    // `object` is assigned only on success, so on failure it keeps whatever it held before.
    object = LateBound(std::move(made));
    return S_OK;
}

}  // namespace ovxxray
