// The exports when memory runs out: each allocation of an export call is
// failed in turn (the first, the second, ... until the call runs through
// without one failing). No exception leaves the export, it answers as its
// failed call does (or succeeds), the next call answers as before, and
// afterwards the library takes the same image as before anything failed.
// The stand-in driver allocates too, so a failing DI_ call is met as well.

#include "api_test_support.h"

#include <calibration_file_writer.h>
#include <ovx/testing/allocations.h>
#include <win/kernel.h>
#include <win/registry.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace ovxgrab::testing {
namespace {

// The stand-in driver's sensor (fake_driver.h): serial 1000001, 64 x 48,
// sensor type byte 0xA1, VLST-A technology (5) on a USB remote (6).
constexpr int kSerial = 1000001;
constexpr int kWidth = 64, kHeight = 48;
constexpr const char* kCalibrationFolder = "C:\\Calibration";
// A sensor whose calibration file only the application's folder holds.
constexpr int kApplicationSerial = 2000002;
constexpr const char* kApplicationFolder = "C:\\Application";
constexpr const char* kApplicationsKey = "SOFTWARE\\Tamvik Technologies\\OVX";
// A take with the defaults: gain table (1), 8-bit conversion (4) with the
// sine ramp (8). One whose calibration file cannot be read skips the gain.
constexpr int kTakeFlags = ADJUST_GAIN | ADJUST_8BIT | ADJUST_NON_LINEAR;
constexpr int kTakeFlagsWithoutGain = ADJUST_8BIT | ADJUST_NON_LINEAR;
// Far beyond what any export allocates: a sweep that gets here never ends.
constexpr long kMostAllocations = 20000;

struct ExportCall {
    const char* name;
    std::function<double()> call;
    double failed;                  // the answer of the export's failed call
    std::vector<double> succeeded;  // its answers when it succeeds; the first when nothing fails
};

void PrintTo(const ExportCall& e, std::ostream* out) { *out << e.name; }

// The number of calls the stand-in driver records while `call` runs: what a
// void export shows of its work.
double DriverCallsOf(const std::function<void()>& call) {
    const std::size_t before = Fake().calls.size();
    call();
    return static_cast<double>(Fake().calls.size() - before);
}

const ExportCall kCalls[] = {
    {"InitAcquire", [] { return OVX_init_acquire(); }, 0, {1}},
    // 1: the device was closed.
    {"UninitAcquire", [] {
         OVX_uninit_acquire();
         return DI_is_initialized() == 0 ? 1.0 : 0.0;
     }, 0, {1}},
    {"Init", [] { return OVX_init(0, 0, 10, kCalibrationFolder); }, -2, {0}},
    {"GetWordOption", [] { return OVX_get_woption(WOPT_PORT); }, -1, {0x300}},
    {"SetWordOption", [] { return OVX_set_woption(WOPT_PORT, 0x300); }, -1, {0x300}},
    {"GetPathOption", [] {
         static char text[kOvxPathOptionBytes];
         return OVX_get_poption(POPT_LUT_FILE, text);
     }, -1, {0}},
    {"SetPathOption", [] { return OVX_set_poption(POPT_LUT_FILE, "SINE.LUT"); }, -1, {0}},
    {"SetAutoAcquire", [] { return OVX_set_auto_acquire(5, 15, 40, 0); }, 0, {IMAGE_STATUS_AUTO_ARMED}},
    {"TakeXray", [] {
         static std::uint8_t image[kWidth * kHeight];
         return OVX_take_xray(kWidth, kHeight, image);
     }, OVX_ERR_BUFFER, {kTakeFlags, kTakeFlagsWithoutGain}},
    // Asked with the size cache cleared (an invalid serial clears it), so
    // that the calibration file is read each time.
    {"GetImageSize", [] {
         std::int16_t width = 0, height = 0;
         OVX_get_image_size(0, &width, &height);
         return OVX_get_image_size(kSerial, &width, &height);
     }, -1, {0}},
    {"GetSerialNum", [] { return OVX_get_serial_num(); }, 0, {kSerial}},
    {"GetSensorType", [] { return OVX_get_sensor_type(); }, 15, {1}},
    {"GetSensorTechnology", [] { return OVX_get_sensor_technology(); }, 0, {TECH_VLST_A}},
    {"GetBoardType", [] { return OVX_get_board_type(); }, 0, {6}},
    {"PixelSize", [] { return OVX_pixel_size(); }, 48.0, {40.0}},
    // Both switches pressed (set up below); a pedal that cannot be read is
    // not pressed.
    {"Footpedal", [] { return OVX_footpedal(); }, 0, {3}},
    {"GetHardwareVersion", [] {
         int version = 0;
         return OVX_get_hardware_version(&version);
     }, 0, {1}},
    {"GetIdData", [] {
         ID_DATA record{};
         record.bytes[0] = kIdDataSize;
         return OVX_get_id_data(&record);
     }, -1, {0}},
    {"GetImageStatus", [] { return OVX_get_image_status(); }, IMAGE_STATUS_NO_OBJECT, {IMAGE_STATUS_IDLE}},
    {"SendReset", [] { return DriverCallsOf(OVX_send_reset); }, 0, {1}},
    {"PowerOn", [] { return DriverCallsOf(OVX_power_on); }, 0, {1}},
    {"PowerOff", [] { return DriverCallsOf(OVX_power_off); }, 0, {1}},
    // The lengths of "Sensor" and "OVX".
    {"MessageBox", [] { return OVX_MessageBox(nullptr, "Sensor", "OVX"); }, 0, {9}},
    {"GetCalibrationFile", [] {
         static char path[kOvxPathOptionBytes];
         return OVX_get_calibration_file(kSerial, path, sizeof path);
     }, 0, {1}},
    // Found only in the installed application's folder, through the list of
    // application directories.
    {"GetCalibrationFileOfAnApplication", [] {
         static char path[kOvxPathOptionBytes];
         return OVX_get_calibration_file(kApplicationSerial, path, sizeof path);
     }, 0, {1}},
    {"GetAllDirectories", [] {
         char** list = nullptr;
         const int count = OVX_get_all_directories(&list);
         if (count >= 0) {
             for (int i = 0; i < count; ++i) std::free(list[i]);
             std::free(list);
         }
         return count;
     }, -1, {1}},
    {"GetAllDirectoriesIntoBuffers", [] {
         static char buffer[kOvxPathOptionBytes];
         static char* buffers[] = {buffer};
         char** list = buffers;
         return OVX_get_all_directories_ex(&list);
     }, -1, {1}},
};

class ExportUnderMemoryFailures : public ApiTest, public ::testing::WithParamInterface<ExportCall> {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        // Every trace a message box, which allocates too.
        WriteSetting("debug", 3);
        Fake().idWidth = kWidth;
        Fake().idHeight = kHeight;
        Fake().pedal = 0xCF;
        CreateDirectoryA(kCalibrationFolder, nullptr);
        CalibrationFile file;
        file.width = kWidth;
        file.height = kHeight;
        file.badPixels = {5 * kWidth + 7};
        file.badRows = {20};
        ASSERT_TRUE(WriteCalibrationFile(kCalibrationFolder, kSerial, file));
        AddApplication(kApplicationFolder);
        ASSERT_TRUE(WriteCalibrationFile(std::string(kApplicationFolder) + "\\Obj", kApplicationSerial, file));
        Initialise();
        ASSERT_EQ(TakeImage(before_), kTakeFlags);
    }
    void TearDown() override {
        ovx::testing::FailAllocationAfter(-1);
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, kApplicationsKey);
        ApiTest::TearDown();
    }

    // One installed application, its program in "Obj".
    static void AddApplication(const std::string& folder) {
        for (const std::string& path : {folder, folder + "\\Obj"})
            ASSERT_TRUE(CreateDirectoryA(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) << path;
        HANDLE program = CreateFileA((folder + "\\Obj\\OVX.EXE").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(program, INVALID_HANDLE_VALUE);
        CloseHandle(program);
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, (std::string(kApplicationsKey) + "\\App").c_str(), 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(key, "AppDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                                 static_cast<DWORD>(folder.size() + 1)),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

    static int TakeImage(std::vector<std::uint8_t>& image) {
        image.assign(kWidth * kHeight, 0);
        return OVX_take_xray(kWidth, kHeight, image.data());
    }

    std::vector<std::uint8_t> before_;
};

TEST_P(ExportUnderMemoryFailures, AnswersAsItsFailedCallAndTheLibraryWorksOn) {
    const ExportCall& e = GetParam();
    const auto accepted = [&e](double answer) {
        return answer == e.failed || std::find(e.succeeded.begin(), e.succeeded.end(), answer) != e.succeeded.end();
    };
    for (long n = 0;; ++n) {
        ASSERT_LT(n, kMostAllocations) << "the call never ran through";
        double answer = 0;
        ovx::testing::FailAllocationAfter(n);
        EXPECT_NO_THROW(answer = e.call()) << "allocation " << n + 1 << " failed";
        const bool failed = ovx::testing::AllocationFailed();
        ovx::testing::FailAllocationAfter(-1);
        EXPECT_FALSE(Fake().acquiring) << "the driver interface's acquisition was left open";
        if (!failed) {
            EXPECT_EQ(answer, e.succeeded.front()) << "nothing failed";
            break;
        }
        EXPECT_TRUE(accepted(answer)) << "allocation " << n + 1 << " failed: " << answer;
        EXPECT_EQ(e.call(), e.succeeded.front()) << "the call after allocation " << n + 1 << " failed";
    }

    // Opened again, the library takes the image it took before.
    Initialise();
    std::vector<std::uint8_t> after;
    EXPECT_EQ(TakeImage(after), kTakeFlags);
    EXPECT_TRUE(after == before_);
}

INSTANTIATE_TEST_SUITE_P(Exports, ExportUnderMemoryFailures, ::testing::ValuesIn(kCalls),
                         [](const ::testing::TestParamInfo<ExportCall>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ovxgrab::testing
