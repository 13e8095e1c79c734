#pragma once
// The 36-byte parameter block that the acquisition library fills before
// every exposure and hands to the driver interface; the back ends read it
// and the legacy board drivers receive it unchanged. Little-endian, the
// offsets pinned below; callers may hand it at any address.

#include <cstddef>
#include <cstdint>

struct AcquisitionParams {
    std::uint16_t width;             // pixels per line requested
    std::uint16_t height;            // lines requested
    std::uint32_t exposureTimeout;   // seconds to wait for the exposure
    std::uint16_t triggerThreshold;
    std::uint16_t constant;          // always 5
    std::uint16_t triggerCount;
    std::uint16_t port;              // I/O port base of a legacy board
    std::uint32_t integrationTime;   // tenths of a second
    std::uint32_t bufferLength;      // bytes of the frame buffer handed with the block
    std::uint8_t reserved[4];        // never written
    std::int32_t exitPoint;
    std::uint16_t resetDuration;
    std::uint8_t throwAwayFrames;
    std::uint8_t darkSubtraction;
};

static_assert(sizeof(AcquisitionParams) == 36);
static_assert(offsetof(AcquisitionParams, exposureTimeout) == 4);
static_assert(offsetof(AcquisitionParams, triggerThreshold) == 8);
static_assert(offsetof(AcquisitionParams, constant) == 10);
static_assert(offsetof(AcquisitionParams, triggerCount) == 12);
static_assert(offsetof(AcquisitionParams, port) == 14);
static_assert(offsetof(AcquisitionParams, integrationTime) == 16);
static_assert(offsetof(AcquisitionParams, bufferLength) == 20);
static_assert(offsetof(AcquisitionParams, reserved) == 24);
static_assert(offsetof(AcquisitionParams, exitPoint) == 28);
static_assert(offsetof(AcquisitionParams, resetDuration) == 32);
static_assert(offsetof(AcquisitionParams, throwAwayFrames) == 34);
static_assert(offsetof(AcquisitionParams, darkSubtraction) == 35);
