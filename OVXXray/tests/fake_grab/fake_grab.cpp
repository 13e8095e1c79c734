// A stand-in for the acquisition library: every OVX_ entry point the
// control binds, each call appended as one line to a call log, answers
// chosen by the test through the environment. The build links it once per
// variant, each variant hiding one or more of the entry points, so the
// binder meets libraries that lack them.
//
//   FAKEGRAB_LOG          the log file (default $OVX_ROOT/fakegrab.log)
//   FAKEGRAB_SERIAL       OVX_get_serial_num (default 4660)
//   FAKEGRAB_SENSOR_TYPE  OVX_get_sensor_type (default 1)
//   FAKEGRAB_TECHNOLOGY   OVX_get_sensor_technology (default 2)
//   FAKEGRAB_STATUS       OVX_get_image_status (default 0)
//   FAKEGRAB_INIT         OVX_init's result (default 0)
//   FAKEGRAB_CALIBRATION  the path OVX_get_calibration_file finds (none when unset)
//   FAKEGRAB_DIRECTORIES  the folders OVX_get_all_directories_ex lists, ";" between them
//   FAKEGRAB_WOPTION_<n>  what OVX_get_woption(n) answers instead of the stored value
//   FAKEGRAB_BOARD_TYPE   OVX_get_board_type (default 0x103)
//   FAKEGRAB_WIDTH, FAKEGRAB_HEIGHT  OVX_get_image_size (default 1000 x 1500)
//   FAKEGRAB_TAKES        OVX_take_xray's results, "," between them, one per
//                         take, the last repeated (default -3). A result of
//                         0 or more fills the buffer: take k (from 0) gives
//                         pixel (x, y) the value (x + 3y + 50k) mod 256, as
//                         bytes, or shifted left by 4 in 16-bit samples when
//                         woption 9 reads exactly 1.

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::int16_t g_woptions[16];

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...) {
    std::string path;
    if (const char* log = std::getenv("FAKEGRAB_LOG")) path = log;
    else if (const char* root = std::getenv("OVX_ROOT")) path = std::string(root) + "/fakegrab.log";
    else return;
    FILE* f = std::fopen(path.c_str(), "a");
    if (!f) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(f, format, args);
    va_end(args);
    std::fputc('\n', f);
    std::fclose(f);
}

int Env(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v ? std::atoi(v) : fallback;
}

}  // namespace

FAKE_EXPORT int OVX_footpedal() {
    Log("OVX_footpedal");
    return 0;
}
FAKE_EXPORT int OVX_get_board_type() {
    Log("OVX_get_board_type");
    return Env("FAKEGRAB_BOARD_TYPE", 0x103);
}
FAKE_EXPORT int OVX_get_image_size(int serial, std::int16_t* width, std::int16_t* height) {
    Log("OVX_get_image_size %d", serial);
    if (width) *width = static_cast<std::int16_t>(Env("FAKEGRAB_WIDTH", 1000));
    if (height) *height = static_cast<std::int16_t>(Env("FAKEGRAB_HEIGHT", 1500));
    return 0;
}
FAKE_EXPORT int OVX_get_poption(int index, char* out) {
    Log("OVX_get_poption %d", index);
    if (out) out[0] = 0;
    return 0;
}
FAKE_EXPORT int OVX_get_sensor_technology() {
    Log("OVX_get_sensor_technology");
    return Env("FAKEGRAB_TECHNOLOGY", 2);
}
FAKE_EXPORT int OVX_get_sensor_type() {
    Log("OVX_get_sensor_type");
    return Env("FAKEGRAB_SENSOR_TYPE", 1);
}
FAKE_EXPORT int OVX_get_serial_num() {
    Log("OVX_get_serial_num");
    return Env("FAKEGRAB_SERIAL", 4660);
}
FAKE_EXPORT std::int16_t OVX_get_woption(int index) {
    Log("OVX_get_woption %d", index);
    if (index < 0 || index > 15) return -1;
    const std::string name = "FAKEGRAB_WOPTION_" + std::to_string(index);
    return static_cast<std::int16_t>(Env(name.c_str(), g_woptions[index]));
}
FAKE_EXPORT int OVX_init(int threshold, int count, int exposure, const char* directory) {
    Log("OVX_init %d %d %d %s", threshold, count, exposure, directory ? directory : "(null)");
    return Env("FAKEGRAB_INIT", 0);
}
FAKE_EXPORT double OVX_pixel_size() {
    Log("OVX_pixel_size");
    return 19.5;
}
FAKE_EXPORT void OVX_power_off() { Log("OVX_power_off"); }
FAKE_EXPORT void OVX_power_on() { Log("OVX_power_on"); }
FAKE_EXPORT void OVX_send_reset() { Log("OVX_send_reset"); }
FAKE_EXPORT int OVX_set_poption(int index, const char* value) {
    Log("OVX_set_poption %d %s", index, value ? value : "(null)");
    return 0;
}
FAKE_EXPORT std::int16_t OVX_set_woption(int index, std::int16_t value) {
    Log("OVX_set_woption %d %d", index, value);
    if (index < 0 || index > 15) return -1;
    const std::int16_t previous = g_woptions[index];
    g_woptions[index] = value;
    return previous;
}
FAKE_EXPORT int OVX_take_xray(int width, int height, void* image) {
    Log("OVX_take_xray %d %d", width, height);
    static int taken = 0;
    const int take = taken++;
    int result = -3;
    if (const char* takes = std::getenv("FAKEGRAB_TAKES")) {
        std::string all = takes;
        for (int i = 0, start = 0;; ++i) {
            const std::size_t comma = all.find(',', std::size_t(start));
            result = std::atoi(all.substr(std::size_t(start), comma - std::size_t(start)).c_str());
            if (i == take || comma == std::string::npos) break;
            start = int(comma) + 1;
        }
    }
    if (result < 0 || !image) return result;
    const bool sixteen = OVX_get_woption(9) == 1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int value = (x + 3 * y + 50 * take) % 256;
            const std::size_t at = std::size_t(y) * std::size_t(width) + std::size_t(x);
            if (sixteen) static_cast<std::uint16_t*>(image)[at] = static_cast<std::uint16_t>(value << 4);
            else static_cast<std::uint8_t*>(image)[at] = static_cast<std::uint8_t>(value);
        }
    }
    return result;
}
FAKE_EXPORT int OVX_get_image_status() {
    Log("OVX_get_image_status");
    return Env("FAKEGRAB_STATUS", 0);
}
FAKE_EXPORT int OVX_set_auto_acquire(int exposure, int threshold, int count, int on) {
    Log("OVX_set_auto_acquire %d %d %d %d", exposure, threshold, count, on);
    return on ? 8 : 0;
}
FAKE_EXPORT std::uint8_t OVX_get_hardware_version(int* version) {
    Log("OVX_get_hardware_version");
    if (version) *version = 3;
    return 1;
}
FAKE_EXPORT std::uint8_t OVX_get_calibration_file(int serial, char* path, int size) {
    Log("OVX_get_calibration_file %d %d", serial, size);
    const char* found = std::getenv("FAKEGRAB_CALIBRATION");
    if (!found || !path || size <= 0) return 0;
    std::snprintf(path, static_cast<std::size_t>(size), "%s", found);
    return 1;
}
FAKE_EXPORT int OVX_get_all_directories(char*** list) {
    Log("OVX_get_all_directories");
    if (list) *list = nullptr;
    return 0;
}
FAKE_EXPORT int OVX_get_all_directories_ex(char*** list) {
    Log("OVX_get_all_directories_ex %s", list ? "list" : "count");
    const char* folders = std::getenv("FAKEGRAB_DIRECTORIES");
    if (!folders || !*folders) return 0;
    std::string all = folders;
    int count = 0;
    for (std::size_t start = 0;; ++count) {
        const std::size_t end = all.find(';', start);
        // Into the caller's buffers of 260 bytes, as the real library writes.
        if (list && *list) std::snprintf((*list)[count], 260, "%s", all.substr(start, end - start).c_str());
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return list && !*list ? 0 : count + 1;
}
FAKE_EXPORT int OVX_init_acquire() {
    Log("OVX_init_acquire");
    return 1;
}
FAKE_EXPORT void OVX_uninit_acquire() { Log("OVX_uninit_acquire"); }
