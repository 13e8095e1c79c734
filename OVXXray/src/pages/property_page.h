#pragma once
// What the control's property pages share: the stock IPropertyPage2
// behaviour over a child dialog made from the page's template in the
// control's resource module, the page site, and the dirty flag, reported to
// the site only when it changes.
//
// A page derives as `class P : public PropertyPage<P>` and supplies
//   static constexpr int kTemplate;                    its dialog template
//   static constexpr UINT kTitle;                      its title (string id)
//   INT_PTR OnMessage(UINT, WPARAM, LPARAM);           its dialog procedure
//   STDMETHODIMP Apply();

#include <ovx/com/object.h>
#include <ovx/platform/text.h>
#include <ovx/settings/ui_strings.h>
#include <win/ocidl.h>
#include <win/user.h>

#include <algorithm>
#include <string>
#include <vector>

namespace ovxxray {

// The size in pixels of a dialog template of the resource module; false
// when there is no such template.
bool PageTemplateSize(int templateId, SIZE& size);
// The module that holds the template (the language library when it has it).
HINSTANCE PageTemplateModule(int templateId);

template <class D, class... More>
class PropertyPage : public ovx::com::Object<D, IPropertyPage2, More...> {
public:
    ~PropertyPage() override {
        if (hwnd_) DestroyWindow(hwnd_);
    }

    STDMETHODIMP SetPageSite(IPropertyPageSite* site) override {
        site_ = site;
        return S_OK;
    }

    STDMETHODIMP Activate(HWND parent, LPCRECT rect, BOOL) override {
        if (!rect) return E_POINTER;
        if (hwnd_) return E_UNEXPECTED;
        hwnd_ = CreateDialogParamA(PageTemplateModule(D::kTemplate), MAKEINTRESOURCEA(D::kTemplate), parent,
                                   &PropertyPage::Procedure, reinterpret_cast<LPARAM>(this));
        if (!hwnd_) return E_FAIL;
        // Above the frame's own controls (its tabs) that the page lies on.
        SetWindowPos(hwnd_, HWND_TOP, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top,
                     SWP_NOACTIVATE);
        return S_OK;
    }

    STDMETHODIMP Deactivate() override {
        if (hwnd_) DestroyWindow(hwnd_);
        hwnd_ = nullptr;
        return S_OK;
    }

    STDMETHODIMP GetPageInfo(PROPPAGEINFO* info) override {
        if (!info) return E_POINTER;
        SIZE size{0, 0};
        if (!PageTemplateSize(D::kTemplate, size)) return E_UNEXPECTED;
        const std::u16string title = ovx::platform::AnsiToWide(ovx::settings::LoadUiString(D::kTitle, ""));
        auto* text = static_cast<LPOLESTR>(CoTaskMemAlloc((title.size() + 1) * sizeof(OLECHAR)));
        if (!text) return E_OUTOFMEMORY;
        std::copy(title.c_str(), title.c_str() + title.size() + 1, text);
        info->pszTitle = text;
        info->size = size;
        info->pszDocString = nullptr;
        info->pszHelpFile = nullptr;
        info->dwHelpContext = 0;
        return S_OK;
    }

    // The objects as given (a page that needs more of them overrides this).
    STDMETHODIMP SetObjects(ULONG count, IUnknown** objects) override {
        if (count && !objects) return E_POINTER;
        objects_.clear();
        for (ULONG i = 0; i < count; ++i) objects_.emplace_back(objects[i]);
        return S_OK;
    }

    STDMETHODIMP Show(UINT command) override {
        if (hwnd_) ShowWindow(hwnd_, static_cast<int>(command));
        return S_OK;
    }

    STDMETHODIMP Move(LPCRECT rect) override {
        if (!rect) return E_POINTER;
        if (hwnd_) MoveWindow(hwnd_, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
        return S_OK;
    }

    STDMETHODIMP IsPageDirty() override { return dirty_ ? S_OK : S_FALSE; }
    STDMETHODIMP Help(LPCOLESTR) override { return E_NOTIMPL; }
    STDMETHODIMP TranslateAccelerator(MSG*) override { return S_FALSE; }
    STDMETHODIMP EditProperty(DISPID) override { return E_NOTIMPL; }

    HWND Window() const { return hwnd_; }

protected:
    // Tells the site only of a change of the flag.
    void SetDirty(bool dirty) {
        if (dirty == dirty_) return;
        dirty_ = dirty;
        if (site_) site_->OnStatusChange(dirty ? PROPPAGESTATUS_DIRTY : PROPPAGESTATUS_CLEAN);
    }
    bool Dirty() const { return dirty_; }
    HWND Item(int id) const { return GetDlgItem(hwnd_, id); }

    std::vector<ovx::com::ComPtr<IUnknown>> objects_;

private:
    static INT_PTR CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_INITDIALOG) {
            SetWindowLongPtrA(hwnd, DWLP_USER, lParam);
            reinterpret_cast<PropertyPage*>(lParam)->hwnd_ = hwnd;
        }
        auto* page = reinterpret_cast<PropertyPage*>(GetWindowLongPtrA(hwnd, DWLP_USER));
        if (!page) return FALSE;
        const INT_PTR result = static_cast<D*>(page)->OnMessage(message, wParam, lParam);
        if (message == WM_NCDESTROY) SetWindowLongPtrA(hwnd, DWLP_USER, 0);
        return result;
    }

    HWND hwnd_ = nullptr;
    ovx::com::ComPtr<IPropertyPageSite> site_;
    bool dirty_ = false;
};

}  // namespace ovxxray
