// The acquisition library on the simulated remote, through the real driver
// interface, the kernel host and the driver: a sensor with its own gain,
// dark level and defects, a calibration file generated to match it, and the
// corrected image OVX_take_xray returns against an independent model of the
// correction; and every failure a take reports, provoked. The library is
// loaded by its file name at run time, as the acquisition control loads it.

#include "correction_model.h"

#include <calibration_file_writer.h>
#include <ovxgrab/ovxgrab.h>

#include <ovx/kernel/kernel_control.h>
#include <ovx/platform/clock.h>
#include <ovx/platform/machine_root.h>
#include <ovx/platform/ui_automation.h>
#include <ovx/sim/base_station.h>
#include <ovx/sim/sensor_response.h>
#include <ovx/testing/machine.h>
#include <settings/settings_accessor.h>
#include <win/kernel.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace ovxgrab::testing {
namespace {

using ovx::kernel::KernelControl;

// The exports, looked up in the loaded library.
struct Library {
    HMODULE module = nullptr;
    OVX_init_acquire_fn initAcquire = nullptr;
    OVX_uninit_acquire_fn uninitAcquire = nullptr;
    OVX_init_fn init = nullptr;
    OVX_set_woption_fn setWordOption = nullptr;
    OVX_take_xray_fn takeXray = nullptr;
    OVX_get_serial_num_fn serialNumber = nullptr;
    OVX_get_image_size_fn imageSize = nullptr;

    template <typename F>
    bool Get(const char* name, F& function) {
        function = reinterpret_cast<F>(GetProcAddress(module, name));
        return function != nullptr;
    }
    bool Load() {
        if (module == nullptr) module = LoadLibraryA("OVXGRAB.DLL");
        return module != nullptr && Get("OVX_init_acquire", initAcquire) && Get("OVX_uninit_acquire", uninitAcquire) &&
               Get("OVX_init", init) && Get("OVX_set_woption", setWordOption) && Get("OVX_take_xray", takeXray) &&
               Get("OVX_get_serial_num", serialNumber) && Get("OVX_get_image_size", imageSize);
    }
};

Library& Ovx() {
    static Library library;
    return library;
}

constexpr const char* kCalibrationFolder = "C:\\OVX\\Calibration";
constexpr int kSerial = 2004711;
constexpr int kWidth = 120, kHeight = 90;
// The sensor's departure from the ideal picture: gain within ±12 %, a dark
// level that stays in the image (the USB remote takes no dark frame), two
// dead pixels, a stuck row and a stuck column.
constexpr const char* kResponse = "gain:12:7,dark:0x180,pixel:10:12,pixel:60:100:65535,row:40:4000,col:33:0";

std::string Remote(const std::string& extra) {
    return "sensor=vlsta serial=" + std::to_string(kSerial) + " width=" + std::to_string(kWidth) +
           " height=" + std::to_string(kHeight) + " noise=0 expose-after=100 " + extra;
}

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Ovx().Load());
        ovx::platform::SetTimeScale(20);
        ovx::ui::SetMessageBoxPolicy(ovx::ui::MessageBoxPolicy::DefaultButton);
        // The installation: the USB driver's file in the system folder, and
        // no offer to reprogram the remote (no programmer installed here).
        const std::string system = ovx::platform::KnownFolderPath(ovx::platform::KnownFolder::System);
        ASSERT_TRUE(CopyFileA(USBOVX2_FILE, (system + "\\usbovx2.sys").c_str(), FALSE));
        ASSERT_TRUE(SettingsAccessor().WriteString("USB", "upgrade_override", "YES"));
        SettingsAccessor().Delete("OVX", "DEVICE");  // the USB sensor unless a test says otherwise
        control_ = KernelControl::Connect();
        ASSERT_NE(control_, nullptr);
        for (int port : control_->Ports()) control_->Unplug(port);
        CreateDirectoryA("C:\\OVX", nullptr);
        CreateDirectoryA(kCalibrationFolder, nullptr);
    }
    void TearDown() override {
        Ovx().uninitAcquire();
        if (control_)
            for (int port : control_->Ports()) control_->Unplug(port);
    }

    // Plugs a remote and opens the library on it with a short exposure
    // time-out.
    void PlugAndOpen(const std::string& configuration) {
        LONG status = -1;
        port_ = control_->Plug("ovxsim", configuration, &status);
        ASSERT_GT(port_, 0) << configuration;
        ASSERT_EQ(Ovx().initAcquire(), 1);
        ASSERT_EQ(Ovx().init(15, 40, 3, kCalibrationFolder), 0);
    }
    void Unplug() {
        Ovx().uninitAcquire();
        control_->Unplug(port_);
    }
    // A take of the full sensor with the given options; the flags or error
    // and the bytes.
    int Take(std::int16_t calibrate, std::int16_t replaceBad, std::int16_t acquire12Bits, std::vector<std::uint8_t>& out) {
        Ovx().setWordOption(WOPT_CALIBRATE, calibrate);
        Ovx().setWordOption(WOPT_REPLACE_BAD, replaceBad);
        Ovx().setWordOption(WOPT_ACQUIRE_12BITS, acquire12Bits);
        out.assign(2u * kWidth * kHeight, 0);
        return Ovx().takeXray(0, 0, out.data());
    }
    static ModelImage Samples(const std::vector<std::uint8_t>& bytes) {
        ModelImage image{kWidth, kHeight, std::vector<std::uint16_t>(static_cast<std::size_t>(kWidth) * kHeight)};
        for (std::size_t i = 0; i < image.pixels.size(); ++i)
            image.pixels[i] = static_cast<std::uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
        return image;
    }

    std::unique_ptr<KernelControl> control_;
    int port_ = -1;
};

TEST_F(EndToEnd, CorrectedImageIsWhatTheArithmeticPredicts) {
    // The ideal picture, from the same sensor without a response of its own.
    PlugAndOpen(Remote(""));
    std::vector<std::uint8_t> bytes;
    ASSERT_EQ(Take(0, 0, 1, bytes), 0);
    const ModelImage ideal = Samples(bytes);
    Unplug();

    ovx::sim::SensorResponse response;
    std::string problem;
    ASSERT_TRUE(ovx::sim::ParseSensorResponse(kResponse, response, problem)) << problem;

    // The calibration that undoes the sensor's gain and lists its defects.
    CalibrationFile file;
    file.width = kWidth;
    file.height = kHeight;
    file.depth = 16;
    std::set<std::uint32_t> defects;
    for (int row = 0; row < kHeight; ++row)
        for (int column = 0; column < kWidth; ++column) {
            const ovx::sim::PixelResponse at = ovx::sim::SensorResponseAt(response, row, column);
            const double entry = std::round(65536.0 * 4096.0 / at.gain) - 0x8000;
            file.gain.push_back(static_cast<std::uint16_t>(std::clamp(entry, 0.0, 65535.0)));
            if (at.defective && row != 40 && column != 33)
                file.badPixels.push_back(static_cast<std::uint32_t>(row * kWidth + column));
            if (at.defective) defects.insert(static_cast<std::uint32_t>(row * kWidth + column));
        }
    file.badRows = {40};
    file.badColumns = {33};
    ASSERT_TRUE(WriteCalibrationFile(kCalibrationFolder, kSerial, file));

    PlugAndOpen(Remote("response=" + std::string(kResponse)));
    // The raw frame is the ideal one through the sensor's response.
    ASSERT_EQ(Take(0, 0, 1, bytes), 0);
    // The remote's end signature (0xDEAF1234) closes its frame and stays in
    // the image the driver interface delivers: two samples that the sensor's
    // response never touches.
    const ModelImage raw = Samples(bytes);
    std::set<std::size_t> signature;
    for (int row = 0; row < kHeight; ++row)
        for (int column = 0; column < kWidth; ++column) {
            const std::size_t at = static_cast<std::size_t>(row) * kWidth + column;
            const std::uint16_t sample = raw.pixels[at];
            if ((sample == 0xDEAF || sample == 0x1234) && sample == ideal.pixels[at] &&
                sample != ovx::sim::ApplySensorResponse(response, row, column, ideal.pixels[at])) {
                signature.insert(at);
                continue;
            }
            ASSERT_EQ(sample, ovx::sim::ApplySensorResponse(response, row, column, ideal.pixels[at])) << row << "," << column;
        }
    EXPECT_LE(signature.size(), 2u);

    // 16-bit output: gain and defects.
    ASSERT_EQ(Take(1, 1, 1, bytes), ADJUST_GAIN);
    const std::vector<std::uint16_t> expected16 = Model16BitOutput(raw, file.gain, defects);
    const ModelImage corrected = Samples(bytes);
    for (std::size_t i = 0; i < expected16.size(); ++i)
        ASSERT_EQ(corrected.pixels[i], expected16[i]) << "pixel " << i % kWidth << "," << i / kWidth;

    // 8-bit output through the sine ramp.
    ASSERT_EQ(Take(1, 1, 0, bytes), ADJUST_GAIN | ADJUST_8BIT | ADJUST_NON_LINEAR);
    const std::vector<std::uint8_t> expected8 = Model8BitOutput(raw, file.gain, defects);
    for (std::size_t i = 0; i < expected8.size(); ++i)
        ASSERT_EQ(bytes[i], expected8[i]) << "pixel " << i % kWidth << "," << i / kWidth;

    // The gain flattens the sensor: away from the defects, the corrected
    // image is the ideal one plus the dark level, within the rounding.
    for (int row = 0; row < kHeight; ++row)
        for (int column = 0; column < kWidth; ++column) {
            const std::size_t at = static_cast<std::size_t>(row) * kWidth + column;
            if (defects.count(static_cast<std::uint32_t>(at)) || signature.count(at)) continue;
            const int dark = static_cast<int>(std::lround(0x180 * 4096.0 / ovx::sim::SensorResponseAt(response, row, column).gain));
            ASSERT_NEAR(corrected.pixels[at], (ideal.pixels[at] & 0xFFF0) + dark, 48) << row << "," << column;
        }
}

struct ErrorCase {
    const char* name;
    const char* configuration;  // added to the remote's
    const char* fault;          // a fault command, or null
    int width, height;          // of the take (0: the full sensor)
    int expected;
};

class TakeErrors : public EndToEnd, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(TakeErrors, ComeFromTheDevice) {
    const ErrorCase& c = GetParam();
    PlugAndOpen(Remote(c.configuration));
    if (c.fault != nullptr) {
        EXPECT_EQ(control_->Call(port_, c.fault), "ok");
    }
    std::vector<std::uint8_t> bytes(2u * kWidth * kHeight, 0xEE);
    EXPECT_EQ(Ovx().takeXray(c.width, c.height, bytes.data()), c.expected);
    EXPECT_EQ(bytes[4], 0xEE) << "the caller's buffer is written only on success";
}

INSTANTIATE_TEST_SUITE_P(
    Simulator, TakeErrors,
    ::testing::Values(
        // Never exposed: the read-out times out (-1 from the device).
        ErrorCase{"NoExposure", "expose-after=-1", nullptr, 0, 0, OVX_ERR_TIMEOUT},
        // The remote refuses the sensor parameters, or never identifies.
        ErrorCase{"ParametersRefused", "fwstate=1", "fault stall 0x49", 0, 0, OVX_ERR_NO_REMOTE},
        ErrorCase{"IdentificationNeverChecks", "checksum=bad", nullptr, kWidth, kHeight, OVX_ERR_NO_REMOTE},
        // A redirect to no known technology: no sensor.
        ErrorCase{"NoSensorTechnology", "redirect=3", nullptr, kWidth, kHeight, OVX_ERR_NO_SENSOR},
        // Sensor firmware that needs a newer library is not loaded.
        ErrorCase{"FirmwareNeedsANewerLibrary", "level=46", nullptr, 0, 0, OVX_ERR_FIRMWARE},
        // A frame one pixel wide is refused by the driver interface (-3),
        // which the library reports as a driver failure.
        ErrorCase{"FrameOnePixelWide", "fwstate=1", nullptr, 1, kHeight, OVX_ERR_DRIVER}),
    [](const auto& info) { return std::string(info.param.name); });

// This program pumps no messages, so the driver interface never hears of
// the remote leaving or coming back. Unplugged, a take reports the missing
// remote (-7), not a size; plugged back, the next take finds it again and
// delivers the same picture as before.
TEST_F(EndToEnd, TakesAfterTheRemoteIsUnpluggedAndPluggedBack) {
    PlugAndOpen(Remote(""));
    std::vector<std::uint8_t> before;
    ASSERT_EQ(Take(0, 0, 1, before), 0);

    control_->Unplug(port_);
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(Take(0, 0, 1, bytes), OVX_ERR_NO_REMOTE);

    LONG status = -1;
    port_ = control_->Plug("ovxsim", Remote(""), &status);
    ASSERT_GT(port_, 0);
    ASSERT_EQ(Take(0, 0, 1, bytes), 0);
    EXPECT_TRUE(bytes == before);
}

// The wireless path: the setting DEVICE names the base station's driver,
// the driver interface loads the base station's firmware and waits for the
// sensor, and the take reads the image in one transfer, repairs the line
// the radio link damaged and hands it over turned from lines into rows.
TEST_F(EndToEnd, WirelessTakeDeliversTheRepairedPicture) {
    ASSERT_TRUE(SettingsAccessor().WriteString("OVX", "DEVICE", "USBOVXW.SYS"));
    ASSERT_TRUE(SettingsAccessor().WriteInt("OVXDI", "Status_Interval", 60000));
    const std::string station = "station=wireless serial=70000 width=" + std::to_string(kWidth) +
                                " height=" + std::to_string(kHeight) + " busy-ms=100";
    LONG status = -1;
    port_ = control_->Plug("ovxsim", station, &status);
    ASSERT_GT(port_, 0);
    ASSERT_EQ(control_->Call(port_, "damage image 50 1"), "ok");
    ASSERT_EQ(Ovx().initAcquire(), 1);
    ASSERT_EQ(Ovx().init(15, 40, 3, kCalibrationFolder), 0);
    EXPECT_EQ(control_->Call(port_, "firmware"), "1");
    EXPECT_EQ(Ovx().serialNumber(), 70000);

    // Never exposed: the take times out.
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(Take(0, 0, 1, bytes), OVX_ERR_TIMEOUT);

    ASSERT_EQ(control_->Call(port_, "expose"), "ok");
    ASSERT_EQ(Take(0, 0, 1, bytes), 0);
    // Line c, sample s of the transfer is the pixel at row H - 1 - s,
    // column c. Line 50 carries the image mark in sample 0; its samples 1
    // to H - 1 are the mean of lines 49 and 51, then sample 1 is marked
    // white.
    const ModelImage image = Samples(bytes);
    for (int row = 0; row < kHeight; ++row)
        for (int column = 0; column < kWidth; ++column) {
            const int sample = kHeight - 1 - row;
            int expected = ovx::sim::BaseStationSample(kWidth, kHeight, column, sample);
            if (column == 50 && sample == 0) expected |= 1;
            if (column == 50 && sample > 0)
                expected = (ovx::sim::BaseStationSample(kWidth, kHeight, 49, sample) +
                            ovx::sim::BaseStationSample(kWidth, kHeight, 51, sample)) / 2;
            if (column == 50 && sample == 1) expected = 0xFFFF;
            ASSERT_EQ(image.pixels[static_cast<std::size_t>(row) * kWidth + column], expected) << row << "," << column;
        }
    Ovx().uninitAcquire();
    SettingsAccessor().Delete("OVX", "DEVICE");
    SettingsAccessor().Delete("OVXDI", "Status_Interval");
}

// A second process: it cannot initialise while this one holds acquisition,
// and its take answers "not initialised". Exit code: the take's result
// negated.
OVX_CHILD_PROCESS(SecondClient) {
    if (!Ovx().Load()) return 100;
    if (Ovx().init(15, 40, 3, kCalibrationFolder) != OVX_ERR_NOT_INITIALIZED) return 101;
    std::vector<std::uint8_t> bytes(2u * kWidth * kHeight);
    return -Ovx().takeXray(0, 0, bytes.data());
}

TEST_F(EndToEnd, ErrorsOfTheCallerAndTheLibrary) {
    PlugAndOpen(Remote(""));
    std::vector<std::uint8_t> bytes(2u * kWidth * kHeight);
    EXPECT_EQ(Ovx().takeXray(kWidth + 1, kHeight, bytes.data()), OVX_ERR_SIZE);
    EXPECT_EQ(Ovx().takeXray(kWidth, kHeight + 1, bytes.data()), OVX_ERR_SIZE);
    EXPECT_EQ(Ovx().takeXray(kWidth, kHeight, nullptr), OVX_ERR_BUFFER);
    EXPECT_GE(Ovx().takeXray(kWidth, kHeight, bytes.data()), 0);
    EXPECT_EQ(ovx::testing::StartChild("SecondClient").Wait(), -OVX_ERR_NOT_INITIALIZED);
}

}  // namespace
}  // namespace ovxgrab::testing
