/*
 * Helpers the simulated devices share: fixed USB descriptors, frame sizes by size code, strict
 * number parsing for configuration and control text, hex dumps, and the bounded wait their timer
 * threads make between events.
 */
#include "model_support.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace ovx::sim::detail {

std::vector<std::uint8_t> FamilyDeviceDescriptor(std::uint16_t vendorId, std::uint16_t productId,
                                                 std::uint16_t bcdDevice) {
    // Vendor id, product id and bcdDevice go in low byte first, as USB descriptor fields are
    // little-endian.
    return {18, 1, 0x00, 0x02, 0xFF, 0xFF, 0xFF, 64,
            static_cast<std::uint8_t>(vendorId), static_cast<std::uint8_t>(vendorId >> 8),
            static_cast<std::uint8_t>(productId), static_cast<std::uint8_t>(productId >> 8),
            static_cast<std::uint8_t>(bcdDevice), static_cast<std::uint8_t>(bcdDevice >> 8), 1, 2, 3, 1};
}

std::vector<std::uint8_t> FamilyConfigurationDescriptor() {
    // The total length 39 is 9 + 9 + 7 + 7 + 7, the five descriptors that follow.
    return {9, 2, 39, 0, 1, 1, 0, 0x80, 50,
            9, 4, 0, 0, 3, 0xFF, 0xFF, 0xFF, 0,
            7, 5, kBulkIn, 2, 0x00, 0x02, 0,
            7, 5, kBulkOut, 2, 0x00, 0x02, 0,
            7, 5, kInterruptIn, 3, 16, 0, 1};
}

FrameSize DefaultFrameSize(std::uint8_t sizeCode) {
    static constexpr FrameSize kSizes[3] = {{451, 600}, {500, 750}, {640, 900}};
    // Codes above 2 take the last size.
    return kSizes[std::min<int>(sizeCode, 2)];
}

bool ParseNumber(const std::string& text, long long low, long long high, long long& out) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    // Base 0 picks decimal, "0x" hexadecimal or leading-zero octal: "0x10" is 16 and "010" is 8.
    const long long value = std::strtoll(text.c_str(), &end, 0);
    // The whole text must be used, so "12abc" fails, as does a value that overflowed.
    if (errno == ERANGE || end != text.c_str() + text.size() || value < low || value > high) return false;
    out = value;
    return true;
}

std::string Hex(std::span<const std::uint8_t> bytes) {
    std::string text;
    char byte[3];
    for (std::uint8_t b : bytes) {
        std::snprintf(byte, sizeof byte, "%02x", b);
        text += byte;
    }
    return text;
}

void WaitForNextEvent(std::condition_variable& wake, std::unique_lock<std::mutex>& lock, std::uint64_t next) {
    if (next == kNever) {
        wake.wait(lock);
        return;
    }
    // Platform time left, 0 when next is already past, turned into real milliseconds.
    double real = ovx::platform::RealMsFor(next - std::min(next, ovx::platform::NowMs()));
    if (!(real >= 0.05)) real = 0.05;  // NaN too
    if (real > 5.0) real = 5.0;
    wake.wait_for(lock, std::chrono::microseconds(static_cast<long>(real * 1000)));
}

}  // namespace ovx::sim::detail
