#pragma once
// What the pipeline asks of the device and the installation: the sensor
// technology, the hardware type, the dark-frame exposure and the
// application directories. One seam, so that the pipeline runs without a
// device in its tests; the library's own host goes through the OVX_ queries
// and the driver interface. Options and traces come from the library state
// (api/library_state.h).

#include <cstdint>
#include <string>
#include <vector>

namespace ovxgrab {

class PipelineHost {
public:
    virtual ~PipelineHost() = default;
    virtual int SensorTechnology() = 0;
    virtual int BoardType() = 0;
    // Exposes a dark frame of width × height into frame (length bytes,
    // zero-filled) with the dark frame's parameter block. True when the
    // driver delivered it.
    virtual bool AcquireDarkFrame(void* frame, std::uint32_t length, int width, int height) = 0;
    // The installed applications' directories, in the registry's order.
    virtual std::vector<std::string> ApplicationDirectories() = 0;
};

// The host in use: the one installed, else the library's own.
PipelineHost& Host();
// Installs a host (null: the library's own again); returns the previous one
// (null when it was the library's own).
PipelineHost* SetPipelineHost(PipelineHost* host);

}  // namespace ovxgrab
