// The acquisition page as a property frame and a user meet it: made through
// the registry, shown over a control, its controls filled from the
// control's properties and written back on Apply, its dirty flag, focus,
// hardware list and context help; and the control's property frame with
// both pages, driven from inside its modal loop.

#include "page_host.h"

#include <ovx/hhctrl/help_log.h>
#include <ovxxray/typelib.h>
#include <settings/settings_accessor.h>
#include <settings/settings_keys.h>
#include <win/commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace ovxxray::testing;
using ovx::com::ComPtr;

// Control ids of the page.
enum : int {
    // 9049 also appears at 997 as a control of the calibration page, which is found on that page
    // once its tab is showing.
    kCalibrate = 201,
    kDarkSub = 207,
    kTriggerThresh = 208,
    kNonLinear = 209,
    kTwelveBit = 210,
    kTriggerCount = 211,
    kClearTake = 212,
    kAutoExposure = 213,
    kPort = 214,
    kExposureTimeout = 220,
    kHardware = 9034,
    kEqualize = 9036,
    kStrength = 9048,
    kMapping = 9049,
};

std::string SelectedText(HWND combo) {
    const int index = ovx::ui::Selection(combo);
    // A negative index means nothing is selected, and it reads as the empty string.
    if (index < 0) return "";
    return ovx::ui::Items(combo)[static_cast<std::size_t>(index)];
}

int Count(const std::vector<std::string>& lines, const std::string& prefix) {
    // rfind starting at position 0 can only match at the start, so this counts lines beginning
    // with prefix.
    return static_cast<int>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

class AcquirePage : public HostedControlTest {
protected:
    void TearDown() override {
        // The page was made over control_, so it is destroyed before the base fixture's teardown.
        page_.reset();
        HostedControlTest::TearDown();
    }
    PageHost& Show() {
        // Replaces any page shown earlier. The previous host is destroyed when the unique_ptr is
        // reassigned.
        page_ = std::make_unique<PageHost>(ovxxray::CLSID_AcquireProps, control_.Get());
        EXPECT_EQ(page_->Activate(), S_OK);
        return *page_;
    }
    std::unique_ptr<PageHost> page_;
};

TEST_F(AcquirePage, RegisteredAndDescribedWithTitleAndTemplateSize) {
    CLSID clsid{};
    // Each ProgID resolves to the CLSID the test links against.
    ASSERT_EQ(CLSIDFromProgID(u"OVXXray.AcquireProps.1", &clsid), S_OK);
    EXPECT_TRUE(clsid == ovxxray::CLSID_AcquireProps);
    ASSERT_EQ(CLSIDFromProgID(u"OVXXray.CalibProps.1", &clsid), S_OK);
    EXPECT_TRUE(clsid == ovxxray::CLSID_CalibProps);
    // The InprocServer32 key of the acquisition page's class must register the apartment threading
    // model.
    EXPECT_EQ(ClassesValue("CLSID\\{5A3A86E1-4EB8-11D5-81DE-00B0D0403E92}\\InprocServer32", "ThreadingModel"),
              "Apartment");
    // Both pages are classes of the control's type library.
    ComPtr<ITypeLib> library;
    ASSERT_EQ(ovx::com::CreateTypeLib(ovxxray::XrayTypeLibrary(), library.Put()), S_OK);
    for (const CLSID& page : {ovxxray::CLSID_AcquireProps, ovxxray::CLSID_CalibProps}) {
        ComPtr<ITypeInfo> info;
        ASSERT_EQ(library->GetTypeInfoOfGuid(page, info.Put()), S_OK);
        TYPEATTR* attr = nullptr;
        ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
        // Each page CLSID must be described as a coclass in the library.
        EXPECT_EQ(attr->typekind, TKIND_COCLASS);
        info->ReleaseTypeAttr(attr);
    }

    // A separate host, not Show, so page_ is left alone. GetPageInfo is asked before any
    // activation.
    PageHost host(ovxxray::CLSID_AcquireProps, control_.Get());
    PROPPAGEINFO info{};
    info.cb = sizeof info;
    ASSERT_EQ(host.page->GetPageInfo(&info), S_OK);
    EXPECT_EQ(std::u16string(info.pszTitle), u"Acquisition");
    // 273 x 183 dialog units at 6/4 and 13/8 pixels per unit.
    EXPECT_EQ(info.size.cx, 410);
    EXPECT_EQ(info.size.cy, 297);
    // The title string is allocated by the page and freed by the caller.
    CoTaskMemFree(info.pszTitle);
}

TEST_F(AcquirePage, ControlsShowTheProperties) {
    control_->put_Calibrate(1);
    control_->put_DarkSub(0);
    control_->put_AutoThresh(21);
    control_->put_ExposureTimeSecs(-3);
    control_->put_Port(0x3E8);
    control_->put_AutoReveal(0);
    control_->put_AutoExposure(1);
    control_->put_Mapping(MAP_SINUSOID);
    PageHost& page = Show();
    EXPECT_TRUE(ovx::ui::IsChecked(page.Item(kCalibrate)));
    EXPECT_FALSE(ovx::ui::IsChecked(page.Item(kDarkSub)));
    EXPECT_TRUE(ovx::ui::IsChecked(page.Item(kAutoExposure)));
    EXPECT_EQ(ovx::ui::Text(page.Item(kTriggerThresh)), "21");
    EXPECT_EQ(ovx::ui::Text(page.Item(kExposureTimeout)), "-3");
    // The port is shown in hex with upper-case digits and a 0x prefix.
    EXPECT_EQ(ovx::ui::Text(page.Item(kPort)), "0x3E8");
    EXPECT_EQ(ovx::ui::Items(page.Item(kStrength)), (std::vector<std::string>{"Light", "Medium", "Heavy"}));
    EXPECT_EQ(ovx::ui::Items(page.Item(kMapping)),
              (std::vector<std::string>{"Linear", "Nonlinear (Traditional)", "Mid Contrast (Arcsine)"}));
    EXPECT_EQ(SelectedText(page.Item(kMapping)), "Nonlinear (Traditional)");
    // The Nonlinear checkbox is hidden, while the Mapping list carries that choice.
    EXPECT_FALSE(ovx::ui::IsVisible(page.Item(kNonLinear)));
    // Filling the page is no edit.
    EXPECT_TRUE(page.site->statuses.empty());
    EXPECT_EQ(page.page->IsPageDirty(), S_FALSE);
}

// Each level put on the control reaches the page through its change sink.
TEST_F(AcquirePage, StrengthFollowsTheClearTakeLevel) {
    struct Case {
        SHORT level;
        const char* strength;  // "" when nothing is selected
        bool clearTake;
    } const cases[] = {{7, "Medium", true}, {20, "", true},       {0, "Light", false}, {5, "Light", true},
                       {15, "Heavy", true}, {16, "", true},       {-2, "Light", false}, {11, "Heavy", true}};
    PageHost& page = Show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        // The put reaches the page through its change sink before it returns, so the page is
        // checked right away.
        ASSERT_EQ(control_->put_AutoReveal(c.level), S_OK);
        EXPECT_EQ(SelectedText(page.Item(kStrength)), c.strength);
        EXPECT_EQ(ovx::ui::IsChecked(page.Item(kClearTake)), c.clearTake);
        EXPECT_EQ(ovx::ui::IsEnabled(page.Item(kStrength)), c.clearTake);
        // The strength list and the Nonlinear checkbox are always enabled opposite to each other.
        EXPECT_EQ(ovx::ui::IsEnabled(page.Item(kNonLinear)), !c.clearTake);
    }
}

TEST_F(AcquirePage, MappingSelectsTheFirstItemAtLeastTheValue) {
    PageHost& page = Show();
    // The cases run in order on one page, so MAP_UNDEFINED leaves the Arcsine selection from the
    // previous case, and value 3 selects nothing.
    const std::pair<_MAPPING_TYPE, const char*> cases[] = {{MAP_LINEAR, "Linear"},
                                                           {MAP_ARCSINE, "Mid Contrast (Arcsine)"},
                                                           {MAP_UNDEFINED, "Mid Contrast (Arcsine)"},  // unchanged
                                                           {static_cast<_MAPPING_TYPE>(3), ""},
                                                           {MAP_SINUSOID, "Nonlinear (Traditional)"}};
    for (const auto& [mapping, text] : cases) {
        ASSERT_EQ(control_->put_Mapping(mapping), S_OK);
        EXPECT_EQ(SelectedText(page.Item(kMapping)), text) << mapping;
    }
}

TEST_F(AcquirePage, ClearTakeDrivesAutomaticExposureAndNonLinear) {
    control_->put_AutoReveal(0);
    control_->put_AutoExposure(0);
    PageHost& page = Show();
    // Checking Clear Take also checks automatic exposure, and unchecking it clears that again.
    ovx::ui::Click(page.Item(kClearTake));
    EXPECT_TRUE(ovx::ui::IsChecked(page.Item(kAutoExposure)));
    EXPECT_TRUE(ovx::ui::IsEnabled(page.Item(kStrength)));
    EXPECT_FALSE(ovx::ui::IsEnabled(page.Item(kNonLinear)));
    ovx::ui::Click(page.Item(kClearTake));
    EXPECT_FALSE(ovx::ui::IsChecked(page.Item(kAutoExposure)));
    EXPECT_FALSE(ovx::ui::IsEnabled(page.Item(kStrength)));
    EXPECT_TRUE(ovx::ui::IsEnabled(page.Item(kNonLinear)));
    // Dirty once: the site hears only changes of the flag.
    EXPECT_EQ(page.site->statuses, std::vector<DWORD>{PROPPAGESTATUS_DIRTY});
    EXPECT_EQ(page.page->IsPageDirty(), S_OK);
    // After two clicks Clear Take is unchecked again, so Apply writes 0 for automatic exposure.
    ASSERT_EQ(page.page->Apply(), S_OK);
    EXPECT_EQ(page.site->statuses, (std::vector<DWORD>{PROPPAGESTATUS_DIRTY, PROPPAGESTATUS_CLEAN}));
    VARIANT_BOOL exposure = 1;
    control_->get_AutoExposure(&exposure);
    EXPECT_EQ(exposure, 0);
}

TEST_F(AcquirePage, EditsAreAppliedAsTheirTextsRead) {
    struct Case {
        int control;
        const char* text;
        SHORT before;
        SHORT after;
        // Member pointers let one loop drive a different property for each case.
        HRESULT (STDMETHODCALLTYPE IAcquireCtrl::*get)(SHORT*);
        HRESULT (STDMETHODCALLTYPE IAcquireCtrl::*put)(SHORT);
    } const cases[] = {
        {kPort, "0x300", 0x200, 768, &IAcquireCtrl::get_Port, &IAcquireCtrl::put_Port},
        {kPort, "768", 0x200, 0x200, &IAcquireCtrl::get_Port, &IAcquireCtrl::put_Port},  // no "0x": kept
        {kTriggerCount, "-12", 40, -12, &IAcquireCtrl::get_AutoCount, &IAcquireCtrl::put_AutoCount},
        {kExposureTimeout, "25", 15, 25, &IAcquireCtrl::get_ExposureTimeSecs, &IAcquireCtrl::put_ExposureTimeSecs},
        // Last: a count of 0 also clears the threshold when the settings are read again.
        {kTriggerCount, "abc", 40, 0, &IAcquireCtrl::get_AutoCount, &IAcquireCtrl::put_AutoCount},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ((*control_).*c.put)(c.before);
        // Each Show makes a new page, so every case starts clean.
        PageHost& page = Show();
        // The typed text alone makes the page dirty.
        ovx::ui::SetText(page.Item(c.control), c.text);
        EXPECT_EQ(page.page->IsPageDirty(), S_OK);
        ASSERT_EQ(page.page->Apply(), S_OK);
        SHORT value = 0;
        ((*control_).*c.get)(&value);
        EXPECT_EQ(value, c.after);

    }
}

TEST_F(AcquirePage, ClearTakeWithoutAStrengthAppliesLevelFive) {
    control_->put_AutoReveal(20);  // checked, nothing selected
    PageHost& page = Show();
    ASSERT_EQ(SelectedText(page.Item(kStrength)), "");
    // Clear Take checked with no strength selected applies level 5, and Heavy applies 15.
    ASSERT_EQ(page.page->Apply(), S_OK);
    SHORT level = 0;
    control_->get_AutoReveal(&level);
    EXPECT_EQ(level, 5);
    ovx::ui::Choose(page.Item(kStrength), "Heavy");
    ASSERT_EQ(page.page->Apply(), S_OK);
    control_->get_AutoReveal(&level);
    EXPECT_EQ(level, 15);
    ovx::ui::Click(page.Item(kClearTake));  // unchecked: level 0
    ASSERT_EQ(page.page->Apply(), S_OK);
    control_->get_AutoReveal(&level);
    EXPECT_EQ(level, 0);
}

TEST_F(AcquirePage, ApplySavesEveryTimeAndReinitialisesOnlyAfterAnEdit) {
    PageHost& page = Show();
    SettingsAccessor store;
    // -1 is planted so the test can see Apply overwrite it with the control's exposure time.
    ASSERT_TRUE(store.WriteInt("OVX", "EXP_TIME", -1));
    ASSERT_EQ(page.page->Apply(), S_OK);
    int stored = -1;
    ASSERT_TRUE(store.ReadInt("OVX", "EXP_TIME", stored));
    SHORT exposure = 0;
    control_->get_ExposureTimeSecs(&exposure);
    EXPECT_EQ(stored, exposure) << "saved without an edit";
    // Counted over the whole log, so any earlier re-initialisation call would also fail this.
    EXPECT_EQ(Count(CallLog(), "OVX_set_auto_acquire"), 0) << "no re-initialisation without an edit";

    ovx::ui::SetText(page.Item(kExposureTimeout), "33");
    ASSERT_EQ(page.page->Apply(), S_OK);
    ASSERT_TRUE(store.ReadInt("OVX", "EXP_TIME", stored));
    EXPECT_EQ(stored, 33);
    // 33 is the new exposure timeout and 40 the trigger count, in the same places as 21 and 56 at
    // the end of the frame test.
    EXPECT_EQ(CallsOf("OVX_set_auto_acquire"), std::vector<std::string>{"OVX_set_auto_acquire 33 15 40 0"});

    // The page is clean after the last Apply, so this one saves without re-initialising, and the
    // count stays at 1.
    ASSERT_EQ(page.page->Apply(), S_OK);  // clean again
    EXPECT_EQ(Count(CallLog(), "OVX_set_auto_acquire"), 1);
}

TEST_F(AcquirePage, EditPropertyFocusesItsControl) {
    // Not activated yet, so the focus request can only be remembered.
    PageHost page(ovxxray::CLSID_AcquireProps, control_.Get());
    EXPECT_EQ(page.page->EditProperty(2110), E_INVALIDARG);
    EXPECT_EQ(page.page->EditProperty(2106), S_OK);  // remembered until the page shows
    ASSERT_EQ(page.Activate(), S_OK);
    EXPECT_EQ(GetFocus(), page.Item(kCalibrate));
    // Each dispid must focus its control on an active page.
    const std::pair<DISPID, int> cases[] = {{2107, kDarkSub},   {2108, kNonLinear}, {2109, kTwelveBit},
                                            {2117, 9042},       {2118, kEqualize},  {2119, 9037}};
    for (const auto& [dispid, id] : cases) {
        EXPECT_EQ(page.page->EditProperty(dispid), S_OK);
        EXPECT_EQ(GetFocus(), page.Item(id)) << dispid;
    }
    for (DISPID other : {2110, 2125, 2126, 0, -1}) EXPECT_EQ(page.page->EditProperty(other), E_INVALIDARG) << other;
}

TEST_F(AcquirePage, ObjectsMustBeControls) {
    PageHost page(ovxxray::CLSID_AcquireProps, nullptr);
    // A nonzero count with a null array is refused before any object is looked at.
    EXPECT_EQ(page.page->SetObjects(1, nullptr), E_POINTER);
    ComPtr<IUnknown> notAControl;
    // An instance of the calibration page serves as an object without the control's interface.
    ASSERT_EQ(CoCreateInstance(ovxxray::CLSID_CalibProps, nullptr, CLSCTX_INPROC_SERVER, IUnknown::iid,
                               notAControl.PutVoid()),
              S_OK);
    IUnknown* objects[] = {notAControl.Get()};
    EXPECT_EQ(page.page->SetObjects(1, objects), E_NOINTERFACE);
    // Zero objects are accepted.
    EXPECT_EQ(page.page->SetObjects(0, nullptr), S_OK);
}

// ---- The hardware list -----------------------------------------------------------------------
class HardwareList : public AcquirePage {
protected:
    void SetUp() override {
        AcquirePage::SetUp();
        SettingsAccessor lists;
        // The entries go under the device lists root, not under the OVX key the control reads.
        lists.SetRoot(SettingsKeys::DeviceLists::kRoot);
        // Each value is a driver name, optionally followed by "|" and a DLL name.
        ASSERT_TRUE(lists.WriteString("Devices", "Legacy Board", "ovx16.sys"));
        ASSERT_TRUE(lists.WriteString("Devices", "USB Sensor", "usbovx.sys|OVXGRAB.DLL"));
        ASSERT_TRUE(lists.WriteString("DeviceDlls", "Wireless", "wless.sys|OVXWL.DLL"));
    }
    std::string Stored(const char* key) {
        char text[MAX_PATH] = {};
        // The buffer is zero-filled, so a failed read returns the empty string.
        SettingsAccessor().ReadString("OVX", key, text, sizeof text);
        return text;
    }
};

TEST_F(HardwareList, TheEntryWhoseValueBeginsWithTheDeviceIsShown) {
    // Upper-case text matches the lower-case entry value, so the begins-with test ignores case.
    BSTR device = SysAllocString(u"USBOVX.SYS");
    ASSERT_EQ(control_->put_Device(device), S_OK);
    SysFreeString(device);
    PageHost& page = Show();
    EXPECT_EQ(ovx::ui::Text(page.Item(kHardware)), "USB Sensor");
    // Devices, then DeviceDlls.
    EXPECT_EQ(ovx::ui::Items(page.Item(kHardware)),
              (std::vector<std::string>{"Legacy Board", "USB Sensor", "Wireless"}));
}

TEST_F(HardwareList, ApplyPutsTheValueOfTheChosenTypeOrTheTextAsTyped) {
    PageHost& page = Show();
    ASSERT_TRUE(ovx::ui::Choose(page.Item(kHardware), "Wireless"));
    EXPECT_EQ(page.page->IsPageDirty(), S_OK);
    ASSERT_EQ(page.page->Apply(), S_OK);
    // The chosen value is split at "|": the part before it goes to DEVICE and the part after it to
    // DEVICEDLL.
    EXPECT_EQ(Stored("DEVICE"), "wless.sys");
    EXPECT_EQ(Stored("DEVICEDLL"), "OVXWL.DLL");
    EXPECT_EQ(ovx::ui::Text(page.Item(kHardware)), "Wireless");

    ASSERT_TRUE(ovx::ui::Choose(page.Item(kHardware), "Legacy Board"));
    ASSERT_EQ(page.page->Apply(), S_OK);
    EXPECT_EQ(Stored("DEVICE"), "ovx16.sys");
    // The Legacy Board entry has no DLL part, and DEVICEDLL becomes OVXGRAB.DLL rather than
    // keeping OVXWL.DLL.
    EXPECT_EQ(Stored("DEVICEDLL"), "OVXGRAB.DLL");

    // Typed text that names no entry is split at "|" in the same way.
    ovx::ui::SetText(page.Item(kHardware), "MYDEV.SYS|MY.DLL");
    ASSERT_EQ(page.page->Apply(), S_OK);
    EXPECT_EQ(Stored("DEVICE"), "MYDEV.SYS");
    EXPECT_EQ(Stored("DEVICEDLL"), "MY.DLL");
    EXPECT_EQ(ovx::ui::Text(page.Item(kHardware)), "MYDEV.SYS");  // the list refilled from Device
}

// ---- Context help ---------------------------------------------------------------------------------
TEST_F(AcquirePage, ContextHelpShowsEachControlsTextBelowIt) {
    PageHost& page = Show();
    // Pairs of control id and the popup text id its help must request.
    const std::pair<int, unsigned> cases[] = {{kHardware, 50032},      {kExposureTimeout, 50048}, {221, 50033},
                                              {216, 50034},            {218, 50035},              {kTriggerThresh, 50036},
                                              {kTriggerCount, 50037},  {kPort, 50038},            {219, 50039},
                                              {222, 50040},            {kCalibrate, 50041},       {9042, 50042},
                                              {kEqualize, 50043},      {9037, 50044},             {kDarkSub, 50045},
                                              {kTwelveBit, 50046}};
    for (const auto& [id, text] : cases) {
        RECT r{};
        GetWindowRect(page.Item(id), &r);
        // A point 3 pixels right of and 2 below the control's top-left corner.
        const POINT at{r.left + 3, r.top + 2};
        ovx::ui::Help(page.Item(id), at);
        // The newest request is the last entry of the log.
        const auto requests = ovx::hhctrl::ReadHelpRequests(ovx::platform::MachineRoot());
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back().command, 14u) << id;
        EXPECT_EQ(requests.back().popupId, text) << id;
        EXPECT_EQ(requests.back().popupX, at.x) << id;
        // The popup appears at the x of the click and 8 pixels below the control's bottom edge.
        EXPECT_EQ(requests.back().popupY, r.bottom + 8) << id;
    }
    // Over no listed control (the Mapping list): the page's help topic.
    RECT r{};
    GetWindowRect(page.Item(kMapping), &r);
    ovx::ui::Help(page.Item(kMapping), POINT{r.left + 2, r.top + 2});
    const auto requests = ovx::hhctrl::ReadHelpRequests(ovx::platform::MachineRoot());
    // Only the last two requests are searched, so a request made for an earlier control cannot
    // satisfy this check. The loop above leaves at least sixteen entries, so end() - 2 stays in
    // range.
    const bool topic = std::any_of(requests.end() - 2, requests.end(), [](const ovx::hhctrl::HelpRequest& r) {
        return r.command == 15u && r.data == 152396u;
    });
    EXPECT_TRUE(topic);
}

// ---- The control's property frame ------------------------------------------------------------------
TEST_F(AcquirePage, ThePropertyFrameShowsBothPagesAndAppliesWhatWasEdited) {
    control_->put_AutoCount(40);
    BSTR before = SysAllocString(u"C:\\Calibration");
    ComPtr<ICalibProps> calibration;
    ASSERT_EQ(control_->QueryInterface(ICalibProps::iid, calibration.PutVoid()), S_OK);
    ASSERT_EQ(calibration->put_SysPath(before), S_OK);
    SysFreeString(before);
    bool rendered = false;
    int reinitialisedOnApply = -1;
    // The handler runs for each dialog shown while the frame is up. Any dialog without the frame's
    // title is passed by.
    ovx::ui::OnDialog([&](HWND dialog) {
        if (ovx::ui::Text(dialog) != "Xray Acquisition Control Properties") return;
        rendered = ovx::ui::RenderToPng(dialog, ::testing::TempDir() + "acquisition_page.png");
        ovx::ui::SetText(ovx::ui::FindControl(dialog, kTriggerCount), "55");
        ovx::ui::SetText(ovx::ui::FindControl(dialog, kExposureTimeout), "21");
        ovx::ui::Click(GetDlgItem(dialog, 0x3021));  // Apply
        // Counted right after Apply, before the later edits and OK add their own calls.
        reinitialisedOnApply = Count(CallLog(), "OVX_set_auto_acquire");
        // Typed but not applied before the tab changes: applied by OK.
        ovx::ui::SetText(ovx::ui::FindControl(dialog, kTriggerCount), "56");
        // The second tab: the calibration page, where a new folder is chosen.
        HWND tab = GetDlgItem(dialog, 0x3020);
        // TCM_SETCURSEL does not notify the parent, so TCN_SELCHANGE is sent by hand to make the
        // frame switch pages.
        SendMessageA(tab, TCM_SETCURSEL, 1, 0);
        // The notification header holds the sending window, its id and the code. It is reused for
        // the switch back.
        NMHDR change{tab, 0x3020, static_cast<UINT>(TCN_SELCHANGE)};
        SendMessageA(dialog, WM_NOTIFY, 0x3020, reinterpret_cast<LPARAM>(&change));
        // The folder answer is queued before the click that opens the folder chooser.
        ovx::ui::QueueFolderAnswer("C:\\New Calibration");
        ovx::ui::Click(ovx::ui::FindControl(dialog, 9049));
        // Both renderings must succeed for rendered to stay true.
        rendered = ovx::ui::RenderToPng(dialog, ::testing::TempDir() + "calibration_page.png") && rendered;
        BSTR path = nullptr;
        calibration->get_SysPath(&path);
        EXPECT_EQ(std::u16string(path), u"C:\\Calibration") << "not before the frame applies the page";
        SysFreeString(path);
        // Back on the first tab the page, made again, still shows the control.
        SendMessageA(tab, TCM_SETCURSEL, 0, 0);
        SendMessageA(dialog, WM_NOTIFY, 0x3020, reinterpret_cast<LPARAM>(&change));
        // The 56 typed before the tab change still shows on the remade page.
        EXPECT_EQ(ovx::ui::Text(ovx::ui::FindControl(dialog, kTriggerCount)), "56");
        // OK applies the pending edits of both pages and closes the frame.
        ovx::ui::Click(GetDlgItem(dialog, IDOK));
    });
    // Returns only after the handler has pressed OK inside the frame's modal loop.
    ASSERT_EQ(control_->ShowPropertiesDialog(), S_OK);
    // Cleared, so the handler cannot fire for dialogs in later tests.
    ovx::ui::ClearDialogHandlers();
    EXPECT_TRUE(rendered);
    SHORT count = 0;
    control_->get_AutoCount(&count);
    EXPECT_EQ(count, 56);
    SHORT exposure = 0;
    control_->get_ExposureTimeSecs(&exposure);
    EXPECT_EQ(exposure, 21);
    // Exactly one re-initialisation is expected at the Apply button, before OK.
    EXPECT_EQ(reinitialisedOnApply, 1);
    // OK re-initialises again, with the exposure timeout 21 and the count 56.
    EXPECT_EQ(CallsOf("OVX_set_auto_acquire").back(), "OVX_set_auto_acquire 21 15 56 0");
    BSTR path = nullptr;
    calibration->get_SysPath(&path);
    // The chosen folder is stored with a trailing backslash added.
    EXPECT_EQ(std::u16string(path), u"C:\\New Calibration\\");
    SysFreeString(path);
}

}  // namespace
