// The JPEG (8- and 12-bit samples) and JPEG 2000 codecs of the DICOM toolkit.
// They take and fill the toolkit's CodecParams record and plug into its
// PixelCodec dispatch through RegisterPixelCodecs.
#pragma once

#include "dicom/PixelCodec.h"

// Registers the six codec functions below with the toolkit. The data server
// calls it once at start, before any file is read or written.
void RegisterPixelCodecs();

// Baseline JPEG of 8-bit samples (syntax 4) and extended JPEG of 12-bit
// samples in 16-bit containers (syntax 5). Compression writes into the array
// of input length + 5000 bytes that params.output holds and sets
// *params.outputLength; decompression fills params.output, whose capacity is
// *params.outputLength. 1 on success, 0 on failure; a libjpeg error never ends
// the process.
int Jpeg8Compress(CodecParams& params);
int Jpeg8Decompress(CodecParams& params);
int Jpeg12Compress(CodecParams& params);
int Jpeg12Decompress(CodecParams& params);

// JPEG 2000 lossless (syntax 6) and lossy (syntax 7), as a code stream.
// Compression allocates params.output with new[]; decompression copies at
// most *params.outputLength bytes into params.output and accepts a code
// stream or a JP2 file, and the older layout of files of earlier versions.
bool Jpeg2000Compress(CodecParams& params, TransferSyntax syntax);
bool Jpeg2000Decompress(CodecParams& params, TransferSyntax syntax);

// JPEG quality (libjpeg's 0-100 scale) by colour code: 82 RGB and 52 grey for
// 8-bit samples, 98 RGB and 5 grey for 12-bit samples; colour 0 (unknown) is
// coded as one component and takes the grey quality.
int Jpeg8Quality(std::uint32_t colour);
int Jpeg12Quality(std::uint32_t colour);
