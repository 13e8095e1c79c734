/*
 * Collects the Jpeg8, Jpeg12 and Jpeg2000 compress and decompress functions into one table and
 * hands it to the toolkit's registration.
 */
#include "codecs/PixelCodecs.h"

void RegisterPixelCodecs()
{
    ExternalPixelCodecs codecs;
    codecs.jpeg8Compress = Jpeg8Compress;
    codecs.jpeg8Decompress = Jpeg8Decompress;
    codecs.jpeg12Compress = Jpeg12Compress;
    codecs.jpeg12Decompress = Jpeg12Decompress;
    codecs.jpeg2000Compress = Jpeg2000Compress;
    codecs.jpeg2000Decompress = Jpeg2000Decompress;
    RegisterExternalPixelCodecs(codecs);
}
