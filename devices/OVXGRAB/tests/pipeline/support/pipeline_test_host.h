#pragma once
// What the pipeline asks of the rest of the library, supplied by its tests
// and its fuzz target: a device behind the pipeline's host seam that hands
// over prepared frames, and the library's options written into its state.

#include "api/library_state.h"
#include "pipeline/pipeline_host.h"

#include <ovxgrab/ovxgrab.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace pipeline_test {

class FakeHost : public ovxgrab::PipelineHost {
public:
    int technology = 1;
    int boardType = 6;
    bool darkSucceeds = true;
    std::vector<std::uint16_t> dark;  // copied to the start of the frame
    std::vector<std::string> directories;

    int darkCalls = 0;
    std::uint32_t darkLength = 0;
    int darkWidth = 0;
    int darkHeight = 0;

    int SensorTechnology() override { return technology; }
    int BoardType() override { return boardType; }
    bool AcquireDarkFrame(void* frame, std::uint32_t length, int width, int height) override {
        ++darkCalls;
        darkLength = length;
        darkWidth = width;
        darkHeight = height;
        if (!darkSucceeds) return false;
        std::memcpy(frame, dark.data(), std::min<std::size_t>(length, dark.size() * 2));
        return true;
    }
    std::vector<std::string> ApplicationDirectories() override { return directories; }
};

inline void SetPathOption(int index, const char* text) {
    auto& slot = ovxgrab::State().poption[static_cast<std::size_t>(index)];
    if (text == nullptr) {
        slot.reset();
        return;
    }
    slot.reset(new char[kOvxPathOptionBytes]());
    std::strncpy(slot.get(), text, kOvxPathOptionBytes - 1);
}

inline void SetWord(int index, int value) {
    ovxgrab::State().woption[static_cast<std::size_t>(index)] = static_cast<std::int16_t>(value);
}

}  // namespace pipeline_test
