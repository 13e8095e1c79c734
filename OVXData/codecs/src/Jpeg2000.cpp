// JPEG 2000 through OpenJPEG. New pixel data are a code stream (no JP2
// wrapper) of the image as it is: top row first, RGB in order, true sample
// values; lossless reversible coding for syntax 6, and for syntax 7 the
// compression ratios 1 / 0.12 (RGB) and 1 / 0.18 (grey), lossless when the
// colour is unknown.
//
// Colour is coded as the red, green and blue components themselves, without
// the multi-component transform: DICOM calls transformed components YBR_RCT
// or YBR_ICT, while the data sets, every earlier version of this system and
// its image tools know colour pixels only as RGB. Streams that do carry the
// transform (files of earlier versions, other writers) decode to RGB all the
// same, since the decoder undoes what the stream says it applied.
#include "codecs/PixelCodecs.h"
#include "Jpeg2000Header.h"
#include "Jpeg2000Workload.h"
#include "RawPixelFormat.h"

#include <openjpeg.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr float kRgbRate = 0.12f;
constexpr float kGreyRate = 0.18f;
constexpr int kResolutions = 6;
constexpr OPJ_SIZE_T kStreamChunk = 1 << 20;

void KeepQuiet(const char*, void*) {}

// OpenJPEG codes and decodes the code-blocks of a tile on as many threads as
// it is given; the code stream and the pixels are the same whatever their
// number.
void UseEveryCore(opj_codec_t* codec)
{
    static const int cores = std::max(1, opj_get_num_cpus());
    if (cores > 1)
        opj_codec_set_threads(codec, cores);  // without threads the codec works on alone
}

struct CodecDeleter {
    void operator()(opj_codec_t* codec) const { opj_destroy_codec(codec); }
};
struct StreamDeleter {
    void operator()(opj_stream_t* stream) const { opj_stream_destroy(stream); }
};
struct ImageDeleter {
    void operator()(opj_image_t* image) const { opj_image_destroy(image); }
};
using Codec = std::unique_ptr<opj_codec_t, CodecDeleter>;
using Stream = std::unique_ptr<opj_stream_t, StreamDeleter>;
using Image = std::unique_ptr<opj_image_t, ImageDeleter>;

void Silence(opj_codec_t* codec)
{
    opj_set_info_handler(codec, KeepQuiet, nullptr);
    opj_set_warning_handler(codec, KeepQuiet, nullptr);
    opj_set_error_handler(codec, KeepQuiet, nullptr);
}

// Compressed bytes being read, in memory.
struct InputBytes {
    const std::uint8_t* data;
    std::size_t length;
    std::size_t position;
};

OPJ_SIZE_T ReadInput(void* buffer, OPJ_SIZE_T count, void* user)
{
    InputBytes& input = *static_cast<InputBytes*>(user);
    const std::size_t available = input.length - input.position;
    if (available == 0)
        return static_cast<OPJ_SIZE_T>(-1);
    const std::size_t n = std::min<std::size_t>(count, available);
    std::memcpy(buffer, input.data + input.position, n);
    input.position += n;
    return n;
}

OPJ_OFF_T SkipInput(OPJ_OFF_T count, void* user)
{
    InputBytes& input = *static_cast<InputBytes*>(user);
    const OPJ_OFF_T target = static_cast<OPJ_OFF_T>(input.position) + count;
    if (target < 0 || target > static_cast<OPJ_OFF_T>(input.length))
        return -1;
    input.position = static_cast<std::size_t>(target);
    return count;
}

OPJ_BOOL SeekInput(OPJ_OFF_T position, void* user)
{
    InputBytes& input = *static_cast<InputBytes*>(user);
    if (position < 0 || position > static_cast<OPJ_OFF_T>(input.length))
        return OPJ_FALSE;
    input.position = static_cast<std::size_t>(position);
    return OPJ_TRUE;
}

// Compressed bytes being written, in memory.
struct OutputBytes {
    std::vector<std::uint8_t> data;
    std::size_t position = 0;
};

OPJ_SIZE_T WriteOutput(void* buffer, OPJ_SIZE_T count, void* user)
{
    OutputBytes& output = *static_cast<OutputBytes*>(user);
    try {
        if (output.position + count > output.data.size())
            output.data.resize(output.position + count);
    } catch (...) {
        return static_cast<OPJ_SIZE_T>(-1);
    }
    std::memcpy(output.data.data() + output.position, buffer, count);
    output.position += count;
    return count;
}

OPJ_OFF_T SkipOutput(OPJ_OFF_T count, void* user)
{
    OutputBytes& output = *static_cast<OutputBytes*>(user);
    const OPJ_OFF_T target = static_cast<OPJ_OFF_T>(output.position) + count;
    if (target < 0)
        return -1;
    output.position = static_cast<std::size_t>(target);
    return count;
}

OPJ_BOOL SeekOutput(OPJ_OFF_T position, void* user)
{
    if (position < 0)
        return OPJ_FALSE;
    static_cast<OutputBytes*>(user)->position = static_cast<std::size_t>(position);
    return OPJ_TRUE;
}

Stream MakeInputStream(InputBytes& input)
{
    Stream stream(opj_stream_create(kStreamChunk, OPJ_TRUE));
    if (!stream)
        return stream;
    opj_stream_set_user_data(stream.get(), &input, nullptr);
    opj_stream_set_user_data_length(stream.get(), input.length);
    opj_stream_set_read_function(stream.get(), ReadInput);
    opj_stream_set_skip_function(stream.get(), SkipInput);
    opj_stream_set_seek_function(stream.get(), SeekInput);
    return stream;
}

Stream MakeOutputStream(OutputBytes& output)
{
    Stream stream(opj_stream_create(kStreamChunk, OPJ_FALSE));
    if (!stream)
        return stream;
    opj_stream_set_user_data(stream.get(), &output, nullptr);
    opj_stream_set_write_function(stream.get(), WriteOutput);
    opj_stream_set_skip_function(stream.get(), SkipOutput);
    opj_stream_set_seek_function(stream.get(), SeekOutput);
    return stream;
}

// A stream may hold a somewhat larger picture than its data set describes;
// then only the rows that fit are decoded. But the decoder builds a
// structure for every tile of the stream's grid, and for every component of
// each, before it decodes a row; and for every precinct and code block of
// the whole of each tile it decodes. So a stream whose picture is far beyond
// the data set's image, whose grid has more tiles or precincts than its
// bytes can carry, whose code blocks are more than the image's own samples
// give, or whose pixels have more components than a data set's, is refused
// before the decoder sees it: the cost of reading a stream follows its bytes
// and the image it is read for, not what its header claims.
// The picture may have up to kLargerSide times the image's columns and rows
// (an image smaller than kSmallestSide counting as that large); the grid as
// many tiles as covering such a picture with the stream's own tile size
// takes, with a part tile more across and down. Tiles may be as small as a
// pixel (strips of two rows are common); what bounds their number is the
// stream's bytes, as every tile has a tile-part at least, whose start
// segment and data marker take kLeastTileBytes: the bytes after the size
// segment before the stream is walked, and its tile-parts' own after (the
// main header's comments and transform records, and bytes after the end
// marker, carry no tile).
constexpr std::uint64_t kLargerSide = 4;
constexpr std::uint64_t kSmallestSide = 64;
constexpr std::uint32_t kMostComponents = 3;
constexpr std::uint64_t kLeastTileBytes = 14;
// A tile's index is 16 bits, 0 to 65,534.
constexpr std::uint64_t kMostTiles = 65535;
// Every tile of the grid gets its own copy of the main header's transform
// records. The decoder uses a record only as an array of the components'
// square, or of one element a component, of 8 bytes at most: 96 bytes for
// three components. kMostTileCopyBytes holds dozens of such records, and is
// less than half of what the decoder's own parameters of a tile take (some
// 10 KB), so the copies add at most that to a grid its tile-parts pay for.
constexpr std::uint64_t kMostTileCopyBytes = 4096;

// The image's size as the data set gives it; without it, the output's
// length bounds its pixels.
struct ImageSize {
    std::uint64_t columns, rows, samples;
};

ImageSize SizeOf(const CodecParams& params)
{
    const std::uint64_t capacity = *params.outputLength;
    const std::uint64_t bytesPerSample =
        std::max<std::uint64_t>(1, params.bytesPerSample ? params.bytesPerSample : (params.bitsAllocated + 7u) / 8u);
    if (params.columns == 0 || params.rows == 0)
        return {capacity, capacity, capacity};
    return {params.columns, params.rows, capacity / bytesPerSample};
}

bool FitsTheImage(const Jpeg2000Header& header, const ImageSize& image)
{
    const std::uint64_t widest = kLargerSide * std::max(image.columns, kSmallestSide);
    const std::uint64_t tallest = kLargerSide * std::max(image.rows, kSmallestSide);
    // Each side's count held to the most tiles a grid can have, so that
    // their product cannot overflow.
    const std::uint64_t across = std::min((widest + header.tileWidth - 1) / header.tileWidth + 1, kMostTiles);
    const std::uint64_t down = std::min((tallest + header.tileHeight - 1) / header.tileHeight + 1, kMostTiles);
    const std::uint64_t tiles = header.Tiles();
    return header.components <= kMostComponents && header.columns <= widest && header.rows <= tallest &&
           tiles <= kMostTiles && tiles <= header.bytesAfterSize / kLeastTileBytes && tiles <= across * down;
}

// Every precinct of the tiles a whole stream has has a packet in each
// layer, whose header takes a byte at least of the bytes that can hold
// packets; code blocks narrower or shorter than 4 samples come only of such
// precincts. Blocks of 4 x 4 and more are as many as the picture's samples
// give at most; so the samples the picture has beyond the image's are paid
// for only by blocks coarser than 4 x 4, and every stream whose picture fits
// the image passes, whatever its blocks. A stream cut short at a tile-part
// boundary has the packets of the tiles it still has.
bool AffordableWork(const Jpeg2000Workload& work, const Jpeg2000Header& header, const ImageSize& image)
{
    constexpr std::uint64_t kFinestBlockSamples = 16;
    const std::uint64_t beyond = work.samples > image.samples ? work.samples - image.samples : 0;
    const std::uint64_t coarser = work.finestBlocks - std::min(work.blocks, work.finestBlocks);
    return work.packets <= work.packetBytes && beyond / kFinestBlockSamples <= coarser &&
           header.Tiles() <= work.tilePartBytes / kLeastTileBytes && work.tileCopyBytes <= kMostTileCopyBytes;
}

// OpenJPEG shares out the code blocks of one tile at a time among its
// threads and waits for them before the next tile: for a small tile the
// hand-over costs more than the work (tiles of 64 x 64 took eight times as
// long on eight cores as on one, tiles of 192 x 192 a fifth longer). From
// tiles of 256 x 256 samples on, the threads gain.
constexpr std::uint64_t kThreadedTileSamples = 256 * 256;

void UseCoresWhereTheyPay(opj_codec_t* codec, const Jpeg2000Header& header)
{
    const std::uint64_t tileSamples = std::min<std::uint64_t>(header.tileWidth, header.columns) *
                                      std::min<std::uint64_t>(header.tileHeight, header.rows) * header.components;
    if (tileSamples >= kThreadedTileSamples)
        UseEveryCore(codec);
}

std::uint32_t SampleDepth(const CodecParams& params)
{
    const std::uint32_t allocated = params.bitsAllocated ? params.bitsAllocated : 8u * params.bytesPerSample;
    return params.bitsStored > 0 && params.bitsStored <= allocated ? params.bitsStored : allocated;
}

bool Compress(CodecParams& params, TransferSyntax syntax)
{
    if (!params.input || !params.outputLength || params.columns == 0 || params.rows == 0)
        return false;
    const unsigned bytesPerSample = (params.bitsAllocated + 7u) / 8u;
    if (bytesPerSample != 1 && bytesPerSample != 2)
        return false;
    const std::uint32_t depth = SampleDepth(params);
    const std::uint32_t components = params.colour == kColourRGB ? 3 : 1;
    const std::uint64_t pixels = static_cast<std::uint64_t>(params.columns) * params.rows;
    if (pixels * components * bytesPerSample > params.inputLength ||
        pixels * components * sizeof(OPJ_INT32) > 4 * kMaxPixelBytes)
        return false;

    opj_image_cmptparm_t parts[3];
    std::memset(parts, 0, sizeof parts);
    for (std::uint32_t c = 0; c < components; ++c) {
        parts[c].dx = parts[c].dy = 1;
        parts[c].w = params.columns;
        parts[c].h = params.rows;
        parts[c].prec = depth;
        parts[c].sgnd = 0;
    }
    Image image(opj_image_create(components, parts, components == 3 ? OPJ_CLRSPC_SRGB : OPJ_CLRSPC_GRAY));
    if (!image)
        return false;
    image->x0 = image->y0 = 0;
    image->x1 = params.columns;
    image->y1 = params.rows;
    std::int32_t* planes[3] = {};
    for (std::uint32_t c = 0; c < components; ++c)
        planes[c] = image->comps[c].data;
    // Samples beyond the depth being coded would come back changed: refuse
    // them (a 12-bit image stored left-aligned reaches 65520).
    const std::uint32_t largest =
        RawPixelFormat::ToPlanes(params.input, params.columns, params.rows, components, bytesPerSample, planes);
    if (depth < 32 && largest > (1u << depth) - 1)
        return false;

    opj_cparameters_t settings;
    opj_set_default_encoder_parameters(&settings);
    const bool lossless = syntax == TransferSyntax::JPEG2000Lossless || params.colour == kColourUnknown;
    settings.tcp_numlayers = 1;
    settings.cp_disto_alloc = 1;
    settings.tcp_rates[0] = lossless ? 0.0f : 1.0f / (components == 3 ? kRgbRate : kGreyRate);
    settings.irreversible = lossless ? 0 : 1;
    settings.tcp_mct = 0;
    // Each resolution level halves the image; a small image has fewer.
    settings.numresolution = kResolutions;
    const std::uint32_t smaller = std::min(params.columns, params.rows);
    while (settings.numresolution > 1 && (1u << (settings.numresolution - 1)) > smaller)
        --settings.numresolution;

    Codec codec(opj_create_compress(OPJ_CODEC_J2K));
    if (!codec)
        return false;
    Silence(codec.get());
    if (!opj_setup_encoder(codec.get(), &settings, image.get()))
        return false;
    UseEveryCore(codec.get());
    OutputBytes output;
    output.data.reserve(static_cast<std::size_t>(pixels * components * bytesPerSample / (lossless ? 2 : 6)) + 1024);
    Stream stream = MakeOutputStream(output);
    if (!stream || !opj_start_compress(codec.get(), image.get(), stream.get()) ||
        !opj_encode(codec.get(), stream.get()) || !opj_end_compress(codec.get(), stream.get()))
        return false;
    stream.reset();

    std::size_t length = output.data.size();
    if (length == 0 || length + 1 > 0xFFFFFFFEu)
        return false;
    const std::size_t padded = length + (length & 1);
    std::uint8_t* bytes = new (std::nothrow) std::uint8_t[padded];
    if (!bytes)
        return false;
    std::memcpy(bytes, output.data.data(), length);
    if (padded != length)
        bytes[length] = 0;
    params.output = bytes;
    *params.outputLength = static_cast<std::uint32_t>(padded);
    return true;
}

bool Decompress(CodecParams& params, TransferSyntax syntax)
{
    if (!params.input || !params.output || !params.outputLength || *params.outputLength == 0)
        return false;
    Jpeg2000Header claims;
    if (!ReadJpeg2000Header(params.input, params.inputLength, claims))
        return false;
    const ImageSize size = SizeOf(params);
    Jpeg2000Workload work;
    if (!FitsTheImage(claims, size) || !CountJpeg2000Workload(params.input, params.inputLength, claims, work) ||
        !AffordableWork(work, claims, size))
        return false;
    Codec codec(opj_create_decompress(claims.inJp2File ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    if (!codec)
        return false;
    Silence(codec.get());
    opj_dparameters_t settings;
    opj_set_default_decoder_parameters(&settings);
    if (!opj_setup_decoder(codec.get(), &settings))
        return false;
    UseCoresWhereTheyPay(codec.get(), claims);
    InputBytes input{params.input, params.inputLength, 0};
    Stream stream = MakeInputStream(input);
    opj_image_t* header = nullptr;
    if (!stream || !opj_read_header(stream.get(), codec.get(), &header)) {
        opj_image_destroy(header);
        return false;
    }
    Image image(header);

    // Under the lossless syntax a reversible stream gives back the values
    // that were coded: one beyond the image's depth means the stream does not
    // belong to it. Lossy coding may overshoot a little, and that includes a
    // reversible stream cut short to reach a rate (as the lossy coders of
    // earlier versions of this system and of GDCM make them): those samples
    // are held to the depth.
    bool exact = false;
    if (syntax == TransferSyntax::JPEG2000Lossless) {
        if (opj_codestream_info_v2_t* info = opj_get_cstr_info(codec.get())) {
            exact = info->m_default_tile_info.tccp_info && info->m_default_tile_info.tccp_info[0].qmfbid == 1;
            opj_destroy_cstr_info(&info);
        }
    }

    const std::uint32_t components = image->numcomps;
    const std::uint64_t columns = image->x1 - image->x0;
    const std::uint64_t rows = image->y1 - image->y0;
    if ((components != 1 && components != 3) || columns == 0 || rows == 0)
        return false;
    for (std::uint32_t c = 0; c < components; ++c) {
        const opj_image_comp_t& part = image->comps[c];
        if (part.dx != 1 || part.dy != 1 || part.prec == 0 || part.prec > 16 || part.sgnd != image->comps[0].sgnd ||
            part.prec != image->comps[0].prec)
            return false;
    }
    const std::uint32_t precision = image->comps[0].prec;
    const bool olderLayout = RawPixelFormat::IsOlderLayout(params.implementationClassUid);
    unsigned bytesPerSample = params.bytesPerSample ? params.bytesPerSample : (params.bitsAllocated + 7u) / 8u;
    if (olderLayout || bytesPerSample == 0)
        bytesPerSample = precision <= 8 ? 1 : 2;
    if (bytesPerSample > 2 || precision > 8 * bytesPerSample)
        return false;

    // Only the rows that fit the output are decoded (the last ones for the
    // older layout, which stored the picture upside down), so a stream that
    // claims a huge image costs no more than the image the data set holds.
    const std::size_t capacity = *params.outputLength;
    const std::uint64_t rowBytes = columns * components * bytesPerSample;
    const std::uint64_t needed = std::min<std::uint64_t>(rows, (capacity + rowBytes - 1) / rowBytes);
    if (columns * needed * components * sizeof(OPJ_INT32) > 4 * kMaxPixelBytes)
        return false;
    if (needed < rows) {
        const OPJ_INT32 top = static_cast<OPJ_INT32>(olderLayout ? image->y1 - needed : image->y0);
        if (!opj_set_decode_area(codec.get(), image.get(), static_cast<OPJ_INT32>(image->x0), top,
                                 static_cast<OPJ_INT32>(image->x1), top + static_cast<OPJ_INT32>(needed)))
            return false;
    }
    if (!opj_decode(codec.get(), stream.get(), image.get()) || !opj_end_decompress(codec.get(), stream.get()))
        return false;

    PlaneImage planes;
    planes.components = components;
    planes.precision = precision;
    planes.isSigned = image->comps[0].sgnd != 0;
    for (std::uint32_t c = 0; c < components; ++c) {
        const opj_image_comp_t& part = image->comps[c];
        if (!part.data || part.w != columns || part.h != needed)
            return false;
        planes.planes[c] = part.data;
    }
    planes.columns = static_cast<std::uint32_t>(columns);
    planes.rows = static_cast<std::uint32_t>(needed);

    // The image's depth bounds its samples; the older layout's rule is
    // defined on the coded values themselves.
    const std::uint32_t stated = std::min(SampleDepth(params), 8 * bytesPerSample);
    const std::uint32_t depth = olderLayout || stated == 0 ? planes.precision : stated;
    const std::int32_t highest = planes.isSigned ? (1 << (depth - 1)) - 1 : (1 << depth) - 1;
    const std::int32_t lowest = planes.isSigned ? -(1 << (depth - 1)) : 0;
    for (std::uint32_t c = 0; c < components; ++c) {
        std::int32_t* sample = image->comps[c].data;
        const std::size_t count = static_cast<std::size_t>(columns * needed);
        for (std::size_t i = 0; i < count; ++i) {
            if (sample[i] > highest || sample[i] < lowest) {
                if (exact)
                    return false;
                sample[i] = std::clamp(sample[i], lowest, highest);
            }
        }
    }

    const std::size_t written = RawPixelFormat::ToPixels(planes, bytesPerSample, olderLayout, params.output, capacity);
    if (written < capacity)
        std::memset(params.output + written, 0, capacity - written);
    return written > 0;
}

}  // namespace

bool Jpeg2000Compress(CodecParams& params, TransferSyntax syntax)
{
    if (syntax != TransferSyntax::JPEG2000Lossless && syntax != TransferSyntax::JPEG2000)
        return false;
    try {
        return Compress(params, syntax);
    } catch (...) {
        return false;
    }
}

bool Jpeg2000Decompress(CodecParams& params, TransferSyntax syntax)
{
    if (syntax != TransferSyntax::JPEG2000Lossless && syntax != TransferSyntax::JPEG2000)
        return false;
    try {
        return Decompress(params, syntax);
    } catch (...) {
        return false;
    }
}
