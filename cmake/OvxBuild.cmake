# Build settings shared by every target, and the helpers that every area uses
# to declare its libraries, programs, tests and benchmarks.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_C_STANDARD 11)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
    set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

option(OVX_WERROR "Treat warnings as errors" OFF)
option(OVX_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(OVX_BUILD_BENCHMARKS "Build the Google Benchmark programs in bench/" ON)

# Every deliverable and every program lands in one folder, as the installed
# system has its libraries beside its programs: the loader finds a module
# named "OVXGRAB.DLL" as OVXGRAB.so next to the caller.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/lib")
set(CMAKE_BUILD_RPATH "${CMAKE_BINARY_DIR}/bin")
set(CMAKE_INSTALL_RPATH "$ORIGIN")

find_program(OVX_CCACHE ccache)
if(OVX_CCACHE)
    set(CMAKE_C_COMPILER_LAUNCHER "${OVX_CCACHE}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${OVX_CCACHE}")
endif()

add_compile_options(-Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
if(OVX_WERROR)
    add_compile_options(-Werror)
endif()

if(OVX_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
    # Exported C interfaces take pointers that are not always aligned, as on
    # the original platform; alignment faults would only hide real ones.
    add_compile_options(-fno-sanitize=alignment)
endif()

find_package(GTest REQUIRED)
include(GoogleTest)
if(OVX_BUILD_BENCHMARKS)
    find_package(benchmark REQUIRED)
endif()

# ovx_add_static(name SOURCES ... [LIBS ...] [INCLUDE dir...])
#   A static library of the system's own code (settings, imaging, toolkits).
function(ovx_add_static name)
    cmake_parse_arguments(A "" "" "SOURCES;LIBS;INCLUDE" ${ARGN})
    add_library(${name} STATIC ${A_SOURCES})
    target_link_libraries(${name} PUBLIC ${A_LIBS})
    target_include_directories(${name} PUBLIC ${A_INCLUDE})
    set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden
                                             VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# ovx_add_deliverable(name SOURCES ... [LIBS ...])
#   A shared library of the system ("OVXDI", "OVXGRAB", ...). Hidden
#   visibility: only what the system names as its exports is visible, so each
#   deliverable keeps its own copy of the static libraries' process state.
#   Built as <name>.so without the "lib" prefix, so the loader's mapping of
#   "NAME.DLL" to "NAME.so" stays a plain rename.
function(ovx_add_deliverable name)
    cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
    add_library(${name} SHARED ${A_SOURCES})
    target_link_libraries(${name} PRIVATE ${A_LIBS})
    set_target_properties(${name} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden
                                             C_VISIBILITY_PRESET hidden
                                             VISIBILITY_INLINES_HIDDEN ON)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
endfunction()

# ovx_add_gtest(name SOURCES ... [LIBS ...] [NO_MAIN])
#   NO_MAIN: the test brings its own main (for example one that can also run
#   as the child process of a multi-process test).
#   A GoogleTest program whose cases CTest lists one by one, so they run in
#   parallel and each in a process (and machine root) of its own.
function(ovx_add_gtest name)
    cmake_parse_arguments(A "NO_MAIN" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${A_SOURCES})
    target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gmock)
    if(NOT A_NO_MAIN)
        target_link_libraries(${name} PRIVATE GTest::gtest_main)
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 300)
endfunction()

# ovx_add_benchmark(name SOURCES ... [LIBS ...])
#   A Google Benchmark program; built with everything, run by hand.
function(ovx_add_benchmark name)
    if(NOT OVX_BUILD_BENCHMARKS)
        return()
    endif()
    cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${A_SOURCES})
    target_link_libraries(${name} PRIVATE ${A_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
