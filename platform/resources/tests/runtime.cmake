# Modules built from scripts, and the tests of the resource functions on them.
add_library(OVXRESSAMPLE SHARED sample_module.cpp)
set_target_properties(OVXRESSAMPLE PROPERTIES PREFIX "")
ovx_add_resources(OVXRESSAMPLE data/sample.ovxrc)
ovx_add_resources(OVXRESSAMPLE data/sample_extra.ovxrc)

ovx_add_language_library(OVXRESLANG data/language.ovxrc)

ovx_add_gtest(ovx_resources_tests
    SOURCES resource_lookup_test.cpp version_info_test.cpp hostile_input_test.cpp
    LIBS ovx_resources ovx_testing)
ovx_add_resources(ovx_resources_tests data/program.ovxrc)
target_include_directories(ovx_resources_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/../src ${CMAKE_CURRENT_SOURCE_DIR}/data)
add_dependencies(ovx_resources_tests OVXRESSAMPLE OVXRESLANG)
target_compile_definitions(ovx_resources_tests PRIVATE
    OVX_SAMPLE_MODULE="$<TARGET_FILE:OVXRESSAMPLE>"
    OVX_LANGUAGE_MODULE="$<TARGET_FILE:OVXRESLANG>"
    OVX_SAMPLE_FIRMWARE="${CMAKE_CURRENT_SOURCE_DIR}/data/sample_firmware.bin")
