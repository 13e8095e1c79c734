// An intra-oral image of 2000 x 1500 12-bit samples through the image
// mapping and the toolkit's files, for each compression: ExportImage into a
// new data set and WriteDicomFile (the export of a new image), ReadDicomFile
// and ImportImage (an import), and an export of an image read and left
// unchanged into the set it was read into (its compressed bytes are
// written again). Beside them the peers convert the uncompressed file of the
// same image: dcmtk's dcmconv, dcmcrle and dcmcjpeg (with this system's
// 12-bit quality) for compressions 0 to 2, and GDCM's gdcmconv for JPEG 2000
// lossless (OpenJPEG's opj_compress on the bare samples is in bench_codecs).

#include "image_object.h"
#include "in_process_classes.h"
#include "scratch_folder.h"

#include <codecs/PixelCodecs.h>
#include <dicom/DicomFile.h>
#include <mapping/ImageMapping.h>

#include <benchmark/benchmark.h>

#include "peer_tools.h"

#include <cmath>
#include <random>
#include <string>

namespace {

using ovx::com::ComPtr;
using ovxdata::OVXImage;
using ovxdata_test::InProcessClasses;

constexpr LONG kWidth = 2000, kHeight = 1500;

// Smooth shading with a little noise inside a flat border, as an x-ray has.
ComPtr<OVXImage> XrayImage(DICOM_COMPRESSION compression)
{
    ComPtr<OVXImage> image;
    OVXImage::Create(&image);
    image->AllocPixelData(kWidth * kHeight * 2);
    LONG_PTR address = 0;
    image->LockPixels(&address);
    auto* samples = reinterpret_cast<std::uint16_t*>(address);
    std::mt19937 random(42);
    for (LONG y = 0; y < kHeight; ++y)
        for (LONG x = 0; x < kWidth; ++x) {
            double level = 0;
            if (x > kWidth / 20 && x < kWidth - kWidth / 20 && y > kHeight / 20 && y < kHeight - kHeight / 20)
                level = 0.25 + 0.2 * std::sin(x * 0.004) * std::cos(y * 0.003) + 0.3 * x / kWidth + (random() % 64) / 6400.0;
            samples[y * kWidth + x] = static_cast<std::uint16_t>(std::clamp(level, 0.0, 1.0) * 4095);
        }
    image->ReleasePixels();
    image->put_Width(kWidth);
    image->put_Height(kHeight);
    image->put_Depth(12);
    image->put_ImageSource(0);
    BSTR classUid = SysAllocString(u"1.2.840.10008.5.1.4.1.1.1.3");
    image->put_ClassUID(classUid);
    SysFreeString(classUid);
    image->put_Compression(compression);
    return image;
}

// The image written with the compression, for the reading benchmarks.
void WriteXrayFile(DICOM_COMPRESSION compression, const std::string& file)
{
    ComPtr<OVXImage> image = XrayImage(compression);
    DicomDataSet set;
    ExportImage(image.Get(), set, true);
    WriteDicomFile(set, file);
}

void ExportNewImage(benchmark::State& state)
{
    InProcessClasses served;
    RegisterPixelCodecs();
    ScratchFolder scratch("bench_mapping_");
    ComPtr<OVXImage> image = XrayImage(static_cast<DICOM_COMPRESSION>(state.range(0)));
    const std::string file = scratch.File("export.dcm");
    for (auto _ : state) {
        DicomDataSet set;
        ExportImage(image.Get(), set, true);
        if (!WriteDicomFile(set, file))
            state.SkipWithError("the file was not written");
    }
    state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 2);
}

void ImportFile(benchmark::State& state)
{
    InProcessClasses served;
    RegisterPixelCodecs();
    ScratchFolder scratch("bench_mapping_");
    const std::string file = scratch.File("import.dcm");
    WriteXrayFile(static_cast<DICOM_COMPRESSION>(state.range(0)), file);
    ComPtr<OVXImage> target;
    OVXImage::Create(&target);
    for (auto _ : state) {
        DicomDataSet set;
        DicomFileMeta meta;
        if (!ReadDicomFile(set, file, &meta))
            state.SkipWithError("the file was not read");
        ImportImage(set, target.Get(), meta.ImplementationClassUid());
    }
    state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 2);
}

void ExportUnchangedImage(benchmark::State& state)
{
    InProcessClasses served;
    RegisterPixelCodecs();
    ScratchFolder scratch("bench_mapping_");
    const std::string file = scratch.File("read.dcm");
    WriteXrayFile(static_cast<DICOM_COMPRESSION>(state.range(0)), file);
    DicomDataSet held;
    ReadDicomFile(held, file);
    ComPtr<OVXImage> image;
    OVXImage::Create(&image);
    ImportImage(held, image.Get());
    const std::string again = scratch.File("again.dcm");
    for (auto _ : state) {
        ExportImage(image.Get(), held, false);
        if (!WriteDicomFile(held, again))
            state.SkipWithError("the file was not written");
    }
    state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 2);
}

void Compressions(benchmark::internal::Benchmark* b)
{
    for (int compression = DICOM_UNCOMPRESSED; compression <= DICOM_JPEG_2000_LOSSLESS; ++compression)
        b->Arg(compression);
    b->ArgName("compression")->Unit(benchmark::kMillisecond)->UseRealTime();
}

// The peer's conversion of the uncompressed file into the compression.
void PeerConversion(benchmark::State& state)
{
    using bench_peers::Q;
    InProcessClasses served;
    RegisterPixelCodecs();
    ScratchFolder scratch("bench_mapping_");
    const std::string in = scratch.File("plain.dcm"), out = Q(scratch.File("peer.dcm"));
    WriteXrayFile(DICOM_UNCOMPRESSED, in);
    switch (state.range(0)) {
    case DICOM_UNCOMPRESSED:
        bench_peers::RunPeer(state, "dcmconv", "dcmconv +te " + Q(in) + " " + out);
        break;
    case DICOM_RLE:
        bench_peers::RunPeer(state, "dcmcrle", "dcmcrle " + Q(in) + " " + out);
        break;
    case DICOM_JPEG:
        bench_peers::RunPeer(state, "dcmcjpeg", "dcmcjpeg +ee +q 5 " + Q(in) + " " + out);
        break;
    default:
        bench_peers::RunPeer(state, "gdcmconv", "gdcmconv --j2k " + Q(in) + " " + out);
        break;
    }
}

BENCHMARK(ExportNewImage)->Apply(Compressions);
BENCHMARK(PeerConversion)
    ->Arg(DICOM_UNCOMPRESSED)
    ->Arg(DICOM_RLE)
    ->Arg(DICOM_JPEG)
    ->Arg(DICOM_JPEG_2000_LOSSLESS)
    ->ArgName("compression")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(ImportFile)->Apply(Compressions);
BENCHMARK(ExportUnchangedImage)->Apply(Compressions);

}  // namespace
