// The control's properties in a stream (IPersistStreamInit) and in a
// storage's "Contents" stream (IPersistStorage): the extent, then every
// persisted property in the order of the property map, each saved through
// its property get and restored through its property put.
//
// Stream form: "_cx" and "_cy" as 32-bit unsigned values, then per property
// its VARIANT type (16 bits) and value: 16 bits for VT_I2 and VT_BOOL, 32
// bits for VT_I4, and for VT_BSTR the byte count of the text with its
// terminator (32 bits, 0 for a null text) followed by those UTF-16 bytes.

#include "control/acquire_ctrl.h"

#include <cstring>
#include <vector>

namespace ovxxray {
namespace {

// Only dispid reaches the stream; the name is never written or read.
struct PersistedProperty {
    const char* name;
    DISPID dispid;
};
// This order is the stream order. Values carry no property tag, so inserting, removing or
// reordering entries misreads existing streams. VlstIntegrateTime (2116) comes before
// ResetDuration (2115) here.
constexpr PersistedProperty kPropertyMap[] = {
    {"Device", 2125},        {"Calibrate", 2106},         {"DarkSubtract", 2107}, {"NonLinear", 2108},
    {"TwelveBitAcquisition", 2109}, {"AutoThresh", 2110}, {"AutoCount", 2111},    {"ExpTimeSecs", 2112},
    {"Port", 2113},          {"IntegrateTime", 2114},     {"VlstIntegrateTime", 2116}, {"ResetDuration", 2115},
    {"AutoAccept", 2117},    {"Equalize", 2118},          {"SpotRemover", 2119},  {"InitRampup", 2120},
    {"RampupImg", 2121},     {"AutoReveal", 2126},        {"AutoExposure", 2127}, {"Mapping", 2128},
};

HRESULT Write(IStream* stream, const void* data, ULONG size) {
    ULONG written = 0;
    const HRESULT hr = stream->Write(data, size, &written);
    // A short write becomes STG_E_MEDIUMFULL.
    return FAILED(hr) ? hr : written == size ? S_OK : STG_E_MEDIUMFULL;
}

HRESULT Read(IStream* stream, void* data, ULONG size) {
    ULONG read = 0;
    const HRESULT hr = stream->Read(data, size, &read);
    // A short read becomes STG_E_READFAULT, so a truncated stream fails loading.
    return FAILED(hr) ? hr : read == size ? S_OK : STG_E_READFAULT;
}

HRESULT WriteValue(IStream* stream, const VARIANT& v) {
    const WORD vt = v.vt;
    HRESULT hr = Write(stream, &vt, sizeof vt);
    if (FAILED(hr)) return hr;
    switch (v.vt) {
        case VT_I2:
        case VT_BOOL:
            return Write(stream, &v.iVal, sizeof v.iVal);
        case VT_I4:
            return Write(stream, &v.lVal, sizeof v.lVal);
        case VT_BSTR: {
            // The count includes the terminator: "AB" writes 6, then 6 bytes. A null text writes 0
            // and no bytes.
            const ULONG bytes = v.bstrVal ? (SysStringLen(v.bstrVal) + 1) * sizeof(OLECHAR) : 0;
            hr = Write(stream, &bytes, sizeof bytes);
            return FAILED(hr) || bytes == 0 ? hr : Write(stream, v.bstrVal, bytes);
        }
        default:
            // The type has already been written, but any other type fails the save.
            return DISP_E_TYPEMISMATCH;
    }
}

HRESULT ReadValue(IStream* stream, VARIANT* v) {
    WORD vt = 0;
    HRESULT hr = Read(stream, &vt, sizeof vt);
    if (FAILED(hr)) return hr;
    VariantInit(v);
    switch (vt) {
        case VT_I2:
        case VT_BOOL:
            hr = Read(stream, &v->iVal, sizeof v->iVal);
            break;
        case VT_I4:
            hr = Read(stream, &v->lVal, sizeof v->lVal);
            break;
        case VT_BSTR: {
            ULONG bytes = 0;
            hr = Read(stream, &bytes, sizeof bytes);
            if (FAILED(hr)) return hr;
            // A text longer than any property holds is damage, not data.
            if (bytes % sizeof(OLECHAR) != 0 || bytes > 65536) return STG_E_READFAULT;
            // One extra unit guarantees a terminator, even when the stored bytes lack one.
            std::vector<OLECHAR> text(bytes / sizeof(OLECHAR) + 1, 0);
            if (bytes) hr = Read(stream, text.data(), bytes);
            if (FAILED(hr)) return hr;
            text.back() = 0;
            // SysAllocString stops at the first NUL. A count of 0 restores a null BSTR.
            v->bstrVal = bytes ? SysAllocString(text.data()) : nullptr;
            break;
        }
        default:
            return STG_E_READFAULT;
    }
    // vt is set only on success, so a failed read leaves a VT_EMPTY variant.
    if (SUCCEEDED(hr)) v->vt = vt;
    return hr;
}

}  // namespace

HRESULT AcquireCtrl::SaveProperties(IStream* stream) {
    if (!stream) return E_POINTER;
    const ULONG extent[2] = {static_cast<ULONG>(extent_.cx), static_cast<ULONG>(extent_.cy)};
    HRESULT hr = Write(stream, extent, sizeof extent);
    if (FAILED(hr)) return hr;
    // Properties are read and written through the control's own Invoke, so saving and loading use
    // the same get and put methods as any caller.
    IDispatch* self = static_cast<IDispatch*>(static_cast<IAcquireCtrl*>(this));
    for (const PersistedProperty& p : kPropertyMap) {
        VARIANT value;
        VariantInit(&value);
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        // A failing get stops the save and leaves a partial stream.
        hr = self->Invoke(p.dispid, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr);
        if (SUCCEEDED(hr)) hr = WriteValue(stream, value);
        VariantClear(&value);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT AcquireCtrl::LoadProperties(IStream* stream) {
    if (!stream) return E_POINTER;
    ULONG extent[2] = {};
    HRESULT hr = Read(stream, extent, sizeof extent);
    if (FAILED(hr)) return hr;
    // The extent is applied first. A later failure leaves the extent and any earlier properties
    // already set.
    extent_ = SIZEL{static_cast<LONG>(extent[0]), static_cast<LONG>(extent[1])};
    IDispatch* self = static_cast<IDispatch*>(static_cast<IAcquireCtrl*>(this));
    for (const PersistedProperty& p : kPropertyMap) {
        VARIANT value;
        hr = ReadValue(stream, &value);
        if (FAILED(hr)) return hr;
        // A property put through IDispatch takes its value as the named DISPID_PROPERTYPUT
        // argument.
        DISPID named = DISPID_PROPERTYPUT;
        DISPPARAMS args{&value, &named, 1, 1};
        // The puts that notify ask sinks and mark the control dirty, exactly as a caller's put
        // would.
        hr = self->Invoke(p.dispid, IID_NULL, 0, DISPATCH_PROPERTYPUT, &args, nullptr, nullptr, nullptr);
        VariantClear(&value);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

STDMETHODIMP AcquireCtrl::GetClassID(CLSID* clsid) {
    if (!clsid) return E_POINTER;
    *clsid = CLSID_AcquireCtrl;
    return S_OK;
}
STDMETHODIMP AcquireCtrl::IsDirty() { return dirty_ ? S_OK : S_FALSE; }

STDMETHODIMP AcquireCtrl::Load(IStream* stream) {
    const HRESULT hr = LoadProperties(stream);
    // Clearing dirty_ undoes the marking that the puts made while loading.
    if (SUCCEEDED(hr)) dirty_ = false;
    return hr;
}
STDMETHODIMP AcquireCtrl::Save(IStream* stream, BOOL clearDirty) {
    const HRESULT hr = SaveProperties(stream);
    if (SUCCEEDED(hr) && clearDirty) dirty_ = false;
    return hr;
}
STDMETHODIMP AcquireCtrl::GetSizeMax(ULARGE_INTEGER* size) {
    // No size is estimated; the caller gets 0 and E_NOTIMPL.
    if (size) size->QuadPart = 0;
    return E_NOTIMPL;
}
STDMETHODIMP AcquireCtrl::InitNew() { return S_OK; }

STDMETHODIMP AcquireCtrl::InitNew(IStorage*) { return S_OK; }
STDMETHODIMP AcquireCtrl::Load(IStorage* storage) {
    if (!storage) return E_POINTER;
    ovx::com::ComPtr<IStream> stream;
    // The properties live in the storage's "Contents" stream, opened read-only.
    HRESULT hr = storage->OpenStream(u"Contents", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream.Put());
    return FAILED(hr) ? hr : Load(stream.Get());
}
STDMETHODIMP AcquireCtrl::Save(IStorage* storage, BOOL) {
    if (!storage) return E_POINTER;
    ovx::com::ComPtr<IStream> stream;
    HRESULT hr =
        storage->CreateStream(u"Contents", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, stream.Put());
    // A save into storage always clears the dirty flag.
    return FAILED(hr) ? hr : Save(stream.Get(), TRUE);
}
STDMETHODIMP AcquireCtrl::SaveCompleted(IStorage*) { return S_OK; }
STDMETHODIMP AcquireCtrl::HandsOffStorage() { return S_OK; }

}  // namespace ovxxray
