// Read and write of a native file, RLE compression and decompression of a
// 2000 x 1500 16-bit image, each beside the dcmtk tool that does the same
// work on the same file (dcmconv, dcmcrle, dcmdrle; timed as processes, so
// their times include starting the program). Then the read of a JPEG 2000
// file whose stream comes in fragments of a few sizes, and a data set of
// many tags built and emptied in tag order, against the same out of order.
#include "codecs/PixelCodecs.h"
#include "dicom/DicomFile.h"
#include "dicom/PixelCodec.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::uint16_t kRows = 1500;
constexpr std::uint16_t kColumns = 2000;

// An x-ray-like 12-bit picture: a smooth field with noise and a flat border.
DicomDataSet MakeImage(TransferSyntax syntax)
{
    DicomDataSet set;
    set.transferSyntax = syntax;
    set.AddString(0x00080016, VR_UI, "1.2.840.10008.5.1.4.1.1.1.3");
    set.AddString(0x00080018, VR_UI, "1.2.826.0.1.3680043.2.1125.9.1");
    set.AddString(0x00080060, VR_CS, "IO");
    set.AddString(0x00100010, VR_PN, "BENCH^MARK");
    set.AddUS(0x00280002, 1);
    set.AddString(0x00280004, VR_CS, "MONOCHROME2");
    set.AddUS(0x00280010, kRows);
    set.AddUS(0x00280011, kColumns);
    set.AddUS(0x00280100, 16);
    set.AddUS(0x00280101, 12);
    set.AddUS(0x00280102, 11);
    set.AddUS(0x00280103, 0);
    const std::uint32_t length = std::uint32_t{kRows} * kColumns * 2;
    auto pixels = std::make_unique<std::uint8_t[]>(length);
    std::mt19937 random(42);
    for (std::uint32_t y = 0; y < kRows; ++y) {
        for (std::uint32_t x = 0; x < kColumns; ++x) {
            std::uint32_t v = 0;
            if (x > 100 && x < kColumns - 100 && y > 80 && y < kRows - 80)
                v = 800 + (x * 3 + y * 2) % 2400 + random() % 16;
            const std::size_t at = (static_cast<std::size_t>(y) * kColumns + x) * 2;
            pixels[at] = static_cast<std::uint8_t>(v);
            pixels[at + 1] = static_cast<std::uint8_t>(v >> 8);
        }
    }
    set.AddRaw(kPixelDataTag, VR_OW, length, std::move(pixels));
    return set;
}

struct Files {
    std::filesystem::path dir;
    std::string native, rle, out, tiny;
    Files()
    {
        dir = std::filesystem::temp_directory_path() / ("bench_dicom_" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(dir);
        native = (dir / "native.dcm").string();
        rle = (dir / "rle.dcm").string();
        out = (dir / "out.dcm").string();
        tiny = (dir / "tiny.dcm").string();
        DicomDataSet plain = MakeImage(TransferSyntax::ExplicitVRLittleEndian);
        WriteDicomFile(plain, native);
        DicomDataSet compressed = MakeImage(TransferSyntax::RLELossless);
        WriteDicomFile(compressed, rle);
        DicomDataSet small = MakeImage(TransferSyntax::ExplicitVRLittleEndian);
        small.SetUS(0x00280010, 2);
        small.SetUS(0x00280011, 2);
        small.SetRaw(kPixelDataTag, VR_OW, 8, std::make_unique<std::uint8_t[]>(8));
        WriteDicomFile(small, tiny);
    }
    ~Files()
    {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

Files& TheFiles()
{
    static Files files;
    return files;
}

bool HaveTool(const char* name)
{
    return std::system((std::string("command -v ") + name + " > /dev/null 2>&1").c_str()) == 0;
}

void RunPeer(benchmark::State& state, const char* tool, const std::string& arguments)
{
    if (!HaveTool(tool)) {
        state.SkipWithError("dcmtk tool not installed");
        return;
    }
    const std::string line = std::string(tool) + " " + arguments + " > /dev/null 2>&1";
    for (auto _ : state) {
        if (std::system(line.c_str()) != 0) {
            state.SkipWithError("dcmtk tool failed");
            return;
        }
    }
}

void SetBytes(benchmark::State& state)
{
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kRows * kColumns * 2);
}

// --- read and write of a native file (dcmconv reads and writes it) ---

void BM_ReadNativeFile(benchmark::State& state)
{
    for (auto _ : state) {
        DicomDataSet set;
        if (!ReadDicomFile(set, TheFiles().native))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(set.GetData(kPixelDataTag));
    }
    SetBytes(state);
}

void BM_WriteNativeFile(benchmark::State& state)
{
    DicomDataSet set;
    ReadDicomFile(set, TheFiles().native);
    for (auto _ : state) {
        if (!WriteDicomFile(set, TheFiles().out))
            state.SkipWithError("write failed");
    }
    SetBytes(state);
}

void BM_ReadAndWriteNativeFile(benchmark::State& state)
{
    for (auto _ : state) {
        DicomDataSet set;
        ReadDicomFile(set, TheFiles().native);
        set.transferSyntax = TransferSyntax::ExplicitVRLittleEndian;
        if (!WriteDicomFile(set, TheFiles().out))
            state.SkipWithError("write failed");
    }
    SetBytes(state);
}

void BM_Dcmtk_dcmconv(benchmark::State& state)
{
    RunPeer(state, "dcmconv", "+te '" + TheFiles().native + "' '" + TheFiles().out + "'");
    SetBytes(state);
}

// The tools' own start-up (dictionary loading): the same command on a 2 x 2
// image; subtract it from the times above to see the work on the image.
void BM_Dcmtk_dcmconv_TinyFile(benchmark::State& state)
{
    RunPeer(state, "dcmconv", "+te '" + TheFiles().tiny + "' '" + TheFiles().out + "'");
}

// --- RLE compression ---

void BM_RleCompress(benchmark::State& state)
{
    DicomDataSet set = MakeImage(TransferSyntax::RLELossless);
    for (auto _ : state) {
        if (set.CompressPixelData() == 0)
            state.SkipWithError("compression failed");
    }
    state.counters["ratio"] = static_cast<double>(kRows * kColumns * 2) / set.pixelCache.length;
    SetBytes(state);
}

void BM_RleCompressFile(benchmark::State& state)
{
    for (auto _ : state) {
        DicomDataSet set;
        ReadDicomFile(set, TheFiles().native);
        set.transferSyntax = TransferSyntax::RLELossless;
        if (!WriteDicomFile(set, TheFiles().out))
            state.SkipWithError("write failed");
    }
    SetBytes(state);
}

void BM_Dcmtk_dcmcrle(benchmark::State& state)
{
    RunPeer(state, "dcmcrle", "'" + TheFiles().native + "' '" + TheFiles().out + "'");
    SetBytes(state);
}

// --- RLE decompression ---

void BM_RleDecompress(benchmark::State& state)
{
    DicomDataSet set = MakeImage(TransferSyntax::RLELossless);
    set.CompressPixelData();
    std::uint32_t expected = std::uint32_t{kRows} * kColumns * 2;
    auto output = std::make_unique<std::uint8_t[]>(expected);
    for (auto _ : state) {
        CodecParams params;
        params.output = output.get();
        params.input = set.pixelCache.bytes.get();
        params.inputLength = set.pixelCache.length;
        params.outputLength = &expected;
        params.rows = kRows;
        params.columns = kColumns;
        params.bitsAllocated = 16;
        params.bytesPerSample = 2;
        if (!RleDecompress(params))
            state.SkipWithError("decompression failed");
        benchmark::DoNotOptimize(output.get());
    }
    SetBytes(state);
}

void BM_RleDecompressFile(benchmark::State& state)
{
    for (auto _ : state) {
        DicomDataSet set;
        ReadDicomFile(set, TheFiles().rle);
        set.transferSyntax = TransferSyntax::ExplicitVRLittleEndian;
        if (!WriteDicomFile(set, TheFiles().out))
            state.SkipWithError("write failed");
    }
    SetBytes(state);
}

void BM_Dcmtk_dcmdrle(benchmark::State& state)
{
    RunPeer(state, "dcmdrle", "'" + TheFiles().rle + "' '" + TheFiles().out + "'");
    SetBytes(state);
}

// --- a JPEG 2000 file whose stream comes in many fragments ---

// The image above coded as lossless JPEG 2000 (a stream of about 1.5 MB),
// written once as one fragment and rewritten with the stream split into
// fragments of the sizes asked for.
class FragmentedFiles {
public:
    FragmentedFiles()
    {
        RegisterPixelCodecs();
        dir_ = std::filesystem::temp_directory_path() / ("bench_dicom_j2k_" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(dir_);
        const std::string whole = (dir_ / "whole.dcm").string();
        DicomDataSet set = MakeImage(TransferSyntax::JPEG2000Lossless);
        if (!WriteDicomFile(set, whole))
            return;
        std::ifstream in(whole, std::ios::binary);
        file_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // Pixel data is the last element: its header, an empty offset table,
        // one fragment and the sequence delimiter close the file.
        const std::vector<std::uint8_t> header = {0xE0, 0x7F, 0x10, 0x00, 'O',  'B',  0x00, 0x00, 0xFF, 0xFF,
                                                  0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0xE0, 0x00, 0x00, 0x00, 0x00};
        const auto at = std::search(file_.begin(), file_.end(), header.begin(), header.end());
        if (at == file_.end())
            return;
        streamStart_ = static_cast<std::size_t>(at - file_.begin()) + header.size() + 8;
        streamLength_ = file_.size() - streamStart_ - 8;
    }
    ~FragmentedFiles()
    {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    std::size_t StreamLength() const { return streamLength_; }

    // The file with the stream in fragments of `size` bytes (0: one).
    std::string File(std::size_t size)
    {
        auto& path = files_[size];
        if (!path.empty() || streamLength_ == 0)
            return path;
        path = (dir_ / ("fragments" + std::to_string(size) + ".dcm")).string();
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        auto put = [&](const std::uint8_t* bytes, std::size_t count) {
            out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(count));
        };
        auto item = [&](std::uint16_t element, std::uint32_t length) {
            const std::uint8_t bytes[8] = {0xFE, 0xFF, static_cast<std::uint8_t>(element),
                                           static_cast<std::uint8_t>(element >> 8),
                                           static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
                                           static_cast<std::uint8_t>(length >> 16),
                                           static_cast<std::uint8_t>(length >> 24)};
            put(bytes, sizeof bytes);
        };
        put(file_.data(), streamStart_ - 8);
        const std::uint8_t* stream = file_.data() + streamStart_;
        const std::size_t step = size == 0 ? streamLength_ : size;
        for (std::size_t done = 0; done < streamLength_; done += step) {
            const std::size_t count = std::min(step, streamLength_ - done);
            item(0xE000, static_cast<std::uint32_t>(count));
            put(stream + done, count);
        }
        item(0xE0DD, 0);
        return path;
    }

private:
    std::filesystem::path dir_;
    std::vector<std::uint8_t> file_;
    std::size_t streamStart_ = 0;   // of the one fragment's bytes
    std::size_t streamLength_ = 0;  // even, as the writer pads it
    std::map<std::size_t, std::string> files_;
};

FragmentedFiles& TheFragmentedFiles()
{
    static FragmentedFiles files;
    return files;
}

// The whole read (fragments joined, stream decoded, partly on the codec's
// own threads: real time); the argument is the fragment size, 0 for one
// fragment.
void BM_ReadFragmentedJpeg2000File(benchmark::State& state)
{
    const std::size_t size = static_cast<std::size_t>(state.range(0));
    const std::string file = TheFragmentedFiles().File(size);
    const std::size_t length = TheFragmentedFiles().StreamLength();
    if (file.empty()) {
        state.SkipWithError("no JPEG 2000 file");
        return;
    }
    for (auto _ : state) {
        DicomDataSet set;
        if (!ReadDicomFile(set, file) || !set.GetData(kPixelDataTag)) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(set.GetData(kPixelDataTag));
    }
    state.counters["stream"] = static_cast<double>(length);
    state.counters["fragments"] = static_cast<double>(size == 0 ? 1 : (length + size - 1) / size);
    SetBytes(state);
}

// --- a data set of many tags built and emptied in and out of tag order ---

enum class TagOrder { Ascending, Descending, Random };

// `count` distinct tags in the order asked for; the random order is the
// same in every run.
std::vector<DicomTag> TagsInOrder(std::size_t count, TagOrder order)
{
    std::vector<DicomTag> tags(count);
    std::iota(tags.begin(), tags.end(), MakeTag(0x0009, 0x0000));
    if (order == TagOrder::Descending)
        std::reverse(tags.begin(), tags.end());
    else if (order == TagOrder::Random)
        std::shuffle(tags.begin(), tags.end(), std::mt19937(7));
    return tags;
}

void BM_BuildDataSet(benchmark::State& state, TagOrder order)
{
    const std::vector<DicomTag> tags = TagsInOrder(static_cast<std::size_t>(state.range(0)), order);
    for (auto _ : state) {
        DicomDataSet set;
        for (const DicomTag tag : tags)
            set.AddUS(tag, static_cast<std::uint16_t>(tag));
        benchmark::DoNotOptimize(set.elements.size());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// Erases every tag of a set built in tag order; only the erasing is timed.
void BM_EmptyDataSet(benchmark::State& state, TagOrder order)
{
    const std::size_t count = static_cast<std::size_t>(state.range(0));
    const std::vector<DicomTag> built = TagsInOrder(count, TagOrder::Ascending);
    const std::vector<DicomTag> erased = TagsInOrder(count, order);
    for (auto _ : state) {
        state.PauseTiming();
        auto set = std::make_unique<DicomDataSet>();
        for (const DicomTag tag : built)
            set->AddUS(tag, static_cast<std::uint16_t>(tag));
        state.ResumeTiming();
        for (const DicomTag tag : erased)
            set->Erase(tag);
        benchmark::DoNotOptimize(set->elements.empty());
        state.PauseTiming();
        set.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

}  // namespace

BENCHMARK(BM_ReadNativeFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteNativeFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndWriteNativeFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dcmtk_dcmconv)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Dcmtk_dcmconv_TinyFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RleCompress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RleCompressFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dcmtk_dcmcrle)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RleDecompress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RleDecompressFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dcmtk_dcmdrle)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadFragmentedJpeg2000File)
    ->Arg(0)
    ->Arg(4096)
    ->Arg(256)
    ->Arg(32)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_BuildDataSet, ascending, TagOrder::Ascending)->Arg(80000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BuildDataSet, descending, TagOrder::Descending)->Arg(80000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BuildDataSet, random, TagOrder::Random)->Arg(80000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EmptyDataSet, ascending, TagOrder::Ascending)->Arg(80000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EmptyDataSet, descending, TagOrder::Descending)->Arg(80000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EmptyDataSet, random, TagOrder::Random)->Arg(80000)->Unit(benchmark::kMillisecond);
