// libFuzzer target for the decoders: the first byte chooses the codec and the
// image the data set would describe, the rest is the compressed stream.
#include "codecs/PixelCodecs.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Needs the choice byte and at least one byte of stream.
    if (size < 2)
        return 0;
    const std::uint8_t choice = data[0];
    const bool sixteen = choice & 0x10;
    const bool rgb = choice & 0x20;
    CodecParams params;
    // Bit 0x40 gives 64 columns, otherwise 201; bit 0x80 gives 48 rows, otherwise 151.
    params.columns = 1u + (choice & 0x40 ? 63 : 200);
    params.rows = 1u + (choice & 0x80 ? 47 : 150);
    params.bitsAllocated = sixteen ? 16 : 8;
    params.bitsStored = sixteen ? 12 : 8;
    params.highBit = params.bitsStored - 1;
    params.bytesPerSample = sixteen ? 2 : 1;
    // Bit 0x08 passes the last UID of the older layout, so that path is fuzzed too.
    params.implementationClassUid = choice & 0x08 ? "1.2.840.775533.1.2005.2" : nullptr;
    // The output size the data set would imply, rounded up to even as the reader pads it: 201 x
    // 151 grey at 8 bits gives 30351, so 30352.
    std::uint32_t expected = params.columns * params.rows * params.bytesPerSample * (rgb ? 3 : 1);
    expected += expected & 1;
    std::vector<std::uint8_t> output(expected);
    params.output = output.data();
    params.outputLength = &expected;
    params.input = data + 1;
    params.inputLength = static_cast<std::uint32_t>(size - 1);
    // The low two bits pick the decoder; 2 and 3 both reach JPEG 2000, under the lossless and the
    // lossy syntax.
    switch (choice & 0x03) {
    case 0: Jpeg8Decompress(params); break;
    case 1: Jpeg12Decompress(params); break;
    case 2: Jpeg2000Decompress(params, TransferSyntax::JPEG2000Lossless); break;
    default: Jpeg2000Decompress(params, TransferSyntax::JPEG2000); break;
    }
    return 0;
}
