# The USB sensor back end: its upgrade dialog and messages.
ovx_add_resources(OVXDI ${CMAKE_CURRENT_SOURCE_DIR}/src/sensor/sensor.ovxrc)
