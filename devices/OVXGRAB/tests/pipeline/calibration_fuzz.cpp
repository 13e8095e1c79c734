// Fuzz target for calibration files: the input is the sensor's file
// "ST<serial>.COR" in the calibration directory. read_corr reads it; when it
// succeeds, adjust_image corrects a frame of the size the file announces
// under each set of options below, which between them take every step of
// the pipeline (dark frame, both gain tables, the 8-bit tables, equalisation
// and defect replacement on 8- and 16-bit samples).
#include "calibration_file_writer.h"
#include "pipeline/calibration.h"
#include "pipeline/pipeline.h"
#include "pipeline_test_host.h"

#include <ovxgrab/ovxgrab.h>
#include <win/kernel.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace pipeline_test;

constexpr char kCalibrationDirectory[] = "C:\\OVX\\Cal";
constexpr int kSerial = 4321;

using OptionSet = std::vector<std::pair<int, int>>;

// Each set starts from the library's defaults.
const OptionSet kOptionSets[] = {
    {},  // dark frame, gain, 8 bits through the fixed table, defects replaced
    {{WOPT_ACQUIRE_12BITS, 1}, {WOPT_EQUALIZE, 1}},  // 16-bit samples, 16-bit defect replacement
    {{WOPT_MAP_AUTO_THRESH, 1}, {WOPT_MAPPING, 2}, {WOPT_EQUALIZE, 1}, {WOPT_EQ_THRESH, 0}},  // histogram window
    {{WOPT_MAPPING, -1}, {WOPT_NON_LINEAR, 0}, {WOPT_ACQUIRE_12BITS, 2}, {WOPT_REPLACE_BAD, 0}},
};

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "calibration fuzz: %s\n", what);
    std::abort();
}

// The library's state as a take in a fresh process finds it: the
// calibration directory and no other place searched, so no input is looked
// for outside this process's machine root.
FakeHost& PrepareLibrary() {
    static FakeHost* host = [] {
        auto* h = new FakeHost;
        h->boardType = 1;  // a board that takes a dark frame
        ovxgrab::SetPipelineHost(h);
        CreateDirectoryA("C:\\OVX", nullptr);
        CreateDirectoryA(kCalibrationDirectory, nullptr);
        SetPathOption(POPT_DIRECTORY, kCalibrationDirectory);
        SetPathOption(POPT_LUT_FILE, "SINE.LUT");
        return h;
    }();
    return *host;
}

// A frame that reaches both ends of the 16-bit scale.
void* MallocFrame(std::size_t count) {
    auto* pixels = static_cast<std::uint16_t*>(std::malloc(2 * count));
    if (pixels == nullptr) return nullptr;
    for (std::size_t i = 0; i < count; ++i)
        pixels[i] = i % 7 == 3 ? 0xFFFF : static_cast<std::uint16_t>((i * 2654435761u) >> 12);
    return pixels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FakeHost& host = PrepareLibrary();
    const std::string path = std::string(kCalibrationDirectory) + "\\" + ovxgrab::testing::CalibrationFileName(kSerial);
    if (!ovxgrab::testing::WriteFileBytes(path.c_str(), std::vector<std::uint8_t>(data, data + size)))
        Fail("cannot write the calibration file");

    std::uint16_t width = 0;
    std::uint16_t height = 0;
    ovxgrab::read_header(kSerial, &width, &height);
    ovxgrab::DropCalibration();
    if (!ovxgrab::read_corr(kSerial)) return 0;
    const ovxgrab::CalibrationRecord* record = ovxgrab::CachedCalibration();
    if (record == nullptr) Fail("read_corr succeeded without a cached calibration");
    width = record->width;
    height = record->height;
    const std::size_t count = static_cast<std::size_t>(width) * height;
    // The file holds a gain entry per pixel, so the frame is never larger than
    // the input; an empty one has nothing to correct.
    if (count == 0) return 0;

    host.dark.assign(count, 0);
    for (std::size_t i = 0; i < count; ++i) host.dark[i] = static_cast<std::uint16_t>(i * 37 % 900);
    for (const OptionSet& options : kOptionSets) {
        for (int i = 0; i < WOPT_COUNT; ++i) SetWord(i, ovxgrab::kWordOptionDefaults[static_cast<std::size_t>(i)]);
        SetWord(WOPT_SEARCH_DIRS, 0);
        for (const auto& [index, value] : options) SetWord(index, value);
        void* frame = MallocFrame(count);
        if (frame == nullptr) return 0;
        int flags = -1;
        frame = ovxgrab::adjust_image(frame, width, height, kSerial, &flags);
        if (frame == nullptr) Fail("adjust_image returned no block");
        if (flags < 0 || flags > 15) Fail("adjust_image returned flags outside 0..15");
        std::free(frame);
    }
    ovxgrab::DropCalibration();
    return 0;
}
