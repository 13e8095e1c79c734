// JPEG with 12-bit samples in 16-bit containers through the IJG 6b 12-bit
// build. Its include folder comes first on this file's include path, so
// "jpeglib.h" finds that build's own jconfig.h and jmorecfg.h, and its
// symbols are prefixed, so it lives beside the 8-bit library in one binary.
#include <cstddef>
#include <cstdio>

extern "C" {
#include "jpeglib.h"
#include "jerror.h"
}

#define JPEG_CODEC_BITS 12
#include "JpegCodec.inc"

int Jpeg12Quality(std::uint32_t colour) { return colour == kColourRGB ? 98 : 5; }

int Jpeg12Compress(CodecParams& params) { return CompressWith(params, Jpeg12Quality(params.colour)); }

int Jpeg12Decompress(CodecParams& params)
{
    // The extended syntax allows 8-bit streams too; the 12-bit build refuses
    // them, the 8-bit one decodes them into bytes.
    if (params.input && JpegSamplePrecision(params.input, params.inputLength) == 8)
        return Jpeg8Decompress(params);
    return DecompressWith(params);
}
