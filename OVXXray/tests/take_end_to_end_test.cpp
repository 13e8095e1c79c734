// Taking images through the control on the simulated remote: the real
// acquisition library and driver interface beside the control, the kernel
// host with the driver, the data server registered for the control's new
// images and the host's own. Every view type and orientation is taken and
// accepted through the dialogs; the images are compared with a take the
// library delivers directly (the sensor has no noise, so every frame is the
// same); the decisions, a device error, a missing calibration file and a
// second process that finds acquisition held end as the host expects.

#include "TestSupport.h"
#include "calibration_file_writer.h"
#include "take_support.h"

#include <ovx/com/object.h>
#include <ovx/kernel/kernel_control.h>
#include <ovx/platform/clock.h>
#include <ovx/platform/machine_root.h>
#include <ovx/platform/text.h>
#include <ovx/platform/ui_automation.h>
#include <ovx/testing/machine.h>
#include <ovxdata/classes.h>
#include <ovxgrab/ovxgrab.h>
#include <ovxxray/classes.h>
#include <settings/settings_accessor.h>
#include <win/kernel.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern "C" HRESULT DllRegisterServer();
extern "C" HRESULT DllUnregisterServer();

namespace {

using namespace ovxxray::testing;
using ovx::kernel::KernelControl;

constexpr int kSerial = 2004711;
constexpr int kWidth = 120, kHeight = 90;
constexpr char kSensors[] = "C:\\Sensors";

std::string Remote(const std::string& extra = "") {
    return "sensor=vlsta serial=" + std::to_string(kSerial) + " size=1 width=" + std::to_string(kWidth) +
           " height=" + std::to_string(kHeight) + " noise=0 expose-after=100 " + extra;
}

template <class Fn>
Fn LibraryExport(const char* name) {
    return reinterpret_cast<Fn>(GetProcAddress(GetModuleHandleA("OVXGRAB.DLL"), name));
}

ComPtr<IAcquireCtrl> CreateControl() {
    ComPtr<IAcquireCtrl> control;
    EXPECT_EQ(CoCreateInstance(ovxxray::CLSID_AcquireCtrl, nullptr, CLSCTX_INPROC_SERVER, IAcquireCtrl::iid,
                               control.PutVoid()),
              S_OK);
    return control;
}

// The pixel data of a file as dcmtk's dcmdump writes it out, one byte a
// sample; empty when it cannot.
std::vector<int> DumpedPixels(const std::string& hostPath) {
    const std::filesystem::path file(hostPath);
    if (dicomtest::RunTool("dcmdump +W '" + file.parent_path().string() + "' '" + hostPath + "'") != 0) return {};
    std::ifstream raw(hostPath + ".0.raw", std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
    return std::vector<int>(bytes.begin(), bytes.end());
}

// What dcmtk's dcmdump prints for one element of a file.
std::string DumpedElement(const std::string& hostPath, const char* tag) {
    const std::string out = hostPath + ".dump";
    if (dicomtest::RunTool("dcmdump +P " + std::string(tag) + " '" + hostPath + "'", out) != 0) return {};
    std::ifstream file(out);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

HRESULT Acquire(IAcquireCtrl* control, IUnknown* image, IUnknown* item) {
    ComPtr<IDispatch> a, b;
    image->QueryInterface(IDispatch::iid, a.PutVoid());
    item->QueryInterface(IDispatch::iid, b.PutVoid());
    return control->AcquireImage(a.Get(), b.Get());
}

class TakingOnTheRemote : public ::testing::Test {
protected:
    void SetUp() override {
        ovx::platform::SetTimeScale(20);
        ovx::ui::SetMessageBoxPolicy(ovx::ui::MessageBoxPolicy::DefaultButton);
        ovx::ui::SetScreenSize(1280, 1024);
        const std::string system = ovx::platform::KnownFolderPath(ovx::platform::KnownFolder::System);
        ASSERT_TRUE(CopyFileA(USBOVX2_FILE, (system + "\\usbovx2.sys").c_str(), FALSE));
        ASSERT_TRUE(SettingsAccessor().WriteString("USB", "upgrade_override", "YES"));
        ASSERT_TRUE(SettingsAccessor().WriteString("OVX", "SYSTEM_PATH", kSensors));
        ovxgrab::testing::CalibrationFile file;
        file.width = kWidth;
        file.height = kHeight;
        ASSERT_TRUE(ovxgrab::testing::WriteCalibrationFile(kSensors, kSerial, file));
        kernel_ = KernelControl::Connect();
        ASSERT_NE(kernel_, nullptr);
        for (int port : kernel_->Ports()) kernel_->Unplug(port);
        ASSERT_EQ(RegisterDataServer(true), 0);
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        ASSERT_EQ(DllRegisterServer(), S_OK);
    }
    void TearDown() override {
        DllUnregisterServer();
        CoUninitialize();
        RegisterDataServer(false);
        if (kernel_)
            for (int port : kernel_->Ports()) kernel_->Unplug(port);
    }
    void Plug(const std::string& configuration = Remote()) {
        LONG status = -1;
        port_ = kernel_->Plug("ovxsim", configuration, &status);
        ASSERT_GT(port_, 0);
    }
    // The take the library delivers to a direct caller, with the options the
    // control left it with; its flags in *flags.
    Samples DirectTake(int* flags) {
        std::vector<std::uint8_t> bytes(std::size_t(kWidth) * kHeight);
        *flags = LibraryExport<OVX_take_xray_fn>("OVX_take_xray")(kWidth, kHeight, bytes.data());
        return Samples{kWidth, kHeight, std::vector<int>(bytes.begin(), bytes.end())};
    }
    void Then(std::function<void(HWND)> action) { script_.Then(std::move(action)); }
    void ThenClick(int button) { script_.ThenClick(button); }

    std::unique_ptr<KernelControl> kernel_;
    int port_ = -1;
    DialogScript script_{kAcceptRejectTemplate, kComparisonTemplate};
    const std::vector<int>& shown = script_.shown;
};

struct Slot {
    SHORT type, orientation;
    int angle;
    const char* laterality;
};
const Slot kSlots[] = {
    {1, 0, 0, "L"},   {1, 1, 0, "L"},   {2, 0, 0, "B"},   {2, 1, 90, "B"},  {3, 0, 180, "R"}, {3, 1, 180, "R"},
    {4, 0, 0, "L"},   {4, 1, 270, "L"}, {5, 0, 180, "R"}, {5, 1, 270, "R"}, {6, 0, 0, "L"},   {6, 1, 0, "L"},
    {7, 0, 0, "B"},   {7, 1, 270, "B"}, {8, 0, 180, "R"}, {8, 1, 180, "R"},
};

TEST_F(TakingOnTheRemote, EveryViewTypeAndOrientationIsTakenAcceptedAndPlaced) {
    Plug();
    ComPtr<IAcquireCtrl> control = CreateControl();
    ASSERT_TRUE(control);
    const bool haveDcmdump = dicomtest::HaveTool("dcmdump");
    for (const Slot& slot : kSlots) {
        SCOPED_TRACE("type " + std::to_string(slot.type) + " orientation " + std::to_string(slot.orientation));
        ComPtr<IOVXImage2> image = NewImage();
        ComPtr<IOVXViewSetItem> item = NewItem(slot.type, slot.orientation);
        bool rendered = true;
        Then([&](HWND dialog) {
            if (slot.type == 2 && slot.orientation == 1)
                rendered = ovx::ui::RenderToPng(dialog, ::testing::TempDir() + "remote_accept_reject.png");
            ovx::ui::Click(ovx::ui::FindControl(dialog, 9035));
        });
        ASSERT_EQ(Acquire(control.Get(), image.Get(), item.Get()), S_OK);
        EXPECT_TRUE(rendered);

        int flags = -1;
        Samples expected = DirectTake(&flags);
        ASSERT_GE(flags, 0);
        if (flags & 1) MarkCorner(expected, 0xFF);
        expected = MirroredHorizontally(Turned(expected, slot.angle));
        const Samples got = PixelsOf(image.Get());
        EXPECT_EQ(got.width, expected.width);
        EXPECT_EQ(got.height, expected.height);
        EXPECT_TRUE(got.values == expected.values) << "the take as the library delivers it, placed";
        SHORT rotation = -1;
        image->get_Rotation(&rotation);
        EXPECT_EQ(rotation, slot.angle);
        EXPECT_EQ(TextOf<IOVXImage>(image.Get(), &IOVXImage::get_Laterality), slot.laterality);
        EXPECT_EQ(TextOf<IOVXImage>(image.Get(), &IOVXImage::get_SensorNumber), std::to_string(kSerial));
        EXPECT_EQ(TextOf<IOVXImage>(image.Get(), &IOVXImage::get_SensorType), "APS SENSOR");

        // The accepted image as the host saves it: dcmtk reads the placed
        // take, stored as MONOCHROME1 (bright is little signal), and the
        // slot's laterality.
        const std::string file =
            "C:\\take_" + std::to_string(slot.type) + "_" + std::to_string(slot.orientation) + ".dcm";
        BSTR name = SysAllocString(ovx::platform::AnsiToWide(file).c_str());
        VARIANT_BOOL saved = 0;
        EXPECT_EQ(image->ExportDicomImage(name, &saved), S_OK);
        SysFreeString(name);
        EXPECT_TRUE(saved);
        if (!haveDcmdump) continue;
        const std::string host = ovx::platform::HostPath(file);
        EXPECT_TRUE(DumpedPixels(host) == expected.values) << "the placed take as dcmtk reads the file";
        EXPECT_NE(DumpedElement(host, "0028,0004").find("[MONOCHROME1]"), std::string::npos);
        EXPECT_NE(DumpedElement(host, "0020,0062").find("[" + std::string(slot.laterality) + "]"), std::string::npos);
    }
    EXPECT_EQ(shown.size(), std::size(kSlots));
    // The takes were checked; the saved files were not.
    if (!haveDcmdump) GTEST_SKIP() << "dcmdump is not installed";
}

TEST_F(TakingOnTheRemote, RejectRetakeAndEscapeDecideWhatTheHostKeeps) {
    Plug();
    ComPtr<IAcquireCtrl> control = CreateControl();
    ComPtr<IOVXViewSetItem> item = NewItem(1, 0);

    ComPtr<IOVXImage2> rejected = NewImage();
    ThenClick(9036);
    EXPECT_EQ(Acquire(control.Get(), rejected.Get(), item.Get()), kRejected);
    ComPtr<IOVXImage2> escaped = NewImage();
    Then([](HWND dialog) { ovx::ui::Key(ovx::ui::FindControl(dialog, 9035), VK_ESCAPE); });
    EXPECT_EQ(Acquire(control.Get(), escaped.Get(), item.Get()), kRejected);
    for (IOVXImage* image : {static_cast<IOVXImage*>(rejected.Get()), static_cast<IOVXImage*>(escaped.Get())}) {
        VARIANT_BOOL loaded = 1;
        image->IsLoaded(&loaded);
        EXPECT_EQ(loaded, 0);
    }

    ComPtr<IOVXImage2> retaken = NewImage();
    ThenClick(9037);
    ThenClick(9040);
    EXPECT_EQ(Acquire(control.Get(), retaken.Get(), item.Get()), kSecondKept);
    ComPtr<IOVXImage2> first = NewImage();
    ThenClick(9037);
    Then([](HWND dialog) { SendMessageA(dialog, WM_COMMAND, IDCANCEL, 0); });
    EXPECT_EQ(Acquire(control.Get(), first.Get(), item.Get()), kFirstKept);
    EXPECT_EQ(shown, (std::vector<int>{9037, 9037, 9037, 9038, 9037, 9038}));
    // Both kept takes are the remote's one picture.
    EXPECT_TRUE(PixelsOf(retaken.Get()).values == PixelsOf(first.Get()).values);
    VARIANT_BOOL loaded = 0;
    first->IsLoaded(&loaded);
    EXPECT_EQ(loaded, 1);
}

// The waiting dialog is up, centred, while the take blocks the control's
// thread (watched from another thread), and gone afterwards. The exposure
// comes once the watcher has seen the dialog, so the take cannot end first.
TEST_F(TakingOnTheRemote, TheWaitingDialogShowsWhileTheTakeBlocks) {
    // The longest wait for the exposure there is: a loaded machine may be
    // slow to let the watcher see the dialog.
    ASSERT_TRUE(SettingsAccessor().WriteInt("OVX", "EXP_TIME", 255));
    Plug(Remote("expose-after=-1"));
    ComPtr<IAcquireCtrl> control = CreateControl();
    std::atomic<bool> done{false}, seen{false};
    RECT waiting{};
    std::thread watcher([&, port = port_] {
        auto remote = KernelControl::Connect();
        while (!done && !seen) {
            HWND dialog = ovx::ui::FindDialogByTemplate(9000);
            if (dialog && IsWindowVisible(dialog)) {
                GetWindowRect(dialog, &waiting);
                seen = true;
                // The exposure, asked for until the take has armed the remote.
                EXPECT_TRUE(ovx::testing::WaitUntil(
                    [&] { return remote && remote->Call(port, "expose") == "ok"; }, 60000));
            }
            std::this_thread::yield();
        }
    });
    ThenClick(9035);
    const HRESULT hr = Acquire(control.Get(), NewImage().Get(), NewItem(1, 0).Get());
    done = true;
    watcher.join();
    EXPECT_EQ(hr, S_OK);
    ASSERT_TRUE(seen);
    EXPECT_EQ(waiting.left, (1280 - (waiting.right - waiting.left)) / 2);
    EXPECT_EQ(waiting.top, (1024 - (waiting.bottom - waiting.top)) / 2);
    EXPECT_EQ(ovx::ui::FindDialogByTemplate(9000), nullptr);
    SettingsAccessor().Delete("OVX", "EXP_TIME");
}

struct DeviceFailure {
    const char* name;
    const char* configuration;
    const char* fault;  // a fault command, or null
    bool withCalibration;
    const char* message;
};
const DeviceFailure kDeviceFailures[] = {
    {"NoSensorTechnology", "redirect=3", nullptr, true, "Unable to take xray: no sensor attached."},
    // The remote refuses the sensor parameters.
    {"ParametersRefused", "fwstate=1", "fault stall 0x49", true,
     "Unable to take xray: no OVX Kestrel Interface attached."},
    {"NoCalibrationFile", "", nullptr, false,
     "Cannot acquire x-ray image because no calibration file was for this sensor (Serial Number 2004711.)\n\n"
     "Please install the appropriate calibration file to take images with this sensor on this computer."},
};

class FailingOnTheRemote : public TakingOnTheRemote, public ::testing::WithParamInterface<DeviceFailure> {};

TEST_P(FailingOnTheRemote, ShowsTheMessageAndKeepsNothing) {
    const DeviceFailure& c = GetParam();
    if (!c.withCalibration) {
        ASSERT_TRUE(DeleteFileA("C:\\Sensors\\ST2004711.COR"));
    }
    Plug(Remote(c.configuration));
    if (c.fault) {
        ASSERT_EQ(kernel_->Call(port_, c.fault), "ok");
    }
    ComPtr<IAcquireCtrl> control = CreateControl();
    ComPtr<IOVXImage2> image = NewImage();
    ovx::ui::ClearMessageBoxes();
    EXPECT_EQ(Acquire(control.Get(), image.Get(), NewItem(1, 0).Get()), kRejected);
    const auto boxes = ovx::ui::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.message);
    EXPECT_TRUE(shown.empty());
}

INSTANTIATE_TEST_SUITE_P(Simulator, FailingOnTheRemote, ::testing::ValuesIn(kDeviceFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// Another host in another process: its control binds the library but finds
// acquisition held by this process. Exit code 0 when its take ended in the
// "not initialised" message.
OVX_CHILD_PROCESS(SecondHostTakes) {
    if (CoInitialize(nullptr) != S_OK) return 10;
    ovx::ui::SetMessageBoxPolicy(ovx::ui::MessageBoxPolicy::DefaultButton);
    int result = 0;
    {
        ComPtr<IAcquireCtrl> control = CreateControl();
        ComPtr<IOVXImage2> image = NewImage();
        ComPtr<IOVXViewSetItem> item = NewItem(1, 0);
        if (!control || !image || !item) {
            result = 11;
        } else {
            const HRESULT hr = Acquire(control.Get(), image.Get(), item.Get());
            const auto boxes = ovx::ui::MessageBoxes();
            if (hr != kRejected) result = 12;
            else if (boxes.size() != 1 || boxes[0].text != "Unable to take xray; OVXGRAB.DLL not initialized.")
                result = 13;
        }
    }
    CoUninitialize();
    return result;
}

TEST_F(TakingOnTheRemote, ASecondProcessFindsAcquisitionHeld) {
    Plug();
    ComPtr<IAcquireCtrl> control = CreateControl();
    VARIANT_BOOL loaded = 0;
    ASSERT_EQ(control->IsDriverLoaded(&loaded), S_OK);
    ASSERT_EQ(loaded, 1);
    EXPECT_EQ(ovx::testing::StartChild("SecondHostTakes").Wait(), 0);
}

}  // namespace
