#pragma once
// A pedal library "OVXFootPedal.dll" for the tests, built in three forms:
// complete, without OVX_get_footpedal, and without OVX_open_footpedal and
// OVX_close_footpedal. It also exports footpedal_behaviour(): the byte it
// answers and whether its close throws, set by the test, and the calls it
// received.
#include <cstdint>

struct FootPedalBehaviour {
    std::uint8_t state = 0xFF;
    int opens = 0;
    int closes = 0;
    int gets = 0;
    bool closeThrows = false;
};

using FootPedalBehaviourEntry = FootPedalBehaviour* (*)();
