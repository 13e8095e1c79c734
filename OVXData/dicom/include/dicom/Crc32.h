// CRC-32 of ISO 3309 / IEEE 802.3: the image checksum of the image-security
// block, and the toolkit's record of which native pixels its compressed
// bytes hold.
#pragma once

#include <cstddef>
#include <cstdint>

// Reflected polynomial 0xEDB88320, initial value and final complement
// 0xFFFFFFFF; 0 for no bytes.
std::uint32_t Crc32(const std::uint8_t* bytes, std::size_t length);
// The CRC-32 of the bytes that gave `crc` followed by these bytes.
std::uint32_t Crc32Extend(std::uint32_t crc, const std::uint8_t* bytes, std::size_t length);
