// Taking an image through the control as a host does: the result codes and
// messages of failed takes, the image the user accepts with its
// orientation, anatomy, display and sensor attributes, the accept/reject
// and retake decisions answered through the dialogs, and the Clear Take
// filter's parameters.

#include "acquisition_host.h"

#include <ovx/imaging/enhance_context.h>
#include <ovx/imaging/pixel_image.h>
#include <win/oleauto.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

using namespace ovxxray::testing;
using ovx::com::ComPtr;

// The take size used throughout: expected samples are generated at 40 by 30, and the take call is
// expected to log these two numbers.
constexpr int kWidth = 40, kHeight = 30;
// Every message box the control raises in these tests is expected under this caption.
constexpr char kCaption[] = "OVXXray";

// ---- Failed takes --------------------------------------------------------------------------
struct FailureCase {
    const char* name;
    // Comma-separated outcomes written to FAKEGRAB_TAKES, one per take: negative entries are
    // failure codes the control must turn into messages, non-negative ones are take flags.
    const char* takes;
    const char* boardType;  // null: the stand-in's USB remote (0x103)
    const char* serial;     // null: 4660
    // When false, FAKEGRAB_CALIBRATION is removed from the environment, which leads to the
    // calibration-file message.
    bool withCalibration;
    // The HRESULT Acquire must return. All cases expect kRejected except the invalid-serial case,
    // which expects the bare code -9.
    HRESULT result;
    const char* message;  // null: no message box
    const char* width = nullptr;  // the sensor's width, when not the fixture's
};

// Each entry becomes one FailedTake instance named by its first field. The size error -1 gives the
// plain size message on board type 6, but the calibration-file message on board types 0x101 and 2.
const FailureCase kFailures[] = {
    {"Firmware", "-8", nullptr, nullptr, true, kRejected, "Unable to take xray: could not download sensor software."},
    {"NoRemote", "-7", nullptr, nullptr, true, kRejected, "Unable to take xray: no OVX Kestrel Interface attached."},
    {"NoSensor", "-6", nullptr, nullptr, true, kRejected, "Unable to take xray: no sensor attached."},
    {"TimedOut", "-5", nullptr, nullptr, true, kRejected, "Unable to take xray; timed out waiting for exposure."},
    {"Driver", "-4", nullptr, nullptr, true, kRejected, "Unable to take xray: no sensor attached."},
    {"NotInitialised", "-3", nullptr, nullptr, true, kRejected, "Unable to take xray; OVXGRAB.DLL not initialized."},
    {"OutOfMemory", "-2", nullptr, nullptr, true, kRejected, "Unable to take xray; out of memory."},
    {"SizesOnTheRemote", "-1", "6", nullptr, true, kRejected, "Unable to take xray; sizes too small."},
    {"SizesOnLegacyBoard1", "-1", "0x101", nullptr, true, kRejected,
     "Cannot acquire x-ray image because no calibration file was for this sensor (Serial Number 4660.)\n\nPlease "
     "install the appropriate calibration file to take images with this sensor on this computer."},
    {"SizesOnLegacyBoard2", "-1", "2", nullptr, true, kRejected,
     "Cannot acquire x-ray image because no calibration file was for this sensor (Serial Number 4660.)\n\nPlease "
     "install the appropriate calibration file to take images with this sensor on this computer."},
    {"Unknown", "-12", nullptr, nullptr, true, kRejected, "Unable to take xray; unknown error -12"},
    {"NoCalibrationFile", "5", nullptr, nullptr, false, kRejected,
     "Cannot acquire x-ray image because no calibration file was for this sensor (Serial Number 4660.)\n\nPlease "
     "install the appropriate calibration file to take images with this sensor on this computer."},
    // Without a serial number no message can name the sensor: the code itself.
    {"NoCalibrationForInvalidSerial", "5", nullptr, "0", false, -9, nullptr},
    // A sensor that reports no width: a take of width 0 would be the whole
    // sensor, more than the buffer holds, so none is taken.
    {"ZeroWidth", "5", nullptr, nullptr, true, kRejected, "Unable to take xray; sizes too small.", "0"},
};

class FailedTake : public TakingImages, public ::testing::WithParamInterface<FailureCase> {
protected:
    void SetUp() override {
        const FailureCase& c = GetParam();
        // The base setup runs first, and a fatal failure there returns before any environment
        // variable is changed.
        TakingImages::SetUp();
        if (HasFatalFailure()) return;
        setenv("FAKEGRAB_TAKES", c.takes, 1);
        // strtol with base 0 accepts a hex prefix, so "0x101" becomes 257 and is written back in
        // decimal. A plain "6" stays "6".
        if (c.boardType) setenv("FAKEGRAB_BOARD_TYPE", std::to_string(std::strtol(c.boardType, nullptr, 0)).c_str(), 1);
        if (c.serial) setenv("FAKEGRAB_SERIAL", c.serial, 1);
        if (!c.withCalibration) unsetenv("FAKEGRAB_CALIBRATION");
        if (c.width) setenv("FAKEGRAB_WIDTH", c.width, 1);
    }
};

TEST_P(FailedTake, EndsInItsMessageAndLeavesTheHostImageAlone) {
    const FailureCase& c = GetParam();
    // Acquire runs the whole take, including any message box, before it returns its result.
    EXPECT_EQ(Acquire(), c.result);
    const auto boxes = ovx::ui::MessageBoxes();
    if (c.message) {
        // ASSERT rather than EXPECT, so boxes[0] is never read when no box was raised.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.message);
        EXPECT_EQ(boxes[0].caption, kCaption);
        // Only the icon bits of the box style are compared, so the buttons and other style flags
        // may vary.
        EXPECT_EQ(boxes[0].type & MB_ICONMASK, UINT(MB_ICONERROR));
    } else {
        EXPECT_TRUE(boxes.empty());
    }
    // shown records the dialog templates displayed during Acquire. A failed take must show neither
    // the accept/reject dialog nor the comparison.
    EXPECT_TRUE(shown.empty()) << "no decision on a failed take";
    // Only the zero-width case checks that no take call is logged: the width is refused before the
    // take is attempted.
    if (c.width) {
        EXPECT_TRUE(CallsOf("OVX_take_xray").empty());
    }
    // Starts at 1, so an IsLoaded that writes nothing cannot pass the check for 0.
    VARIANT_BOOL loaded = 1;
    host_image->IsLoaded(&loaded);
    EXPECT_EQ(loaded, 0);
}

INSTANTIATE_TEST_SUITE_P(Codes, FailedTake, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TakingImages, MissingOrWrongArgumentsAreRefused) {
    ComPtr<IDispatch> image, slot;
    // Both objects are fetched as IDispatch, so an object of the wrong kind can be passed in
    // either argument.
    host_image->QueryInterface(IDispatch::iid, image.PutVoid());
    item->QueryInterface(IDispatch::iid, slot.PutVoid());
    EXPECT_EQ(control_->AcquireImage(nullptr, slot.Get()), E_POINTER);
    EXPECT_EQ(control_->AcquireImage(image.Get(), nullptr), E_POINTER);
    EXPECT_EQ(control_->AcquireImage(slot.Get(), slot.Get()), E_NOINTERFACE) << "an item is no image";
    EXPECT_EQ(control_->AcquireImage(image.Get(), image.Get()), E_NOINTERFACE) << "an image is no item";
    // None of the refused calls may reach the take.
    EXPECT_TRUE(CallsOf("OVX_take_xray").empty());
}

TEST_F(TakingImages, WithoutTheDataServerThereIsNoNewImage) {
    // Unregisters the data server silently. RunCommand must report exit code 0 before the take is
    // tried.
    ASSERT_EQ(RunCommand(std::string(OVXREGSVR_PATH) + " /u /s \"" + OVXDATA_PATH + "\""), 0);
    // Without the data server the result is a plain E_FAIL: no take and no message box.
    EXPECT_EQ(Acquire(), E_FAIL);
    EXPECT_TRUE(CallsOf("OVX_take_xray").empty());
    EXPECT_TRUE(ovx::ui::MessageBoxes().empty());
}

// ---- The accepted image -----------------------------------------------------------------------
TEST_F(TakingImages, AnAcceptedTakeArrivesTurnedMarkedAndDescribed) {
    item = NewItem(3, 0);  // right maxillary: half a turn, then mirrored
    // The answer is queued before Acquire, so it is given when the accept/reject dialog appears
    // during the call.
    ThenClick(9035);
    ASSERT_EQ(Acquire(), S_OK);
    EXPECT_EQ(shown, std::vector<int>{kAcceptRejectTemplate});
    // The take is logged with the fixture's width and height.
    EXPECT_EQ(CallsOf("OVX_take_xray"), std::vector<std::string>{"OVX_take_xray 40 30"});

    // The calibrated take's corner square inverted, then the image turned.
    Samples expected = TakeSamples(kWidth, kHeight, 0);
    MarkCorner(expected, 0xFF);
    // A half turn followed by a horizontal mirror amounts to flipping the take top to bottom.
    expected = MirroredHorizontally(Turned(expected, 180));
    const Samples got = PixelsOf(host_image.Get());
    ASSERT_EQ(got.width, kWidth);
    ASSERT_EQ(got.height, kHeight);
    EXPECT_EQ(got.values, expected.values);

    SHORT rotation = 0, microns = 0, micronsCal = 0;
    VARIANT_BOOL flip = 0;
    // source starts at -1, so a getter that writes nothing fails the check for 0.
    LONG depth = 0, source = -1;
    host_image->get_Rotation(&rotation);
    host_image->get_HorizontalFlip(&flip);
    host_image->get_Depth(&depth);
    host_image->get_ImageSource(&source);
    host_image->get_MicronsPerPixel(&microns);
    host_image->get_MicronsPerPixelCal(&micronsCal);
    EXPECT_EQ(rotation, 180);
    EXPECT_EQ(flip, 1);
    EXPECT_EQ(depth, 8);
    EXPECT_EQ(source, 0);
    EXPECT_EQ(microns, 40);  // technology 2: an APS sensor
    EXPECT_EQ(micronsCal, 40);
    EXPECT_EQ(TextOf<IOVXImage>(host_image.Get(), &IOVXImage::get_Laterality), "R");
    EXPECT_EQ(TextOf<IOVXImage>(host_image.Get(), &IOVXImage::get_AnatomicRegion), "T-11170");
    EXPECT_EQ(TextOf<IOVXImage>(host_image.Get(), &IOVXImage::get_AnatomicStructure),
              "T-54210,T-54220,T-54230,T-54240,T-54250");
    EXPECT_EQ(TextOf<IOVXImage>(host_image.Get(), &IOVXImage::get_SensorNumber), "4660");
    EXPECT_EQ(TextOf<IOVXImage>(host_image.Get(), &IOVXImage::get_SensorType), "APS SENSOR");
    EXPECT_EQ(TextOf<IOVXImage>(host_image.Get(), &IOVXImage::get_SensorMode), "Calibrated 8 Bits Linear");
    // In C++ source the escaped text reads ORIGINAL\PRIMARY\\XRAY, with an empty third component.
    EXPECT_EQ(TextOf<IOVXImage>(host_image.Get(), &IOVXImage::get_ImageType), "ORIGINAL\\PRIMARY\\\\XRAY");
    DATE acquired = 0;
    host_image->get_AcqDate(&acquired);
    EXPECT_GT(acquired, 0.0);
    // acquired times 86400 is in seconds. Adding 0.25 and requiring the fraction below 0.5 accepts
    // times within a quarter second of a whole second. For example, 100.1 s gives 0.35 and passes,
    // while 100.4 s gives 0.65 and fails.
    EXPECT_EQ(std::fmod(acquired * 86400.0 + 0.25, 1.0) < 0.5, true) << "whole seconds";

    SHORT bits = 0, stored = 0, high = 0, samples = 0;
    PHOTOMETRIC_REPRESENTATION photometric = PHOTO_REP_UNDEFINED;
    host_image->get_BitsAlloc(&bits);
    host_image->get_BitsStored(&stored);
    host_image->get_HighBit(&high);
    host_image->get_SamplesPerPixel(&samples);
    host_image->get_Photometric(&photometric);
    // The five values are packed into vectors so that a mismatch reports all of them in one
    // message.
    EXPECT_EQ((std::vector<int>{bits, stored, high, samples, photometric}), (std::vector<int>{8, 8, 7, 1, 0}));
    ComPtr<IOVXImageLUT> lut;
    ASSERT_EQ(host_image->GetImageLUT(lut.Put()), S_OK);
    LONG centre = 0, width = 0;
    VARIANT_BOOL useLut = 1;
    lut->get_WindowCenter(&centre);
    lut->get_WindowWidth(&width);
    lut->get_UseLUT(&useLut);
    // For 8-bit samples the window covers the full range of 256 values centred on 127, and the LUT
    // is off.
    EXPECT_EQ(centre, 127);
    EXPECT_EQ(width, 256);
    EXPECT_EQ(useLut, 0);
}

// The orientation table: per view type and item orientation, the turn
// (by the image library's definitions) and the Rotation written (0: none),
// and the laterality; every image is then mirrored.
struct TurnCase {
    SHORT type, orientation;
    SHORT rotation;
    const char* laterality;
};
// Types 1 and 6 never turn, and types 3 and 8 turn half a turn in both orientations. Only for
// types 2, 4, 5 and 7 does orientation 1 turn differently from orientation 0. Type 9 is tested
// only in orientation 1, with no laterality.
const TurnCase kTurns[] = {
    {1, 0, 0, "L"},   {1, 1, 0, "L"},   {2, 0, 0, "B"}, {2, 1, 90, "B"},  {3, 0, 180, "R"}, {3, 1, 180, "R"},
    {4, 0, 0, "L"},   {4, 1, 270, "L"}, {5, 0, 180, "R"}, {5, 1, 270, "R"}, {6, 0, 0, "L"},   {6, 1, 0, "L"},
    {7, 0, 0, "B"},   {7, 1, 270, "B"}, {8, 0, 180, "R"}, {8, 1, 180, "R"}, {9, 1, 0, ""},
};

class Orientation : public TakingImages, public ::testing::WithParamInterface<TurnCase> {};

TEST_P(Orientation, PutsTheTakeInItsSlot) {
    const TurnCase& c = GetParam();
    setenv("FAKEGRAB_TAKES", "4", 1);  // uncalibrated: no corner mark
    control_->put_AutoAccept(VARIANT_TRUE);
    // Replaces the fixture's item, so the take goes into a slot of the case's view type and
    // orientation.
    item = NewItem(c.type, c.orientation);
    ASSERT_EQ(Acquire(), S_OK);
    EXPECT_TRUE(shown.empty()) << "auto accept shows no decision";
    const Samples expected = MirroredHorizontally(Turned(TakeSamples(kWidth, kHeight, 0), c.rotation));
    const Samples got = PixelsOf(host_image.Get());
    // For 90 and 270 the 40 by 30 take arrives 30 wide and 40 high. That is why the sizes are
    // compared with the turned expectation, not with kWidth and kHeight.
    EXPECT_EQ(got.width, expected.width);
    EXPECT_EQ(got.height, expected.height);
    EXPECT_EQ(got.values, expected.values);
    // -1 is never a valid rotation, so a getter that writes nothing fails for every case,
    // including those expecting 0.
    SHORT rotation = -1;
    host_image->get_Rotation(&rotation);
    EXPECT_EQ(rotation, c.rotation);
    EXPECT_EQ(TextOf<IOVXImage>(host_image.Get(), &IOVXImage::get_Laterality), c.laterality);
}

INSTANTIATE_TEST_SUITE_P(ViewTypes, Orientation, ::testing::ValuesIn(kTurns), [](const auto& info) {
    // Names such as "Type9Orientation1" keep every instance distinct, since each type appears with
    // two orientations.
    return "Type" + std::to_string(info.param.type) + "Orientation" + std::to_string(info.param.orientation);
});

TEST_F(TakingImages, ATwelveBitTakeIsKeptRightAlignedWithItsSineTable) {
    // Word option 9 reading 1 selects 12-bit samples.
    setenv("FAKEGRAB_WOPTION_9", "1", 1);
    setenv("FAKEGRAB_WOPTION_8", "1", 1);  // non-linear
    setenv("FAKEGRAB_TAKES", "1", 1);      // calibrated, 16-bit output
    control_->put_AutoAccept(VARIANT_TRUE);
    ASSERT_EQ(Acquire(), S_OK);
    LONG depth = 0;
    host_image->get_Depth(&depth);
    EXPECT_EQ(depth, 12);
    LONG size = 0;
    host_image->get_ImageSize(&size);
    // Two bytes per sample: 2 * 40 * 30 = 2400 bytes.
    EXPECT_EQ(size, 2 * kWidth * kHeight);
    Samples expected = TakeSamples(kWidth, kHeight, 0, 4);
    // The corner is marked with the full 16-bit value 0xFFFF. The shift below turns it into
    // 0x0FFF, the top of the 12-bit range.
    MarkCorner(expected, 0xFFFF);
    expected = MirroredHorizontally(expected);
    // The host image keeps 12-bit values right-aligned, so each expected 16-bit sample is shifted
    // down four bits, e.g. 0xFFF0 becomes 0x0FFF.
    for (int& v : expected.values) v >>= 4;
    EXPECT_EQ(PixelsOf(host_image.Get()).values, expected.values);
    SHORT bits = 0, stored = 0, high = 0;
    host_image->get_BitsAlloc(&bits);
    host_image->get_BitsStored(&stored);
    host_image->get_HighBit(&high);
    // Sixteen bits are allocated per sample, twelve are stored, and the high bit is 11.
    EXPECT_EQ((std::vector<int>{bits, stored, high}), (std::vector<int>{16, 12, 11}));
    EXPECT_EQ(TextOf<IOVXImage>(host_image.Get(), &IOVXImage::get_SensorMode), "Calibrated 12 Bits Linear");

    ComPtr<IOVXImageLUT> lut;
    ASSERT_EQ(host_image->GetImageLUT(lut.Put()), S_OK);
    LONG centre = 0, width = 0;
    VARIANT_BOOL useLut = 0;
    SHORT entries = 0, base = -1, lutBits = 0;
    lut->get_WindowCenter(&centre);
    lut->get_WindowWidth(&width);
    lut->get_UseLUT(&useLut);
    lut->get_NumEntries(&entries);
    lut->get_LutBase(&base);
    lut->get_LutBits(&lutBits);
    // For 12 bits the window spans 4096 values centred on 2048. The LUT is in use, with 4096
    // entries from base 0 and 8 output bits.
    EXPECT_EQ((std::vector<LONG>{centre, width, useLut, entries, base, lutBits}),
              (std::vector<LONG>{2048, 4096, 1, 4096, 0, 8}));
    VARIANT data;
    // VariantInit gives the variant a defined empty state, so VariantClear below is valid even if
    // get_LutData leaves it unchanged.
    VariantInit(&data);
    ASSERT_EQ(lut->get_LutData(&data), S_OK);
    ASSERT_TRUE(data.vt & VT_ARRAY);
    void* raw = nullptr;
    // SafeArrayAccessData locks the array. It must be paired with SafeArrayUnaccessData before
    // VariantClear frees it.
    ASSERT_EQ(SafeArrayAccessData(data.parray, &raw), S_OK);
    const auto* table = static_cast<const std::uint16_t*>(raw);
    // A quarter sine ramp whose step stops just short of the quarter turn.
    EXPECT_EQ(table[0], 0);
    // Worked number: index 4095 gives 4095 * (c / 4095) = c, just below a quarter turn. Its sine
    // is just below 1, and 255 times that truncates to 254.
    EXPECT_EQ(table[4095], 254);
    // The middle entry is recomputed with the same formula and the same int truncation, so the
    // rounding of the table is pinned as well.
    EXPECT_EQ(table[2048], int(std::sin(2048 * (1.5707863267948967 / 4095)) * 255));
    SafeArrayUnaccessData(data.parray);
    VariantClear(&data);
}

TEST_F(TakingImages, OnlyWordOptionOneMeansSixteenBitSamples) {
    // Any value other than 1 keeps 8-bit samples: here depth 8 and one byte per sample, 1200
    // bytes.
    setenv("FAKEGRAB_WOPTION_9", "2", 1);
    setenv("FAKEGRAB_TAKES", "4", 1);
    control_->put_AutoAccept(VARIANT_TRUE);
    ASSERT_EQ(Acquire(), S_OK);
    LONG depth = 0, size = 0;
    host_image->get_Depth(&depth);
    host_image->get_ImageSize(&size);
    EXPECT_EQ(depth, 8);
    EXPECT_EQ(size, kWidth * kHeight);
    // Flags 4 give an uncalibrated take, so the only change from the generated samples is the
    // mirror.
    EXPECT_EQ(PixelsOf(host_image.Get()).values, MirroredHorizontally(TakeSamples(kWidth, kHeight, 0)).values);
}

// ---- Sensor description -----------------------------------------------------------------------
struct SensorCase {
    const char* technology;
    const char* serial;
    const char* takes;  // the take flags
    const char* sensorType;
    // Expected for both MicronsPerPixel and MicronsPerPixelCal.
    SHORT microns;
    const char* mode;
    const char* number;
};
// Technologies 5 and 6 also report an APS sensor, and technologies 3, 7 and 10 report 0 microns.
// Going by the mode texts, flags 5 give calibrated linear, 13 calibrated nonlinear, 4 uncalibrated
// linear, 12 uncalibrated nonlinear and 0 uncalibrated 12-bit.
const SensorCase kSensors[] = {
    {"1", "4660", "5", "CCD SENSOR", 48, "Calibrated 8 Bits Linear", "4660"},
    {"2", "4660", "13", "APS SENSOR", 40, "Calibrated 8 Bits Nonlinear", "4660"},
    {"3", "4660", "4", "VIDEO CAMERA", 0, "Uncalibrated 8 Bits Linear", "4660"},
    {"4", "4660", "12", "PANO SENSOR", 96, "Uncalibrated 8 Bits Nonlinear", "4660"},
    {"5", "4660", "5", "APS SENSOR", 40, "Calibrated 8 Bits Linear", "4660"},
    {"6", "4660", "5", "APS SENSOR", 40, "Calibrated 8 Bits Linear", "4660"},
    {"7", "4660", "5", "SCANNER", 0, "Calibrated 8 Bits Linear", "4660"},
    {"8", "4660", "5", "WIRELESS SENSOR", 40, "Calibrated 8 Bits Linear", "4660"},
    {"9", "4660", "5", "SENSOR EMULATOR", 40, "Calibrated 8 Bits Linear", "4660"},
    {"10", "4660", "5", "UNKNOWN", 0, "Calibrated 8 Bits Linear", "4660"},
    // Flags 0 would be a 12-bit take; the stand-in delivers bytes, so the
    // mode text alone is compared.
    {"2", "4660", "0", "APS SENSOR", 40, "Uncalibrated 12 Bits Linear", "4660"},
    // No serial number: the sensor is unknown (the calibration check
    // overridden, so the take goes ahead).
    {"2", "0", "5", "Unknown", 0, "Unknown", "Unknown"},
};

class SensorDescription : public TakingImages, public ::testing::WithParamInterface<SensorCase> {};

TEST_P(SensorDescription, DescribesTheSensorThatTookTheImage) {
    const SensorCase& c = GetParam();
    setenv("FAKEGRAB_TECHNOLOGY", c.technology, 1);
    setenv("FAKEGRAB_SERIAL", c.serial, 1);
    setenv("FAKEGRAB_TAKES", c.takes, 1);
    // Written for every case, not only the serial-0 one, so that no case stops at the calibration
    // check.
    ASSERT_TRUE(SettingsAccessor().WriteBool("OVX", "CALIB_OVERRIDE", true));
    control_->put_AutoAccept(VARIANT_TRUE);
    ASSERT_EQ(Acquire(), S_OK);
    EXPECT_EQ(TextOf<IOVXImage>(host_image.Get(), &IOVXImage::get_SensorType), c.sensorType);
    EXPECT_EQ(TextOf<IOVXImage>(host_image.Get(), &IOVXImage::get_SensorMode), c.mode);
    EXPECT_EQ(TextOf<IOVXImage>(host_image.Get(), &IOVXImage::get_SensorNumber), c.number);
    SHORT microns = -1, micronsCal = -1;
    host_image->get_MicronsPerPixel(&microns);
    host_image->get_MicronsPerPixelCal(&micronsCal);
    EXPECT_EQ(microns, c.microns);
    EXPECT_EQ(micronsCal, c.microns);
}

INSTANTIATE_TEST_SUITE_P(Technologies, SensorDescription, ::testing::ValuesIn(kSensors), [](const auto& info) {
    // Names such as "Technology2Serial0Flags5". All three fields are needed, because technology 2
    // appears in three entries.
    return std::string("Technology") + info.param.technology + "Serial" + info.param.serial + "Flags" +
           info.param.takes;
});

// The integration time the take uses is the Velstra one for technologies
// 5 and 6; the reset duration goes with it.
struct IntegrationCase {
    const char* technology;
    int integration;
};
class Integration : public TakingImages, public ::testing::WithParamInterface<IntegrationCase> {};

TEST_P(Integration, FollowsTheSensorTechnology) {
    setenv("FAKEGRAB_TECHNOLOGY", GetParam().technology, 1);
    control_->put_AutoAccept(VARIANT_TRUE);
    // Three distinct values show in the log which time reached word option 10, and that the reset
    // duration 33 reaches option 11.
    control_->put_IntegrateTime(12);
    control_->put_VlstIntegrateTime(9);
    control_->put_ResetDuration(33);
    // Drops the calls logged by setup and by the puts, so exactly one call per option comes from
    // this take.
    ClearCallLog();
    ASSERT_EQ(Acquire(), S_OK);
    // CallsOf selects logged calls beginning with the given text, so "OVX_set_woption 10" picks
    // that option only.
    EXPECT_EQ(CallsOf("OVX_set_woption 10"), std::vector<std::string>{"OVX_set_woption 10 " +
                                                                      std::to_string(GetParam().integration)});
    EXPECT_EQ(CallsOf("OVX_set_woption 11"), std::vector<std::string>{"OVX_set_woption 11 33"});
}

INSTANTIATE_TEST_SUITE_P(Technologies, Integration,
                         ::testing::Values(IntegrationCase{"5", 9}, IntegrationCase{"6", 9}, IntegrationCase{"2", 12},
                                           IntegrationCase{"9", 12}),
                         [](const auto& info) { return std::string("Technology") + info.param.technology; });

TEST_F(TakingImages, ACalibratedTakeCarriesTheDateOfItsCalibrationFile) {
    // The file name carries the default serial 4660 of the sensor used in these tests.
    const std::string file = ovx::platform::HostPath("C:\\Cal\\ST4660.COR");
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    // The content is not compared; only the file's last write time matters.
    std::ofstream(file) << "calibration";
    // Two days back, so that it cannot be mistaken for the take's own time.
    const auto written = std::filesystem::file_time_type::clock::now() - std::chrono::hours(48);
    std::filesystem::last_write_time(file, written);
    // file_clock::to_sys converts to the system clock, and duration_cast truncates to whole
    // seconds. This stays within the one-second tolerance below.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::file_clock::to_sys(written).time_since_epoch());
    const double expected = double(seconds.count()) / 86400.0 + 25569.0;  // OLE days from 1899-12-30
    control_->put_AutoAccept(VARIANT_TRUE);
    ASSERT_EQ(Acquire(), S_OK);
    DATE calibrated = 0;
    host_image->get_CalibDate(&calibrated);
    EXPECT_NEAR(calibrated, expected, 1.0 / 86400.0);

    setenv("FAKEGRAB_TAKES", "4", 1);  // uncalibrated: no calibration date
    // A fresh host image, so the first image's calibration date cannot carry over.
    ComPtr<IOVXImage2> second = NewImage();
    ASSERT_EQ(Acquire(second.Get()), S_OK);
    second->get_CalibDate(&calibrated);
    // An uncalibrated take leaves the date at exactly 0.
    EXPECT_EQ(calibrated, 0.0);
}

// The corner square spans rows 10 to 24 and the 15 columns that end 10
// before the right border: an image smaller than that is not marked.
struct CornerCase {
    int width, height;
    bool marked;
};
class CornerMark : public TakingImages, public ::testing::WithParamInterface<CornerCase> {};

TEST_P(CornerMark, IsMadeOnlyWhereTheSquareFits) {
    const CornerCase& c = GetParam();
    setenv("FAKEGRAB_WIDTH", std::to_string(c.width).c_str(), 1);
    setenv("FAKEGRAB_HEIGHT", std::to_string(c.height).c_str(), 1);
    control_->put_AutoAccept(VARIANT_TRUE);
    ASSERT_EQ(Acquire(), S_OK);
    Samples expected = TakeSamples(c.width, c.height, 0);
    if (c.marked) MarkCorner(expected, 0xFF);
    EXPECT_EQ(PixelsOf(host_image.Get()).values, MirroredHorizontally(expected).values);
}

// 24 by 25 is marked. Height 24 loses the mark because row 24 of the square falls off the image,
// and width 23 loses it on the column side.
INSTANTIATE_TEST_SUITE_P(Sizes, CornerMark,
                         ::testing::Values(CornerCase{24, 25, true}, CornerCase{23, 40, false},
                                           CornerCase{40, 24, false}),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

// ---- Clear Take --------------------------------------------------------------------------------
TEST_F(TakingImages, TheClearTakeFilterRunsWithTheParametersOfTheSettings) {
    // Uncalibrated, so no corner mark: only the filter changes the pixels before the mirror.
    setenv("FAKEGRAB_TAKES", "4", 1);
    control_->put_AutoAccept(VARIANT_TRUE);
    control_->put_AutoReveal(10);
    // The second weight is read from the OVX\ClearTake settings key.
    ASSERT_TRUE(SettingsAccessor().WriteInt("OVX\\ClearTake", "image2_weight", 30));
    ASSERT_EQ(Acquire(), S_OK);
    // The filter of the image library over the take with the record the
    // settings make: level 10, second weight 30, so 100 - 30 - 10 = 60.
    Samples take = TakeSamples(kWidth, kHeight, 0);
    // The int samples are narrowed to bytes so the library can read them as a Gray8 image.
    std::vector<std::uint8_t> bytes(take.values.begin(), take.values.end());
    ovx::imaging::PixelImage reference(kWidth, kHeight, bytes.data(), ovx::imaging::Gray8, false);
    const ovx::imaging::ClearTakeParams params{{1, 21, 10, 1, 81, 30, 60, 0, 1, 0, 0}};
    ASSERT_TRUE(reference.SetEnhanceParams(params.values));
    // ApplyOp returns a new buffer, or null on failure. The samples are copied out of it before
    // FreeResult releases it.
    void* filtered = reference.ApplyOp(ovx::imaging::kOpTwoScaleEnhanceByLevel);
    ASSERT_NE(filtered, nullptr);
    // Copied back into the Samples, so the same horizontal mirror the control applies can be
    // applied to the expected result.
    for (std::size_t i = 0; i < bytes.size(); ++i) take.values[i] = static_cast<const std::uint8_t*>(filtered)[i];
    reference.FreeResult(filtered);
    const Samples got = PixelsOf(host_image.Get());
    EXPECT_EQ(got.values, MirroredHorizontally(take).values);
    // Guards against a pass where the filter left the take unchanged and both sides would match
    // trivially.
    EXPECT_NE(got.values, MirroredHorizontally(TakeSamples(kWidth, kHeight, 0)).values) << "the filter changed it";
}

// The 12-bit choice of the take (word option 9 reading 1) also makes the
// filter work on 16-bit samples.
TEST_F(TakingImages, ATwelveBitTakeIsFilteredAsSixteenBitSamples) {
    setenv("FAKEGRAB_WOPTION_9", "1", 1);
    // Flags 0 give an uncalibrated 12-bit take, so there is no corner mark.
    setenv("FAKEGRAB_TAKES", "0", 1);
    control_->put_AutoAccept(VARIANT_TRUE);
    control_->put_AutoReveal(10);
    ASSERT_EQ(Acquire(), S_OK);
    Samples take = TakeSamples(kWidth, kHeight, 0, 4);
    std::vector<std::uint16_t> samples(take.values.begin(), take.values.end());
    ovx::imaging::PixelImage reference(kWidth, kHeight, samples.data(), ovx::imaging::Gray16, false);
    // No weight is written to the settings here, so the second weight is 0 and the remainder is
    // 100 - 0 - 10 = 90.
    const ovx::imaging::ClearTakeParams params{{1, 21, 10, 1, 81, 0, 90, 0, 1, 0, 0}};
    ASSERT_TRUE(reference.SetEnhanceParams(params.values));
    void* filtered = reference.ApplyOp(ovx::imaging::kOpTwoScaleEnhanceByLevel);
    ASSERT_NE(filtered, nullptr);
    // The filtered 16-bit samples are shifted down four bits, matching the right-aligned 12-bit
    // values of the host image.
    for (std::size_t i = 0; i < samples.size(); ++i) take.values[i] = static_cast<const std::uint16_t*>(filtered)[i] >> 4;
    reference.FreeResult(filtered);
    EXPECT_EQ(PixelsOf(host_image.Get()).values, MirroredHorizontally(take).values);
}

TEST_F(TakingImages, TheSpotRemoverRunsAfterTheFilterWhenItIsOn) {
    setenv("FAKEGRAB_TAKES", "4", 1);
    control_->put_AutoAccept(VARIANT_TRUE);
    // AutoReveal is left at its default, and the library comment below takes that as level 0.
    control_->put_SpotRemover(VARIANT_TRUE);
    ASSERT_EQ(Acquire(), S_OK);
    // The image library's spot remover over the take (the filter is off:
    // level 0).
    Samples take = TakeSamples(kWidth, kHeight, 0);
    std::vector<std::uint8_t> bytes(take.values.begin(), take.values.end());
    ovx::imaging::PixelImage reference(kWidth, kHeight, bytes.data(), ovx::imaging::Gray8, false);
    void* cleaned = reference.ApplyOp(ovx::imaging::kOpRemoveSpots);
    ASSERT_NE(cleaned, nullptr);
    for (std::size_t i = 0; i < bytes.size(); ++i) take.values[i] = static_cast<const std::uint8_t*>(cleaned)[i];
    reference.FreeResult(cleaned);
    EXPECT_EQ(PixelsOf(host_image.Get()).values, MirroredHorizontally(take).values);
}

// ---- Decisions --------------------------------------------------------------------------------
struct DecisionCase {
    const char* name;
    // Called with the dialog's window handle to give the case's answer.
    std::function<void(HWND)> answer;
    HRESULT result;
    // Whether the host image ends up loaded with the take.
    bool copied;
};

// SendMessageA returns only after the dialog has handled the message, so the decision is taken
// before the caller goes on.
void SendDecision(HWND dialog, LPARAM lParam) { SendMessageA(dialog, 3107, 0, lParam); }

// Enter, sent as WM_COMMAND IDOK, accepts. A message lParam of 3 accepts and 1 rejects.
const DecisionCase kDecisions[] = {
    {"Accept", [](HWND d) { ovx::ui::Click(ovx::ui::FindControl(d, 9035)); }, S_OK, true},
    {"Reject", [](HWND d) { ovx::ui::Click(ovx::ui::FindControl(d, 9036)); }, kRejected, false},
    {"Enter", [](HWND d) { SendMessageA(d, WM_COMMAND, IDOK, 0); }, S_OK, true},
    // Escape is no acceptance: nothing is copied and the host hears so.
    {"Escape", [](HWND d) { ovx::ui::Key(ovx::ui::FindControl(d, 9035), VK_ESCAPE); }, kRejected, false},
    {"RemoteAccept", [](HWND d) { SendDecision(d, 3); }, S_OK, true},
    {"RemoteReject", [](HWND d) { SendDecision(d, 1); }, kRejected, false},
    {"RemoteNothingThenAccept",
     [](HWND d) {
         SendDecision(d, 4);
         EXPECT_TRUE(IsWindow(d)) << "lParam 4 decides nothing";
         ovx::ui::Click(ovx::ui::FindControl(d, 9035));
     },
     S_OK, true},
};

class Decision : public TakingImages, public ::testing::WithParamInterface<DecisionCase> {};

TEST_P(Decision, DecidesWhatReachesTheHostImage) {
    // Queues the case's answer for the accept/reject dialog that Acquire shows.
    Then(GetParam().answer);
    EXPECT_EQ(Acquire(), GetParam().result);
    EXPECT_EQ(shown, std::vector<int>{kAcceptRejectTemplate});
    VARIANT_BOOL loaded = 0;
    host_image->IsLoaded(&loaded);
    // Compared as a bool, so any nonzero VARIANT_BOOL counts as loaded.
    EXPECT_EQ(loaded != 0, GetParam().copied);
}

INSTANTIATE_TEST_SUITE_P(AcceptReject, Decision, ::testing::ValuesIn(kDecisions),
                         [](const auto& info) { return std::string(info.param.name); });

// A host image whose pixels another party holds locked cannot take the copy:
// the failure is shown and the host hears of a rejected image, never of an
// accepted one.
TEST_F(TakingImages, AFailedCopyIntoTheHostImageIsShownAndRejected) {
    setenv("FAKEGRAB_TAKES", "4", 1);
    control_->put_AutoAccept(VARIANT_TRUE);
    LONG_PTR address = 0;
    // The lock is held for the whole Acquire, copy included. It is released only after Acquire
    // returns.
    host_image->LockPixels(&address);
    EXPECT_EQ(Acquire(), kRejected);
    host_image->ReleasePixels();
    const auto boxes = ovx::ui::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    // The HRESULT appears as a signed decimal. E_ACCESSDENIED is negative, so the text ends in a
    // negative number.
    EXPECT_EQ(boxes[0].text, "Unable to take xray; unknown error " + std::to_string(LONG(E_ACCESSDENIED)));
    EXPECT_EQ(boxes[0].caption, kCaption);
}

// ---- Retakes ----------------------------------------------------------------------------------
struct RetakeCase {
    const char* name;
    std::function<void(HWND)> compare;
    HRESULT result;
    int keptTake;
};

// Enter on the comparison, sent as WM_COMMAND IDOK, also keeps the first take.
const RetakeCase kRetakes[] = {
    {"First", [](HWND d) { ovx::ui::Click(ovx::ui::FindControl(d, 9039)); }, kFirstKept, 0},
    {"Second", [](HWND d) { ovx::ui::Click(ovx::ui::FindControl(d, 9040)); }, kSecondKept, 1},
    // Closing the comparison keeps the first take, as "First" does.
    {"Closed", [](HWND d) { SendMessageA(d, WM_COMMAND, IDCANCEL, 0); }, kFirstKept, 0},
    {"Enter", [](HWND d) { SendMessageA(d, WM_COMMAND, IDOK, 0); }, kFirstKept, 0},
};

class Retake : public TakingImages, public ::testing::WithParamInterface<RetakeCase> {};

TEST_P(Retake, TheKeptTakeReachesTheHostImage) {
    // Two good uncalibrated takes, one for the first attempt and one for the retake.
    setenv("FAKEGRAB_TAKES", "4,4", 1);
    // The first answer, on the accept/reject dialog, asks for a retake. The case's answer is given
    // on the comparison dialog that follows.
    ThenClick(9037);
    Then(GetParam().compare);
    EXPECT_EQ(Acquire(), GetParam().result);
    EXPECT_EQ(shown, (std::vector<int>{kAcceptRejectTemplate, kComparisonTemplate}));
    EXPECT_EQ(CallsOf("OVX_take_xray").size(), 2u);
    // keptTake selects which of the two takes' samples must reach the host image.
    EXPECT_EQ(PixelsOf(host_image.Get()).values,
              MirroredHorizontally(TakeSamples(kWidth, kHeight, GetParam().keptTake)).values);
}

INSTANTIATE_TEST_SUITE_P(Comparison, Retake, ::testing::ValuesIn(kRetakes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TakingImages, AFailedRetakeOffersTheFirstTakeAgain) {
    // The retake fails with -5, which raises the timeout message.
    setenv("FAKEGRAB_TAKES", "4,-5", 1);
    ThenClick(9037);
    ThenClick(9035);
    EXPECT_EQ(Acquire(), S_OK);
    // The accept/reject dialog is shown a second time, for the first take, after the failed
    // retake.
    EXPECT_EQ(shown, (std::vector<int>{kAcceptRejectTemplate, kAcceptRejectTemplate}));
    const auto boxes = ovx::ui::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Unable to take xray; timed out waiting for exposure.");
    EXPECT_EQ(PixelsOf(host_image.Get()).values, MirroredHorizontally(TakeSamples(kWidth, kHeight, 0)).values);
}

TEST_F(TakingImages, ARejectedRetakeCopiesNothing) {
    setenv("FAKEGRAB_TAKES", "4,-5", 1);
    ThenClick(9037);
    ThenClick(9036);
    // Rejecting the re-offered first take returns kRejected, and the host image stays unloaded.
    EXPECT_EQ(Acquire(), kRejected);
    VARIANT_BOOL loaded = 1;
    host_image->IsLoaded(&loaded);
    EXPECT_EQ(loaded, 0);
}

TEST_F(TakingImages, AHostImageWithAnImageIsComparedEvenWithAutoAccept) {
    setenv("FAKEGRAB_TAKES", "4", 1);
    control_->put_AutoAccept(VARIANT_TRUE);
    BSTR uid = SysAllocString(u"1.2.3.4");
    // Giving the host image a UID makes it count as already holding an image, so the comparison is
    // shown even though AutoAccept is on.
    host_image->put_UID(uid);
    SysFreeString(uid);
    ThenClick(9040);
    // Only one take is made, so the second image in the comparison is the new take, index 0 of the
    // takes, while the result still reads kSecondKept.
    EXPECT_EQ(Acquire(), kSecondKept);
    EXPECT_EQ(shown, std::vector<int>{kComparisonTemplate});
    EXPECT_EQ(PixelsOf(host_image.Get()).values, MirroredHorizontally(TakeSamples(kWidth, kHeight, 0)).values);
}

TEST_F(TakingImages, ArmedAutomaticAcquisitionCopiesWithoutAsking) {
    // With word option 12 reading 1 no dialog is shown, even though AutoAccept is left off.
    setenv("FAKEGRAB_WOPTION_12", "1", 1);
    setenv("FAKEGRAB_TAKES", "4", 1);
    EXPECT_EQ(Acquire(), S_OK);
    EXPECT_TRUE(shown.empty());
    VARIANT_BOOL loaded = 0;
    host_image->IsLoaded(&loaded);
    EXPECT_EQ(loaded, 1);
}

}  // namespace
