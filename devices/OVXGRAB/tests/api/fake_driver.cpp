/*
 * Stands in for the DI_ driver exports over one process-wide FakeDriver that every export reads
 * its answers from. Most exports also append their name, and their port in hex where they take
 * one, to Fake().calls, so tests can compare the exact call sequence. DI_acquire and DI_read_image
 * share DeliverFrame, which keeps a copy of the parameter block, runs the test's duringAcquire
 * hook and then either writes failCode or fills the frame. ResetFake puts every field back to its
 * default.
 */
#include "fake_driver.h"

#include <cstdio>
#include <cstring>

namespace ovxgrab::testing {

FakeDriver& Fake() {
    // Built on first use and kept for the whole process, so every export and every test in the
    // process share this one instance.
    static FakeDriver* fake = new FakeDriver;
    return *fake;
}

// Assigning a default-constructed FakeDriver also empties calls, zeroes the counters and drops the
// duringAcquire hook.
void ResetFake() { Fake() = FakeDriver{}; }

std::vector<std::string> CallsOf(const std::string& prefix) {
    std::vector<std::string> found;
    // rfind(prefix, 0) == 0 is a starts-with test: "DI_reset" matches "DI_reset 0308", and a
    // prefix such as "DI_power" would match both power_on and power_off.
    for (const std::string& call : Fake().calls)
        if (call.rfind(prefix, 0) == 0) found.push_back(call);
    return found;
}

}  // namespace ovxgrab::testing

using ovxgrab::testing::Fake;

namespace {

void Record(const char* name) { Fake().calls.emplace_back(name); }

void Record(const char* name, std::uint16_t port) {
    char text[64];
    // %04X gives four upper-case hex digits, so port 0x30E is recorded as "DI_power_on 030E", the
    // form the tests compare against.
    std::snprintf(text, sizeof text, "%s %04X", name, port);
    Fake().calls.emplace_back(text);
}

void KeepParams(const AcquisitionParams* params) {
    Fake().lastParams = *params;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(params);
    // The raw bytes are kept next to the typed copy so tests can check the block's layout byte by
    // byte, offsets 0 to 35.
    Fake().lastParamBytes.assign(bytes, bytes + sizeof *params);
}

std::uint8_t DeliverFrame(void* image, AcquisitionParams* params) {
    KeepParams(params);
    // The hook runs before the outcome is decided, so a test can observe or block inside the
    // driver call even when the acquire then fails.
    if (Fake().duringAcquire) Fake().duringAcquire();
    if (!Fake().acquireSucceeds) {
        // On failure the frame's first four bytes hold failCode and 0 is answered; the rest of the
        // frame is left as it was.
        std::memcpy(image, &Fake().failCode, sizeof Fake().failCode);
        return 0;
    }
    auto* pixels = static_cast<std::uint8_t*>(image);
    for (int row = 0; row < params->height; ++row)
        for (int column = 0; column < params->width; ++column) {
            std::uint16_t value = Fake().pixel(row, column);
            // Two bytes per sample, low byte first: row 1, column 2 of a 40-wide frame lands at
            // bytes 2 * (40 + 2) = 84 and 85.
            std::size_t at = 2 * (static_cast<std::size_t>(row) * params->width + column);
            pixels[at] = static_cast<std::uint8_t>(value);
            pixels[at + 1] = static_cast<std::uint8_t>(value >> 8);
        }
    return 1;
}

}  // namespace

OVXDI_API std::uint8_t DI_initialize(const char* driverPath) {
    Fake().calls.push_back(std::string("DI_initialize ") + driverPath);
    // initialized follows initializeSucceeds, so a failed open also leaves the device marked
    // closed for DI_is_initialized.
    Fake().initialized = Fake().initializeSucceeds;
    return Fake().initialized ? 1 : 0;
}
OVXDI_API void DI_uninitialize() {
    Record("DI_uninitialize");
    Fake().initialized = false;
}
OVXDI_API std::uint8_t DI_is_initialized() { return Fake().initialized ? 1 : 0; }
OVXDI_API std::uint8_t DI_acquire(void* image, AcquisitionParams* params) {
    Record("DI_acquire");
    return DeliverFrame(image, params);
}
OVXDI_API std::uint8_t DI_read_image(void* image, AcquisitionParams* params) {
    Record("DI_read_image");
    return DeliverFrame(image, params);
}
OVXDI_API std::uint8_t DI_get_ID_data(ID_DATA* record) {
    Record("DI_get_ID_data");
    // Counted before the success check, so failed reads are counted too.
    ++Fake().idReads;
    if (!Fake().idSucceeds) return 0;
    // Only byte 1 and bytes 25 to 28 are written, width and height low byte first; the rest of the
    // caller's record is left as given.
    record->bytes[1] = Fake().sensorTypeByte;
    record->bytes[25] = static_cast<std::uint8_t>(Fake().idWidth);
    record->bytes[26] = static_cast<std::uint8_t>(Fake().idWidth >> 8);
    record->bytes[27] = static_cast<std::uint8_t>(Fake().idHeight);
    record->bytes[28] = static_cast<std::uint8_t>(Fake().idHeight >> 8);
    return 1;
}
OVXDI_API int DI_get_serial_number(std::uint16_t port) {
    Record("DI_get_serial_number", port);
    auto& fake = Fake();
    // Past the list's end the last serial repeats: with serials {1, 2} successive reads answer 1,
    // 2, 2, 2, while serialReads keeps counting.
    std::size_t at = fake.serialReads < fake.serials.size() ? fake.serialReads : fake.serials.size() - 1;
    ++fake.serialReads;
    return fake.serials[at];
}
OVXDI_API void DI_reset(std::uint16_t port) { Record("DI_reset", port); }
OVXDI_API void DI_power_on(std::uint16_t port) { Record("DI_power_on", port); }
OVXDI_API void DI_power_off(std::uint16_t port) { Record("DI_power_off", port); }
OVXDI_API std::uint8_t DI_footpedal(std::uint16_t port) { return Fake().pedal; }
OVXDI_API int DI_get_hardware_type(std::uint16_t port) { return Fake().hardwareType; }
OVXDI_API int DI_get_sensor_technology(std::uint16_t port) { return Fake().technology; }
OVXDI_API std::uint8_t DI_get_hardware_version(int* version) {
    if (!Fake().versionSucceeds) return 0;
    *version = Fake().version;
    return 1;
}
OVXDI_API void DI_setup_acquire() {
    Record("DI_setup_acquire");
    Fake().acquiring = true;
}
OVXDI_API void DI_end_acquire() {
    // acquiring is true only between DI_setup_acquire and DI_end_acquire; the memory-failure tests
    // check it is false after every export.
    Fake().acquiring = false;
    Record("DI_end_acquire");
}
OVXDI_API int DI_get_image_status() { return Fake().imageStatus; }
OVXDI_API int DI_set_auto_acquire(AcquisitionParams* params, std::uint8_t on) {
    Record("DI_set_auto_acquire");
    KeepParams(params);
    Fake().lastAutoOn = on;
    // The answer is autoAcquireResult whatever `on` is; the block is kept just as for a frame.
    return Fake().autoAcquireResult;
}
