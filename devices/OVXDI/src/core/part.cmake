# The library's resources: the wait box and its strings, and the oldest
# language library it accepts.
ovx_add_resources(OVXDI ${CMAKE_CURRENT_LIST_DIR}/ovxdi.ovxrc INCLUDE ${OVX_APPSUPPORT_RESOURCE_DIR})
