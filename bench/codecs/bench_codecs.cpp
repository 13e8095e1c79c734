// Compression and decompression of a 2000 x 1500 image, 12-bit and 8-bit
// grey, by each codec, beside the peer tool doing the same work with the same
// settings: dcmcjpeg/dcmdjpeg (dcmtk's own IJG 6b builds) for JPEG and
// opj_compress/opj_decompress for JPEG 2000. Peers run as processes, so their
// times include starting the program and reading and writing files; the
// "startup" entries measure that part alone on a 2 x 2 image. The JPEG 2000
// decoder also reads opj_compress's streams of the 8-bit image in many small
// tiles, the smallest beside opj_decompress on one thread.
#include "codecs/PixelCodecs.h"
#include "dicom/DicomFile.h"
#include "peer_tools.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using bench_peers::Q;
using bench_peers::RunPeer;

// Both generated images and every full-size codec call use this size: 3,000,000 samples, so
// 3,000,000 raw bytes at 8 bits and 6,000,000 at 12.
constexpr std::uint32_t kColumns = 2000;
constexpr std::uint32_t kRows = 1500;

// An x-ray-like picture: smooth anatomy-like shading, noise, a flat border.
std::vector<std::uint8_t> MakePixels(std::uint32_t columns, std::uint32_t rows, std::uint32_t bits)
{
    // Samples above 8 bits take two bytes, so a 12-bit image is stored in 16-bit cells.
    const std::uint32_t bytes = bits > 8 ? 2 : 1;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(columns) * rows * bytes);
    // A fixed seed makes every run produce the same pixels, so compressed sizes and times compare
    // across runs.
    std::mt19937 random(42);
    // top is the largest sample value: 2^8 - 1 = 255 or 2^12 - 1 = 4095.
    const double top = std::ldexp(1.0, static_cast<int>(bits)) - 1;
    for (std::uint32_t y = 0; y < rows; ++y)
        for (std::uint32_t x = 0; x < columns; ++x) {
            double level = 0;
            // Only inside this window, for 2000 x 1500 x from 101 to 1899 and y from 76 to 1424
            // (columns / 20 = 100, rows / 20 = 75), is the level shaded; the border stays 0. The
            // shading is 0.25, plus a wave of amplitude 0.4 x 0.5 = 0.2, plus a ramp of up to 0.3
            // across x, plus noise below 0.01, so it stays between 0.05 and 0.76 and the clamp
            // leaves it unchanged.
            if (x > columns / 20 && x < columns - columns / 20 && y > rows / 20 && y < rows - rows / 20)
                level = 0.25 + 0.4 * std::sin(x * 0.004) * std::cos(y * 0.003) * 0.5 + 0.3 * x / columns +
                        (random() % 64) / 64.0 * 0.01;
            // Scaling truncates: a level of 0.5 gives 127 at 8 bits and 2047 at 12.
            const std::uint32_t v = static_cast<std::uint32_t>(std::clamp(level, 0.0, 1.0) * top);
            const std::size_t at = (static_cast<std::size_t>(y) * columns + x) * bytes;
            // Low byte first, then the high byte: little-endian 16-bit samples, whose high byte
            // never exceeds 15 at 12 bits.
            pixels[at] = static_cast<std::uint8_t>(v);
            if (bytes == 2)
                pixels[at + 1] = static_cast<std::uint8_t>(v >> 8);
        }
    return pixels;
}

// Pixels are generated once, when the Image is constructed, and BytesPerSample repeats
// MakePixels's rule so buffer layout and codec parameters agree.
struct Image {
    std::uint32_t bits;
    std::vector<std::uint8_t> pixels;
    explicit Image(std::uint32_t b) : bits(b), pixels(MakePixels(kColumns, kRows, b)) {}
    std::uint32_t BytesPerSample() const { return bits > 8 ? 2 : 1; }
};

// Each image is built on first use and shared by every benchmark; callers evaluate Image8() as an
// argument before the benchmark loop starts, so generation is never timed.
const Image& Image8()
{
    static const Image image(8);
    return image;
}
const Image& Image12()
{
    static const Image image(12);
    return image;
}

// Fills the inputs of a compression; output is not set here, and after a successful Compress the
// caller reads it and frees it with delete[], its size arriving through the length pointer. A
// 12-bit image is described as 16 bits allocated, 12 stored, high bit 11.
CodecParams CompressParams(const Image& image, std::uint32_t* length)
{
    CodecParams params;
    params.input = image.pixels.data();
    params.inputLength = static_cast<std::uint32_t>(image.pixels.size());
    params.outputLength = length;
    params.columns = kColumns;
    params.rows = kRows;
    params.bitsAllocated = static_cast<std::uint8_t>(8 * image.BytesPerSample());
    params.bitsStored = static_cast<std::uint8_t>(image.bits);
    params.highBit = static_cast<std::uint8_t>(image.bits - 1);
    params.colour = kColourGrey;
    return params;
}

// Compresses once, outside any timing, to give a decoder its input; a failed compression yields an
// empty vector.
std::vector<std::uint8_t> CompressOnce(const Image& image, TransferSyntax syntax)
{
    RegisterPixelCodecs();
    std::uint32_t length = 0;
    CodecParams params = CompressParams(image, &length);
    if (!PixelCodec(syntax).Compress(params))
        return {};
    std::vector<std::uint8_t> bytes(params.output, params.output + length);
    delete[] params.output;
    return bytes;
}

void Compress(benchmark::State& state, const Image& image, TransferSyntax syntax)
{
    RegisterPixelCodecs();
    // Holds the compressed size from the last pass, reported as the bytes counter.
    std::uint32_t total = 0;
    for (auto _ : state) {
        std::uint32_t length = 0;
        CodecParams params = CompressParams(image, &length);
        if (!PixelCodec(syntax).Compress(params)) {
            // Marks the run failed; the break leaves the loop so no further pass runs.
            state.SkipWithError("compression failed");
            break;
        }
        total = length;
        delete[] params.output;
    }
    state.counters["bytes"] = total;
    // Throughput counts raw pixel bytes, 3,000,000 or 6,000,000 per pass, not compressed bytes, so
    // the compressor and decompressor of one image report comparable rates.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.pixels.size()));
}

void DecompressStream(benchmark::State& state, const Image& image, const std::vector<std::uint8_t>& stream,
                      TransferSyntax syntax)
{
    RegisterPixelCodecs();
    // The output buffer is sized to the raw image and allocated once, so the loop times decoding
    // and not allocation.
    std::vector<std::uint8_t> output(image.pixels.size());
    for (auto _ : state) {
        // length is reset each pass to the buffer's capacity because the decoder receives it by
        // pointer.
        std::uint32_t length = static_cast<std::uint32_t>(output.size());
        CodecParams params;
        params.output = output.data();
        params.input = stream.data();
        params.inputLength = static_cast<std::uint32_t>(stream.size());
        params.outputLength = &length;
        params.columns = kColumns;
        params.rows = kRows;
        params.bitsAllocated = static_cast<std::uint8_t>(8 * image.BytesPerSample());
        params.bitsStored = static_cast<std::uint8_t>(image.bits);
        // Only decompression sets bytesPerSample, from the same rule as bitsAllocated.
        params.bytesPerSample = image.BytesPerSample();
        if (!PixelCodec(syntax).Decompress(params)) {
            state.SkipWithError("decompression failed");
            break;
        }
        // Keeps the compiler from treating the decoded buffer as unused.
        benchmark::DoNotOptimize(output.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.pixels.size()));
}

void Decompress(benchmark::State& state, const Image& image, TransferSyntax syntax)
{
    // The stream is made before DecompressStream starts its loop, so only decoding is timed; an
    // empty stream from a failed compression is passed on as it is.
    DecompressStream(state, image, CompressOnce(image, syntax), syntax);
}

// Files for the peers, made once.
struct PeerFiles {
    std::filesystem::path dir;
    PeerFiles()
    {
        // A random suffix keeps separate runs from sharing one folder.
        dir = std::filesystem::temp_directory_path() / ("bench_codecs_" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(dir);
        // For each depth an uncompressed DICOM file feeds dcmcjpeg and a PGM feeds opj_compress,
        // both holding the same pixels.
        for (const Image* image : {&Image8(), &Image12()}) {
            const std::string tag = std::to_string(image->bits);
            WriteDicom(Path("plain" + tag + ".dcm"), *image, kColumns, kRows, TransferSyntax::ExplicitVRLittleEndian);
            WritePgm(Path("image" + tag + ".pgm"), *image, kColumns, kRows);
        }
        // Image(8) first generates a full-size image; its pixels are then replaced by four samples
        // of 7, the 2 x 2 image the startup entries use.
        Image tiny(8);
        tiny.pixels.assign(4, 7);
        WriteDicom(Path("tiny.dcm"), tiny, 2, 2, TransferSyntax::ExplicitVRLittleEndian);
        WritePgm(Path("tiny.pgm"), tiny, 2, 2);
    }
    ~PeerFiles()
    {
        // The error_code overload keeps a failed removal from throwing while statics are destroyed
        // at exit.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    std::string Path(const std::string& name) const { return (dir / name).string(); }

    // Writes an uncompressed DICOM file whose rows, columns, allocated and stored bits and high
    // bit follow the Image just as CompressParams does.
    static void WriteDicom(const std::string& file, const Image& image, std::uint32_t columns, std::uint32_t rows,
                           TransferSyntax syntax)
    {
        RegisterPixelCodecs();
        DicomDataSet set;
        set.transferSyntax = syntax;
        set.AddString(0x00080016, VR_UI, "1.2.840.10008.5.1.4.1.1.1.3");
        set.AddString(0x00080018, VR_UI, "1.2.826.0.1.3680043.2.1125.9.2");
        set.AddString(0x00080060, VR_CS, "IO");
        set.AddUS(0x00280002, 1);
        set.AddString(0x00280004, VR_CS, "MONOCHROME2");
        set.AddUS(0x00280010, static_cast<std::uint16_t>(rows));
        set.AddUS(0x00280011, static_cast<std::uint16_t>(columns));
        set.AddUS(0x00280100, static_cast<std::uint16_t>(8 * image.BytesPerSample()));
        set.AddUS(0x00280101, static_cast<std::uint16_t>(image.bits));
        set.AddUS(0x00280102, static_cast<std::uint16_t>(image.bits - 1));
        set.AddUS(0x00280103, 0);
        // AddRaw takes ownership of its buffer, so the shared const pixels are copied rather than
        // handed over.
        auto bytes = std::make_unique<std::uint8_t[]>(image.pixels.size());
        std::memcpy(bytes.get(), image.pixels.data(), image.pixels.size());
        // Two-byte samples go in as OW, one-byte samples as OB.
        set.AddRaw(kPixelDataTag, image.BytesPerSample() == 2 ? VR_OW : VR_OB,
                   static_cast<std::uint32_t>(image.pixels.size()), std::move(bytes));
        WriteDicomFile(set, file);
    }

    static void WritePgm(const std::string& file, const Image& image, std::uint32_t columns, std::uint32_t rows)
    {
        std::ofstream out(file, std::ios::binary);
        // The maximum value is 255 or 4095, from the image's bit depth.
        out << "P5\n" << columns << " " << rows << "\n" << ((1u << image.bits) - 1) << "\n";
        for (std::size_t i = 0; i < image.pixels.size(); i += image.BytesPerSample()) {
            // PGM keeps two-byte samples most significant byte first, so each little-endian pair
            // is written swapped.
            if (image.BytesPerSample() == 2)
                out.put(static_cast<char>(image.pixels[i + 1])).put(static_cast<char>(image.pixels[i]));
            else
                out.put(static_cast<char>(image.pixels[i]));
        }
    }
};

// The peer files are made on the first peer benchmark, and their folder is removed when the
// program exits.
const PeerFiles& Files()
{
    static const PeerFiles files;
    return files;
}

// dcmcjpeg with this system's qualities (52 for 8-bit grey, 5 for 12-bit
// grey) and standard Huffman tables, as libjpeg codes by default.
std::string Dcmcjpeg(int bits, const std::string& in, const std::string& out)
{
    // The 8-bit command matches the JPEGBaseline syntax of BM_Jpeg8*, and the 12-bit one the
    // JPEGExtended syntax of BM_Jpeg12*.
    return std::string("dcmcjpeg ") + (bits == 8 ? "+eb +q 52" : "+ee +q 5") + " -ho " + Q(in) + " " + Q(out);
}

// Each in-process pair uses one transfer syntax both ways; the decompress entry decodes the stream
// that the same syntax's compressor made from the same image.
void BM_Jpeg8Compress(benchmark::State& s) { Compress(s, Image8(), TransferSyntax::JPEGBaseline); }
void BM_Jpeg8Decompress(benchmark::State& s) { Decompress(s, Image8(), TransferSyntax::JPEGBaseline); }
void BM_Jpeg12Compress(benchmark::State& s) { Compress(s, Image12(), TransferSyntax::JPEGExtended); }
void BM_Jpeg12Decompress(benchmark::State& s) { Decompress(s, Image12(), TransferSyntax::JPEGExtended); }
void BM_J2kLossless8Compress(benchmark::State& s) { Compress(s, Image8(), TransferSyntax::JPEG2000Lossless); }
void BM_J2kLossless8Decompress(benchmark::State& s) { Decompress(s, Image8(), TransferSyntax::JPEG2000Lossless); }
void BM_J2kLossless12Compress(benchmark::State& s) { Compress(s, Image12(), TransferSyntax::JPEG2000Lossless); }
void BM_J2kLossless12Decompress(benchmark::State& s) { Decompress(s, Image12(), TransferSyntax::JPEG2000Lossless); }
void BM_J2kLossy8Compress(benchmark::State& s) { Compress(s, Image8(), TransferSyntax::JPEG2000); }
void BM_J2kLossy8Decompress(benchmark::State& s) { Decompress(s, Image8(), TransferSyntax::JPEG2000); }
void BM_J2kLossy12Compress(benchmark::State& s) { Compress(s, Image12(), TransferSyntax::JPEG2000); }
void BM_J2kLossy12Decompress(benchmark::State& s) { Decompress(s, Image12(), TransferSyntax::JPEG2000); }

void BM_Peer_dcmcjpeg8(benchmark::State& s)
{
    // Compresses the plain 8-bit file on every pass, writing over the same out.dcm.
    RunPeer(s, "dcmcjpeg", Dcmcjpeg(8, Files().Path("plain8.dcm"), Files().Path("out.dcm")));
}
void BM_Peer_dcmdjpeg8(benchmark::State& s)
{
    const std::string in = Files().Path("jpeg8.dcm");
    // The JPEG input is made with the same command before RunPeer, with its output sent to
    // /dev/null, so dcmdjpeg decodes what dcmcjpeg produces.
    std::system((Dcmcjpeg(8, Files().Path("plain8.dcm"), in) + " > /dev/null 2>&1").c_str());
    RunPeer(s, "dcmdjpeg", "dcmdjpeg " + Q(in) + " " + Q(Files().Path("out.dcm")));
}
void BM_Peer_dcmcjpeg12(benchmark::State& s)
{
    RunPeer(s, "dcmcjpeg", Dcmcjpeg(12, Files().Path("plain12.dcm"), Files().Path("out.dcm")));
}
void BM_Peer_dcmdjpeg12(benchmark::State& s)
{
    const std::string in = Files().Path("jpeg12.dcm");
    std::system((Dcmcjpeg(12, Files().Path("plain12.dcm"), in) + " > /dev/null 2>&1").c_str());
    RunPeer(s, "dcmdjpeg", "dcmdjpeg " + Q(in) + " " + Q(Files().Path("out.dcm")));
}
void BM_Peer_dcmcjpeg_startup(benchmark::State& s)
{
    // The 2 x 2 file at the 8-bit settings leaves mostly program start and file handling in the
    // time.
    RunPeer(s, "dcmcjpeg", Dcmcjpeg(8, Files().Path("tiny.dcm"), Files().Path("out.dcm")));
}

// opj_compress with the codec's settings: one layer, 6 resolutions, reversible
// 5/3 (lossless) or irreversible 9/7 at ratio 1 / 0.18 (lossy grey).
void OpjCompress(benchmark::State& s, int bits, bool lossy)
{
    const std::string in = Files().Path("image" + std::to_string(bits) + ".pgm");
    // Lossy runs add -I and -r 5.5556, which is 1 / 0.18 rounded.
    RunPeer(s, "opj_compress",
            "opj_compress -i " + Q(in) + " -o " + Q(Files().Path("out.j2k")) + (lossy ? " -I -r 5.5556" : ""));
}
void OpjDecompress(benchmark::State& s, int bits, bool lossy)
{
    const std::string in = Files().Path("image" + std::to_string(bits) + ".pgm");
    // Each depth and mode has a coded file of its own, such as in8.j2k or in12lossy.j2k, so
    // streams of different settings never overwrite each other.
    const std::string coded = Files().Path("in" + std::to_string(bits) + (lossy ? "lossy" : "") + ".j2k");
    // The stream is encoded with the same options as OpjCompress, before the timed runs.
    std::system(("opj_compress -i " + Q(in) + " -o " + Q(coded) + (lossy ? " -I -r 5.5556" : "") + " > /dev/null 2>&1")
                    .c_str());
    RunPeer(s, "opj_decompress", "opj_decompress -i " + Q(coded) + " -o " + Q(Files().Path("out.pgm")));
}
// opj_compress's lossless stream of the 8-bit image in many small tiles,
// each in a tile-part of its own, made once; empty when the tool is missing
// or fails.
std::string PeerTilesFile(const char* name, const char* tiles)
{
    const std::string coded = Files().Path(std::string(name) + ".j2k");
    // The file is made only when absent, so the codec and peer entries sharing a name decode one
    // stream made once; a missing tool or a nonzero exit gives an empty path.
    if (!std::filesystem::exists(coded) &&
        (!bench_peers::HaveTool("opj_compress") ||
         std::system(("opj_compress -i " + Q(Files().Path("image8.pgm")) + " -o " + Q(coded) + " " + tiles +
                      " > /dev/null 2>&1")
                         .c_str()) != 0))
        return {};
    return coded;
}
// The codec decoding such a stream: the decoder's work per tile, beside its
// work per pixel.
void DecompressPeerTiles(benchmark::State& s, const char* name, const char* tiles)
{
    const std::string coded = PeerTilesFile(name, tiles);
    if (coded.empty()) {
        s.SkipWithError("peer tool missing or failed");
        return;
    }
    std::ifstream in(coded, std::ios::binary);
    // The whole stream is read into memory before DecompressStream's loop, so file reading is not
    // timed.
    const std::vector<std::uint8_t> stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    s.counters["bytes"] = static_cast<double>(stream.size());
    // The tiled streams come from image8.pgm, so the 8-bit image's size and depth describe them.
    DecompressStream(s, Image8(), stream, TransferSyntax::JPEG2000Lossless);
}
// opj_decompress on one thread reading the same stream, which OpenJPEG's
// threads do not speed up for tiles this small.
void OpjDecompressPeerTiles(benchmark::State& s, const char* name, const char* tiles)
{
    const std::string coded = PeerTilesFile(name, tiles);
    if (coded.empty()) {
        s.SkipWithError("peer tool missing or failed");
        return;
    }
    RunPeer(s, "opj_decompress",
            "opj_decompress -threads 1 -i " + Q(coded) + " -o " + Q(Files().Path(std::string(name) + ".pgm")));
}
// 1500 rows / 2 = 750 strips, each 2000 x 2.
constexpr const char* kStrips2 = "-t 2000,2 -n 2";  // 750 full-width strips of two rows
// 2000 / 8 = 250 tiles across and 1500 / 8 = 187.5, so 188 down, the last row of tiles only 4
// pixels high.
constexpr const char* kTiles8 = "-t 8,8 -n 4";      // 250 x 188 = 47,000 tiles of 8 x 8
void BM_J2kLossless8DecompressStrips2(benchmark::State& s) { DecompressPeerTiles(s, "strips2", kStrips2); }
void BM_J2kLossless8DecompressTiles8(benchmark::State& s) { DecompressPeerTiles(s, "tiles8", kTiles8); }
void BM_Peer_opj_decompress_tiles8_one_thread(benchmark::State& s) { OpjDecompressPeerTiles(s, "tiles8", kTiles8); }

void BM_Peer_opj_compress_lossless8(benchmark::State& s) { OpjCompress(s, 8, false); }
void BM_Peer_opj_decompress_lossless8(benchmark::State& s) { OpjDecompress(s, 8, false); }
void BM_Peer_opj_compress_lossless12(benchmark::State& s) { OpjCompress(s, 12, false); }
void BM_Peer_opj_decompress_lossless12(benchmark::State& s) { OpjDecompress(s, 12, false); }
void BM_Peer_opj_compress_lossy8(benchmark::State& s) { OpjCompress(s, 8, true); }
void BM_Peer_opj_decompress_lossy8(benchmark::State& s) { OpjDecompress(s, 8, true); }
void BM_Peer_opj_compress_lossy12(benchmark::State& s) { OpjCompress(s, 12, true); }
void BM_Peer_opj_decompress_lossy12(benchmark::State& s) { OpjDecompress(s, 12, true); }
void BM_Peer_opj_startup(benchmark::State& s)
{
    // Encodes the 2 x 2 PGM, so the time is mostly program start and file handling.
    RunPeer(s, "opj_compress",
            "opj_compress -n 1 -i " + Q(Files().Path("tiny.pgm")) + " -o " + Q(Files().Path("t.j2k")));
}

}  // namespace

// Each in-process entry is registered just before its peer, so the report lists them in pairs;
// peer entries use manual time, so each iteration's time is the one set with SetIterationTime
// rather than the loop's own clock.
BENCHMARK(BM_Jpeg8Compress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_dcmcjpeg8)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Jpeg8Decompress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_dcmdjpeg8)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Jpeg12Compress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_dcmcjpeg12)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Jpeg12Decompress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_dcmdjpeg12)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Peer_dcmcjpeg_startup)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_J2kLossless8Compress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_opj_compress_lossless8)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_J2kLossless8Decompress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_opj_decompress_lossless8)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_J2kLossless8DecompressStrips2)->Unit(benchmark::kMillisecond);
// The 47,000-tile stream is decoded a single time per run, by the codec here and by the peer on
// the next line alike.
BENCHMARK(BM_J2kLossless8DecompressTiles8)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Peer_opj_decompress_tiles8_one_thread)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_J2kLossless12Compress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_opj_compress_lossless12)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_J2kLossless12Decompress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_opj_decompress_lossless12)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_J2kLossy8Compress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_opj_compress_lossy8)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_J2kLossy8Decompress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_opj_decompress_lossy8)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_J2kLossy12Compress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_opj_compress_lossy12)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_J2kLossy12Decompress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_opj_decompress_lossy12)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Peer_opj_startup)->Unit(benchmark::kMillisecond)->UseManualTime();
