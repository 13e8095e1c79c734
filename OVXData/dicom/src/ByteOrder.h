// Byte swapping for the big-endian transfer syntax.
#pragma once

#include <cstdint>

inline std::uint16_t Swap16(std::uint16_t v) { return static_cast<std::uint16_t>(v << 8 | v >> 8); }
inline std::uint32_t Swap32(std::uint32_t v) { return __builtin_bswap32(v); }
