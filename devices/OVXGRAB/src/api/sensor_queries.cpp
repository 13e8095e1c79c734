// The sensor and interface-box queries: serial number, size, type,
// technology, pixel size, foot pedal, versions and identification.

#include "api/library_state.h"
#include "pipeline/pipeline.h"

#include <ovx/platform/export_guard.h>
#include <ovxdi/ovxdi.h>
#include <ovxgrab/ovxgrab.h>
#include <win/user.h>

#include <cstdio>
#include <cstring>

using ovx::platform::Guarded;

namespace ovxgrab {

namespace {

constexpr int kSerialReads = 10;
constexpr int kSensorTypeUnknown = 15;
// Pixel sizes in micrometres: the APS and VLST sensors', and every other's.
constexpr double kPixelSizeSmall = 40.0;
constexpr double kPixelSizeOther = 48.0;

bool IsValidSerial(int serial) { return serial != 0 && serial != 0x7FFF && serial != 0xFFFF; }

void ClearSizeCache() {
    LibraryState& state = State();
    state.sizeSerial = 0;
    state.sizeWidth = 0;
    state.sizeHeight = 0;
}

// OVX_get_image_size's answer from the cache, the calibration file or the
// sensor's identification.
int ImageSize(int serial, std::int16_t* width, std::int16_t* height) {
    if (!IsInitialised()) return OVX_ERR_NOT_INITIALIZED;
    if (width == nullptr || height == nullptr) return -1;
    LibraryState& state = State();
    if (!IsValidSerial(serial)) {
        *width = *height = 0;
        ClearSizeCache();
        return kInvalidSerialAnswer;
    }
    if (serial == state.sizeSerial && state.sizeWidth != 0 && state.sizeHeight != 0) {
        *width = state.sizeWidth;
        *height = state.sizeHeight;
        return 0;
    }
    std::uint16_t fileWidth = 0, fileHeight = 0;
    if (read_header(serial, &fileWidth, &fileHeight)) {
        *width = static_cast<std::int16_t>(fileWidth);
        *height = static_cast<std::int16_t>(fileHeight);
    } else {
        ID_DATA record{};
        record.bytes[0] = kIdDataSize;
        if (OVX_get_id_data(&record) != 0) {
            *width = *height = 0;
            ClearSizeCache();
            return -1;
        }
        *width = IdRecordWidth(record);
        *height = IdRecordHeight(record);
    }
    state.sizeSerial = serial;
    state.sizeWidth = *width;
    state.sizeHeight = *height;
    return 0;
}

}  // namespace

}  // namespace ovxgrab

using namespace ovxgrab;

OVXGRAB_API int OVX_get_image_size(int serial, std::int16_t* width, std::int16_t* height) {
    return Guarded(-1, [&] { return ImageSize(serial, width, height); });
}

OVXGRAB_API int OVX_get_serial_num() {
    return Guarded(0, [] {
        int serial = 0;
        int board = OVX_get_board_type();
        if (board == kBoardLegacyA || board == kBoardLegacyB) {
            // The legacy boards' serial lines settle slowly: trust a value only
            // when two reads in a row agree.
            int previous = 0;
            for (int read = 0; read < kSerialReads; ++read) {
                int value = DI_get_serial_number(Port());
                if (value != 0 && value == previous) {
                    serial = value;
                    break;
                }
                previous = value;
            }
        } else {
            serial = DI_get_serial_number(Port());
        }
        TraceAtLeast(1, "get serial num returning %ld", static_cast<long>(serial));
        return serial;
    });
}

OVXGRAB_API int OVX_get_sensor_type() {
    return Guarded(kSensorTypeUnknown, [] {
        ID_DATA record{};
        record.bytes[0] = kIdDataSize;
        if (OVX_get_id_data(&record) == 0) return record.bytes[1] & 0x0F;
        int serial = OVX_get_serial_num();
        if (!IsValidSerial(serial)) return kSensorTypeUnknown;
        char text[16];
        std::snprintf(text, sizeof text, "%d", serial);
        switch (text[0]) {
        case '1': return 1;
        case '2': return 2;
        case '3': return 0;
        case '4': case '5': case '6': case '7': case '8': case '9': return 2;
        default: return kSensorTypeUnknown;
        }
    });
}

// The driver interface's answers without a device: technology and board
// type 0.
OVXGRAB_API int OVX_get_sensor_technology() {
    return Guarded(0, [] { return DI_get_sensor_technology(Port()); });
}

OVXGRAB_API int OVX_get_board_type() {
    return Guarded(0, [] { return DI_get_hardware_type(Port()); });
}

OVXGRAB_API double OVX_pixel_size() {
    return Guarded(kPixelSizeOther, [] {
        int technology = DI_get_sensor_technology(Port());
        return technology == TECH_APS || technology == TECH_VLST_A || technology == TECH_VLST_B ? kPixelSizeSmall
                                                                                                : kPixelSizeOther;
    });
}

// A pedal that cannot be read is not pressed.
OVXGRAB_API int OVX_footpedal() {
    return Guarded(0, [] {
        // The pedal's switches pull their bits low when pressed.
        return ~(DI_footpedal(Port()) >> 4) & 3;
    });
}

OVXGRAB_API std::uint8_t OVX_get_hardware_version(int* version) {
    return Guarded<std::uint8_t>(0, [&]() -> std::uint8_t {
        if (version == nullptr) return 0;
        return DI_get_hardware_version(version);
    });
}

OVXGRAB_API int OVX_get_id_data(ID_DATA* record) {
    return Guarded(-1, [&] {
        if (record == nullptr || record->bytes[0] == 0) return -1;
        return DI_get_ID_data(record) ? 0 : -1;
    });
}

OVXGRAB_API int OVX_get_image_status() {
    return Guarded(static_cast<int>(IMAGE_STATUS_NO_OBJECT), [] { return DI_get_image_status(); });
}

// A box that could not be shown answers 0, as the system's own message box
// does.
OVXGRAB_API int OVX_MessageBox(HWND owner, const char* text, const char* caption) {
    return Guarded(0, [&] {
        MessageBoxA(owner, text, caption, MB_TASKMODAL);
        return static_cast<int>((text ? std::strlen(text) : 0) + (caption ? std::strlen(caption) : 0));
    });
}
