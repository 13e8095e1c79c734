// Error information per thread.

#include <ovx/com/object.h>
#include <win/oleidl.h>

namespace ovx::com {
namespace {

// Returns null for null text, so a cleared field stays null rather than holding an empty BSTR.
BSTR Copy(LPCOLESTR text) { return text ? SysAllocString(text) : nullptr; }

// One error record: each setter stores its own copy of the caller's string, each getter hands out
// a fresh copy, and the destructor frees the three stored strings.
class ErrorInfo : public Object<ErrorInfo, IErrorInfo, ICreateErrorInfo> {
public:
    ErrorInfo() { ReleaseModuleLock(); }
    ~ErrorInfo() override {
        SysFreeString(source_);
        SysFreeString(description_);
        SysFreeString(helpFile_);
    }
    STDMETHODIMP GetGUID(GUID* guid) override {
        if (!guid) return E_INVALIDARG;
        *guid = guid_;
        return S_OK;
    }
    STDMETHODIMP GetSource(BSTR* source) override { return Give(source_, source); }
    STDMETHODIMP GetDescription(BSTR* description) override { return Give(description_, description); }
    STDMETHODIMP GetHelpFile(BSTR* helpFile) override { return Give(helpFile_, helpFile); }
    STDMETHODIMP GetHelpContext(DWORD* context) override {
        if (!context) return E_INVALIDARG;
        *context = helpContext_;
        return S_OK;
    }
    STDMETHODIMP SetGUID(REFGUID guid) override {
        guid_ = guid;
        return S_OK;
    }
    STDMETHODIMP SetSource(LPOLESTR source) override { return Take(source_, source); }
    STDMETHODIMP SetDescription(LPOLESTR description) override { return Take(description_, description); }
    STDMETHODIMP SetHelpFile(LPOLESTR helpFile) override { return Take(helpFile_, helpFile); }
    STDMETHODIMP SetHelpContext(DWORD context) override {
        helpContext_ = context;
        return S_OK;
    }

private:
    // Copies with SysAllocStringLen and the held length, so embedded nulls survive; a null field
    // yields a null out-string, and the caller owns whatever copy it receives.
    static HRESULT Give(BSTR held, BSTR* out) {
        if (!out) return E_INVALIDARG;
        *out = held ? SysAllocStringLen(held, SysStringLen(held)) : nullptr;
        return S_OK;
    }
    // Frees the previous value before copying, so calling a setter repeatedly does not leak, and a
    // null text clears the field.
    static HRESULT Take(BSTR& held, LPCOLESTR text) {
        SysFreeString(held);
        held = Copy(text);
        return S_OK;
    }
    GUID guid_{};
    BSTR source_ = nullptr;
    BSTR description_ = nullptr;
    BSTR helpFile_ = nullptr;
    DWORD helpContext_ = 0;
};

// The thread's current error information; released when the thread ends.
struct ThreadError {
    // Owns one reference, taken by SetErrorInfo and handed to the caller by GetErrorInfo.
    IErrorInfo* info = nullptr;
    ~ThreadError() {
        if (info) info->Release();
    }
};
thread_local ThreadError t_error;

}  // namespace
}  // namespace ovx::com

// The result of Make is written out whether or not it is null, and a null result is reported as
// E_OUTOFMEMORY.
HRESULT CreateErrorInfo(ICreateErrorInfo** info) {
    if (!info) return E_INVALIDARG;
    auto* made = ovx::com::ErrorInfo::Make();
    *info = made;
    return made ? S_OK : E_OUTOFMEMORY;
}

// Takes the new reference before releasing the old one, so storing the object already held does
// not free it mid-swap; a null info simply clears the slot, and the first argument is ignored.
HRESULT SetErrorInfo(ULONG, IErrorInfo* info) {
    if (info) info->AddRef();
    IErrorInfo* old = ovx::com::t_error.info;
    ovx::com::t_error.info = info;
    if (old) old->Release();
    return S_OK;
}

// Hands the stored reference over without AddRef and empties the slot, so the caller must Release
// it and a second call returns null with S_FALSE until SetErrorInfo runs again.
HRESULT GetErrorInfo(ULONG, IErrorInfo** info) {
    if (!info) return E_INVALIDARG;
    *info = ovx::com::t_error.info;
    ovx::com::t_error.info = nullptr;
    return *info ? S_OK : S_FALSE;
}
