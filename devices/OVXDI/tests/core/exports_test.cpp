// The DI_ exports: the back end a driver path selects (seen through the
// initialisation trace), the steps of DI_initialize, the answers without a
// device object, and the forwarding to the one device object.
#include "core/driver_style.h"
#include "core/library.h"

#include <ovxdi/ovxdi.h>

#include <ovx/platform/ui_automation.h>
#include <settings/settings_accessor.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

std::vector<std::string> BoxTexts() {
    std::vector<std::string> texts;
    // The texts keep the order in which the boxes were shown.
    for (const auto& box : ovx::ui::MessageBoxes()) texts.push_back(box.text);
    return texts;
}

// An ASSERT inside this helper returns only from the helper, and the calling test goes on.
void SetDebugLevel(int level) { ASSERT_TRUE(SettingsAccessor().WriteInt("OVX", "DEBUG", level)); }

class DiExports : public ::testing::Test {
protected:
    void SetUp() override {
        // A device object, DEBUG setting or message boxes left by an earlier test would change
        // what the exports answer or trace.
        ovxdi::DeleteDevice();
        SettingsAccessor().Delete("OVX", "DEBUG");
        ovx::ui::ClearMessageBoxes();
    }
    void TearDown() override { ovxdi::DeleteDevice(); }

    std::vector<std::string> log;  // outlives the device object (TearDown deletes it)
};

// --- the style a path selects --------------------------------------------------

struct StyleCase {
    const char* path;
    int style;
};

class DiDriverPathStyle : public ::testing::TestWithParam<StyleCase> {};

TEST_P(DiDriverPathStyle, TheFirstRuleThatMatchesTheUpperCasedPathChoosesTheStyle) {
    // The path goes in as written, and DriverStyleOf upper-cases it itself.
    EXPECT_EQ(ovxdi::DriverStyleOf(GetParam().path), GetParam().style) << GetParam().path;
}

// By these cases, prefixed USB names ending in .SYS give 103 and a .DLL gives 105, even one
// starting USBOVX; the prefixed name USBOVX without .SYS, a bare USBOVX.SYS, a path that fits no
// rule and the empty path all give 100.
INSTANTIATE_TEST_SUITE_P(
    Paths, DiDriverPathStyle,
    ::testing::Values(StyleCase{"\\\\.\\USBOVX.SYS", 103}, StyleCase{"\\\\.\\USBOVXW.SYS", 103},
                      StyleCase{"\\\\.\\USBOVXQRN.SYS", 103}, StyleCase{"\\\\.\\USBSCAN.SYS", 103},
                      StyleCase{"C:\\OVX\\DEVICES\\PLUGIN.DLL", 105},
                      StyleCase{"\\\\.\\USBOVX.DLL", 105},
                      StyleCase{"\\\\.\\OVXW.SYS", 104}, StyleCase{"\\\\.\\OVX.SYS", 100},
                      StyleCase{"\\\\.\\OVX.VXD", 101}, StyleCase{"C:\\WINDOWS\\SYSTEM\\OVX.VXD", 101},
                      StyleCase{"\\\\.\\OVXNT", 102}, StyleCase{"\\\\.\\OVX", 102},
                      // an \OVX path that fits none of its own rules stays 100
                      StyleCase{"C:\\OVX\\USBOVX.SYS", 100},
                      StyleCase{"\\\\.\\USBOVX", 100}, StyleCase{"USBOVX.SYS", 100},
                      StyleCase{"\\\\.\\NOTHING.SYS", 100}, StyleCase{"", 100}));

// --- the steps of DI_initialize --------------------------------------------------

struct TraceCase {
    const char* path;
    std::vector<std::string> boxes;
};

class DiInitialisationTrace : public DiExports, public ::testing::WithParamInterface<TraceCase> {};

TEST_P(DiInitialisationTrace, EveryStepShowsItsBoxAtLevelOne) {
    SetDebugLevel(1);
    // Each path answers 0 here, and the trace echoes it upper-cased. The ovx.sys and ovxw.sys
    // cases end in "NO driver created", the others in "Bad create driver".
    EXPECT_EQ(DI_initialize(GetParam().path), 0);
    EXPECT_EQ(BoxTexts(), GetParam().boxes);
    for (const auto& box : ovx::ui::MessageBoxes()) {
        EXPECT_EQ(box.caption, "OVXDI.DLL Message");
        EXPECT_EQ(box.owner, nullptr);
        // Each box has the same caption, no owner and is task-modal.
        EXPECT_TRUE(box.type & MB_TASKMODAL);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, DiInitialisationTrace,
    ::testing::Values(
        TraceCase{"\\\\.\\ovx.sys",
                  {"DI_init driver \\\\.\\OVX.SYS", "style 100", "After create driver",
                   "NO driver created"}},
        TraceCase{"\\\\.\\ovxw.sys",
                  {"DI_init driver \\\\.\\OVXW.SYS", "style 104", "After create driver",
                   "NO driver created"}},
        TraceCase{"c:\\windows\\ovx.vxd",
                  {"DI_init driver C:\\WINDOWS\\OVX.VXD", "style 101", "After create driver",
                   "Bad create driver"}},
        TraceCase{"\\\\.\\Ovx",
                  {"DI_init driver \\\\.\\OVX", "style 102", "After create driver",
                   "Bad create driver"}},
        TraceCase{"c:\\ovx\\x.dll",
                  {"DI_init driver C:\\OVX\\X.DLL", "style 105", "After create driver",
                   "Bad create driver"}}));

TEST_F(DiExports, TraceLevelsOtherThanOneShowNoBoxes) {
    // Only a level of exactly 1 traces: 0, 2 and 10 show no box for either path.
    for (int level : {0, 2, 10}) {
        SetDebugLevel(level);
        EXPECT_EQ(DI_initialize("\\\\.\\OVXW.SYS"), 0);
        EXPECT_EQ(DI_initialize("\\\\.\\OVX.SYS"), 0);
    }
    EXPECT_TRUE(ovx::ui::MessageBoxes().empty());
}

// --- one device object -----------------------------------------------------------

// A device object that records what the exports ask of it.
class RecordingDevice : public ovxdi::DeviceDriver {
public:
    // With overrideOptional false, the four optional operations defer to the base class, so a test
    // sees the base answers.
    explicit RecordingDevice(std::vector<std::string>* log, bool overrideOptional = true)
        : log_(log), overrideOptional_(overrideOptional) {}
    // The log records when the export layer destroys the object, so the log must outlive it, which
    // is why it is a fixture member.
    ~RecordingDevice() override { log_->push_back("deleted"); }

    // The comma operator records the call first and then returns the answer.
    bool Acquire(void*, AcquisitionParams*) override { return Note("Acquire", 0), true; }
    bool GetIdData(ID_DATA*) override { return Note("GetIdData", 0), true; }
    int GetSerialNumber(std::uint16_t port) override { return Note("GetSerialNumber", port), 123456; }
    void Reset(std::uint16_t port) override { Note("Reset", port); }
    void PowerOn(std::uint16_t port) override { Note("PowerOn", port); }
    void PowerOff(std::uint16_t port) override { Note("PowerOff", port); }
    std::uint8_t Footpedal(std::uint16_t port) override { return Note("Footpedal", port), 3; }
    int GetHardwareType(std::uint16_t port) override { return Note("GetHardwareType", port), 6; }
    int GetSensorTechnology(std::uint16_t port) override {
        return Note("GetSensorTechnology", port), TECH_VLST_A;
    }
    bool GetHardwareVersion(int* version) override {
        if (!overrideOptional_) return DeviceDriver::GetHardwareVersion(version);
        *version = 0x0102;
        return Note("GetHardwareVersion", 0), true;
    }
    int GetImageStatus() override {
        if (!overrideOptional_) return DeviceDriver::GetImageStatus();
        return Note("GetImageStatus", 0), IMAGE_STATUS_ARMED;
    }
    bool ReadImage(void* image, AcquisitionParams* params) override {
        if (!overrideOptional_) return DeviceDriver::ReadImage(image, params);
        return Note("ReadImage", 0), true;
    }
    int SetAutoAcquire(AcquisitionParams* params, std::uint8_t on) override {
        if (!overrideOptional_) return DeviceDriver::SetAutoAcquire(params, on);
        return Note("SetAutoAcquire", on), IMAGE_STATUS_AUTO_ARMED;
    }

private:
    // The argument is written in decimal, so port 0x300 appears as "768".
    void Note(const char* what, int argument) {
        log_->push_back(std::string(what) + " " + std::to_string(argument));
    }
    std::vector<std::string>* log_;
    bool overrideOptional_;
};

// Without a device object, every export answers 0 and the void ones do nothing. The version keeps
// its -1, and DI_uninitialize with nothing to delete leaves the interface uninitialised.
TEST_F(DiExports, EveryExportAnswersZeroWithoutADeviceObject) {
    alignas(4) unsigned char image[64] = {};
    AcquisitionParams params{};
    ID_DATA record{};
    record.bytes[0] = kIdDataSize;
    int version = -1;
    EXPECT_EQ(DI_is_initialized(), 0);
    EXPECT_EQ(DI_acquire(image, &params), 0);
    EXPECT_EQ(DI_get_ID_data(&record), 0);
    EXPECT_EQ(DI_get_serial_number(0x300), 0);
    EXPECT_EQ(DI_footpedal(0x300), 0);
    EXPECT_EQ(DI_get_hardware_type(0x300), 0);
    EXPECT_EQ(DI_get_sensor_technology(0x300), 0);
    EXPECT_EQ(DI_get_hardware_version(&version), 0);
    EXPECT_EQ(version, -1);
    EXPECT_EQ(DI_get_image_status(), 0);
    EXPECT_EQ(DI_read_image(image, &params), 0);
    EXPECT_EQ(DI_set_auto_acquire(&params, 1), 0);
    DI_reset(0x300);
    DI_power_on(0x300);
    DI_power_off(0x300);
    DI_setup_acquire();
    DI_end_acquire();
    DI_uninitialize();
    EXPECT_EQ(DI_is_initialized(), 0);
}

TEST_F(DiExports, EveryExportForwardsToTheDeviceObject) {
    // The device object is installed directly, bypassing DI_initialize.
    ovxdi::ReplaceDevice(std::make_unique<RecordingDevice>(&log));
    alignas(4) unsigned char image[64] = {};
    AcquisitionParams params{};
    ID_DATA record{};
    int version = 0;

    EXPECT_EQ(DI_is_initialized(), 1);
    EXPECT_EQ(DI_acquire(image, &params), 1);
    EXPECT_EQ(DI_get_ID_data(&record), 1);
    EXPECT_EQ(DI_get_serial_number(0x300), 123456);
    DI_reset(0x310);
    DI_power_on(0x320);
    DI_power_off(0x330);
    EXPECT_EQ(DI_footpedal(0x340), 3);
    EXPECT_EQ(DI_get_hardware_type(0x350), 6);
    EXPECT_EQ(DI_get_sensor_technology(0x360), TECH_VLST_A);
    EXPECT_EQ(DI_get_hardware_version(&version), 1);
    EXPECT_EQ(version, 0x0102);
    EXPECT_EQ(DI_get_image_status(), IMAGE_STATUS_ARMED);
    EXPECT_EQ(DI_read_image(image, &params), 1);
    EXPECT_EQ(DI_set_auto_acquire(&params, 1), IMAGE_STATUS_AUTO_ARMED);
    DI_uninitialize();
    EXPECT_EQ(DI_is_initialized(), 0);

    // The ports appear in decimal, for example 0x310 as 784 and 0x360 as 864. SetAutoAcquire logs
    // its `on` argument, and "deleted" comes last, from DI_uninitialize.
    const std::vector<std::string> expected = {
        "Acquire 0",           "GetIdData 0",           "GetSerialNumber 768",
        "Reset 784",           "PowerOn 800",           "PowerOff 816",
        "Footpedal 832",       "GetHardwareType 848",   "GetSensorTechnology 864",
        "GetHardwareVersion 0", "GetImageStatus 0",     "ReadImage 0",
        "SetAutoAcquire 1",    "deleted"};
    EXPECT_EQ(log, expected);
}

TEST_F(DiExports, TheBaseDeviceAnswersForOperationsABackEndLacks) {
    ovxdi::ReplaceDevice(std::make_unique<RecordingDevice>(&log, false));
    alignas(4) unsigned char image[64] = {};
    AcquisitionParams params{};
    int version = -1;
    EXPECT_EQ(DI_get_hardware_version(&version), 0);
    EXPECT_EQ(DI_get_image_status(), 0);
    EXPECT_EQ(DI_read_image(image, &params), 0);
    EXPECT_EQ(DI_set_auto_acquire(&params, 1), 0);
    auto* device = ovxdi::CurrentDevice();
    // The base class gives style 100 and hardware type 0, and because RecordingDevice does not
    // override SetupAcquire or EndAcquire, the base tracks IsAcquiring across the two exports.
    EXPECT_EQ(device->Style(), 100);
    EXPECT_EQ(device->HardwareType(), 0);
    EXPECT_FALSE(device->IsAcquiring());
    DI_setup_acquire();
    EXPECT_TRUE(device->IsAcquiring());
    DI_end_acquire();
    EXPECT_FALSE(device->IsAcquiring());
}

TEST_F(DiExports, AnEmptyPathFailsAndKeepsTheDeviceObject) {
    ovxdi::ReplaceDevice(std::make_unique<RecordingDevice>(&log));
    // An empty path and a null path both fail before anything is deleted, so the log stays empty.
    EXPECT_EQ(DI_initialize(""), 0);
    EXPECT_EQ(DI_initialize(nullptr), 0);
    EXPECT_EQ(DI_is_initialized(), 1);
    EXPECT_TRUE(log.empty());
}

TEST_F(DiExports, AnyOtherPathDeletesTheDeviceObjectFirst) {
    ovxdi::ReplaceDevice(std::make_unique<RecordingDevice>(&log));
    // Any non-empty path deletes the device first, even when the initialisation that follows
    // fails.
    EXPECT_EQ(DI_initialize("\\\\.\\OVX.SYS"), 0);
    EXPECT_EQ(log, std::vector<std::string>{"deleted"});
    EXPECT_EQ(DI_is_initialized(), 0);
}

TEST_F(DiExports, ProcessDetachDeletesTheDeviceObject) {
    ovxdi::ReplaceDevice(std::make_unique<RecordingDevice>(&log));
    // Process detach deletes the device object without any DI_ call.
    ovxdi::LibraryDetach();
    EXPECT_EQ(log, std::vector<std::string>{"deleted"});
    EXPECT_EQ(DI_is_initialized(), 0);
}

// A device object whose every operation throws, as one does whose memory
// runs out (or a plug-in that lets an exception out).
class ThrowingDevice : public ovxdi::DeviceDriver {
public:
    bool Acquire(void*, AcquisitionParams*) override { throw std::bad_alloc(); }
    bool GetIdData(ID_DATA*) override { throw std::bad_alloc(); }
    int GetSerialNumber(std::uint16_t) override { throw std::bad_alloc(); }
    void Reset(std::uint16_t) override { throw std::bad_alloc(); }
    void PowerOn(std::uint16_t) override { throw std::bad_alloc(); }
    void PowerOff(std::uint16_t) override { throw std::bad_alloc(); }
    std::uint8_t Footpedal(std::uint16_t) override { throw std::bad_alloc(); }
    int GetHardwareType(std::uint16_t) override { throw std::bad_alloc(); }
    int GetSensorTechnology(std::uint16_t) override { throw std::bad_alloc(); }
    bool GetHardwareVersion(int*) override { throw std::bad_alloc(); }
    void SetupAcquire() override { throw std::bad_alloc(); }
    void EndAcquire() override { throw std::bad_alloc(); }
    int GetImageStatus() override { throw std::bad_alloc(); }
    bool ReadImage(void*, AcquisitionParams*) override { throw std::bad_alloc(); }
    int SetAutoAcquire(AcquisitionParams*, std::uint8_t) override { throw std::bad_alloc(); }
};

TEST_F(DiExports, NoExceptionLeavesAnExportAndEachAnswersAsAFailedCall) {
    ovxdi::ReplaceDevice(std::make_unique<ThrowingDevice>());
    ID_DATA record{};
    int version = -1;
    AcquisitionParams params{};
    // Each export catches the exception and answers as a failed call would, 0, leaving the version
    // untouched.
    EXPECT_NO_THROW(EXPECT_EQ(DI_get_ID_data(&record), 0));
    EXPECT_NO_THROW(EXPECT_EQ(DI_get_serial_number(0x300), 0));
    EXPECT_NO_THROW(DI_reset(0x308));
    EXPECT_NO_THROW(DI_power_on(0x30E));
    EXPECT_NO_THROW(DI_power_off(0x30F));
    EXPECT_NO_THROW(EXPECT_EQ(DI_footpedal(0x300), 0));
    EXPECT_NO_THROW(EXPECT_EQ(DI_get_hardware_type(0x300), 0));
    EXPECT_NO_THROW(EXPECT_EQ(DI_get_sensor_technology(0x300), 0));
    EXPECT_NO_THROW(EXPECT_EQ(DI_get_hardware_version(&version), 0));
    EXPECT_EQ(version, -1);
    EXPECT_NO_THROW(DI_setup_acquire());
    EXPECT_NO_THROW(DI_end_acquire());
    EXPECT_NO_THROW(EXPECT_EQ(DI_get_image_status(), 0));
    EXPECT_NO_THROW(EXPECT_EQ(DI_set_auto_acquire(&params, 1), 0));

    // The acquisitions leave -4 (no memory) where the buffer holds it, and
    // nothing in a shorter one.
    using Export = decltype(&DI_acquire);
    for (Export call : {&DI_acquire, &DI_read_image}) {
        // The buffer is always 8 bytes. Lengths of 4 and 64 get ACQ_ERR_MEMORY in the first four
        // bytes, lengths of 0 and 3 get nothing, and bytes 4 to 7 stay 0xEE even when the length
        // claims 64.
        for (std::uint32_t length : {0u, 3u, 4u, 64u}) {
            alignas(4) unsigned char image[8];
            std::memset(image, 0xEE, sizeof image);
            params.bufferLength = length;
            EXPECT_NO_THROW(EXPECT_EQ(call(image, &params), 0));
            if (length >= 4) {
                std::int32_t first;
                std::memcpy(&first, image, sizeof first);
                EXPECT_EQ(first, ACQ_ERR_MEMORY) << length;
            } else {
                EXPECT_EQ(std::count(image, image + 4, 0xEE), 4) << length;
            }
            EXPECT_EQ(std::count(image + 4, image + 8, 0xEE), 4) << length;
        }
        // A null image, or null image and parameters, also answers 0 without throwing.
        EXPECT_NO_THROW(EXPECT_EQ(call(nullptr, &params), 0));
        EXPECT_NO_THROW(EXPECT_EQ(call(nullptr, nullptr), 0));
    }
    // The device object survives every exception, so the interface stays initialised.
    EXPECT_EQ(DI_is_initialized(), 1);
}

// --- sensor technologies ---------------------------------------------------------

TEST(DiTechnologyFromType, MapsEveryTypeCode) {
    std::vector<std::string> unused;
    // A RecordingDevice serves only as a concrete DeviceDriver here; its log is never read.
    RecordingDevice device(&unused);
    const int expected[16] = {TECH_APS,  TECH_REDIRECT, 0, 0, 0, TECH_EMULATOR, 0, TECH_WIRELESS,
                              TECH_CCD,  TECH_CCD,      TECH_VLST_A, TECH_VLST_B, 0, 0, 0, 0};
    // Codes 2 to 4, 6 and 12 to 15 give 0, and codes 8 and 9 both give TECH_CCD; a code outside 0
    // to 15, here 0xFF, gives TECH_NONE.
    for (int code = 0; code < 16; ++code)
        EXPECT_EQ(device.TechnologyFromType(static_cast<std::uint8_t>(code)), expected[code]) << code;
    EXPECT_EQ(device.TechnologyFromType(0xFF), TECH_NONE);
    // TECH_REDIRECT's value is pinned to 999, the value code 1 maps to.
    EXPECT_EQ(TECH_REDIRECT, 999);
    // A redirecting sensor takes the technology of its redirect code.
    EXPECT_EQ(device.TechnologyFromType(10), TECH_VLST_A);
}

}  // namespace
