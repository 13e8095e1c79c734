#pragma once
// The driver-interface library OVXDI: plain C exports through which the
// acquisition library drives whatever acquisition hardware is installed.
// One device object at a time, made by DI_initialize from a driver path;
// every export is safe before that and then answers 0 or false.
// "bool" results are a byte, 1 for true.

#include <ovxdi/acquisition_params.h>

#include <cstdint>

#define OVXDI_API extern "C" __attribute__((visibility("default")))

// The 46-byte identification record: byte 0 is the record size (46, set by
// the caller); bytes 1..45 are bytes 0..44 of the remote's identification
// block (sensor type at 1, firmware state at 2, serial at 3..6, redirect
// type code at 13, width at 25..26, height at 27..28, little-endian).
struct ID_DATA {
    std::uint8_t bytes[46];
};
static_assert(sizeof(ID_DATA) == 46);
inline constexpr std::uint8_t kIdDataSize = 46;

// Sensor technologies (DI_get_sensor_technology).
enum SensorTechnology : int {
    TECH_NONE = 0,
    TECH_CCD = 1,
    TECH_APS = 2,
    TECH_VLST_A = 5,
    TECH_VLST_B = 6,
    TECH_WIRELESS = 8,
    TECH_EMULATOR = 9,
    TECH_REDIRECT = 999,  // the redirect type code gives the technology
};

// Answers of DI_get_image_status (the acquisition control polls it).
enum ImageStatus : int {
    IMAGE_STATUS_NO_OBJECT = 0,     // no device object, or no status in this back end
    IMAGE_STATUS_NO_DEVICE = 1,     // no device, no answer, or an unknown status
    IMAGE_STATUS_IDLE = 2,
    IMAGE_STATUS_NO_STATUS = 3,     // this sensor reports no status
    IMAGE_STATUS_OLD_FIRMWARE = 4,  // firmware too old or too new for status reporting
    IMAGE_STATUS_READY = 5,         // an image is ready to be read
    IMAGE_STATUS_BUSY = 6,
    IMAGE_STATUS_ARMED = 7,         // waiting for the exposure
    IMAGE_STATUS_AUTO_ARMED = 8,    // automatic acquisition armed
    IMAGE_STATUS_WIRELESS_BUSY = 10,
};

// Failure codes an acquisition leaves in the first four bytes of the image
// buffer (the acquisition library maps them to its own results).
enum AcquireError : int {
    ACQ_ERR_TIMEOUT = -1,       // the read-out timed out or the frame was empty
    ACQ_ERR_TRIGGER = -2,       // could not arm the trigger
    ACQ_ERR_BUFFER = -3,        // no buffer, or a parameter block that does not fit it
    ACQ_ERR_MEMORY = -4,        // a work buffer could not be had
    ACQ_ERR_TIMED_OUT = -5,     // (acquisition library) the exposure did not come in time
    ACQ_ERR_NO_SENSOR = -6,     // no sensor technology
    ACQ_ERR_NO_REMOTE = -7,     // no identification, no trigger or parameters refused
    ACQ_ERR_FIRMWARE = -8,      // the sensor firmware failed to load
};

OVXDI_API std::uint8_t DI_initialize(const char* driverPath);
OVXDI_API void DI_uninitialize();
OVXDI_API std::uint8_t DI_is_initialized();
OVXDI_API std::uint8_t DI_acquire(void* image, AcquisitionParams* params);
OVXDI_API std::uint8_t DI_get_ID_data(ID_DATA* record);
OVXDI_API int DI_get_serial_number(std::uint16_t port);
OVXDI_API void DI_reset(std::uint16_t port);
OVXDI_API void DI_power_on(std::uint16_t port);
OVXDI_API void DI_power_off(std::uint16_t port);
OVXDI_API std::uint8_t DI_footpedal(std::uint16_t port);
OVXDI_API int DI_get_hardware_type(std::uint16_t port);
OVXDI_API int DI_get_sensor_technology(std::uint16_t port);
OVXDI_API std::uint8_t DI_get_hardware_version(int* version);
OVXDI_API void DI_setup_acquire();
OVXDI_API void DI_end_acquire();
OVXDI_API int DI_get_image_status();
OVXDI_API std::uint8_t DI_read_image(void* image, AcquisitionParams* params);
OVXDI_API int DI_set_auto_acquire(AcquisitionParams* params, std::uint8_t on);
