// Small image data sets for the tests.
#pragma once

#include "dicom/DicomDataSet.h"

#include <cstring>
#include <vector>

namespace dicomtest {

// A data set with the image pixel module and the given pixel bytes; bits
// stored 0 means 12 for 16-bit pixels and all the bits otherwise.
inline DicomDataSet MakeImage(std::uint16_t rows, std::uint16_t columns, std::uint16_t bitsAllocated,
                              const char* photometric, const std::vector<std::uint8_t>& pixels,
                              TransferSyntax syntax = TransferSyntax::ExplicitVRLittleEndian,
                              std::uint16_t bitsStored = 0)
{
    // Fixed identifying and patient strings, so every image the tests build carries the same
    // header besides its pixel module.
    DicomDataSet set;
    set.transferSyntax = syntax;
    set.AddString(0x00080016, VR_UI, "1.2.840.10008.5.1.4.1.1.7");
    set.AddString(0x00080018, VR_UI, "1.2.826.0.1.3680043.2.1125.1.42");
    set.AddString(0x00080060, VR_CS, "OT");
    set.AddString(0x00100010, VR_PN, "TEST^PATIENT");
    set.AddString(0x00100020, VR_LO, "ID42");
    set.AddString(0x0020000D, VR_UI, "1.2.826.0.1.3680043.2.1125.1.43");
    set.AddString(0x0020000E, VR_UI, "1.2.826.0.1.3680043.2.1125.1.44");
    // RGB gets 3 samples per pixel and planar configuration 0. Every other photometric string gets
    // 1 sample and no planar element.
    const bool rgb = std::strcmp(photometric, "RGB") == 0;
    set.AddUS(0x00280002, rgb ? 3 : 1);
    set.AddString(0x00280004, VR_CS, photometric);
    if (rgb)
        set.AddUS(0x00280006, 0);
    set.AddUS(0x00280010, rows);
    set.AddUS(0x00280011, columns);
    set.AddUS(0x00280100, bitsAllocated);
    if (bitsStored == 0)
        bitsStored = bitsAllocated == 16 ? 12 : bitsAllocated;
    set.AddUS(0x00280101, bitsStored);
    // High bit is one below bits stored, for example 11 for the 16-bit default of 12 stored bits.
    set.AddUS(0x00280102, static_cast<std::uint16_t>(bitsStored - 1));
    set.AddUS(0x00280103, 0);
    // Pixel data is kept at even length: an odd count such as 5 gets one zero byte, making 6.
    const std::size_t padded = pixels.size() + (pixels.size() & 1);
    auto bytes = std::make_unique<std::uint8_t[]>(padded);
    std::memcpy(bytes.get(), pixels.data(), pixels.size());
    if (padded != pixels.size())
        bytes[padded - 1] = 0;
    // 16-bit pixels are stored as OW and every other depth as OB.
    set.AddRaw(kPixelDataTag, bitsAllocated == 16 ? VR_OW : VR_OB, static_cast<std::uint32_t>(padded),
               std::move(bytes));
    return set;
}

// Deterministic pixels with runs and noise, as an x-ray has.
inline std::vector<std::uint8_t> TestPixels(std::size_t count, std::uint16_t bitsAllocated, std::uint32_t seed = 7)
{
    std::vector<std::uint8_t> pixels;
    // Linear congruential state; the same seed always gives the same pixels.
    std::uint32_t state = seed;
    // For 16-bit pixels each sample takes two bytes, so count bytes hold count / 2 samples.
    const std::size_t samples = bitsAllocated == 16 ? count / 2 : count;
    for (std::size_t i = 0; i < samples; ++i) {
        state = state * 1664525u + 1013904223u;
        // Samples run in blocks of 37; every third block (i = 0..36, 111..147, …) has base 0. The
        // others ramp as i * 7 mod 4000, for example i = 37 gives 259.
        const std::uint32_t base = (i / 37) % 3 == 0 ? 0 : static_cast<std::uint32_t>(i * 7 % 4000);
        // Adds noise of 0 to 3 taken from the top bits of the state.
        const std::uint32_t value = base + ((state >> 28) & 3);
        if (bitsAllocated == 16) {
            pixels.push_back(static_cast<std::uint8_t>(value & 0xFF));
            // The high byte is masked to 4 bits, so 16-bit samples stay within 12 bits; the
            // largest, 3999 + 3, is below 4096.
            pixels.push_back(static_cast<std::uint8_t>((value >> 8) & 0x0F));
        } else {
            pixels.push_back(static_cast<std::uint8_t>(value));
        }
    }
    // For an odd 16-bit count, count / 2 samples fill one byte short, and resize adds that last
    // byte as zero.
    pixels.resize(count, 0);
    return pixels;
}

}  // namespace dicomtest
