// The wireless back end when memory is short, on the simulated base
// station: a block asking for a huge frame is refused with nothing
// allocated and nothing asked of the base station; a transfer the machine
// cannot give fails the acquisition (code -4) without an exception leaving
// DI_acquire or the acquisition library's OVX_take_xray, and the image
// stays with the base station for a later read.
#include "../sensor/library_support.h"

#include <ovx/sim/base_station.h>
#include <ovx/testing/allocations.h>
#include <ovxgrab/ovxgrab.h>

#include <cstdint>
#include <fstream>
#include <iterator>

namespace {

using namespace sensor_test;

constexpr const char* kWirelessPath = "\\\\.\\USBOVXW.SYS";
// Large enough that the transfer, B + 4 x H bytes, is the largest single
// allocation of an acquisition.
constexpr int W = 400, H = 300;
constexpr std::uint32_t kFrameBytes = 2u * W * H;
constexpr const char* kStation = "station=wireless serial=70000 width=400 height=300 register-ms=1000 busy-ms=600";
constexpr const char* kLogFile = "C:\\OVX\\OBJ\\wireless.txt";
// The base station's status as it begins once the image can be read.
constexpr const char* kReadable = "0403";

class WirelessMemory : public LibraryOnSimulator {
protected:
    void SetUp() override {
        LibraryOnSimulator::SetUp();
        for (const char* key : {"SKIP_STARTUP_LOAD", "Sensor_Locked", "Base_Disabled", "Recovery_Method", "Log"})
            settings_.Delete("OVXDI", key);
        ASSERT_TRUE(settings_.WriteInt("OVXDI", "Status_Interval", 60000));
        CreateDirectoryA("C:\\OVX\\OBJ", nullptr);
        DeleteFileA(kLogFile);
        ASSERT_TRUE(settings_.WriteString("OVXDI", "LogFile", kLogFile));
    }
    void TearDown() override {
        ovx::testing::LimitAllocationSize(SIZE_MAX);
        LibraryOnSimulator::TearDown();
        for (const char* key : {"Log", "LogFile", "Status_Interval"}) settings_.Delete("OVXDI", key);
        settings_.Delete("OVX", "DEVICE");
    }
    void StartWireless() {
        ASSERT_NO_FATAL_FAILURE(Plug(kStation));
        ASSERT_NO_FATAL_FAILURE(Load());
        ASSERT_TRUE(di_.initialize(kWirelessPath));
    }
    static AcquisitionParams Block() {
        AcquisitionParams params{};
        params.width = W;
        params.height = H;
        params.exposureTimeout = 5;
        params.constant = 5;
        params.bufferLength = kFrameBytes;
        return params;
    }
    static std::string LogText() {
        std::ifstream in(ovx::platform::HostPath(kLogFile), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The exposure waiting at the base station is read whole by a block
    // the back end takes: the picture, turned from lines into rows.
    void ExpectTheExposureStillWaits() {
        std::vector<std::uint16_t> image(static_cast<std::size_t>(W) * H, 0);
        AcquisitionParams params = Block();
        ASSERT_TRUE(di_.readImage(image.data(), &params));
        EXPECT_EQ(Call("frames"), "1");
        int mismatches = 0;
        for (int r = 0; r < H; ++r)
            for (int c = 0; c < W; ++c)
                mismatches += image[static_cast<std::size_t>(r) * W + c] != ovx::sim::BaseStationSample(W, H, c, H - 1 - r);
        EXPECT_EQ(mismatches, 0);
    }

    SettingsAccessor settings_;
};

TEST_F(WirelessMemory, AHugeBlockIsRefusedWithNothingAllocatedAndNothingAsked) {
    ASSERT_TRUE(settings_.WriteInt("OVXDI", "Log", 1));
    ASSERT_NO_FATAL_FAILURE(StartWireless());
    ExposeAndAwaitStatus(kReadable);
    // 65535 x 32767 fits its buffer length, 2 x W x H = 4 294 770 690
    // bytes, and is far beyond the 256 MB any back end takes. Only the
    // code is ever written into the buffer.
    AcquisitionParams huge = Block();
    huge.width = 65535;
    huge.height = 32767;
    huge.bufferLength = 4294770690u;
    std::vector<std::uint16_t> acquired(16, 0), read(16, 0);
    const std::size_t logged = LogText().size();
    // A safety net only: an attempt at the frame would fail here rather
    // than take the machine's memory.
    ovx::testing::LimitAllocationSize(std::size_t{64} << 20);
    std::size_t peak = 0;
    {
        ovx::testing::PeakAllocation allocation;
        EXPECT_FALSE(di_.acquire(acquired.data(), &huge));
        EXPECT_FALSE(di_.readImage(read.data(), &huge));
        peak = allocation.Bytes();
    }
    ovx::testing::LimitAllocationSize(SIZE_MAX);
    EXPECT_EQ(CodeOf(acquired), ACQ_ERR_MEMORY);
    EXPECT_EQ(CodeOf(read), ACQ_ERR_MEMORY);
    EXPECT_LT(peak, 4096u);
    // Neither waited for the trigger nor read a status.
    EXPECT_EQ(LogText().substr(logged), "");
    EXPECT_EQ(Call("frames"), "0");
    ExpectTheExposureStillWaits();
}

TEST_F(WirelessMemory, ATransferThatCannotBeHadFailsTheAcquisitionAndTheImageWaits) {
    ASSERT_NO_FATAL_FAILURE(StartWireless());
    ExposeAndAwaitStatus(kReadable);
    std::vector<std::uint16_t> image(static_cast<std::size_t>(W) * H, 0);
    AcquisitionParams params = Block();
    // Everything the acquisition asks for but the transfer, B + 4 x H bytes.
    ovx::testing::LimitAllocationSize(kFrameBytes);
    std::uint8_t result = 1;
    EXPECT_NO_THROW(result = di_.acquire(image.data(), &params));
    ovx::testing::LimitAllocationSize(SIZE_MAX);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(CodeOf(image), ACQ_ERR_MEMORY);
    EXPECT_EQ(Call("frames"), "0");
    ExpectTheExposureStillWaits();
}

TEST_F(WirelessMemory, ATakeWhoseTransferCannotBeHadReportsTheDriverFailure) {
    HMODULE grab = LoadLibraryA("OVXGRAB.DLL");
    ASSERT_NE(grab, nullptr);
    auto initAcquire = reinterpret_cast<OVX_init_acquire_fn>(GetProcAddress(grab, "OVX_init_acquire"));
    auto uninitAcquire = reinterpret_cast<OVX_uninit_acquire_fn>(GetProcAddress(grab, "OVX_uninit_acquire"));
    auto init = reinterpret_cast<OVX_init_fn>(GetProcAddress(grab, "OVX_init"));
    auto takeXray = reinterpret_cast<OVX_take_xray_fn>(GetProcAddress(grab, "OVX_take_xray"));
    ASSERT_TRUE(initAcquire && uninitAcquire && init && takeXray);

    ASSERT_NO_FATAL_FAILURE(Plug(kStation));
    ASSERT_TRUE(settings_.WriteString("OVX", "DEVICE", "USBOVXW.SYS"));
    CreateDirectoryA("C:\\OVX\\Calibration", nullptr);
    ASSERT_EQ(initAcquire(), 1);
    ASSERT_EQ(init(15, 40, 3, "C:\\OVX\\Calibration"), 0);
    ExposeAndAwaitStatus(kReadable);
    std::vector<std::uint8_t> image(kFrameBytes, 0);
    ovx::testing::LimitAllocationSize(kFrameBytes);
    int result = 0;
    EXPECT_NO_THROW(result = takeXray(0, 0, image.data()));
    ovx::testing::LimitAllocationSize(SIZE_MAX);
    EXPECT_EQ(result, OVX_ERR_DRIVER);
    EXPECT_EQ(Call("frames"), "0");
    uninitAcquire();
    FreeLibrary(grab);
}

}  // namespace
