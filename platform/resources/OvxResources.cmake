# Resources of the system's modules.
#
# ovx_add_resources(<target> <script> [INCLUDE dir...] [DEFINES NAME=value...])
#   Compiles a resource script with ovxrc into a blob and links it into the
#   ".ovx_resources" section of <target> (through a generated source that
#   .incbin's the blob), where FindResourceA and friends find it, both in the
#   loaded module and in its file opened only as data. The script's folder
#   and the INCLUDE folders are searched for #include'd headers, bitmaps,
#   icons and FILE resources; every file it reads is a dependency.
#
# ovx_add_language_library(<name> <script> [INCLUDE dir...] [DEFINES ...])
#   A resource-only library <name>.so ("<name>.DLL" to the loader): the
#   resource section and nothing else, no code that runs when it is loaded.

set(OVX_RESOURCES_DIR "${CMAKE_CURRENT_LIST_DIR}" CACHE INTERNAL "")

function(ovx_add_resources target script)
    cmake_parse_arguments(A "" "" "INCLUDE;DEFINES" ${ARGN})
    get_filename_component(script "${script}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    set(dir "${CMAKE_CURRENT_BINARY_DIR}/ovxrc")
    file(MAKE_DIRECTORY "${dir}")
    # A target may take several scripts; their blobs follow one another in
    # the section.
    get_filename_component(stem "${script}" NAME_WE)
    set(res "${dir}/${target}_${stem}.res")
    set(src "${dir}/${target}_${stem}_resources.cpp")
    set(dep "${dir}/${target}_${stem}.res.d")
    set(args)
    foreach(include IN LISTS A_INCLUDE)
        get_filename_component(include "${include}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
        list(APPEND args -I "${include}")
    endforeach()
    foreach(define IN LISTS A_DEFINES)
        list(APPEND args -D "${define}")
    endforeach()
    add_custom_command(
        OUTPUT "${res}" "${src}"
        COMMAND ovxrc ${args} -o "${res}" --source "${src}" --depfile "${dep}" "${script}"
        DEPENDS ovxrc "${script}"
        DEPFILE "${dep}"
        COMMENT "Compiling resources of ${target}"
        VERBATIM)
    # Bytes only: no sanitizer has anything to check, and no header is needed
    # (nor a precompiled one, made for instrumented code).
    set_source_files_properties("${src}" PROPERTIES GENERATED TRUE OBJECT_DEPENDS "${res}"
                                                   COMPILE_OPTIONS "-fno-sanitize=all"
                                                   SKIP_PRECOMPILE_HEADERS ON)
    target_sources(${target} PRIVATE "${src}")
endfunction()

function(ovx_add_language_library name script)
    add_library(${name} SHARED)
    ovx_add_resources(${name} "${script}" ${ARGN})
    set_target_properties(${name} PROPERTIES PREFIX "" LINKER_LANGUAGE CXX)
    # Only the section: no C runtime start files, no libraries.
    target_link_options(${name} PRIVATE -nostdlib -nostartfiles -fno-sanitize=all)
endfunction()
