/*
 * Implements the rules of wireless_status.h: which sensors report image status, how a status maps
 * to the image status an application sees, and how the revision byte becomes a version.
 */
#include "wireless/wireless_status.h"

#include <ovxdi/ovxdi.h>

#include <cstdio>
#include <cstdlib>

namespace ovxdi {

// For example, model 20 with type nibble 1 gives false at serial 58999 and true from 59000.
bool ReportsStatus(std::uint8_t modelCode, std::uint8_t sensorTypeByte, std::uint32_t serial) {
    if (modelCode != kSerialRuledModel) return true;
    switch (sensorTypeByte & 0x0F) {
    case 0: return serial >= 71055;
    case 1: return serial >= 59000;
    case 2: return serial >= 605000;
    default: return true;
    }
}

int ImageStatusOf(const WirelessStatus& status, bool reportsStatus) {
    // The out-of-range and receiver errors win over every state.
    if (status.ErrorBits() & (kErrorOutOfRange | kErrorReceiver)) return IMAGE_STATUS_NO_DEVICE;
    if (!reportsStatus) return IMAGE_STATUS_NO_STATUS;
    switch (status.State()) {
    case kStateArmed: return IMAGE_STATUS_ARMED;
    case 2:
    case 3:
    // States 2, 3 and 4 are ready only with the image flags; otherwise the base station is busy.
    case kStateReadable: return status.Flags() == kFlagsImage ? IMAGE_STATUS_READY : IMAGE_STATUS_WIRELESS_BUSY;
    default: return IMAGE_STATUS_NO_DEVICE;
    }
}

int HardwareVersionOf(std::uint8_t revisionByte) {
    // As written in hexadecimal, read as decimal: 0x3A reads 3.
    char digits[4];
    std::snprintf(digits, sizeof digits, "%x", revisionByte);
    return std::atoi(digits);
}

}  // namespace ovxdi
