/*
 * Keeps one process-wide settings record for 8-bit samples and one for 16-bit samples. The setters
 * check a bit layout and store it together with its derived maximum, and a rejected layout leaves
 * the record unchanged. Settings8 and Settings16 return references to these same records.
 */
#include "ovx/imaging/kernel_settings.h"

namespace ovx::imaging {

namespace {
KernelSettings8 g_settings8;
KernelSettings16 g_settings16;
}  // namespace

KernelSettings8& Settings8() { return g_settings8; }
KernelSettings16& Settings16() { return g_settings16; }

bool BitsFit(int highBit, int bitsStored, int sampleBits) {
    // The stored bits must not reach below bit 0: highBit 11 with bitsStored 12 passes, with 13 it
    // fails.
    return bitsStored >= 1 && bitsStored <= sampleBits && highBit < sampleBits &&
           highBit - bitsStored + 1 >= 0;
}

bool SetKernelBits8(int highBit, int bitsStored) {
    if (!BitsFit(highBit, bitsStored, 8)) return false;
    g_settings8.highBit8 = static_cast<int16_t>(highBit);
    g_settings8.bitsStored8 = static_cast<int16_t>(bitsStored);
    g_settings8.max8 = static_cast<uint16_t>((1u << bitsStored) - 1);
    return true;
}

bool SetKernelBits16(int highBit, int bitsStored) {
    if (!BitsFit(highBit, bitsStored, 16)) return false;
    g_settings16.highBit16 = static_cast<int16_t>(highBit);
    g_settings16.bitsStored16 = static_cast<int16_t>(bitsStored);
    // E.g. 12 stored bits give max16 4095 and half16 2048.
    g_settings16.max16 = (int32_t{1} << bitsStored) - 1;
    g_settings16.half16 = (g_settings16.max16 + 1) >> 1;
    return true;
}

}  // namespace ovx::imaging
