# Firmware images of the driver interface: the generator writes them into
# the build folder beside a copy of the resource script that names them, so
# the resource compiler runs only after the images exist (the script is an
# output of the same command).
set(OVXDI_FIRMWARE_DIR "${CMAKE_CURRENT_BINARY_DIR}/firmware")
set(OVXDI_FIRMWARE_SCRIPT "${OVXDI_FIRMWARE_DIR}/firmware.ovxrc")
set(OVXDI_FIRMWARE_IMAGES OVXBASE.BIN INITFW34.BIN VLSTA34.OBJ VLSTA34.FIX VLSTB34.OBJ VLSTB34.FIX
                          SELFDRV34.OBJ SELFDRV34.FIX QTUDRAM.OBJ QTUDRAM.FIX)
list(TRANSFORM OVXDI_FIRMWARE_IMAGES PREPEND "${OVXDI_FIRMWARE_DIR}/" OUTPUT_VARIABLE ovxdi_firmware_outputs)
add_custom_command(
    OUTPUT "${OVXDI_FIRMWARE_SCRIPT}" ${ovxdi_firmware_outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory "${OVXDI_FIRMWARE_DIR}"
    COMMAND "$<TARGET_FILE:ovxfwgen>" "${OVXDI_FIRMWARE_DIR}"
    COMMAND ${CMAKE_COMMAND} -E copy "${CMAKE_CURRENT_SOURCE_DIR}/src/firmware/firmware.ovxrc"
            "${OVXDI_FIRMWARE_SCRIPT}"
    DEPENDS ovxfwgen "${CMAKE_CURRENT_SOURCE_DIR}/src/firmware/firmware.ovxrc"
    COMMENT "Writing the firmware images of OVXDI"
    VERBATIM)
ovx_add_resources(OVXDI "${OVXDI_FIRMWARE_SCRIPT}")
# Tests that link the library's code statically carry the same resources
# (ovx_add_resources(<test> ${OVXDI_FIRMWARE_SCRIPT}) after depending on
# this target).
add_custom_target(ovxdi_firmware_images DEPENDS "${OVXDI_FIRMWARE_SCRIPT}")
