// The control's properties as a host and the property pages reach them:
// late-bound by name and by dispid, the change protocol seen by a sink,
// the word options they mirror in the bound library, what is saved when,
// the descriptive members, persistence, and the design-time picture.

#include "control_host.h"

#include <ovx/platform/ui_automation.h>
#include <settings/settings_accessor.h>
#include <win/gdi.h>
#include <win/user.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

using namespace ovxxray::testing;
using ovx::com::ComPtr;

// Tests drive the hosted acquisition control's properties both late-bound through IDispatch and
// through its own interface methods, with a property-notify sink connected in SetUp that logs each
// "request" and "changed" callback. Puts are checked against the fake grab library's call log of
// word-option writes, and against the settings store. The store changes only at a save
// (Uninitialize or the property frame), or at once for Device. Environment variables named
// FAKEGRAB_* set what the fake library answers and are unset again inside the test that sets them.
// Later tests parse saved streams with an independent reader, feed damaged ones back, and check
// the pixels the control draws at design time.
class Properties : public HostedControlTest {
protected:
    // The base setup runs first and a fatal failure there stops the rest, since there is no
    // control to query. The call log is cleared last so the traffic from connecting the sink is
    // not counted by any test.
    void SetUp() override {
        HostedControlTest::SetUp();
        if (HasFatalFailure()) return;
        control_->QueryInterface(IDispatch::iid, dispatch_.PutVoid());
        sink_ = ComPtr<PropertySink>::Adopt(PropertySink::Make());
        Connect(control_.Get(), sink_->Identity(), IPropertyNotifySink::iid);
        ClearCallLog();
    }
    void TearDown() override {
        // The fixture's IDispatch reference is dropped before the base teardown runs, so no
        // reference to the control outlives that teardown.
        dispatch_.Reset();
        HostedControlTest::TearDown();
    }
    ComPtr<IDispatch> dispatch_;
    ComPtr<PropertySink> sink_;
};

struct PropertyCase {
    const char16_t* name;
    DISPID dispid;
    // Builds the VARIANT passed to the put from the row's LONG value.
    VARIANT (*make)(LONG);
    // Value given to the put. For booleans any nonzero value means true.
    LONG put;
    LONG got;                // what the get answers afterwards (bound library)
    // Word-option indices the put writes to the library, in order. An empty list means the put
    // writes none.
    std::vector<int> woptions;  // written while bound
    // Value written to each of those word options.
    LONG woptionValue;
    // Whether the sink hears "request" then "changed" with the dispid. In these rows only
    // AutoExposure among the booleans notifies.
    bool notifies;
    const char* key;  // the setting (category OVX, or OVX\ClearTake for apply_dudirize)
    // Value the store holds for the key after the save at the end of the table-driven test.
    LONG stored;
};

// The value is cast to SHORT, so values outside the 16-bit range would wrap.
VARIANT MakeShort(LONG v) { return Short(static_cast<SHORT>(v)); }
VARIANT MakeBool(LONG v) { return Bool(v != 0); }
VARIANT MakeLong(LONG v) { return Long(v); }

// For example, TwelveBitAcquisition is put as 1 and read back as -1 (VARIANT_TRUE), writes
// "OVX_set_woption 9 1", raises no notification, and is saved as 1. Calibrate put as 0 writes both
// word options 1 and 2 with 0.
const PropertyCase kCases[] = {
    {u"Calibrate", 2106, MakeBool, 0, 0, {1, 2}, 0, false, "CALIBRATE", 0},
    {u"DarkSub", 2107, MakeBool, 0, 0, {3}, 0, false, "DARK_SUB", 0},
    {u"NonLinear", 2108, MakeBool, 0, 0, {8}, 0, false, "NON_LINEAR", 0},
    {u"TwelveBitAcquisition", 2109, MakeBool, 1, -1, {9}, 1, false, "ACQUIRE_12BITS", 1},
    {u"AutoThresh", 2110, MakeShort, 21, 21, {}, 0, true, "AUTO_THRESH", 21},
    {u"AutoCount", 2111, MakeShort, 33, 33, {}, 0, true, "AUTO_COUNT", 33},
    {u"ExposureTimeSecs", 2112, MakeShort, 25, 25, {}, 0, true, "EXP_TIME", 25},
    {u"Port", 2113, MakeShort, 0x300, 0x300, {7}, 0x300, true, "PORT", 0x300},
    {u"IntegrateTime", 2114, MakeShort, 12, 12, {10}, 12, true, "INTEGRATE_TIME", 12},
    {u"ResetDuration", 2115, MakeShort, -5, -5, {11}, -5, true, "RESET_DURATION", -5},
    {u"VlstIntegrateTime", 2116, MakeShort, 9, 9, {}, 0, true, "VELSTRA_INTEGRATE_TIME", 9},
    {u"AutoAccept", 2117, MakeBool, 1, -1, {}, 0, false, "AUTO_ACCEPT", 1},
    {u"Equalize", 2118, MakeBool, 1, -1, {0}, 1, false, "EQUALIZE", 1},
    {u"SpotRemover", 2119, MakeBool, 1, -1, {}, 0, false, "SPOT_REMOVER", 1},
    {u"InitRampup", 2120, MakeShort, 4, 4, {}, 0, true, "RAMPUP", 4},
    {u"RampupImg", 2121, MakeShort, 3, 3, {}, 0, true, "RAMPUP_IMG", 3},
    {u"AutoReveal", 2126, MakeShort, 2, 2, {}, 0, true, "apply_dudirize", 2},
    {u"AutoExposure", 2127, MakeBool, 1, 1, {13}, 1, true, "MapAutoThresh", 1},
    {u"Mapping", 2128, MakeLong, 2, 2, {14}, 2, true, "Mapping", 2},
};

// Returns -999 when the key is absent as both an integer and a boolean. Callers compare against
// -999 to show that nothing was written yet. Only apply_dudirize lives in the OVX\ClearTake
// category; every other key is read from OVX.
LONG Stored(const char* key) {
    SettingsAccessor store;
    const char* category = std::strcmp(key, "apply_dudirize") == 0 ? "OVX\\ClearTake" : "OVX";
    int value = -999;
    if (!store.ReadInt(category, key, value)) {
        bool b = false;
        if (!store.ReadBool(category, key, b)) return -999;
        value = b;
    }
    return value;
}

// For each row this checks the name-to-dispid mapping, puts through IDispatch, and compares the
// exact word-option log, the notifications and the read-back value. It also checks that the store
// is untouched. A single Uninitialize afterwards must then save every row's value.
TEST_F(Properties, EachPropertyByNameAndDispidWithItsProtocol) {
    for (const PropertyCase& c : kCases) {
        const std::string name(c.name, c.name + std::char_traits<char16_t>::length(c.name));
        SCOPED_TRACE(name);
        EXPECT_EQ(DispidOf(dispatch_.Get(), c.name), c.dispid);
        // Both logs are cleared per row, so each comparison sees only this row's put. The stored
        // value is taken first so the unchanged-store check has a baseline.
        sink_->heard.clear();
        ClearCallLog();
        const LONG before = Stored(c.key);
        ASSERT_EQ(PutProperty(dispatch_.Get(), DispidOf(dispatch_.Get(), c.name), c.make(c.put)), S_OK);
        std::vector<std::string> writes;
        // Builds the expected log lines. For Port this is just "OVX_set_woption 7 768", because
        // 0x300 is printed in decimal.
        for (int w : c.woptions)
            writes.push_back("OVX_set_woption " + std::to_string(w) + " " + std::to_string(c.woptionValue));
        EXPECT_EQ(CallsOf("OVX_set_woption"), writes);
        // The order matters: the sink must be asked before it is told of the change.
        const std::vector<std::string> heard =
            c.notifies ? std::vector<std::string>{"request " + std::to_string(c.dispid),
                                                  "changed " + std::to_string(c.dispid)}
                       : std::vector<std::string>{};
        EXPECT_EQ(sink_->heard, heard);
        EXPECT_EQ(GetProperty(dispatch_.Get(), c.dispid), c.got);
        EXPECT_EQ(Stored(c.key), before) << "a put writes the store only at the next save";
    }
    VARIANT_BOOL ok = 0;
    // Uninitialize is what saves the settings. Its success flag is not checked here; only the
    // stored values are.
    control_->Uninitialize(&ok);  // saves
    for (const PropertyCase& c : kCases) EXPECT_EQ(Stored(c.key), c.stored) << c.key;
}

// The fake library answers word option 1 with 0, option 13 with 5 and option 7 with 640. The
// getters report Calibrate false and Port 640, and AutoExposure comes back as 1 rather than 5. The
// variables are unset before the store checks so later tests see the fake library's defaults.
TEST_F(Properties, BoundGetsReadTheLibrarysWordOptions) {
    setenv("FAKEGRAB_WOPTION_1", "0", 1);
    setenv("FAKEGRAB_WOPTION_13", "5", 1);
    setenv("FAKEGRAB_WOPTION_7", "640", 1);
    VARIANT_BOOL calibrate = 1;
    ASSERT_EQ(control_->get_Calibrate(&calibrate), S_OK);
    EXPECT_EQ(calibrate, VARIANT_FALSE);
    VARIANT_BOOL exposure = 0;
    ASSERT_EQ(control_->get_AutoExposure(&exposure), S_OK);
    EXPECT_EQ(exposure, 1);
    SHORT port = 0;
    ASSERT_EQ(control_->get_Port(&port), S_OK);
    EXPECT_EQ(port, 640);
    for (const char* name : {"FAKEGRAB_WOPTION_1", "FAKEGRAB_WOPTION_13", "FAKEGRAB_WOPTION_7"}) unsetenv(name);
    // The copy followed the library, so the next save writes what it read.
    EXPECT_EQ(Stored("CALIBRATE"), -999);
    VARIANT_BOOL ok = 0;
    control_->Uninitialize(&ok);
    EXPECT_EQ(Stored("CALIBRATE"), 0);
    EXPECT_EQ(Stored("MapAutoThresh"), 1);
    EXPECT_EQ(Stored("PORT"), 640);
}

// Device is split at the first '|': the driver comes before it and the library after it. Further
// segments are dropped, so "A.SYS|B.DLL|C.DLL" gives A.SYS and B.DLL. With no '|' the library
// falls back to OVXGRAB.DLL. Both keys are written immediately, the getter answers only the driver
// part, and every put notifies on dispid 2125, even an empty one.
TEST_F(Properties, DeviceSplitsDriverAndLibraryAndSavesAtOnce) {
    struct Case {
        const char16_t* value;
        const char* device;
        const char* deviceDll;
    };
    const Case cases[] = {
        {u"USBOVX.SYS|OVXGRAB.dll", "USBOVX.SYS", "OVXGRAB.dll"},
        {u"USBOVX.SYS", "USBOVX.SYS", "OVXGRAB.DLL"},
        {u"A.SYS|B.DLL|C.DLL", "A.SYS", "B.DLL"},
        {u"", "", "OVXGRAB.DLL"},
    };
    SettingsAccessor store;
    for (const Case& c : cases) {
        // The sink log is cleared per case so each put must produce exactly one request/changed
        // pair.
        sink_->heard.clear();
        BSTR value = SysAllocString(c.value);
        ASSERT_EQ(control_->put_Device(value), S_OK);
        SysFreeString(value);
        char device[MAX_PATH] = {}, dll[MAX_PATH] = {};
        store.ReadString("OVX", "DEVICE", device, sizeof device);
        store.ReadString("OVX", "DEVICEDLL", dll, sizeof dll);
        EXPECT_STREQ(device, c.device);
        EXPECT_STREQ(dll, c.deviceDll);
        std::u16string got;
        GetProperty(dispatch_.Get(), 2125, &got);
        EXPECT_EQ(got, std::u16string(c.device, c.device + std::strlen(c.device)));
        EXPECT_EQ(sink_->heard, (std::vector<std::string>{"request 2125", "changed 2125"}));
    }
}

// A valid Device is set first, so the refused puts can be shown to leave it in place. Inputs of
// 260 and 400 characters return E_INVALIDARG with no notification, while 259 characters are
// accepted.
TEST_F(Properties, ADeviceLongerThanItsFieldIsRefused) {
    BSTR good = SysAllocString(u"USBOVX.SYS|OVXGRAB.dll");
    control_->put_Device(good);
    SysFreeString(good);
    sink_->heard.clear();
    for (std::size_t length : {260u, 400u}) {
        std::u16string text(length, u'x');
        // With '|' at index 5, the driver part alone is only five characters. The refusal
        // therefore comes from the length of the whole string, not from the length of the driver
        // part.
        text[5] = u'|';
        BSTR value = SysAllocString(text.c_str());
        EXPECT_EQ(control_->put_Device(value), E_INVALIDARG);
        SysFreeString(value);
    }
    EXPECT_TRUE(sink_->heard.empty());
    std::u16string got;
    GetProperty(dispatch_.Get(), 2125, &got);
    EXPECT_EQ(got, u"USBOVX.SYS");
    // 259 characters fit.
    std::u16string longest(259, u'y');
    BSTR value = SysAllocString(longest.c_str());
    EXPECT_EQ(control_->put_Device(value), S_OK);
    SysFreeString(value);
}

// A sink answering S_FALSE to the edit request does not block the put, and the new value 17
// sticks. An E_FAIL answer makes the put return E_FAIL, keeps 17 and sends no "changed" notice.
TEST_F(Properties, ASinksRefusalDoesNotStopAPutButAFailureDoes) {
    sink_->requestAnswer = S_FALSE;
    ASSERT_EQ(control_->put_AutoCount(17), S_OK);
    SHORT count = 0;
    control_->get_AutoCount(&count);
    EXPECT_EQ(count, 17);
    sink_->requestAnswer = E_FAIL;
    sink_->heard.clear();
    EXPECT_EQ(control_->put_AutoCount(18), E_FAIL);
    control_->get_AutoCount(&count);
    EXPECT_EQ(count, 17);
    EXPECT_EQ(sink_->heard, std::vector<std::string>{"request 2111"});
}

// While events are frozen the sink is not consulted. If it were, its E_FAIL answer would make the
// put fail, so the S_OK result and the empty log show it was skipped. IsDirty still reports S_OK,
// so the change is recorded for persistence. After unfreezing, both notifications return.
TEST_F(Properties, FrozenEventsChangeTheValueSilently) {
    ComPtr<IOleControl> ole;
    control_->QueryInterface(IOleControl::iid, ole.PutVoid());
    ole->FreezeEvents(TRUE);
    sink_->requestAnswer = E_FAIL;  // not asked while frozen
    ASSERT_EQ(control_->put_ExposureTimeSecs(30), S_OK);
    EXPECT_TRUE(sink_->heard.empty());
    ComPtr<IPersistStreamInit> persist;
    control_->QueryInterface(IPersistStreamInit::iid, persist.PutVoid());
    EXPECT_EQ(persist->IsDirty(), S_OK);
    ole->FreezeEvents(FALSE);
    sink_->requestAnswer = S_OK;
    control_->put_ExposureTimeSecs(31);
    EXPECT_EQ(sink_->heard, (std::vector<std::string>{"request 2112", "changed 2112"}));
}

// Each getter on the control interface, along with Initialize, Uninitialize, Reinitialize and the
// two ICalibProps getters, must return E_POINTER for a null out parameter. The streamed index
// identifies which call failed.
TEST_F(Properties, EveryGetterRefusesANullOutParameter) {
    ComPtr<ICalibProps> calib;
    control_->QueryInterface(ICalibProps::iid, calib.PutVoid());
    IAcquireCtrl* c = control_.Get();
    const HRESULT results[] = {
        c->get_mode(nullptr),           c->get_Modality(nullptr),        c->get_MenuName(nullptr),
        c->get_MenuTakeName(nullptr),   c->get_TypeName(1, nullptr),      c->get_ViewSetName(nullptr),
        c->get_Icon(nullptr),           c->get_ParentWindow(nullptr),     c->get_AutoAcquire(nullptr),
        c->get_ViewTypeIcon(1, nullptr), c->get_ShortTypeName(1, nullptr), c->IsDriverLoaded(nullptr),
        c->GetImageStatus(nullptr),     c->get_Calibrate(nullptr),        c->get_DarkSub(nullptr),
        c->get_NonLinear(nullptr),      c->get_TwelveBitAcquisition(nullptr), c->get_AutoThresh(nullptr),
        c->get_AutoCount(nullptr),      c->get_ExposureTimeSecs(nullptr), c->get_Port(nullptr),
        c->get_IntegrateTime(nullptr),  c->get_VlstIntegrateTime(nullptr), c->get_ResetDuration(nullptr),
        c->get_InitRampup(nullptr),     c->get_RampupImg(nullptr),        c->get_AutoAccept(nullptr),
        c->get_Equalize(nullptr),       c->get_SpotRemover(nullptr),      c->get_Device(nullptr),
        c->get_AutoReveal(nullptr),     c->get_AutoExposure(nullptr),     c->get_Mapping(nullptr),
        c->Initialize(nullptr),         c->Uninitialize(nullptr),         c->Reinitialize(nullptr),
        calib->get_SensorID(nullptr),   calib->get_SensorSize(nullptr),
    };
    for (std::size_t i = 0; i < std::size(results); ++i) EXPECT_EQ(results[i], E_POINTER) << i;
}

// With its default serial the fake library yields SensorID "4660" and SensorSize "1". A serial of
// 65535 makes both strings empty. A serial of -1 is still reported, and the size then follows
// FAKEGRAB_SENSOR_TYPE.
TEST_F(Properties, SensorIdentityNeedsAValidSerialNumber) {
    ComPtr<ICalibProps> calib;
    control_->QueryInterface(ICalibProps::iid, calib.PutVoid());
    ComPtr<IDispatch> d;
    calib->QueryInterface(IDispatch::iid, d.PutVoid());
    // Calls the chosen getter through a member pointer, turns a null BSTR into an empty string,
    // and frees the BSTR in either case.
    auto text = [&](HRESULT (ICalibProps::*get)(BSTR*)) {
        BSTR b = nullptr;
        EXPECT_EQ((calib.Get()->*get)(&b), S_OK);
        std::u16string s = b ? b : u"";
        SysFreeString(b);
        return s;
    };
    EXPECT_EQ(text(&ICalibProps::get_SensorID), u"4660");
    EXPECT_EQ(text(&ICalibProps::get_SensorSize), u"1");
    setenv("FAKEGRAB_SERIAL", "65535", 1);
    EXPECT_EQ(text(&ICalibProps::get_SensorID), u"");
    EXPECT_EQ(text(&ICalibProps::get_SensorSize), u"");
    setenv("FAKEGRAB_SERIAL", "-1", 1);  // an unusual answer, still a number
    setenv("FAKEGRAB_SENSOR_TYPE", "15", 1);
    EXPECT_EQ(text(&ICalibProps::get_SensorID), u"-1");
    EXPECT_EQ(text(&ICalibProps::get_SensorSize), u"15");
    unsetenv("FAKEGRAB_SERIAL");
    unsetenv("FAKEGRAB_SENSOR_TYPE");
}

// Same pattern for the getters indexed by view type. The S_OK check is made inside the helper, so
// a failure is reported at the call that caused it.
std::u16string Text(IAcquireCtrl* c, HRESULT (IAcquireCtrl::*get)(SHORT, BSTR*), SHORT type) {
    BSTR b = nullptr;
    EXPECT_EQ((c->*get)(type, &b), S_OK);
    std::u16string s = b ? b : u"";
    SysFreeString(b);
    return s;
}

// mode reads 0. Dispids 1002, 1003, 1004 and 1006 answer the modality, menu, take-menu and
// view-set names. View types 1 to 8 have long and short names, while 0 and 9 answer empty strings
// with S_OK rather than an error.
TEST_F(Properties, DescriptiveMembersNameTheDeviceAndItsViews) {
    IAcquireCtrl* c = control_.Get();
    SHORT mode = 7;
    EXPECT_EQ(c->get_mode(&mode), S_OK);
    EXPECT_EQ(mode, 0);
    std::u16string s;
    GetProperty(dispatch_.Get(), 1002, &s);
    EXPECT_EQ(s, u"IO");
    GetProperty(dispatch_.Get(), 1003, &s);
    EXPECT_EQ(s, u"&Xray");
    GetProperty(dispatch_.Get(), 1004, &s);
    EXPECT_EQ(s, u"&Take Xray...");
    GetProperty(dispatch_.Get(), 1006, &s);
    EXPECT_EQ(s, u"Intra-oral Series");
    const std::u16string names[10][2] = {
        {u"", u""},
        {u"Left Maxillary", u"Left Max"},
        {u"Center Maxillary", u"Maxillary"},
        {u"Right Maxillary", u"Right Max"},
        {u"Left Bitewing", u"Left Bite"},
        {u"Right Bitewing", u"Right Bite"},
        {u"Left Mandibular", u"Left Mand"},
        {u"Center Mandibular", u"Mandibular"},
        {u"Right Mandibular", u"Right Mand"},
        {u"", u""},
    };
    for (SHORT type = 0; type <= 9; ++type) {
        EXPECT_EQ(Text(c, &IAcquireCtrl::get_TypeName, type), names[type][0]) << type;
        EXPECT_EQ(Text(c, &IAcquireCtrl::get_ShortTypeName, type), names[type][1]) << type;
    }
}

// ParentWindow starts at 0. A value put through IDispatch is returned unchanged by the vtable
// getter.
TEST_F(Properties, TheParentWindowIsKeptAsGiven) {
    OLE_HANDLE parent = 99;
    ASSERT_EQ(control_->get_ParentWindow(&parent), S_OK);
    EXPECT_EQ(parent, 0u);
    ASSERT_EQ(PutProperty(dispatch_.Get(), DispidOf(dispatch_.Get(), u"ParentWindow"), Long(0x1234)), S_OK);
    ASSERT_EQ(control_->get_ParentWindow(&parent), S_OK);
    EXPECT_EQ(parent, 0x1234u);
}

// Quick activation must connect the container's own notify sink and return a nonzero cookie and
// the fixed misc-status bits. A later put then reaches that sink with the same request/changed
// pair.
TEST_F(Properties, QuickActivationConnectsTheContainersSinks) {
    ComPtr<IQuickActivate> quick;
    ASSERT_EQ(control_->QueryInterface(IQuickActivate::iid, quick.PutVoid()), S_OK);
    auto containerSink = ComPtr<PropertySink>::Adopt(PropertySink::Make());
    QACONTAINER container{};
    container.cbSize = sizeof container;
    container.pPropertyNotifySink = containerSink.Get();
    QACONTROL answer{};
    answer.cbSize = sizeof answer;
    ASSERT_EQ(quick->QuickActivate(&container, &answer), S_OK);
    EXPECT_EQ(answer.dwMiscStatus, 132497u);
    EXPECT_NE(answer.dwPropNotifyCookie, 0u);
    control_->put_RampupImg(5);
    EXPECT_EQ(containerSink->heard, (std::vector<std::string>{"request 2121", "changed 2121"}));
}

// The colour of a pixel of an icon picture, drawn into a memory bitmap.
COLORREF IconPixel(IPictureDisp* picture, int x, int y) {
    // Returns CLR_INVALID when the object is not an IPicture. The negative height makes the 32x32
    // DIB top-down, so (x, y) addresses the icon in its own coordinates. The old bitmap is
    // selected back before the bitmap is deleted, because a bitmap still selected into a DC cannot
    // be deleted.
    ComPtr<IPicture> p;
    if (FAILED(picture->QueryInterface(IPicture::iid, p.PutVoid()))) return CLR_INVALID;
    ULONG_PTR handle = 0;
    p->get_Handle(&handle);
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = 32;
    info.bmiHeader.biHeight = -32;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bitmap);
    DrawIconEx(dc, 0, 0, reinterpret_cast<HICON>(handle), 32, 32, 0, nullptr, DI_NORMAL);
    const COLORREF colour = GetPixel(dc, x, y);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return colour;
}

// The general icon must be an icon-type picture. Each view type 1 to 8 must be dark at its own
// cell and white in another column of the same row. Types 0, 9 and -1 must fall back to an icon
// that matches the general icon at its centre pixel.
TEST_F(Properties, IconsArePicturesOfTheViewTypes) {
    ComPtr<IPictureDisp> icon;
    ASSERT_EQ(control_->get_Icon(icon.Put()), S_OK);
    ComPtr<IPicture> picture;
    ASSERT_EQ(icon->QueryInterface(IPicture::iid, picture.PutVoid()), S_OK);
    SHORT type = 0;
    picture->get_Type(&type);
    EXPECT_EQ(type, PICTYPE_ICON);
    // Each view's icon marks its place in the mouth: left, centre or right
    // by column; maxillary, bitewing or mandibular by row (the icons'
    // drawing: columns 2-11, 11-20, 20-29; rows 3-10, 12-19, 21-28).
    const struct {
        SHORT type;
        int x, y;
    } marks[] = {{1, 5, 5}, {2, 15, 5}, {3, 25, 5}, {4, 5, 15}, {5, 25, 15}, {6, 5, 25}, {7, 15, 25}, {8, 25, 25}};
    for (const auto& m : marks) {
        ComPtr<IPictureDisp> view;
        ASSERT_EQ(control_->get_ViewTypeIcon(m.type, view.Put()), S_OK) << m.type;
        EXPECT_NE(IconPixel(view.Get(), m.x, m.y), RGB(255, 255, 255)) << "type " << m.type << " marked";
        // The other column is the centre column 15, unless the mark is itself in the centre. For
        // example, type 2 at (15, 5) is compared against (5, 5).
        const int otherX = m.x == 15 ? 5 : 15;
        EXPECT_EQ(IconPixel(view.Get(), otherX, m.y), RGB(255, 255, 255)) << "type " << m.type << " elsewhere";
    }
    for (SHORT other : {0, 9, -1}) {
        ComPtr<IPictureDisp> fallback;
        ASSERT_EQ(control_->get_ViewTypeIcon(other, fallback.Put()), S_OK);
        EXPECT_EQ(IconPixel(fallback.Get(), 15, 15), IconPixel(icon.Get(), 15, 15)) << other;
    }
}

// ---- Persistence ---------------------------------------------------------------------------
// An independent reading of a saved stream: extent, then (type, value) per property.
struct SavedValue {
    // The VARTYPE tag read from the stream.
    VARTYPE vt;
    // Holds the value of VT_I2, VT_BOOL or VT_I4 entries. VT_BOOL true comes out as -1 through
    // sign extension.
    LONG number;
    std::u16string text;
};
// The layout is a 4-byte cx, a 4-byte cy, then entries of a 2-byte type and a value. VT_I2 and
// VT_BOOL values take 2 bytes and VT_I4 takes 4. A BSTR has a 4-byte byte count including the
// terminator, followed by that many bytes. For example, "A" is stored as 4, 'A', 0 and parsed as
// "A". Running out of bytes or meeting another type throws.
std::vector<SavedValue> ParseSaved(const std::vector<std::uint8_t>& bytes, ULONG* cx, ULONG* cy) {
    std::size_t at = 0;
    auto take = [&](void* out, std::size_t n) {
        if (at + n > bytes.size()) throw std::runtime_error("short stream");
        std::memcpy(out, bytes.data() + at, n);
        at += n;
    };
    take(cx, 4);
    take(cy, 4);
    std::vector<SavedValue> values;
    while (at < bytes.size()) {
        SavedValue v{};
        take(&v.vt, 2);
        if (v.vt == VT_I2 || v.vt == VT_BOOL) {
            SHORT s = 0;
            take(&s, 2);
            v.number = s;
        } else if (v.vt == VT_I4) {
            take(&v.number, 4);
        } else if (v.vt == VT_BSTR) {
            ULONG n = 0;
            take(&n, 4);
            std::u16string text(n / 2, u'\0');
            take(text.data(), n);
            if (!text.empty()) text.pop_back();
            v.text = text;
        } else {
            throw std::runtime_error("unknown type");
        }
        values.push_back(v);
    }
    return values;
}

// Rewinds before and after reading, so the same stream can be passed straight to Load afterwards.
// Reading stops at the first zero-length read.
std::vector<std::uint8_t> StreamBytes(IStream* stream) {
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[256];
    ULONG read = 0;
    while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &read)) && read > 0) bytes.insert(bytes.end(), buffer, buffer + read);
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    return bytes;
}

// The extent and five properties are set before saving. IsDirty goes from S_OK to S_FALSE because
// Save is called with the clear-dirty flag. Defaults show up for the untouched properties, such as
// ExpTimeSecs 15, Port 0x300 and ResetDuration 410. Device is saved as its driver part only.
TEST_F(Properties, AStreamHoldsTheExtentThenTheTwentyPropertiesInOrder) {
    ComPtr<IOleObject> ole;
    control_->QueryInterface(IOleObject::iid, ole.PutVoid());
    SIZEL extent{1234, 567};
    ASSERT_EQ(ole->SetExtent(DVASPECT_CONTENT, &extent), S_OK);
    BSTR device = SysAllocString(u"USBOVX.SYS|OVXGRAB.dll");
    control_->put_Device(device);
    SysFreeString(device);
    control_->put_AutoThresh(22);
    control_->put_Equalize(VARIANT_TRUE);
    control_->put_Mapping(MAP_ARCSINE);
    control_->put_AutoReveal(3);

    ComPtr<IPersistStreamInit> persist;
    control_->QueryInterface(IPersistStreamInit::iid, persist.PutVoid());
    EXPECT_EQ(persist->IsDirty(), S_OK);
    ComPtr<IStream> stream;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.Put()), S_OK);
    ASSERT_EQ(persist->Save(stream.Get(), TRUE), S_OK);
    EXPECT_EQ(persist->IsDirty(), S_FALSE);
    ULONG cx = 0, cy = 0;
    const auto values = ParseSaved(StreamBytes(stream.Get()), &cx, &cy);
    EXPECT_EQ(cx, 1234u);
    EXPECT_EQ(cy, 567u);
    // Device, Calibrate, DarkSubtract, NonLinear, TwelveBitAcquisition,
    // AutoThresh, AutoCount, ExpTimeSecs, Port, IntegrateTime,
    // VlstIntegrateTime, ResetDuration, AutoAccept, Equalize, SpotRemover,
    // InitRampup, RampupImg, AutoReveal, AutoExposure, Mapping.
    const VARTYPE types[20] = {VT_BSTR, VT_BOOL, VT_BOOL, VT_BOOL, VT_BOOL, VT_I2,   VT_I2,
                               VT_I2,   VT_I2,   VT_I2,   VT_I2,   VT_I2,   VT_BOOL, VT_BOOL,
                               VT_BOOL, VT_I2,   VT_I2,   VT_I2,   VT_BOOL, VT_I4};
    ASSERT_EQ(values.size(), 20u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(values[i].vt, types[i]) << i;
    EXPECT_EQ(values[0].text, u"USBOVX.SYS");
    EXPECT_EQ(values[1].number, VARIANT_TRUE);  // Calibrate (default 1)
    EXPECT_EQ(values[5].number, 22);            // AutoThresh
    EXPECT_EQ(values[7].number, 15);            // ExpTimeSecs
    EXPECT_EQ(values[8].number, 0x300);         // Port
    EXPECT_EQ(values[11].number, 410);          // ResetDuration
    EXPECT_EQ(values[13].number, VARIANT_TRUE); // Equalize
    EXPECT_EQ(values[17].number, 3);            // AutoReveal
    EXPECT_EQ(values[19].number, MAP_ARCSINE);  // Mapping

    // Another control restores them through its puts.
    ComPtr<IAcquireCtrl> other = ControlHost::Create();
    // The second control is given values that differ from the saved ones, so the checks after Load
    // prove the stream overwrote them.
    other->put_AutoThresh(1);
    other->put_Equalize(0);
    other->put_Mapping(MAP_LINEAR);
    ComPtr<IPersistStreamInit> otherPersist;
    other->QueryInterface(IPersistStreamInit::iid, otherPersist.PutVoid());
    // Load goes through the second control's puts, and the extent comes back through SetExtent's
    // counterpart, GetExtent.
    ASSERT_EQ(otherPersist->Load(stream.Get()), S_OK);
    SHORT thresh = 0;
    other->get_AutoThresh(&thresh);
    EXPECT_EQ(thresh, 22);
    VARIANT_BOOL equalize = 0;
    other->get_Equalize(&equalize);
    EXPECT_EQ(equalize, VARIANT_TRUE);
    _MAPPING_TYPE mapping = MAP_UNDEFINED;
    other->get_Mapping(&mapping);
    EXPECT_EQ(mapping, MAP_ARCSINE);
    ComPtr<IOleObject> otherOle;
    other->QueryInterface(IOleObject::iid, otherOle.PutVoid());
    SIZEL restored{};
    otherOle->GetExtent(DVASPECT_CONTENT, &restored);
    EXPECT_EQ(restored.cx, 1234);
    EXPECT_EQ(restored.cy, 567);

    // A cut stream fails.
    const auto bytes = StreamBytes(stream.Get());
    // Half the saved bytes is enough for the extent but stops partway through the properties. Load
    // must then fail rather than keep a partial set.
    ComPtr<IStream> cut;
    CreateStreamOnHGlobal(nullptr, TRUE, cut.Put());
    ULONG written = 0;
    cut->Write(bytes.data(), ULONG(bytes.size() / 2), &written);
    LARGE_INTEGER zero{};
    cut->Seek(zero, STREAM_SEEK_SET, nullptr);
    EXPECT_NE(otherPersist->Load(cut.Get()), S_OK);
}

TEST_F(Properties, DamagedStreamsAreRefused) {
    // Writes each value as two little-endian bytes. An extent of 100 is therefore {100, 0}, one
    // 4-byte word, and 0xFFFF, 0xFFFF forms a byte count of 0xFFFFFFFF.
    auto bytes = [](std::initializer_list<std::uint32_t> words16) {
        std::vector<std::uint8_t> out;
        for (std::uint32_t w : words16) {
            out.push_back(std::uint8_t(w));
            out.push_back(std::uint8_t(w >> 8));
        }
        return out;
    };
    const struct {
        const char* name;
        std::vector<std::uint8_t> data;
    } cases[] = {
        {"empty", {}},
        {"half an extent", bytes({100, 0})},
        {"extent only", bytes({100, 0, 100, 0})},
        {"unknown type", bytes({100, 0, 100, 0, 0x4003, 0})},
        {"text longer than any property", bytes({100, 0, 100, 0, VT_BSTR, 0xFFFF, 0xFFFF})},
        {"text of an odd byte count", bytes({100, 0, 100, 0, VT_BSTR, 3, 0, 'A', 'B'})},
        {"text cut short", bytes({100, 0, 100, 0, VT_BSTR, 40, 0, 'A', 'B'})},
        {"one property, then nothing", bytes({100, 0, 100, 0, VT_BSTR, 4, 0, 'A', 0})},
    };
    // All cases go to the same control, so each refusal must hold regardless of what an earlier
    // failed Load left behind. Loading from a null stream answers E_POINTER.
    ComPtr<IPersistStreamInit> persist;
    control_->QueryInterface(IPersistStreamInit::iid, persist.PutVoid());
    for (const auto& c : cases) {
        ComPtr<IStream> stream;
        ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.Put()), S_OK);
        ULONG written = 0;
        // Nothing is written for the empty case. The stream is rewound so Load reads from the
        // start.
        if (!c.data.empty()) stream->Write(c.data.data(), ULONG(c.data.size()), &written);
        LARGE_INTEGER zero{};
        stream->Seek(zero, STREAM_SEEK_SET, nullptr);
        EXPECT_TRUE(FAILED(persist->Load(stream.Get()))) << c.name;
    }
    EXPECT_EQ(persist->Load(nullptr), E_POINTER);
}

// Saving to a storage writes the same layout as the stream save into a stream named "Contents".
// Index 16 is RampupImg.
TEST_F(Properties, AStorageKeepsThePropertiesInItsContentsStream) {
    control_->put_RampupImg(11);
    ComPtr<IPersistStorage> persist;
    control_->QueryInterface(IPersistStorage::iid, persist.PutVoid());
    ComPtr<IStorage> storage;
    ASSERT_EQ(StgCreateMemoryStorage(storage.Put()), S_OK);
    ASSERT_EQ(persist->Save(storage.Get(), TRUE), S_OK);
    ComPtr<IStream> contents;
    ASSERT_EQ(storage->OpenStream(u"Contents", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, contents.Put()), S_OK);
    ULONG cx = 0, cy = 0;
    const auto values = ParseSaved(StreamBytes(contents.Get()), &cx, &cy);
    ASSERT_EQ(values.size(), 20u);
    EXPECT_EQ(values[16].number, 11);
    // The Contents stream was opened share-exclusive, so it is released before the other control's
    // Load opens it again.
    contents.Reset();
    ComPtr<IAcquireCtrl> other = ControlHost::Create();
    ComPtr<IPersistStorage> otherPersist;
    other->QueryInterface(IPersistStorage::iid, otherPersist.PutVoid());
    other->put_RampupImg(1);
    ASSERT_EQ(otherPersist->Load(storage.Get()), S_OK);
    SHORT rampup = 0;
    other->get_RampupImg(&rampup);
    EXPECT_EQ(rampup, 11);
}

// A put alone leaves EXP_TIME absent. Showing the property frame saves the settings even though
// the registered handler closes it with Cancel.
TEST_F(Properties, ThePropertyFrameSavesTheSettingsEvenWhenCancelled) {
    control_->put_ExposureTimeSecs(44);
    EXPECT_EQ(Stored("EXP_TIME"), -999);
    ovx::ui::OnDialog([](HWND dialog) {
        if (ovx::ui::Text(dialog) == "Xray Acquisition Control Properties") ovx::ui::Click(GetDlgItem(dialog, IDCANCEL));
    });
    EXPECT_EQ(control_->ShowPropertiesDialog(), S_OK);
    // Handlers are cleared so no later dialog in this process is cancelled by this one.
    ovx::ui::ClearDialogHandlers();
    EXPECT_EQ(Stored("EXP_TIME"), 44);
}

// ---- Design-time drawing ----------------------------------------------------------------
LRESULT CALLBACK ContainerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // The control's view object is taken from the window's user data. It draws into the client
    // area inset by 10 pixels, and painting is skipped when no view is stored yet.
    if (message == WM_PAINT) {
        auto* view = reinterpret_cast<IViewObject*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(hwnd, &paint);
        RECT client;
        GetClientRect(hwnd, &client);
        RECTL bounds{10, 10, client.right - 10, client.bottom - 10};
        if (view) view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &bounds, nullptr, nullptr, 0);
        EndPaint(hwnd, &paint);
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// The memory-bitmap part checks pixels directly, while the window part only produces a picture
// file.
TEST_F(Properties, TheControlDrawsItsDesignTimePicture) {
    ComPtr<IViewObject> view;
    ASSERT_EQ(control_->QueryInterface(IViewObject::iid, view.PutVoid()), S_OK);

    // Into a memory bitmap: a rectangle over the bounds and the name centred.
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    // A 300x100, 32-bit, top-down DIB, so pixel rows count from the top.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 300, -100, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all{0, 0, 300, 100};
    FillRect(dc, &all, reinterpret_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
    RECTL bounds{20, 10, 280, 90};
    // The bitmap is gray before drawing, so black edges, a white inside and untouched gray at (10,
    // 50) outside the bounds can all be told apart.
    ASSERT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &bounds, nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(GetPixel(dc, 20, 50), RGB(0, 0, 0));     // left edge
    EXPECT_EQ(GetPixel(dc, 150, 10), RGB(0, 0, 0));    // top edge
    EXPECT_EQ(GetPixel(dc, 25, 15), RGB(255, 255, 255));  // the white inside
    EXPECT_NE(GetPixel(dc, 10, 50), RGB(255, 255, 255));  // outside untouched
    // Text, centred on the middle, above its baseline: dark pixels in a
    // band left and right of the centre, none far to the sides.
    int left = 0, right = 0, far = 0;
    // Scans rows 38 to 49 inside the border and counts black pixels left and right of x = 150.
    // "far" counts those below x = 60 or above x = 240. Centred text needs more than 20 on each
    // side and none far out.
    for (int y = 38; y < 50; ++y)
        for (int x = 22; x < 278; ++x)
            if (GetPixel(dc, x, y) == RGB(0, 0, 0)) (x < 150 ? left : right) += 1, far += (x < 60 || x > 240);
    EXPECT_GT(left, 20);
    EXPECT_GT(right, 20);
    EXPECT_EQ(far, 0);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);

    // In a container window, rendered to a picture a person can look at.
    WNDCLASSA wc{};
    wc.lpfnWndProc = ContainerProc;
    wc.lpszClassName = "OvxTestContainer";
    wc.hbrBackground = reinterpret_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
    RegisterClassA(&wc);
    HWND container = CreateWindowA("OvxTestContainer", "Container", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 320, 160,
                                   nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(container, nullptr);
    // The window keeps a raw pointer without a reference. The view outlives it because the window
    // is destroyed before the test ends and the view is released.
    SetWindowLongPtrA(container, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(view.Get()));
    // The picture is written under the machine root. A size over 100 bytes only checks that some
    // image was produced.
    const std::string png = ovx::platform::MachineRoot() + "/acquire_ctrl_design.png";
    ASSERT_TRUE(ovx::ui::RenderToPng(container, png));
    EXPECT_GT(std::filesystem::file_size(png), 100u);
    DestroyWindow(container);
}

}  // namespace
