/*
 * Provides the pipeline's host: the sensor technology, the board type, dark-frame acquisition and
 * the application directories. By default these come from the library's own exports through
 * LibraryHost. Host() answers with the host installed through SetPipelineHost while one is set,
 * and otherwise with a single static LibraryHost created on its first call.
 */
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
        DirectoryList list;
        // The DirectoryList destructor frees the entries on every exit, including when
        // emplace_back throws while copying an entry.
        list.count = OVX_get_all_directories(&list.entries);
        if (list.count <= 0 || list.entries == nullptr) return directories;
        for (int i = 0; i < list.count; ++i)
            if (list.entries[i] != nullptr) directories.emplace_back(list.entries[i]);
        return directories;
    }

private:
    // What OVX_get_all_directories hands out, freed as its callers must,
    // also when a copy of it cannot be had.
    struct DirectoryList {
        char** entries = nullptr;
        int count = 0;
        ~DirectoryList() {
            if (entries == nullptr) return;
            for (int i = 0; i < count; ++i) std::free(entries[i]);
            std::free(entries);
        }
    };
};

PipelineHost* g_installed = nullptr;

}  // namespace

PipelineHost& Host() {
    static LibraryHost library;
    return g_installed != nullptr ? *g_installed : library;
}

// Returns the previous host so that a caller can restore it; passing null makes Host() fall back
// to the library host.
PipelineHost* SetPipelineHost(PipelineHost* host) {
    PipelineHost* previous = g_installed;
    g_installed = host;
    return previous;
}

}  // namespace ovxgrab
