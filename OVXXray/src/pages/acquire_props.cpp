/*
 * A property page that edits IAcquireCtrl objects. SetObjects takes the objects and subscribes to
 * their property-change notifications. UpdateControls copies the first object's properties into
 * the controls, and Apply writes the controls back into every object. Tables drive the check boxes
 * and number edits; hardware type, port, Clear Take and mapping are handled by hand. updating_ is
 * set while the page writes its own controls so OnCommand does not mark the page dirty, and
 * initialised_ blocks dirtying until WM_INITDIALOG finishes. Changes made in the objects come back
 * through OnChanged, which refreshes only the affected controls.
 */
#include "pages/acquire_props.h"

#include "app/acquisition_settings.h"
#include "app/xray_app.h"
#include "control/bstr_text.h"
#include "ui/context_help.h"
#include "ui/control_text.h"

#include <ovx/platform/text.h>
#include <ovx/settings/ui_strings.h>
#include <settings/settings_keys.h>

#include <cstdio>
#include <new>
#include <string_view>
#include <utility>

namespace ovxxray {
namespace {

// DISPIDs of the properties handled outside the tables; each one selects a single block in
// UpdateControls and Apply.
constexpr DISPID kDevice = 2125;
constexpr DISPID kPort = 2113;
constexpr DISPID kAutoReveal = 2126;
constexpr DISPID kMapping = 2128;
constexpr DWORD kHelpTopic = 152396;
// What the page's name buffer holds; longer setting names are left out.
constexpr std::size_t kLongestSettingName = 1023;
// One device list value, terminator included, so at most 1023 characters.
constexpr int kSettingValueBytes = 1024;
// A Clear Take level without a chosen strength.
constexpr SHORT kDefaultClearTakeLevel = 5;

// One check box row: the control, the property's DISPID for selective refresh and apply, and the
// getter and setter called through member pointers.
struct CheckBox {
    int control;
    DISPID dispid;
    HRESULT (STDMETHODCALLTYPE IAcquireCtrl::*get)(VARIANT_BOOL*);
    HRESULT (STDMETHODCALLTYPE IAcquireCtrl::*put)(VARIANT_BOOL);
};
const CheckBox kCheckBoxes[] = {
    {IDC_CALIBRATE, 2106, &IAcquireCtrl::get_Calibrate, &IAcquireCtrl::put_Calibrate},
    {IDC_AUTO_ACCEPT, 2117, &IAcquireCtrl::get_AutoAccept, &IAcquireCtrl::put_AutoAccept},
    {IDC_EQUALIZE, 2118, &IAcquireCtrl::get_Equalize, &IAcquireCtrl::put_Equalize},
    {IDC_SPOT_REMOVER, 2119, &IAcquireCtrl::get_SpotRemover, &IAcquireCtrl::put_SpotRemover},
    {IDC_DARK_SUB, 2107, &IAcquireCtrl::get_DarkSub, &IAcquireCtrl::put_DarkSub},
    {IDC_NON_LINEAR, 2108, &IAcquireCtrl::get_NonLinear, &IAcquireCtrl::put_NonLinear},
    {IDC_TWELVE_BIT, 2109, &IAcquireCtrl::get_TwelveBitAcquisition, &IAcquireCtrl::put_TwelveBitAcquisition},
    {IDC_AUTO_EXPOSURE, 2127, &IAcquireCtrl::get_AutoExposure, &IAcquireCtrl::put_AutoExposure},
};

// The same for number edits; values travel as signed SHORT.
struct NumberEdit {
    int control;
    DISPID dispid;
    HRESULT (STDMETHODCALLTYPE IAcquireCtrl::*get)(SHORT*);
    HRESULT (STDMETHODCALLTYPE IAcquireCtrl::*put)(SHORT);
};
const NumberEdit kNumberEdits[] = {
    {IDC_TRIGGER_THRESH, 2110, &IAcquireCtrl::get_AutoThresh, &IAcquireCtrl::put_AutoThresh},
    {IDC_TRIGGER_COUNT, 2111, &IAcquireCtrl::get_AutoCount, &IAcquireCtrl::put_AutoCount},
    {IDC_EXPOSURE_TIMEOUT, 2112, &IAcquireCtrl::get_ExposureTimeSecs, &IAcquireCtrl::put_ExposureTimeSecs},
    {IDC_INTEGRATE_TIME, 2114, &IAcquireCtrl::get_IntegrateTime, &IAcquireCtrl::put_IntegrateTime},
    {IDC_VELSTRA_INTEGRATE, 2116, &IAcquireCtrl::get_VlstIntegrateTime, &IAcquireCtrl::put_VlstIntegrateTime},
    {IDC_RESET_DURATION, 2115, &IAcquireCtrl::get_ResetDuration, &IAcquireCtrl::put_ResetDuration},
    {IDC_INITIAL_RAMPUP, 2120, &IAcquireCtrl::get_InitRampup, &IAcquireCtrl::put_InitRampup},
    {IDC_SECOND_RAMPUP, 2121, &IAcquireCtrl::get_RampupImg, &IAcquireCtrl::put_RampupImg},
};

// The controls EditProperty can focus.
struct Focusable {
    DISPID dispid;
    int control;
};
// Only these DISPIDs are accepted by EditProperty; any other returns E_INVALIDARG.
const Focusable kFocusable[] = {
    {2106, IDC_CALIBRATE}, {2107, IDC_DARK_SUB},    {2108, IDC_NON_LINEAR},   {2109, IDC_TWELVE_BIT},
    {2117, IDC_AUTO_ACCEPT}, {2118, IDC_EQUALIZE}, {2119, IDC_SPOT_REMOVER},
};

// F1 over one of these controls shows its pop-up; anywhere else it shows the page's help topic.
const HelpPopup kHelp[] = {
    {IDC_HARDWARE_TYPE, IDH_HARDWARE_TYPE},       {IDC_EXPOSURE_TIMEOUT, IDH_EXPOSURE_TIMEOUT},
    {IDC_VELSTRA_INTEGRATE, IDH_VELSTRA_INTEGRATE}, {IDC_INTEGRATE_TIME, IDH_INTEGRATE_TIME},
    {IDC_RESET_DURATION, IDH_RESET_DURATION},     {IDC_TRIGGER_THRESH, IDH_TRIGGER_THRESH},
    {IDC_TRIGGER_COUNT, IDH_TRIGGER_COUNT},       {IDC_PORT, IDH_PORT},
    {IDC_INITIAL_RAMPUP, IDH_INITIAL_RAMPUP},     {IDC_SECOND_RAMPUP, IDH_SECOND_RAMPUP},
    {IDC_CALIBRATE, IDH_CALIBRATE},               {IDC_AUTO_ACCEPT, IDH_AUTO_ACCEPT},
    {IDC_EQUALIZE, IDH_EQUALIZE},                 {IDC_SPOT_REMOVER, IDH_SPOT_REMOVER},
    {IDC_DARK_SUB, IDH_DARK_SUB},                 {IDC_TWELVE_BIT, IDH_TWELVE_BIT},
    {IDC_NON_LINEAR, IDH_NON_LINEAR},
};

// One combo box entry: the string id, the fallback text and the item data stored with it.
struct ListItem {
    UINT text;
    const char* fallback;
    LPARAM value;
};
// Item data are Clear Take levels; UpdateControls selects the first entry at least as high as the
// level, so level 7 selects Medium.
const ListItem kStrengths[] = {
    {IDS_STRENGTH_LIGHT, "Light", 5}, {IDS_STRENGTH_MEDIUM, "Medium", 10}, {IDS_STRENGTH_HEAVY, "Heavy", 15}};
// Item data are the mapping enum values that Apply reads back.
const ListItem kMappings[] = {{IDS_MAPPING_LINEAR, "Linear", MAP_LINEAR},
                              {IDS_MAPPING_NONLINEAR, "Nonlinear (Traditional)", MAP_SINUSOID},
                              {IDS_MAPPING_ARCSINE, "Mid Contrast (Arcsine)", MAP_ARCSINE}};

// The settings of the hardware types: their names are offered, their
// values are what Device is set to.
SettingsAccessor DeviceLists() {
    SettingsAccessor lists;
    lists.SetRoot(SettingsKeys::DeviceLists::kRoot);
    return lists;
}

// Two calls: the first, with a null buffer, asks for the size and the second fills the buffer.
// Each name is ended by '|', so 'A|B|' gives A and B, and text after the last bar is not returned.
// Empty names are skipped.
std::vector<std::string> SettingNames(const SettingsAccessor& lists, const char* category) {
    std::vector<std::string> names;
    int size = 0;
    if (!lists.EnumerateNames(category, nullptr, size) || size <= 0) return names;
    std::string buffer(static_cast<std::size_t>(size), '\0');
    if (!lists.EnumerateNames(category, buffer.data(), size)) return names;
    // Text after the first NUL is dropped.
    buffer.resize(buffer.find('\0') == std::string::npos ? buffer.size() : buffer.find('\0'));
    std::size_t start = 0;
    for (std::size_t bar; (bar = buffer.find('|', start)) != std::string::npos; start = bar + 1) {
        std::string name = buffer.substr(start, bar - start);
        if (!name.empty() && name.size() <= kLongestSettingName) names.push_back(std::move(name));
    }
    return names;
}

bool ReadSetting(const SettingsAccessor& lists, const char* category, const std::string& name, std::string& value) {
    char text[kSettingValueBytes] = {};
    // On failure value is left as it was.
    if (!lists.ReadString(category, name.c_str(), text, sizeof text)) return false;
    value = text;
    return true;
}

HRESULT PutText(IAcquireCtrl* control, const std::string& text) {
    // put_Device takes a BSTR, so the ANSI text is widened first, and the string is freed whatever
    // the call returns.
    BSTR value = SysAllocString(ovx::platform::AnsiToWide(text).c_str());
    const HRESULT hr = control->put_Device(value);
    SysFreeString(value);
    return hr;
}

// The index of the first item whose value is at least `level`, or -1.
int FirstItemAtLeast(HWND combo, long level) {
    // The scan runs in list order. The -1 it returns for, say, level 20 makes CB_SETCURSEL clear
    // the selection.
    const int count = static_cast<int>(SendMessageA(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i)
        if (static_cast<long>(SendMessageA(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0)) >= level) return i;
    return -1;
}

void AddItems(HWND combo, const ListItem* items, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::string text = ovx::settings::LoadUiString(items[i].text, items[i].fallback);
        const LRESULT index = SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        // Item data goes to the index CB_ADDSTRING returned, so it stays correct even if the combo
        // sorts its items; a failed add (negative index) gets no data.
        if (index >= 0) SendMessageA(combo, CB_SETITEMDATA, static_cast<WPARAM>(index), items[i].value);
    }
}

}  // namespace

AcquireProps::~AcquireProps() { ReleaseObjects(); }

// Disconnects each target that holds an advise cookie from its notification point, then drops all
// targets.
void AcquireProps::ReleaseObjects() {
    for (Target& target : targets_) {
        ovx::com::ComPtr<IConnectionPointContainer> container;
        ovx::com::ComPtr<IConnectionPoint> point;
        if (target.cookie &&
            SUCCEEDED(target.control->QueryInterface(IConnectionPointContainer::iid, container.PutVoid())) &&
            SUCCEEDED(container->FindConnectionPoint(IPropertyNotifySink::iid, point.Put())))
            point->Unadvise(target.cookie);
    }
    targets_.clear();
}

STDMETHODIMP AcquireProps::SetObjects(ULONG count, IUnknown** objects) {
    // A null array is allowed only with count 0, which just releases the current objects.
    if (count && !objects) return E_POINTER;
    ReleaseObjects();
    try {
        // After this reserve, push_back below never reallocates.
        targets_.reserve(count);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    for (ULONG i = 0; i < count; ++i) {
        // A null object, or one without IAcquireCtrl, stops the loop; targets already added stay,
        // still connected.
        if (!objects[i]) return E_POINTER;
        Target target;
        const HRESULT hr = objects[i]->QueryInterface(IAcquireCtrl::iid, target.control.PutVoid());
        if (FAILED(hr)) return hr;
        ovx::com::ComPtr<IConnectionPointContainer> container;
        ovx::com::ComPtr<IConnectionPoint> point;
        // Objects without a property notification point are still edited, but are not refreshed
        // when they change.
        if (SUCCEEDED(target.control->QueryInterface(IConnectionPointContainer::iid, container.PutVoid())) &&
            SUCCEEDED(container->FindConnectionPoint(IPropertyNotifySink::iid, point.Put())))
            point->Advise(static_cast<IPropertyNotifySink*>(this), &target.cookie);
        targets_.push_back(std::move(target));
    }
    // Refreshes the controls only when the window exists; otherwise WM_INITDIALOG does it.
    UpdateControls(kAll);
    return S_OK;
}

STDMETHODIMP AcquireProps::Activate(HWND parent, LPCRECT rect, BOOL modal) {
    const HRESULT hr = PropertyPage::Activate(parent, rect, modal);
    if (FAILED(hr)) return hr;
    // An EditProperty call made before the window existed left its DISPID in focus_; it is focused
    // now, and kAll means nothing is pending.
    if (focus_ != kAll) {
        EditProperty(focus_);
        focus_ = kAll;
    }
    return S_OK;
}

STDMETHODIMP AcquireProps::EditProperty(DISPID dispid) {
    for (const Focusable& f : kFocusable) {
        if (f.dispid != dispid) continue;
        // Recorded even when the window exists, so the next Activate focuses the control again.
        focus_ = dispid;
        if (Window()) SetFocus(Item(f.control));
        return S_OK;
    }
    return E_INVALIDARG;
}

STDMETHODIMP AcquireProps::Apply() {
    // Read before Apply(kAll), whose puts may notify back into the page.
    const bool edited = Dirty();
    Apply(kAll);
    if (edited) {
        Settings().Save();
        if (!targets_.empty()) {
            VARIANT_BOOL ok = 0;
            // Only the first target is reinitialised.
            targets_.front().control->Reinitialize(&ok);
        }
    }
    // The page is clean after any Apply, edited or not.
    SetDirty(false);
    return S_OK;
}

STDMETHODIMP AcquireProps::OnChanged(DISPID dispid) {
    // Called by the targets through IPropertyNotifySink; kAll refreshes everything.
    UpdateControls(dispid);
    return S_OK;
}

std::string AcquireProps::ItemText(int id) const { return ControlText(Item(id)); }

void AcquireProps::FillDeviceLists() {
    if (!Window() || targets_.empty()) return;
    // std::exchange keeps the caller's updating_, so a call from UpdateControls does not clear it
    // on return.
    const bool wasUpdating = std::exchange(updating_, true);
    HWND combo = Item(IDC_HARDWARE_TYPE);
    SendMessageA(combo, CB_RESETCONTENT, 0, 0);
    BSTR value = nullptr;
    targets_.front().control->get_Device(&value);
    const std::string device = Narrow(value);
    SysFreeString(value);
    // The edit text starts as the raw device value. Any listed name whose value begins with that
    // device, ignoring case, replaces it, and the last match wins; device 'abc' matches the value
    // 'ABC.dll'.
    SetWindowTextA(combo, device.c_str());
    const SettingsAccessor lists = DeviceLists();
    // The names of both categories go into one list, device names first.
    for (const char* category : {SettingsKeys::DeviceLists::kDevices, SettingsKeys::DeviceLists::kDeviceDlls}) {
        for (const std::string& name : SettingNames(lists, category)) {
            SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
            std::string text;
            if (ReadSetting(lists, category, name, text) && text.size() >= device.size() &&
                ovx::platform::AnsiEqualNoCase(std::string_view(text).substr(0, device.size()), device))
                SetWindowTextA(combo, name.c_str());
        }
    }
    updating_ = wasUpdating;
}

void AcquireProps::UpdateControls(DISPID dispid) {
    if (!Window() || targets_.empty()) return;
    // The controls show the first target only.
    IAcquireCtrl* control = targets_.front().control.Get();
    const bool wasUpdating = std::exchange(updating_, true);
    auto wanted = [dispid](DISPID id) { return dispid == kAll || dispid == id; };
    // FillDeviceLists both fills the list and selects the current device.
    if (wanted(kDevice)) FillDeviceLists();
    for (const CheckBox& box : kCheckBoxes) {
        if (!wanted(box.dispid)) continue;
        VARIANT_BOOL v = 0;
        if (SUCCEEDED((control->*box.get)(&v))) CheckDlgButton(Window(), box.control, v ? BST_CHECKED : BST_UNCHECKED);
    }
    for (const NumberEdit& edit : kNumberEdits) {
        if (!wanted(edit.dispid)) continue;
        SHORT v = 0;
        // TRUE makes the value signed, so -1 shows as -1.
        if (SUCCEEDED((control->*edit.get)(&v))) SetDlgItemInt(Window(), edit.control, static_cast<UINT>(v), TRUE);
    }
    if (wanted(kPort)) {
        SHORT port = 0;
        if (SUCCEEDED(control->get_Port(&port))) {
            char text[16];
            // Port 888 shows as '0x378', the form Apply parses back.
            std::snprintf(text, sizeof text, "0x%hX", static_cast<unsigned short>(port));
            SetDlgItemTextA(Window(), IDC_PORT, text);
        }
    }
    if (wanted(kAutoReveal)) {
        SHORT level = 0;
        if (SUCCEEDED(control->get_AutoReveal(&level))) {
            // A positive level checks Clear Take, enables Strength and disables Non-linear;
            // OnCommand applies the same coupling on clicks.
            CheckDlgButton(Window(), IDC_CLEAR_TAKE, level > 0 ? BST_CHECKED : BST_UNCHECKED);
            EnableWindow(Item(IDC_STRENGTH), level > 0);
            EnableWindow(Item(IDC_NON_LINEAR), level < 1);
            // At level 0 or below the first entry (Light) is selected even though the list is
            // disabled; a level above 15 selects nothing.
            const int selection = level < 1 ? 0 : FirstItemAtLeast(Item(IDC_STRENGTH), level);
            SendMessageA(Item(IDC_STRENGTH), CB_SETCURSEL, static_cast<WPARAM>(selection), 0);
        }
    }
    if (wanted(kMapping)) {
        _MAPPING_TYPE mapping = MAP_UNDEFINED;
        // A negative mapping leaves the selection as it was.
        if (SUCCEEDED(control->get_Mapping(&mapping)) && mapping >= 0)
            SendMessageA(Item(IDC_MAPPING), CB_SETCURSEL,
                         static_cast<WPARAM>(FirstItemAtLeast(Item(IDC_MAPPING), mapping)), 0);
    }
    updating_ = wasUpdating;
}

void AcquireProps::ApplyDevice(IAcquireCtrl* control) {
    const SettingsAccessor lists = DeviceLists();
    const std::string chosen = ItemText(IDC_HARDWARE_TYPE);
    std::string value;
    bool listed = false;
    // The chosen name is looked up in both lists; a name found in both is put twice, and the
    // library list's value is put last.
    if (ReadSetting(lists, SettingsKeys::DeviceLists::kDevices, chosen, value)) {
        PutText(control, value);
        listed = true;
    }
    if (ReadSetting(lists, SettingsKeys::DeviceLists::kDeviceDlls, chosen, value)) {
        PutText(control, value);
        listed = true;
    }
    if (listed) return;
    // A type typed by hand is taken as it stands; the list then shows what
    // it matches, whose library (when it names one) is taken as well.
    PutText(control, chosen);
    FillDeviceLists();
    if (ReadSetting(lists, SettingsKeys::DeviceLists::kDeviceDlls, ItemText(IDC_HARDWARE_TYPE), value))
        PutText(control, value);
}

void AcquireProps::Apply(DISPID dispid) {
    // Without the page's window there is nothing the user changed to write.
    if (Window()) {
        auto wanted = [dispid](DISPID id) { return dispid == kAll || dispid == id; };
        // The targets are copied: the puts call back into the page.
        const std::vector<Target> targets = targets_;
        for (const Target& target : targets) {
            IAcquireCtrl* control = target.control.Get();
            if (wanted(kDevice)) ApplyDevice(control);
            // Every target receives the same values from the one set of controls.
            for (const CheckBox& box : kCheckBoxes)
                if (wanted(box.dispid)) (control->*box.put)(IsDlgButtonChecked(Window(), box.control) ? 1 : 0);
            for (const NumberEdit& edit : kNumberEdits) {
                if (!wanted(edit.dispid)) continue;
                BOOL number = FALSE;
                // Text that is not a number gives 0; values outside SHORT wrap, so 40000 becomes
                // -25536.
                const int value = static_cast<int>(GetDlgItemInt(Window(), edit.control, &number, TRUE));
                (control->*edit.put)(static_cast<SHORT>(number ? value : 0));
            }
            if (wanted(kPort)) {
                char text[32] = {};
                GetDlgItemTextA(Window(), IDC_PORT, text, sizeof text);
                unsigned short port = 0;
                // Only text that starts with '0x' is parsed, and anything else leaves the target's
                // port unchanged; '0x378' puts 888.
                if (std::sscanf(text, "0x%hX", &port) == 1) control->put_Port(static_cast<SHORT>(port));
            }
            if (wanted(kAutoReveal)) {
                const bool clearTake = IsDlgButtonChecked(Window(), IDC_CLEAR_TAKE) == BST_CHECKED;
                EnableWindow(Item(IDC_STRENGTH), clearTake);
                SHORT level = 0;
                if (clearTake) {
                    const LRESULT selected = SendMessageA(Item(IDC_STRENGTH), CB_GETCURSEL, 0, 0);
                    // Clear Take off puts 0; Clear Take on with no strength chosen puts 5.
                    level = selected == CB_ERR ? kDefaultClearTakeLevel
                                               : static_cast<SHORT>(SendMessageA(Item(IDC_STRENGTH), CB_GETITEMDATA,
                                                                                 static_cast<WPARAM>(selected), 0));
                }
                control->put_AutoReveal(level);
            }
            if (wanted(kMapping)) {
                const LRESULT selected = SendMessageA(Item(IDC_MAPPING), CB_GETCURSEL, 0, 0);
                // No selection puts MAP_UNDEFINED.
                const LRESULT mapping =
                    selected == CB_ERR ? LRESULT{MAP_UNDEFINED}
                                       : SendMessageA(Item(IDC_MAPPING), CB_GETITEMDATA, static_cast<WPARAM>(selected), 0);
                control->put_Mapping(static_cast<_MAPPING_TYPE>(mapping));
            }
        }
    }
    // Settings are saved even when there is no window.
    Settings().Save();
}

void AcquireProps::OnCommand(int id, int code) {
    // Clear Take is handled even while updating_: it enables Strength, disables Non-linear, sets
    // Auto exposure to match, and marks the page dirty once it is initialised.
    if (id == IDC_CLEAR_TAKE && code == BN_CLICKED) {
        const bool checked = IsDlgButtonChecked(Window(), IDC_CLEAR_TAKE) == BST_CHECKED;
        EnableWindow(Item(IDC_STRENGTH), checked);
        EnableWindow(Item(IDC_NON_LINEAR), !checked);
        CheckDlgButton(Window(), IDC_AUTO_EXPOSURE, checked ? BST_CHECKED : BST_UNCHECKED);
        if (initialised_) SetDirty(true);
        return;
    }
    // Other notifications that arrive before WM_INITDIALOG ends, or while the page sets its own
    // controls, are not user edits.
    if (!initialised_ || updating_) return;
    bool edit = false;
    switch (id) {
        case IDC_CALIBRATE:
        case IDC_DARK_SUB:
        case IDC_NON_LINEAR:
        case IDC_TWELVE_BIT:
        case IDC_AUTO_EXPOSURE:
        case IDC_EQUALIZE:
        case IDC_SPOT_REMOVER:
        case IDC_AUTO_ACCEPT:
            // Only the notification code that signals a changed value marks the page dirty.
            edit = code == BN_CLICKED;
            break;
        case IDC_TRIGGER_THRESH:
        case IDC_TRIGGER_COUNT:
        case IDC_PORT:
        case IDC_INTEGRATE_TIME:
        case IDC_RESET_DURATION:
        case IDC_INITIAL_RAMPUP:
        case IDC_EXPOSURE_TIMEOUT:
        case IDC_VELSTRA_INTEGRATE:
        case IDC_SECOND_RAMPUP:
            edit = code == EN_CHANGE;
            break;
        case IDC_HARDWARE_TYPE:
        case IDC_MAPPING:
            edit = code == CBN_SELCHANGE || code == CBN_EDITCHANGE;
            break;
        case IDC_STRENGTH:
            edit = code == CBN_SELCHANGE;
            break;
        default:
            break;
    }
    if (edit) SetDirty(true);
}

INT_PTR AcquireProps::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            // updating_ covers the filling and the first refresh, so their notifications do not
            // dirty the page. The Strength and Mapping lists must be filled before UpdateControls
            // selects in them by item data.
            updating_ = true;
            FillDeviceLists();
            AddItems(Item(IDC_STRENGTH), kStrengths, std::size(kStrengths));
            AddItems(Item(IDC_MAPPING), kMappings, std::size(kMappings));
            UpdateControls(kAll);
            updating_ = false;
            // Set last, once every control holds its first values.
            initialised_ = true;
            return TRUE;
        case WM_COMMAND:
            OnCommand(LOWORD(wParam), HIWORD(wParam));
            // WM_COMMAND is always reported as handled.
            return TRUE;
        case WM_HELP:
            if (const auto* help = reinterpret_cast<const HELPINFO*>(lParam)) {
                if (!ShowHelpPopup(Window(), *help, kHelp)) XrayApp::ShowHelp(kHelpTopic, kHelpContext);
            }
            return TRUE;
        case WM_DESTROY:
            // The objects stay until SetObjects(0) or the page goes: a
            // host may make the page's window again.
            initialised_ = false;
            return FALSE;
        default:
            return FALSE;
    }
}

}  // namespace ovxxray
