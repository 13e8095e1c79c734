// The test plug-in device library (see test_plugin.h). Its entry points use
// the C calling convention with 32-bit ints, in the plug-in interface's
// argument order.
#include "test_plugin.h"

#include <cstring>

#define PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The one record every entry point reads its answers from and writes its counters to;
// plugin_behaviour hands out its address, so a test changes the plug-in's answers and reads what
// it was handed through that pointer for as long as the library stays loaded.
PlugInBehaviour behaviour;

// Shared by acquire and read_image: it counts the call and records the length, block size and a
// copy of the block (when one is given); a result of 1 fills all `length` bytes with the frame
// pattern, while any other result writes failureCode into the first four bytes only when the code
// is nonzero and the buffer holds four bytes, and leaves the buffer alone otherwise.
int Transfer(int result, void* image, int length, AcquisitionParams* block, int blockSize) {
    ++behaviour.transfers;
    behaviour.lastLength = length;
    behaviour.lastBlockSize = blockSize;
    if (block != nullptr) behaviour.lastBlock = *block;
    auto* bytes = static_cast<std::uint8_t*>(image);
    if (result == 1) {
        // Byte i is PlugInFrameByte(i), so a test can compare a buffer with a frame it builds from
        // the same function.
        for (int i = 0; i < length; ++i) bytes[i] = PlugInFrameByte(static_cast<std::size_t>(i));
    } else if (behaviour.failureCode != 0 && length >= 4) {
        std::memcpy(bytes, &behaviour.failureCode, 4);
    }
    return result;
}

}  // namespace

PLUGIN_EXPORT PlugInBehaviour* plugin_behaviour() { return &behaviour; }

PLUGIN_EXPORT int acquire(void* image, int length, AcquisitionParams* block, int blockSize) {
    return Transfer(behaviour.acquireResult, image, length, block, blockSize);
}

// The caller's record is copied whole before anything is written, so a test sees what the caller
// prepared; the answer bytes replace it only when idResult is nonzero, and idResult is returned as
// it is.
PLUGIN_EXPORT int get_id_data(std::uint8_t* record, int size) {
    behaviour.lastIdSize = size;
    std::memcpy(behaviour.lastIdRecord, record, sizeof behaviour.lastIdRecord);
    if (behaviour.idResult != 0) std::memcpy(record, behaviour.idData, sizeof behaviour.idData);
    return behaviour.idResult;
}

// The serial is filled whatever serialResult says, so a test can check that a caller ignores it on
// a failed read.
PLUGIN_EXPORT int get_serial_number(int* serial) {
    *serial = behaviour.serial;
    return behaviour.serialResult;
}

PLUGIN_EXPORT void reset() { ++behaviour.resets; }
PLUGIN_EXPORT void power_on() { ++behaviour.powerOns; }
PLUGIN_EXPORT void power_off() { ++behaviour.powerOffs; }

#ifndef PLUGIN_WITHOUT_FOOTPEDAL
// The form built with PLUGIN_WITHOUT_FOOTPEDAL lacks this export, and the driver interface refuses
// that form.
PLUGIN_EXPORT void footpedal(std::uint8_t* state) { *state = behaviour.pedal; }
#endif

// The second argument is ignored.
PLUGIN_EXPORT int get_hardware_type(int* type, int) {
    *type = behaviour.hardwareType;
    return 0;
}

PLUGIN_EXPORT int get_sensor_technology(int* technology, int) {
    *technology = behaviour.technology;
    return 0;
}

PLUGIN_EXPORT int get_hardware_version(int* version) {
    *version = behaviour.version;
    return behaviour.versionResult;
}

PLUGIN_EXPORT void setup_acquire() { ++behaviour.setups; }
PLUGIN_EXPORT void and_acquire() { ++behaviour.ends; }

PLUGIN_EXPORT int get_image_status(int* status, int) {
    *status = behaviour.imageStatus;
    return behaviour.imageStatusResult;
}

#ifndef PLUGIN_WITHOUT_READ_IMAGE
// The form built with PLUGIN_WITHOUT_READ_IMAGE lacks this export and is still accepted.
PLUGIN_EXPORT int read_image(void* image, int length, AcquisitionParams* block, int blockSize) {
    return Transfer(behaviour.readResult, image, length, block, blockSize);
}
#endif

// Records the block, its size and the switch and answers autoAcquireResult; it does not count a
// transfer, so `transfers` counts only acquire and read_image.
PLUGIN_EXPORT int set_auto_acquire(AcquisitionParams* block, int blockSize, int on) {
    behaviour.lastBlock = *block;
    behaviour.lastBlockSize = blockSize;
    behaviour.lastOn = on;
    return behaviour.autoAcquireResult;
}
