// The image checksum: a CRC-32 of the pixel bytes as a file stores them (the
// compressed bytes for an encapsulated syntax), kept in the image-security
// block of group 0029; and the correspondence between the image's
// Compression and the data set's transfer syntax.
#pragma once

#include "dicom/DicomDataSet.h"

#include <ovxdata/interfaces.h>

#include <cstddef>
#include <cstdint>

// CRC-32 of ISO 3309 / IEEE 802.3 (reflected polynomial 0xEDB88320, initial
// value and final complement 0xFFFFFFFF); 0 for no bytes.
std::uint32_t Crc32(const std::uint8_t* bytes, std::size_t length);

// For an uncompressed syntax, the CRC-32 of the bytes. Otherwise the set's
// pixel data are compressed into its pixel cache and the CRC-32 is of the
// compressed bytes (0 when there are none); it also marks the cache as the
// bytes the writer must write.
std::uint32_t ComputeImageChecksum(DicomDataSet& set, const std::uint8_t* bytes, std::uint32_t length);
// The stored CRC of (0029,bb01) in the image-security block; 0 without one.
std::uint32_t ReadImageChecksum(const DicomDataSet& set);
// Stores the CRC as (0029,bb01) UL; false when no creator slot is free.
bool WriteImageChecksum(DicomDataSet& set, std::uint32_t checksum);

// JPEG and JPEG 2000 pick their lossy form for 8 bits stored.
TransferSyntax CompressionToTransferSyntax(LONG compression, int bitsStored);
DICOM_COMPRESSION TransferSyntaxToCompression(TransferSyntax syntax);
