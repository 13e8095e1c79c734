#include "pipeline/pipeline_host.h"

#include "api/library_state.h"

#include <ovxdi/ovxdi.h>
#include <ovxgrab/ovxgrab.h>

#include <cstdlib>

namespace ovxgrab {

namespace {

class LibraryHost final : public PipelineHost {
public:
    int SensorTechnology() override { return OVX_get_sensor_technology(); }
    int BoardType() override { return OVX_get_board_type(); }

    bool AcquireDarkFrame(void* frame, std::uint32_t length, int width, int height) override {
        AcquisitionParams& params = FillDarkParams(static_cast<std::uint16_t>(width),
                                                   static_cast<std::uint16_t>(height), length);
        return DI_acquire(frame, &params) != 0;
    }

    std::vector<std::string> ApplicationDirectories() override {
        std::vector<std::string> directories;
        char** list = nullptr;
        const int count = OVX_get_all_directories(&list);
        if (count <= 0 || list == nullptr) return directories;
        for (int i = 0; i < count; ++i) {
            if (list[i] != nullptr) directories.emplace_back(list[i]);
            std::free(list[i]);
        }
        std::free(list);
        return directories;
    }
};

PipelineHost* g_installed = nullptr;

}  // namespace

PipelineHost& Host() {
    static LibraryHost library;
    return g_installed != nullptr ? *g_installed : library;
}

PipelineHost* SetPipelineHost(PipelineHost* host) {
    PipelineHost* previous = g_installed;
    g_installed = host;
    return previous;
}

}  // namespace ovxgrab
