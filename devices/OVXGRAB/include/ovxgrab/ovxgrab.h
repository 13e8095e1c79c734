#pragma once
// The acquisition library OVXGRAB: plain C exports (undecorated names) through
// which an acquisition client opens the sensor, sets the library's options,
// takes corrected x-ray images and asks about the sensor and the
// installation. One acquisition client per machine at a time (the init lock);
// one exposure per machine at a time (the x-ray lock). Nothing here is
// thread-safe: a client enters the library from one thread at a time.
// "bool" results are a byte, 1 for true. No exception leaves an export: a
// call that meets one (memory the machine cannot give) answers as its failed
// call does.

#include <ovxdi/ovxdi.h>
#include <win/types.h>

#include <cstdint>

#define OVXGRAB_API extern "C" __attribute__((visibility("default")))

// Indices of the sixteen word options (OVX_get_woption / OVX_set_woption).
enum WordOptionIndex : int {
    WOPT_EQUALIZE = 0,         // 8-bit equalisation after the 12-to-8-bit conversion
    WOPT_CALIBRATE = 1,        // apply the calibration file's gain table
    WOPT_REPLACE_BAD = 2,      // replace bad columns, rows and pixels
    WOPT_DARK_SUB = 3,         // dark frame subtraction; low byte also goes to the parameter block
    WOPT_EQ_THRESH = 4,        // equalisation threshold in parts per 10000 (0: 95 %)
    WOPT_EQ_THRESH0 = 5,       // stored and returned only
    WOPT_EQ_MIN_COUNT = 6,     // stored and returned only
    WOPT_PORT = 7,             // I/O port base of a legacy board
    WOPT_NON_LINEAR = 8,       // with a negative WOPT_MAPPING: sine ramp (1) or linear (0)
    WOPT_ACQUIRE_12BITS = 9,   // exactly 1: 16-bit output; any other value: the 8-bit conversion
    WOPT_INTEGRATE_TIME = 10,  // integration time, tenths of a second
    WOPT_RESET_DURATION = 11,  // reset duration in the parameter block
    WOPT_AUTO_ACQUIRE = 12,    // 1: a take reads the already exposed image
    WOPT_MAP_AUTO_THRESH = 13, // window the 12-to-8-bit table from histogram percentiles
    WOPT_MAPPING = 14,         // table shape: 0 linear, 1 sine, 2 arcsine; negative: by WOPT_NON_LINEAR
    WOPT_SEARCH_DIRS = 15,     // also search ".\", XPATH and the application directories
    WOPT_COUNT = 16,
};

// Indices of the two path options (OVX_get_poption / OVX_set_poption).
enum PathOptionIndex : int {
    POPT_DIRECTORY = 0,  // the calibration directory
    POPT_LUT_FILE = 1,   // file name of the sine gain table, read from POPT_DIRECTORY
    POPT_COUNT = 2,
};
// Bytes of a path option and of the caller's buffer of OVX_get_poption
// (259 characters and the terminator).
inline constexpr int kOvxPathOptionBytes = 260;

// The adjust flags: the non-negative result of OVX_take_xray.
enum AdjustFlag : int {
    ADJUST_GAIN = 1,        // the calibration gain table was applied
    ADJUST_DARK = 2,        // a dark frame was subtracted
    ADJUST_8BIT = 4,        // the pixels were converted to 8 bits
    ADJUST_NON_LINEAR = 8,  // the 8-bit conversion used a non-linear table
};

// The failure results of OVX_take_xray (negative). -6 to -8 are the driver
// interface's own codes passed on.
enum OvxTakeError : int {
    OVX_ERR_SIZE = -1,             // requested width or height larger than the sensor's
    OVX_ERR_BUFFER = -2,           // no caller buffer, or a buffer could not be had
    OVX_ERR_NOT_INITIALIZED = -3,  // OVX_init has not succeeded
    OVX_ERR_DRIVER = -4,           // the driver interface failed otherwise
    OVX_ERR_TIMEOUT = -5,          // the exposure did not come in time
    OVX_ERR_NO_SENSOR = -6,
    OVX_ERR_NO_REMOTE = -7,
    OVX_ERR_FIRMWARE = -8,
};

// ---- Initialisation --------------------------------------------------------
// Takes the init lock (once per process, kept until the library unloads),
// opens the device named by the setting DEVICE and writes the option
// defaults. 1 on success, 0 otherwise.
OVXGRAB_API int OVX_init_acquire();
// Powers the device off, closes the driver interface, frees the path options
// and drops the cached calibration. Keeps the init lock.
OVXGRAB_API void OVX_uninit_acquire();
// Trigger threshold (low byte), trigger count and exposure time-out (low 16
// bits, seconds) and the calibration directory. 0 on success; -1 for a
// negative exposure or a null directory; -2 when the directory option cannot
// be allocated; -3 when the library could not be initialised.
OVXGRAB_API int OVX_init(int threshold, int count, int exposure, const char* directory);

// ---- Options ---------------------------------------------------------------
// woption[index] for 0 <= index <= 15, else -1.
OVXGRAB_API std::int16_t OVX_get_woption(int index);
// Stores value and returns the previous one (index 0 to 15); index -1 drops the
// cached calibration (0 when one was cached, else -1); other indices -1.
OVXGRAB_API std::int16_t OVX_set_woption(int index, std::int16_t value);
// Copies the option's text into out (kOvxPathOptionBytes bytes). 0, or -1 for a
// bad index, a null out or an option that was never set.
OVXGRAB_API int OVX_get_poption(int index, char* out);
// Copies value (at most 259 characters) into the option. 0, or -1.
OVXGRAB_API int OVX_set_poption(int index, const char* value);
// Arms (on != 0) or disarms automatic acquisition. The driver interface's
// answer (8 when armed), or 0.
OVXGRAB_API int OVX_set_auto_acquire(int exposure, int threshold, int count, int on);

// ---- Taking an image -------------------------------------------------------
// Exposes and reads one frame, corrects it and copies it into image:
// 2 x width x height bytes when WOPT_ACQUIRE_12BITS is exactly 1, else
// width x height bytes. width or height 0: the sensor's full size. The
// adjust flags, or an OvxTakeError.
OVXGRAB_API int OVX_take_xray(int width, int height, void* image);

// ---- Sensor and installation queries ---------------------------------------
// 0 with the size; -1 when no source gives it; -3 not initialised; -4 an
// invalid serial (0, 0x7FFF, 0xFFFF).
OVXGRAB_API int OVX_get_image_size(int serial, std::int16_t* width, std::int16_t* height);
// The sensor's serial number, 0 when none could be read.
OVXGRAB_API int OVX_get_serial_num();
// Sensor size code 0, 1, 2, or 15 when unknown.
OVXGRAB_API int OVX_get_sensor_type();
OVXGRAB_API int OVX_get_sensor_technology();
OVXGRAB_API int OVX_get_board_type();
// Pixel size in micrometres.
OVXGRAB_API double OVX_pixel_size();
// Bit 0: pedal switch 1 pressed; bit 1: switch 2 pressed.
OVXGRAB_API int OVX_footpedal();
OVXGRAB_API std::uint8_t OVX_get_hardware_version(int* version);
// record->bytes[0] must be the record size (46). 0 or -1.
OVXGRAB_API int OVX_get_id_data(ID_DATA* record);
OVXGRAB_API int OVX_get_image_status();
OVXGRAB_API void OVX_send_reset();
OVXGRAB_API void OVX_power_on();
OVXGRAB_API void OVX_power_off();
// Task-modal message box; returns the sum of the lengths of text and caption.
OVXGRAB_API int OVX_MessageBox(HWND owner, const char* text, const char* caption);
// The path of the calibration file of serial, found by the library's search
// rules, copied into path (size bytes). True when found.
OVXGRAB_API std::uint8_t OVX_get_calibration_file(int serial, char* path, int size);
// The installed applications' program directories (from the registry),
// without duplicates. *list receives an array of count texts; the array and
// every text are allocated with malloc and released by the caller with free.
// The count, or -1 when the registry key is missing.
OVXGRAB_API int OVX_get_all_directories(char*** list);
// The same walk into the caller's buffers (*list)[0], (*list)[1], ... of
// kOvxPathOptionBytes bytes each. list null: the number of subkeys; *list
// null: 0.
OVXGRAB_API int OVX_get_all_directories_ex(char*** list);

// Signatures of the exports for callers that load the library by file name
// ("OVXGRAB.DLL") and look the exports up.
using OVX_init_acquire_fn = int (*)();
using OVX_uninit_acquire_fn = void (*)();
using OVX_init_fn = int (*)(int, int, int, const char*);
using OVX_get_woption_fn = std::int16_t (*)(int);
using OVX_set_woption_fn = std::int16_t (*)(int, std::int16_t);
using OVX_get_poption_fn = int (*)(int, char*);
using OVX_set_poption_fn = int (*)(int, const char*);
using OVX_set_auto_acquire_fn = int (*)(int, int, int, int);
using OVX_take_xray_fn = int (*)(int, int, void*);
using OVX_get_image_size_fn = int (*)(int, std::int16_t*, std::int16_t*);
using OVX_get_serial_num_fn = int (*)();
using OVX_get_sensor_type_fn = int (*)();
using OVX_get_sensor_technology_fn = int (*)();
using OVX_get_board_type_fn = int (*)();
using OVX_pixel_size_fn = double (*)();
using OVX_footpedal_fn = int (*)();
using OVX_get_hardware_version_fn = std::uint8_t (*)(int*);
using OVX_get_id_data_fn = int (*)(ID_DATA*);
using OVX_get_image_status_fn = int (*)();
using OVX_send_reset_fn = void (*)();
using OVX_power_on_fn = void (*)();
using OVX_power_off_fn = void (*)();
using OVX_MessageBox_fn = int (*)(HWND, const char*, const char*);
using OVX_get_calibration_file_fn = std::uint8_t (*)(int, char*, int);
using OVX_get_all_directories_fn = int (*)(char***);
using OVX_get_all_directories_ex_fn = int (*)(char***);
