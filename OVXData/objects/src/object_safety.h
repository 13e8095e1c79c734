#pragma once
// The safety options of an object's IObjectSafety: every interface the
// object has is safe for untrusted callers, and the host may enable that
// option (and nothing beyond it).

#include <ovx/com/object.h>

namespace ovxdata {

class SafetyOptions {
public:
    HRESULT Get(IUnknown* self, REFIID riid, DWORD* supported, DWORD* enabled) const {
        if (!supported || !enabled) return E_POINTER;
        ovx::com::ComPtr<IUnknown> iface;
        const HRESULT hr = self->QueryInterface(riid, iface.PutVoid());
        *supported = SUCCEEDED(hr) ? kSafe : 0;
        *enabled = SUCCEEDED(hr) ? enabled_ : 0;
        return hr;
    }
    HRESULT Set(IUnknown* self, REFIID riid, DWORD mask, DWORD enabled) {
        ovx::com::ComPtr<IUnknown> iface;
        if (FAILED(self->QueryInterface(riid, iface.PutVoid()))) return E_NOINTERFACE;
        if (mask & ~kSafe) return E_FAIL;
        enabled_ = (enabled_ & ~mask) | (enabled & mask);
        return S_OK;
    }

private:
    static constexpr DWORD kSafe = INTERFACESAFE_FOR_UNTRUSTED_CALLER;
    DWORD enabled_ = 0;
};

}  // namespace ovxdata

// The IObjectSafety members of a class holding a SafetyOptions `member`.
#define OVX_OBJECT_SAFETY(member)                                                                \
    STDMETHODIMP GetInterfaceSafetyOptions(REFIID riid, DWORD* supported, DWORD* enabled) override { \
        return member.Get(Identity(), riid, supported, enabled);                                 \
    }                                                                                            \
    STDMETHODIMP SetInterfaceSafetyOptions(REFIID riid, DWORD mask, DWORD enabled) override {    \
        return member.Set(Identity(), riid, mask, enabled);                                      \
    }
