#pragma once
// What the simulated devices on the bus share: their endpoints and USB
// descriptors, the default frame sizes, the shape of an injected fault, the
// numbers and hex text of their control channel, and the wait of their
// timer threads on the platform clock.

#include <ovx/platform/clock.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace ovx::sim::detail {

// The remote family's endpoints: bulk IN, bulk OUT, interrupt IN.
inline constexpr std::uint8_t kBulkIn = 0x81, kBulkOut = 0x02, kInterruptIn = 0x83;
// A device timer that is not armed.
inline constexpr std::uint64_t kNever = ~std::uint64_t{0};

// The device descriptor of a member of the remote family.
std::vector<std::uint8_t> FamilyDeviceDescriptor(std::uint16_t vendorId, std::uint16_t productId,
                                                 std::uint16_t bcdDevice);
// Its one configuration: one vendor interface with bulk IN 0x81, bulk OUT
// 0x02 (512-byte packets) and interrupt IN 0x83 (16-byte status).
std::vector<std::uint8_t> FamilyConfigurationDescriptor();

// The frame size of a sensor of size code 0, 1 or 2 (larger codes as 2).
struct FrameSize {
    int width, height;
};
FrameSize DefaultFrameSize(std::uint8_t sizeCode);

// A fault set through the control channel: on until cleared, or for a
// number of uses.
struct Fault {
    bool on = false;
    int remaining = 0;  // 0: until cleared
    int argument = 0;

    // Whether the fault strikes now (counting one use).
    bool Strike() {
        if (!on) return false;
        if (remaining > 0 && --remaining == 0) on = false;
        return true;
    }
};

// A whole number of the control channel or a configuration word, decimal,
// hexadecimal ("0x...") or octal, within [low, high]; nothing else around it.
bool ParseNumber(const std::string& text, long long low, long long high, long long& out);

std::string Hex(std::span<const std::uint8_t> bytes);

// The timer thread's wait until `next` on the platform clock (kNever: until
// woken). The real wait is looked at again at least every 5 ms, so that a
// manual or rescaled clock is followed.
void WaitForNextEvent(std::condition_variable& wake, std::unique_lock<std::mutex>& lock, std::uint64_t next);

}  // namespace ovx::sim::detail
