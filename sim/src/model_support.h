#pragma once
// What the simulated devices on the bus share: their endpoints, the shape
// of an injected fault, and the hex text their control channel answers in.

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace ovx::sim::detail {

// The remote family's endpoints: bulk IN, bulk OUT, interrupt IN.
inline constexpr std::uint8_t kBulkIn = 0x81, kBulkOut = 0x02, kInterruptIn = 0x83;
// A device timer that is not armed.
inline constexpr std::uint64_t kNever = ~std::uint64_t{0};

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

inline std::string Hex(std::span<const std::uint8_t> bytes) {
    std::string text;
    char byte[3];
    for (std::uint8_t b : bytes) {
        std::snprintf(byte, sizeof byte, "%02x", b);
        text += byte;
    }
    return text;
}

}  // namespace ovx::sim::detail
