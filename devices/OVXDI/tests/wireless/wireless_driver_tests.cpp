// The wireless back end through the DI_ exports of a copy of the library,
// against the simulated base station: start-up, identification, exposures,
// damaged lines repaired as the literal model repairs them, time-outs,
// plugging, and the once-only skip of the start-up.
#include "../sensor/library_support.h"
#include "recovery_reference.h"

#include <ovx/sim/base_station.h>
#include <win/user.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <ostream>
#include <thread>

namespace {

using namespace sensor_test;

constexpr const char* kWirelessPath = "\\\\.\\USBOVXW.SYS";
constexpr int W = 40, H = 30;
constexpr const char* kStation = "station=wireless serial=70000 width=40 height=30 register-ms=1000 busy-ms=600 dark=800";
// The base station's status as it begins: state 4 with the image flags 3
// (the image can be read), state 2 (exposed, not yet readable).
constexpr const char* kReadable = "0403";
constexpr const char* kExposed = "0203";

class WirelessOnSimulator : public LibraryOnSimulator {
protected:
    void SetUp() override {
        LibraryOnSimulator::SetUp();
        for (const char* key : {"SKIP_STARTUP_LOAD", "Sensor_Locked", "Dark_Operation", "Line_Signature_Off",
                                "Base_Disabled", "Recovery_Method", "Recovery_Mark", "Log"})
            settings_.Delete("OVXDI", key);
        // The start-up stops as soon as the sensor is identified; a long
        // bound keeps a loaded machine from ending it first.
        ASSERT_TRUE(settings_.WriteInt("OVXDI", "Status_Interval", 60000));
    }
    void StartWireless(const std::string& configuration = kStation, const char* path = kWirelessPath) {
        ASSERT_NO_FATAL_FAILURE(Plug(configuration));
        ASSERT_NO_FATAL_FAILURE(Load());
        ASSERT_TRUE(di_.initialize(path));
    }
    // A start-up that throws once the listener window exists (here from the
    // monitor's trace box, as an allocation could); what DI_initialize gave.
    std::uint8_t StartWhileTheTrayBoxThrows() {
        EXPECT_TRUE(settings_.WriteInt("OVX", "DEBUG", 1));
        ovx::ui::SetMessageBoxHandler([](const ovx::ui::MessageBoxRecord& box) -> int {
            if (box.text == "Creating Shell Notification Window") throw std::bad_alloc();
            return 0;
        });
        std::uint8_t opened = 1;
        Plug(kStation);
        Load();
        if (!::testing::Test::HasFatalFailure()) {
            EXPECT_NO_THROW(opened = di_.initialize(kWirelessPath));
        }
        ovx::ui::SetMessageBoxHandler(nullptr);
        settings_.Delete("OVX", "DEBUG");
        return opened;
    }
    // Handles this thread's messages (the listener's timer and device
    // changes) for `ms` real milliseconds, or until `done` holds.
    template <class Done>
    bool PumpUntil(Done done, int ms = 30000) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }
    static AcquisitionParams Block(int timeoutSeconds = 5) {
        AcquisitionParams params{};
        params.width = W;
        params.height = H;
        params.exposureTimeout = static_cast<std::uint32_t>(timeoutSeconds);
        params.constant = 5;
        params.bufferLength = 2u * W * H;
        return params;
    }
    // The transfer the simulated base station sends (its documented
    // picture, marks and reference samples), repaired by the literal model
    // and turned into image rows.
    static std::vector<std::uint16_t> Expected(const std::vector<std::pair<int, int>>& marks, int darkOffset,
                                               const recovery_reference::Options& options) {
        std::vector<std::uint16_t> t(static_cast<std::size_t>(W) * H + 2u * H);
        for (int c = 0; c < W; ++c)
            for (int s = 0; s < H; ++s) t[static_cast<std::size_t>(c) * H + s] = ovx::sim::BaseStationSample(W, H, c, s);
        for (auto [line, mark] : marks) {
            for (int s = 1; s < H; ++s) {
                std::uint16_t& v = t[static_cast<std::size_t>(line) * H + s];
                if (mark & 1) v = 0;
                else v = static_cast<std::uint16_t>(std::min(v + darkOffset, 0xFFFF));
            }
            t[static_cast<std::size_t>(line) * H] |= static_cast<std::uint16_t>(mark);
        }
        for (int i = 0; i < 2 * H; ++i) t[static_cast<std::size_t>(W) * H + i] = static_cast<std::uint16_t>(800 + i % 7);
        recovery_reference::Transfer(t, W, H).recover(options);
        std::vector<std::uint16_t> image(static_cast<std::size_t>(W) * H);
        for (int r = 0; r < H; ++r)
            for (int c = 0; c < W; ++c) image[static_cast<std::size_t>(r) * W + c] = t[static_cast<std::size_t>(c) * H + (H - 1 - r)];
        return image;
    }
    // The acquisition begins once the driver holds the status `held`.
    bool Expose(std::vector<std::uint16_t>& image, AcquisitionParams params = Block(), const char* held = kReadable) {
        image.assign(static_cast<std::size_t>(W) * H, 0);
        ExposeAndAwaitStatus(held);
        return di_.acquire(image.data(), &params) != 0;
    }

    SettingsAccessor settings_;
};

TEST_F(WirelessOnSimulator, StartUpLoadsTheFirmwareWritesTheRegistersAndIdentifiesTheSensor) {
    ASSERT_TRUE(settings_.WriteInt("OVXDI", "Dark_Operation", 5));
    ASSERT_TRUE(settings_.WriteInt("OVXDI", "Line_Signature_Off", 1));
    ASSERT_TRUE(settings_.WriteInt("OVXDI", "Sensor_Locked", 70000));
    StartWireless();
    EXPECT_EQ(Call("firmware"), "1");
    EXPECT_EQ(Call("register 0x3C8"), "5");
    EXPECT_EQ(Call("register 0x3DE"), "1");
    EXPECT_EQ(Call("register 0x3DA"), "0");
    // 70000 = 1 x 65536 + 4464.
    EXPECT_EQ(Call("register 0x3D8"), "1");
    EXPECT_EQ(Call("register 0x978"), "4464");
    EXPECT_EQ(Call("register 0x97A"), "1");
    EXPECT_NE(FindWindowA("OVXDI_WINDOW_LISTENER", "DUMMY"), nullptr);

    bool ok = false;
    ID_DATA record = Identify(&ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(record.bytes[0], 46);
    EXPECT_EQ(record.bytes[3] | record.bytes[4] << 8 | record.bytes[5] << 16, 70000);
    EXPECT_EQ(di_.serialNumber(0), 70000);
    EXPECT_EQ(di_.technology(0), TECH_WIRELESS);
    EXPECT_EQ(di_.hardwareType(0), 6);
    int version = -1;
    EXPECT_TRUE(di_.hardwareVersion(&version));
    EXPECT_EQ(version, 34);  // block byte 112 = 0x34
    EXPECT_EQ(di_.imageStatus(), IMAGE_STATUS_ARMED);
}

TEST_F(WirelessOnSimulator, ExposureIsReadAndRepairedAsTheModelDoesForEachMethod) {
    StartWireless();
    ASSERT_EQ(Call("damage image 5 1"), "ok");
    ASSERT_EQ(Call("damage image 0 2"), "ok");
    ASSERT_EQ(Call("damage dark 12 1 500"), "ok");
    ASSERT_EQ(Call("damage both 20 3"), "ok");
    ASSERT_EQ(Call("damage image 28 9"), "ok");  // wider than the default range of 7
    const std::vector<std::pair<int, int>> marks = {{0, 1},  {1, 1},  {5, 1},  {12, 2}, {20, 3}, {21, 3},
                                                    {22, 3}, {28, 1}, {29, 1}, {30, 1}, {31, 1}, {32, 1},
                                                    {33, 1}, {34, 1}, {35, 1}, {36, 1}};
    for (int method : {0, 1, 2}) {
        ASSERT_TRUE(settings_.WriteInt("OVXDI", "Recovery_Method", method));
        std::vector<std::uint16_t> image;
        ASSERT_TRUE(Expose(image)) << method;
        const auto expected = Expected(marks, 500, {method, 2, 3, 7, 25});
        EXPECT_EQ(Mismatches(image, expected), 0) << "method " << method;
    }
    EXPECT_EQ(Call("frames"), "3");
}

TEST_F(WirelessOnSimulator, WithoutDamageTheImageIsThePicture) {
    StartWireless();
    std::vector<std::uint16_t> image;
    ASSERT_TRUE(Expose(image));
    EXPECT_EQ(Mismatches(image, Expected({}, 0, {1, 2, 3, 7, 25})), 0);
}

TEST_F(WirelessOnSimulator, BadBlocksAreRefusedBeforeAnythingIsRead) {
    StartWireless();
    ExposeAndAwaitStatus(kReadable);
    struct Case { std::uint16_t width, height; std::uint32_t length; };
    // Each buffer holds the code (shorter ones get none: see below).
    for (const Case& c : {Case{W, H, 2u * W * H - 2}, Case{W, 1, 2u * W}, Case{W, 0, 4}, Case{W, H, 2u * W * H + 2}}) {
        AcquisitionParams params = Block();
        params.width = c.width;
        params.height = c.height;
        params.bufferLength = c.length;
        std::vector<std::uint16_t> image(2u * W * H, 0);
        EXPECT_FALSE(di_.acquire(image.data(), &params));
        EXPECT_EQ(CodeOf(image), ACQ_ERR_BUFFER);
        EXPECT_FALSE(di_.readImage(image.data(), &params));
        EXPECT_EQ(CodeOf(image), ACQ_ERR_BUFFER);
    }
    EXPECT_EQ(Call("frames"), "0");
    // The exposure is still there for a good block.
    std::vector<std::uint16_t> image(static_cast<std::size_t>(W) * H, 0);
    AcquisitionParams params = Block();
    EXPECT_TRUE(di_.readImage(image.data(), &params));
}

// Blocks whose buffer is shorter than a code: whatever the refusal, not a
// byte is written, neither into the buffer nor past it.
struct ShortBuffer { std::uint16_t width, height; std::uint32_t length; };
constexpr ShortBuffer kShortBuffers[] = {{0, 0, 0}, {0, 0, 3}, {1, 1, 2}, {W, H, 0}, {W, 0, 2}};

void ExpectNothingWritten(const std::vector<std::uint8_t>& memory, const ShortBuffer& b) {
    EXPECT_EQ(std::count(memory.begin(), memory.end(), 0xEE), static_cast<long>(memory.size()))
        << b.width << " x " << b.height << ", " << b.length << " bytes";
}

// Each block whose buffer cannot hold a failure code is refused by both
// calls without a byte written.
class WirelessShortBuffers : public WirelessOnSimulator {
protected:
    void ExpectShortBuffersLeftUntouched() {
        for (const ShortBuffer& b : kShortBuffers) {
            AcquisitionParams params = Block();
            params.width = b.width;
            params.height = b.height;
            params.bufferLength = b.length;
            std::vector<std::uint8_t> memory(8, 0xEE);
            EXPECT_FALSE(di_.acquire(memory.data(), &params));
            ExpectNothingWritten(memory, b);
            EXPECT_FALSE(di_.readImage(memory.data(), &params));
            ExpectNothingWritten(memory, b);
        }
    }
};

TEST_F(WirelessShortBuffers, ABufferTooShortForACodeIsLeftUntouched) {
    StartWireless();
    ExpectShortBuffersLeftUntouched();
}

TEST_F(WirelessShortBuffers, WithoutASensorABufferTooShortForACodeIsLeftUntouched) {
    ASSERT_TRUE(settings_.WriteInt("OVXDI", "Status_Interval", 500));
    StartWireless("station=wireless serial=70000 width=40 height=30 register-ms=100000000");
    ASSERT_EQ(di_.serialNumber(0), 0);
    ExpectShortBuffersLeftUntouched();
    // A buffer that holds one still gets it (-6: no sensor).
    std::vector<std::uint16_t> image(static_cast<std::size_t>(W) * H, 0);
    AcquisitionParams params = Block();
    EXPECT_FALSE(di_.acquire(image.data(), &params));
    EXPECT_EQ(CodeOf(image), ACQ_ERR_NO_SENSOR);
}

TEST_F(WirelessOnSimulator, TimeOutsBeforeTheExposureAndBeforeTheReadState) {
    StartWireless();
    std::vector<std::uint16_t> image(static_cast<std::size_t>(W) * H, 0);
    AcquisitionParams params = Block(1);
    EXPECT_FALSE(di_.acquire(image.data(), &params));
    EXPECT_EQ(CodeOf(image), ACQ_ERR_TIMEOUT);

    ASSERT_EQ(Call("fault never-ready 1"), "ok");
    EXPECT_FALSE(Expose(image, Block(), kExposed));
    EXPECT_EQ(CodeOf(image), ACQ_ERR_TRIGGER);  // -2
    // The sensor is forgotten until the base station offers it again.
    bool ok = true;
    Identify(&ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(di_.serialNumber(0), 0);
}

TEST_F(WirelessOnSimulator, StuckAfterTheReadStillDeliversTheImage) {
    StartWireless();
    ASSERT_EQ(Call("fault stay-exposed 1"), "ok");
    std::vector<std::uint16_t> image;
    ASSERT_TRUE(Expose(image));
    EXPECT_EQ(Mismatches(image, Expected({}, 0, {1, 2, 3, 7, 25})), 0);
    bool ok = true;
    Identify(&ok);
    EXPECT_FALSE(ok);  // forgotten all the same
}

TEST_F(WirelessOnSimulator, SkipStartupLoadIsUsedOnce) {
    ASSERT_TRUE(settings_.WriteInt("OVXDI", "SKIP_STARTUP_LOAD", 1));
    StartWireless();
    EXPECT_EQ(Call("firmware"), "0");
    EXPECT_EQ(FindWindowA("OVXDI_WINDOW_LISTENER", "DUMMY"), nullptr);
    // No monitor: no tray icon, no monitor window.
    for (const auto& icon : ovx::ui::TrayIcons()) EXPECT_NE(ovx::ui::ClassOf(icon.hwnd), "OVXWMON_SHELL_NOTIFY");
    EXPECT_EQ(ovx::ui::FindDialogByTemplate(110), nullptr);
    int skip = -1;
    EXPECT_TRUE(settings_.ReadInt("OVXDI", "SKIP_STARTUP_LOAD", skip));
    EXPECT_EQ(skip, 0);
    EXPECT_EQ(Call("count 0x50"), "0");
}

TEST_F(WirelessOnSimulator, UnpluggingForgetsTheSensorAndPluggingInStartsAgain) {
    StartWireless();
    EXPECT_EQ(di_.serialNumber(0), 70000);
    control_->Unplug(port_);
    ASSERT_TRUE(PumpUntil([&] { return di_.serialNumber(0) == 0; }));
    bool ok = true;
    Identify(&ok);
    EXPECT_FALSE(ok);
    ASSERT_NO_FATAL_FAILURE(Plug(kStation));
    ASSERT_TRUE(PumpUntil([&] { return di_.serialNumber(0) == 70000; }));
    EXPECT_EQ(Call("firmware"), "1");
    di_.uninitialize();
    di_.uninitialize = nullptr;
    // Destruction resets a base station that has its firmware.
    EXPECT_TRUE(PumpUntil([&] { return Call("firmware") == "0"; }));
}

// A start-up that throws: the back end is not made, no exception leaves
// DI_initialize, and no window is left to call it.
TEST_F(WirelessOnSimulator, AStartUpThatThrowsLeavesNoWindowBehind) {
    std::uint8_t opened = 1;
    ASSERT_NO_FATAL_FAILURE(opened = StartWhileTheTrayBoxThrows());
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(FindWindowA("OVXDI_WINDOW_LISTENER", "DUMMY"), nullptr);
    // Nor the monitor's window whose creation threw, nor its class.
    EXPECT_EQ(FindWindowA("OVXWMON_SHELL_NOTIFY", nullptr), nullptr);
    WNDCLASSA info{};
    EXPECT_FALSE(GetClassInfoA(nullptr, "OVXWMON_SHELL_NOTIFY", &info));
    // The next start-up finds the base station as any other does.
    ASSERT_TRUE(di_.initialize(kWirelessPath));
    EXPECT_EQ(di_.serialNumber(0), 70000);
}

// The same start-up, then the library freed and loaded again, as a program
// that retries may do: the freed copy leaves no window or class whose
// procedure went with it, and the next copy's monitor runs its own.
TEST_F(WirelessOnSimulator, ACopyLoadedAfterAStartUpThatThrewStartsAsAnyOther) {
    std::uint8_t opened = 1;
    ASSERT_NO_FATAL_FAILURE(opened = StartWhileTheTrayBoxThrows());
    EXPECT_EQ(opened, 0);
    di_.uninitialize();
    ASSERT_TRUE(FreeLibrary(library_));
    library_ = nullptr;
    di_ = {};
    for (const char* name : {"OVXDI_WINDOW_LISTENER", "OVXWMON_SHELL_NOTIFY"}) {
        ASSERT_EQ(FindWindowA(name, nullptr), nullptr) << name;
        WNDCLASSA info{};
        ASSERT_FALSE(GetClassInfoA(nullptr, name, &info)) << name;
    }

    ASSERT_NO_FATAL_FAILURE(Load());
    ASSERT_TRUE(di_.initialize(kWirelessPath));
    EXPECT_EQ(di_.serialNumber(0), 70000);
    HWND tray = FindWindowA("OVXWMON_SHELL_NOTIFY", nullptr);
    ASSERT_NE(tray, nullptr);
    HMODULE owner = nullptr;
    const LONG_PTR procedure = GetWindowLongPtrA(tray, GWLP_WNDPROC);
    ASSERT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                   reinterpret_cast<LPCSTR>(procedure), &owner));
    EXPECT_EQ(owner, library_);
}

// A trace box that threw leaves the trace on: the next start-up's boxes show.
TEST_F(WirelessOnSimulator, TraceBoxesShowAgainAfterOneThrew) {
    ASSERT_TRUE(settings_.WriteInt("OVX", "DEBUG", 1));
    auto thrown = std::make_shared<bool>(false);
    ovx::ui::SetMessageBoxHandler([thrown](const ovx::ui::MessageBoxRecord& box) -> int {
        if (box.text == "Creating Shell Notification Window" && !*thrown) {
            *thrown = true;
            throw std::bad_alloc();
        }
        return 0;
    });
    ASSERT_NO_FATAL_FAILURE(Plug(kStation));
    ASSERT_NO_FATAL_FAILURE(Load());
    EXPECT_EQ(di_.initialize(kWirelessPath), 0);
    ASSERT_TRUE(*thrown);
    ovx::ui::ClearMessageBoxes();
    EXPECT_TRUE(di_.initialize(kWirelessPath));
    ovx::ui::SetMessageBoxHandler(nullptr);
    settings_.Delete("OVX", "DEBUG");
    const auto boxes = ovx::ui::MessageBoxes();
    EXPECT_EQ(std::count_if(boxes.begin(), boxes.end(),
                            [](const auto& box) { return box.text == "Creating Shell Notification Window"; }),
              1);
}

// Trace boxes that throw from one box on, every time, as a box handler that
// always throws or memory that stays short makes them. args: the first box
// that throws (its text, and which occurrence of that text) and what
// DI_initialize is to answer. The program must go on: a failed start-up
// leaves no back end and no window, DI_uninitialize leaves none either, and
// a later start-up whose boxes show starts as any other. Exit codes other
// than 0 name the step that failed (128 + 6: the program was ended).
OVX_CHILD_PROCESS(WirelessBoxesThrowFrom) {
    const std::string first = args.at(0);
    const int occurrence = std::stoi(args.at(1));
    const int expected = std::stoi(args.at(2));
    HMODULE library = LoadLibraryA(Windows(kLibraryFolder, "OVXDI.dll").c_str());
    if (!library) return 10;
    Exports di;
    if (!BindExports(library, di)) return 11;
    auto seen = std::make_shared<int>(0);
    auto throwing = std::make_shared<bool>(false);
    ovx::ui::SetMessageBoxHandler([=](const ovx::ui::MessageBoxRecord& box) -> int {
        if (box.text == first && ++*seen == occurrence) *throwing = true;
        if (*throwing) throw std::bad_alloc();
        return 0;
    });
    // 0 when neither a back end nor anything of the wireless monitor is left.
    const auto leftBehind = [&]() -> int {
        if (di.initialized()) return 1;
        if (FindWindowA("OVXDI_WINDOW_LISTENER", nullptr)) return 2;
        if (FindWindowA("OVXWMON_SHELL_NOTIFY", nullptr)) return 3;
        WNDCLASSA info{};
        if (GetClassInfoA(nullptr, "OVXWMON_SHELL_NOTIFY", &info)) return 4;
        for (const auto& icon : ovx::ui::TrayIcons())
            if (ovx::ui::ClassOf(icon.hwnd) == "OVXWMON_SHELL_NOTIFY") return 5;
        return 0;
    };
    const int opened = di.initialize(kWirelessPath);
    if (opened != expected) return 12;
    if (const int left = opened ? 0 : leftBehind()) return 20 + left;
    di.uninitialize();
    if (const int left = leftBehind()) return 30 + left;
    if (!*throwing) return 13;  // the box never came: the case no longer fits the start-up
    ovx::ui::SetMessageBoxHandler([](const ovx::ui::MessageBoxRecord&) { return IDOK; });
    if (di.initialize(kWirelessPath) != 1) return 14;
    if (di.serialNumber(0) != 70000) return 15;
    di.uninitialize();
    std::fflush(nullptr);
    std::exit(0);
}

struct ThrowingBoxes {
    const char* name;
    const char* first;
    int occurrence;
    int opened;
};
void PrintTo(const ThrowingBoxes& boxes, std::ostream* out) { *out << boxes.first << " #" << boxes.occurrence; }

class WirelessBoxesKeepThrowing : public WirelessOnSimulator, public ::testing::WithParamInterface<ThrowingBoxes> {};

TEST_P(WirelessBoxesKeepThrowing, TheProgramGoesOnAndNoWindowIsLeft) {
    ASSERT_TRUE(settings_.WriteInt("OVX", "DEBUG", 1));
    ASSERT_NO_FATAL_FAILURE(Plug(kStation));
    const ThrowingBoxes& boxes = GetParam();
    ovx::testing::ChildProcess child = ovx::testing::StartChild(
        "WirelessBoxesThrowFrom", {boxes.first, std::to_string(boxes.occurrence), std::to_string(boxes.opened)});
    ASSERT_TRUE(child.Started());
    EXPECT_EQ(child.Wait(), 0);
    settings_.Delete("OVX", "DEBUG");
}

// The boxes of a wireless start-up, in their order: "DI_init driver ...",
// "style 103", "USB good create file", "USB driver validated", "Scan found",
// "Footpedal port 1", "Creating Shell Notification Window", "USB good
// create file", "USB driver validated" (the base station's firmware),
// "After create driver", "Good create driver"; DI_uninitialize's first is
// "Destroying Shell Notification Window".
INSTANTIATE_TEST_SUITE_P(
    FromOneBoxOn, WirelessBoxesKeepThrowing,
    ::testing::Values(ThrowingBoxes{"CreatingTheTrayWindow", "Creating Shell Notification Window", 1, 0},
                      ThrowingBoxes{"OpeningForTheFirmware", "USB good create file", 2, 0},
                      ThrowingBoxes{"ValidatingForTheFirmware", "USB driver validated", 2, 0},
                      ThrowingBoxes{"AfterTheBackEndIsMade", "After create driver", 1, 0},
                      ThrowingBoxes{"AtTheLastStartUpBox", "Good create driver", 1, 0},
                      ThrowingBoxes{"InUninitialize", "Destroying Shell Notification Window", 1, 1}),
    [](const ::testing::TestParamInfo<ThrowingBoxes>& info) { return std::string(info.param.name); });

TEST_F(WirelessOnSimulator, StatusPollReadsASensorThatRegistersLate) {
    ASSERT_TRUE(settings_.WriteInt("OVXDI", "Status_Interval", 500));
    // Off through the start-up, the sensor registers only once it is
    // switched on: no clock decides whether the start-up saw it.
    StartWireless("station=wireless serial=70000 width=40 height=30 sensor=off register-ms=1000");
    EXPECT_EQ(di_.serialNumber(0), 0);
    ASSERT_EQ(Call("on"), "ok");
    ASSERT_TRUE(PumpUntil([&] { return di_.serialNumber(0) == 70000; }));
    // Switched off: the poll forgets it.
    ASSERT_EQ(Call("off"), "ok");
    ASSERT_TRUE(PumpUntil([&] { return di_.serialNumber(0) == 0; }));
}

TEST_F(WirelessOnSimulator, SecondKindStartsTheSameWay) {
    StartWireless("station=qrn serial=59000 size=1 width=40 height=30 register-ms=1000 model=20",
                  "\\\\.\\USBOVXQRN.SYS");
    EXPECT_EQ(Call("firmware"), "1");
    EXPECT_EQ(di_.serialNumber(0), 59000);
    EXPECT_EQ(di_.imageStatus(), IMAGE_STATUS_ARMED);  // size code 1 from serial 59000 reports status
}

// The second kind sends the lock again when its status names a new model;
// like the start-up, only for a serial number above 0. A negative setting
// would lock the base station to a sensor that does not exist.
class SecondKindLock : public WirelessOnSimulator, public ::testing::WithParamInterface<int> {};

TEST_P(SecondKindLock, IsSentOnlyForASerialNumberAboveZero) {
    ASSERT_TRUE(settings_.WriteInt("OVXDI", "Sensor_Locked", GetParam()));
    StartWireless("station=qrn serial=59000 size=1 width=40 height=30 register-ms=1000 model=1",
                  "\\\\.\\USBOVXQRN.SYS");
    ASSERT_EQ(di_.serialNumber(0), 59000);
    // The status poll sees model 1 after none: the monitor comes back, and
    // a lock would be sent right after it.
    ASSERT_TRUE(PumpUntil([] {
        for (const auto& icon : ovx::ui::TrayIcons())
            if (ovx::ui::ClassOf(icon.hwnd) == "OVXWMON_SHELL_NOTIFY") return true;
        return false;
    }));
    for (const char* reg : {"register 0x3D8", "register 0x978", "register 0x97A"}) EXPECT_EQ(Call(reg), "none") << reg;
    EXPECT_EQ(di_.serialNumber(0), 59000);
    settings_.Delete("OVXDI", "Sensor_Locked");
}

INSTANTIATE_TEST_SUITE_P(NoSerialNumber, SecondKindLock, ::testing::Values(-5, 0),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param < 0 ? "Negative" + std::to_string(-info.param) : std::string("Zero");
                         });

TEST_F(WirelessOnSimulator, ModelTwentyBelowItsSerialThresholdReportsNoStatusAndTakesNoImage) {
    StartWireless("station=wireless serial=58999 size=1 width=40 height=30 register-ms=1000 model=20");
    EXPECT_EQ(di_.serialNumber(0), 58999);
    EXPECT_EQ(di_.imageStatus(), IMAGE_STATUS_NO_STATUS);
    std::vector<std::uint16_t> image(static_cast<std::size_t>(W) * H, 0);
    AcquisitionParams params = Block();
    EXPECT_FALSE(di_.acquire(image.data(), &params));
    EXPECT_EQ(CodeOf(image), ACQ_ERR_NO_SENSOR);
}

// The log lines of the back end, each after the request log's "# tick - "
// prefix: start-up, a poll that finds no new status, an exposure with a
// repaired line, a time-out, a sensor switched off, unplugging and plugging.
class WirelessLog : public WirelessOnSimulator {
protected:
    static constexpr const char* kLogFile = "C:\\OVX\\OBJ\\wireless.txt";
    void SetUp() override {
        WirelessOnSimulator::SetUp();
        CreateDirectoryA("C:\\OVX\\OBJ", nullptr);
        DeleteFileA(kLogFile);
        ASSERT_TRUE(settings_.WriteString("OVXDI", "LogFile", kLogFile));
        ASSERT_TRUE(settings_.WriteInt("OVXDI", "Log", 1));
    }
    void TearDown() override {
        WirelessOnSimulator::TearDown();
        settings_.Delete("OVXDI", "Log");
        settings_.Delete("OVXDI", "LogFile");
    }
    static std::string LogText() {
        std::ifstream in(ovx::platform::HostPath(kLogFile), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Each text found after the one before it, from `from` on; the end of
    // the last one found, or npos with the text that was missing.
    static std::size_t InOrder(const std::vector<std::string>& texts, std::size_t from, std::string* missing) {
        const std::string log = LogText();
        for (const std::string& text : texts) {
            const std::size_t at = log.find(text, from);
            if (at == std::string::npos) {
                *missing = text;
                return std::string::npos;
            }
            from = at + text.size();
        }
        return from;
    }
};

TEST_F(WirelessLog, LinesOfStartUpPollsExposuresAndPlugging) {
    // Packets latch only on changes: a poll between them finds none.
    StartWireless("station=wireless serial=70000 width=40 height=30 register-ms=1000 busy-ms=600 status-ms=100000000");
    std::string missing;
    std::size_t at = InOrder({"Log file initialized with timestamp ", "# ", " - Loading firmware driver ovxbase.bin...",
                              " - ReadStatus GOOD - State = 1, Flags = 1, Error = 0 Battery = 200 Signal = 192 Noise = 10\n",
                              " - Reading new ID Data...", " - Good\n", " - Success\n"},
                             0, &missing);
    ASSERT_NE(at, std::string::npos) << missing << "\n" << LogText();

    // A reply of 0 bytes keeps the status: still identified and armed.
    ASSERT_TRUE(PumpUntil([&] { return LogText().find(" - ReadStatus BAD - Ret = 1, cbRet = 0,\n", at) != std::string::npos; }));
    EXPECT_EQ(di_.serialNumber(0), 70000);
    EXPECT_EQ(di_.imageStatus(), IMAGE_STATUS_ARMED);

    ASSERT_EQ(Call("damage image 5 1"), "ok");
    std::vector<std::uint16_t> image;
    ASSERT_TRUE(Expose(image));
    at = InOrder({" - Waiting for trigger...\n", " - Ready to read image, waiting for processing...\n",
                  " - Reading image using ReadFile...", " - \nTotal Bad Rows: 1, Image: 1, Dark: 0 Recovered: 1\n",
                  " - Success\n", " - After read image, waiting for firmware idle...", " - Success\n",
                  " - Returning from read image with return code: ", " - Success\n"},
                 at, &missing);
    ASSERT_NE(at, std::string::npos) << missing;

    AcquisitionParams params = Block(1);
    EXPECT_FALSE(di_.acquire(image.data(), &params));
    at = InOrder({" - Waiting for trigger...\n", " - Timed out waiting for trigger.\n"}, at, &missing);
    ASSERT_NE(at, std::string::npos) << missing;

    ASSERT_EQ(Call("off"), "ok");
    ASSERT_TRUE(PumpUntil([&] { return InOrder({" - --- Sensor was turned off - Resetting variables\n"}, at, &missing) != std::string::npos; }));
    control_->Unplug(port_);
    ASSERT_TRUE(PumpUntil([&] { return InOrder({" - --- Just Unplugged Device - Resetting variables\n"}, at, &missing) != std::string::npos; }));
    ASSERT_NO_FATAL_FAILURE(Plug(kStation));
    ASSERT_TRUE(PumpUntil([&] {
        return InOrder({" - --- Just Connected Device\n", " - Loading firmware driver ovxbase.bin..."}, at, &missing) !=
               std::string::npos;
    }));
}

}  // namespace
