// The image checksum: a CRC-32 of the pixel bytes as a file stores them (the
// compressed bytes for an encapsulated syntax), kept in the image-security
// block of group 0029; and the correspondence between the image's
// Compression and the data set's transfer syntax.
#pragma once

#include "dicom/Crc32.h"
#include "dicom/DicomDataSet.h"

#include <ovxdata/interfaces.h>

#include <cstddef>
#include <cstdint>

// For an uncompressed syntax, the CRC-32 of the bytes (the set's pixel
// value). Otherwise the CRC-32 of the compressed bytes in the set's pixel
// cache (0 when there are none), which the writer is then told to write:
// the bytes the cache holds when they are in the set's syntax and hold
// exactly these pixels (so an image read and written again unchanged keeps
// its bytes), else the pixel data compressed afresh.
std::uint32_t ComputeImageChecksum(DicomDataSet& set, const std::uint8_t* bytes, std::uint32_t length);
// The CRC-32 of the pixel bytes as the file the set was read from, or is
// about to be written to, stores them: the compressed bytes the cache holds
// in the set's syntax, else the native bytes followed by the zero pad byte
// that an odd length takes.
std::uint32_t StoredPixelCrc(const DicomDataSet& set, const std::uint8_t* bytes, std::uint32_t length);
// The stored CRC of (0029,bb01) in the image-security block; 0 without one.
std::uint32_t ReadImageChecksum(const DicomDataSet& set);
// Stores the CRC as (0029,bb01) UL; false when no creator slot is free.
bool WriteImageChecksum(DicomDataSet& set, std::uint32_t checksum);

// JPEG and JPEG 2000 pick their lossy form for 8 bits stored.
TransferSyntax CompressionToTransferSyntax(LONG compression, int bitsStored);
DICOM_COMPRESSION TransferSyntaxToCompression(TransferSyntax syntax);
