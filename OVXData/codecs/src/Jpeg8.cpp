// JPEG with 8-bit samples through libjpeg-turbo's IJG 6b interface.
#include <cstddef>
#include <cstdio>

extern "C" {
#include <jpeglib.h>
#include <jerror.h>
}

#define JPEG_CODEC_BITS 8
#include "JpegCodec.inc"

int Jpeg8Quality(std::uint32_t colour) { return colour == kColourRGB ? 82 : 52; }

int Jpeg8Compress(CodecParams& params) { return CompressWith(params, Jpeg8Quality(params.colour)); }

int Jpeg8Decompress(CodecParams& params)
{
    // Extended-process files may hold 12-bit streams: those go to the build
    // that can decode them.
    if (params.input && JpegSamplePrecision(params.input, params.inputLength) == 12)
        return Jpeg12Decompress(params);
    return DecompressWith(params);
}
