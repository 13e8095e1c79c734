#pragma once
// A stand-in of the driver interface's DI_ exports, linked into the API's
// tests in place of OVXDI: it records every call (name and port) and answers
// as the test sets it up.

#include <ovxdi/ovxdi.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ovxgrab::testing {

struct FakeDriver {
    bool initializeSucceeds = true;
    bool initialized = false;
    int hardwareType = 6;
    int technology = TECH_VLST_A;
    // Answers of DI_get_serial_number in turn; the last one repeats.
    std::vector<int> serials{1000001};
    std::size_t serialReads = 0;
    bool idSucceeds = true;
    std::uint8_t sensorTypeByte = 0xA1;
    std::uint16_t idWidth = 64, idHeight = 48;
    int idReads = 0;
    std::uint8_t pedal = 0xFF;
    bool versionSucceeds = true;
    int version = 0x0102;
    int imageStatus = IMAGE_STATUS_IDLE;
    int autoAcquireResult = IMAGE_STATUS_AUTO_ARMED;
    // DI_acquire / DI_read_image: succeed and fill the frame with `pixel`
    // (16-bit samples, row by row) or fail and leave failCode.
    bool acquireSucceeds = true;
    std::int32_t failCode = -1;
    std::function<std::uint16_t(int row, int column)> pixel = [](int row, int column) {
        return static_cast<std::uint16_t>((row * 64 + column) * 16);
    };
    // Called inside DI_acquire / DI_read_image before the frame is filled.
    std::function<void()> duringAcquire;
    // From a DI_setup_acquire that returned to the next DI_end_acquire:
    // the driver interface's wait box is shown.
    bool acquiring = false;

    // Every call, as "name" or "name port" (port in hex), in order.
    std::vector<std::string> calls;
    AcquisitionParams lastParams{};
    std::vector<std::uint8_t> lastParamBytes;
    std::uint8_t lastAutoOn = 0;
};

FakeDriver& Fake();
void ResetFake();
// The calls whose name starts with prefix.
std::vector<std::string> CallsOf(const std::string& prefix);

}  // namespace ovxgrab::testing
