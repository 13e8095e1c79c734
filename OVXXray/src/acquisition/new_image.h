#pragma once
// What the control writes into a new image after a successful take: the
// image turned and mirrored into the position of its view-set item (with
// calibrated images marked in a corner), the anatomy of the item's view
// type, the display window, LUT and bit layout, and the sensor that took
// it. Images and items are reached late-bound; the pixel-module values
// through IOVXImage2's vtable.

#include <win/oleauto.h>

#include <cstdint>
#include <string>

namespace ovxxray {

class DeviceLibrary;

// The adjust flags with which the acquisition library reports a take.
namespace take_flag {
inline constexpr int kCalibrated = 1;
inline constexpr int kEightBits = 4;
inline constexpr int kNonLinear = 8;
}  // namespace take_flag

// Turns the pixels by the item's Type and Orientation, mirrors them, and
// writes Rotation, Width and Height (when turned), HorizontalFlip and
// Laterality; marks the corner first when `calibrated`. False when either
// object is missing or has no pixels.
bool OrientAcquiredImage(IDispatch* image, IDispatch* item, bool calibrated);

// Inverts a `count` × `length` square whose right edge is `xOffset` pixels
// from the right border and whose top is `yOffset` rows down. An image too
// small to hold the square is left alone (false).
bool MarkImageCorner(IDispatch* image, int count = 15, int length = 15, int xOffset = 10, int yOffset = 10);

// AnatomicRegion, AnatomicStructure and Laterality of the item's type (all
// empty for a type outside 1 to 8).
HRESULT SetAnatomyAttributes(IDispatch* image, IDispatch* item);

// The window, LUT and bit layout of an 8-bit or a 12-bit take (`twelveBit`:
// the take's 16-bit output; `nonLinear` adds the sine display table), the
// image type, source and dates; then SetSensorAttributes.
HRESULT SetDisplayAttributes(IDispatch* image, int takeFlags, bool twelveBit, bool nonLinear, DeviceLibrary& library,
                             const char* systemPath);

// SensorNumber, SensorType, SensorMode, the pixel size and, for a
// calibrated take, CalibDate of the sensor that the library reports.
HRESULT SetSensorAttributes(IDispatch* image, int takeFlags, DeviceLibrary& library, const char* systemPath);

// The sensor mode text of the take flags ("Calibrated 8 Bits Linear").
std::string SensorModeText(int takeFlags);

// The control's 16-bit display table: a quarter sine ramp from 0 to 254.
void MakeSineLut16(int count, std::uint16_t* table);

// Where a sensor's calibration file is: the library's answer, else the
// file named for the serial in the calibration folder.
std::string SensorCalibrationPath(DeviceLibrary& library, int serial, const char* systemPath);

}  // namespace ovxxray
