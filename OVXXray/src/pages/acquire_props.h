#pragma once
// AcquireProps: the property page of the acquisition options of one or
// more controls. It reads every option through the controls' properties,
// writes them back through the same properties on Apply, offers the
// hardware types of the settings store, and re-initialises the acquisition
// when anything was edited. It listens to the controls' property changes.

#include "pages/property_page.h"
#include "resource_ids.h"

#include <ovxxray/interfaces.h>

#include <string>
#include <vector>

namespace ovxxray {

class AcquireProps : public PropertyPage<AcquireProps, IPropertyNotifySink> {
public:
    static constexpr UINT kTitle = IDS_TITLE_ACQUIRE_PROPS;
    static constexpr int kTemplate = IDD_ACQUIRE_PROPS;
    static constexpr DISPID kAll = -1;

    ~AcquireProps() override;

    // ---- IPropertyPage2
    STDMETHODIMP SetObjects(ULONG count, IUnknown** objects) override;
    STDMETHODIMP Activate(HWND parent, LPCRECT rect, BOOL modal) override;
    STDMETHODIMP Apply() override;
    STDMETHODIMP EditProperty(DISPID dispid) override;

    // ---- IPropertyNotifySink
    STDMETHODIMP OnChanged(DISPID dispid) override;
    STDMETHODIMP OnRequestEdit(DISPID) override { return S_OK; }

    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);

    // The hardware-type combo: the first control's Device, then the names of
    // the Devices and DeviceDlls settings (the entry whose value begins
    // with Device shown).
    void FillDeviceLists();
    // The controls from the first object's properties (kAll: every one).
    void UpdateControls(DISPID dispid);
    // The controls into the properties of every object, then a save.
    void Apply(DISPID dispid);

private:
    struct Target {
        ovx::com::ComPtr<IAcquireCtrl> control;
        DWORD cookie = 0;
    };
    void ReleaseObjects();
    void OnCommand(int id, int code);
    void ApplyDevice(IAcquireCtrl* control);
    std::string ItemText(int id) const;

    std::vector<Target> targets_;
    bool initialised_ = false;
    // Set while the page fills its own controls: their notifications are
    // not edits.
    bool updating_ = false;
    DISPID focus_ = kAll;
};

}  // namespace ovxxray
