// The test pedal library (see test_footpedal.h).
#include "test_footpedal.h"

#include <stdexcept>

#define PEDAL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// One behaviour per loaded library, shared by every export; tests set state and closeThrows and
// read the counters.
FootPedalBehaviour behaviour;
}

// Exported so that tests can reach the shared behaviour by its symbol.
PEDAL_EXPORT FootPedalBehaviour* footpedal_behaviour() { return &behaviour; }

#ifndef PEDAL_WITHOUT_GET
// Counts each read and answers the state that the test set.
PEDAL_EXPORT std::uint8_t OVX_get_footpedal() {
    ++behaviour.gets;
    return behaviour.state;
}
#endif

#ifndef PEDAL_WITHOUT_OPEN
PEDAL_EXPORT void OVX_open_footpedal() { ++behaviour.opens; }
#endif

#ifndef PEDAL_WITHOUT_CLOSE
PEDAL_EXPORT void OVX_close_footpedal() {
    ++behaviour.closes;
    // The close is counted before the throw, so a close that throws is still counted.
    if (behaviour.closeThrows) throw std::runtime_error("the pedal could not be closed");
}
#endif
