#pragma once
// A plug-in device library for the tests, built in three forms: complete,
// without "footpedal" (not accepted) and without "read_image" (accepted).
// Besides the device exports it exports plugin_behaviour(): what each entry
// point answers, set by the test, and what it was handed, recorded.
#include <ovxdi/acquisition_params.h>

#include <cstdint>

struct PlugInBehaviour {
    // Answers.
    int serial = 0;
    int serialResult = 1;
    int hardwareType = 0;
    int technology = 0;
    int version = 0;
    int versionResult = 1;
    int imageStatus = 0;
    int imageStatusResult = 1;
    int autoAcquireResult = 1;
    std::uint8_t pedal = 0;
    std::uint8_t idData[46] = {};
    int idResult = 1;
    // acquire and read_image: 1 fills the buffer with the frame pattern;
    // anything else fails, leaving `failureCode` in the first four bytes
    // when it is not 0 (and nothing at all otherwise).
    int acquireResult = 1;
    int readResult = 1;
    std::int32_t failureCode = 0;

    // Calls and what they were handed.
    int resets = 0, powerOns = 0, powerOffs = 0, setups = 0, ends = 0, transfers = 0;
    int lastLength = -1;
    int lastBlockSize = -1;
    AcquisitionParams lastBlock{};
    int lastOn = -1;
    int lastIdSize = -1;
    std::uint8_t lastIdRecord[46] = {};
};

using PlugInBehaviourEntry = PlugInBehaviour* (*)();

// The frame the plug-in delivers: byte i of the buffer.
inline std::uint8_t PlugInFrameByte(std::size_t i) { return static_cast<std::uint8_t>((i * 37 + 11) ^ (i >> 8)); }
