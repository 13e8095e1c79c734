# The pipeline part of OVXGRAB (its sources are globbed into the library's
# code). The calibration-file writer of its tests is shared with the other
# parts' tests and the benchmarks as a header-only target.
add_library(ovxgrab_calibration_writer INTERFACE)
target_include_directories(ovxgrab_calibration_writer INTERFACE
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/pipeline/support)
target_link_libraries(ovxgrab_calibration_writer INTERFACE ovx_base)
