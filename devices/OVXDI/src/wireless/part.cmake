# The wireless back ends: the monitor's window, menu, icons and texts.
ovx_add_resources(OVXDI ${CMAKE_CURRENT_SOURCE_DIR}/src/wireless/monitor.ovxrc)
