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
    # GCC 12 at -O3 reports overlapping or out-of-bounds copies inside the
    # standard library's own string and vector code that cannot happen (its
    # known false positives); they stay visible as warnings, not errors.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
        add_compile_options("$<$<CONFIG:Release>:-Wno-error=restrict;-Wno-error=array-bounds;-Wno-error=stringop-overread>")
    endif()
endif()

if(OVX_SANITIZE)
    # A sanitized build is there to find faults, and the release build
    # covers what only the optimiser shows: -O1 with line tables keeps the
    # reports exact and compiles in half the time of -O2 with full debug
    # information.
    add_compile_options(-O1 -g1)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
    # Exported C interfaces take pointers that are not always aligned, as on
    # the original platform; alignment faults would only hide real ones.
    add_compile_options(-fno-sanitize=alignment)
endif()

# The tests' own code (the test programs and fuzz targets, every target of a
# tests folder, and the test support of platform/testing) is compiled for
# the build's speed: the code under test keeps the build's optimisation, but
# a test program's sources are mostly the expansions of the test macros,
# whose compile time grows with the optimisation level and, under the
# sanitizers, with the instrumentation of every expansion. The sanitized
# build compiles them at -O0, about three times faster than -O1 and as
# thorough a check (every access instrumented, no check optimised away);
# the release build at -O1, half the time of -O3, still optimised, so what
# only optimised code shows (an uninitialised value, a reused address)
# still shows in the tests' own code.
if(OVX_SANITIZE)
    set(OVX_TEST_CODE_LEVEL -O0)
elseif(CMAKE_BUILD_TYPE STREQUAL "Release")
    set(OVX_TEST_CODE_LEVEL -O1)
else()
    set(OVX_TEST_CODE_LEVEL "")
endif()

function(ovx_compile_as_test_code target)
    get_target_property(done ${target} OVX_TEST_CODE)
    if(NOT done)
        set_target_properties(${target} PROPERTIES OVX_TEST_CODE ON)
        target_compile_options(${target} PRIVATE ${OVX_TEST_CODE_LEVEL})
    endif()
endfunction()

# ovx_tune_test_code(<directory>)
#   Every target that compiles code in a tests folder below <directory> (the
#   test programs' support libraries, doubles and child programs), or in
#   platform/testing, compiled as test code. Called once every area has
#   declared its targets, at the end of the top-level list file.
function(ovx_tune_test_code directory)
    get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    foreach(subdirectory IN LISTS subdirectories)
        ovx_tune_test_code(${subdirectory})
    endforeach()
    file(RELATIVE_PATH area "${CMAKE_SOURCE_DIR}" "${directory}")
    if(NOT area MATCHES "(^|/)tests(/|$)" AND NOT area STREQUAL "platform/testing")
        return()
    endif()
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY|STATIC_LIBRARY|OBJECT_LIBRARY)$")
            ovx_compile_as_test_code(${target})
        endif()
    endforeach()
endfunction()

# Fuzz targets are libFuzzer programs when clang builds with OVX_FUZZ;
# otherwise each runs its seed corpus as an ordinary test (ovx_add_fuzz).
# Every library is built with libFuzzer's coverage feedback then, so that the
# targets see the code they reach.
option(OVX_FUZZ "Build the fuzz targets as libFuzzer programs (clang only)" OFF)
set(OVX_LIBFUZZER OFF)
if(OVX_FUZZ)
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        set(OVX_LIBFUZZER ON)
        add_compile_options(-fsanitize=fuzzer-no-link)
    else()
        message(WARNING "OVX_FUZZ needs clang; the fuzz targets only run their seed corpora")
    endif()
endif()

# clang links the sanitizer and coverage runtimes into programs only, so a
# shared library of such a build leaves their symbols for the program to
# resolve; elsewhere every shared library must link complete.
set(OVX_SHARED_LINK_OPTIONS -Wl,--no-undefined)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND (OVX_SANITIZE OR OVX_LIBFUZZER))
    set(OVX_SHARED_LINK_OPTIONS "")
endif()

# ovx_link_shared_complete(target)
#   A shared library of the platform or the system: no symbol left undefined
#   (where the build allows the check).
function(ovx_link_shared_complete target)
    target_link_options(${target} PRIVATE ${OVX_SHARED_LINK_OPTIONS})
endfunction()

# ovx_keep_loaded(target)
#   A platform library is never unloaded once a process has it, as a
#   Windows process keeps its system libraries: the base library calls back
#   into the others (the kernel client's device opener, the resource
#   library's files opened as data) and holds objects they made, so one that
#   came in with a library the program frees must stay.
function(ovx_keep_loaded target)
    target_link_options(${target} PRIVATE -Wl,-z,nodelete)
endfunction()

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
    ovx_link_shared_complete(${name})
endfunction()

# ovx_add_gtest(name SOURCES ... [LIBS ...] [NO_MAIN])
#   NO_MAIN: the test brings its own main (for example one that can also run
#   as the child process of a multi-process test).
#   A GoogleTest program whose cases CTest lists one by one, so they run in
#   parallel and each in a process (and machine root) of its own.
#   Compiled as test code, with GoogleTest's and GoogleMock's headers
#   precompiled once for every test program (ovx_test_headers).
function(ovx_add_gtest name)
    cmake_parse_arguments(A "NO_MAIN" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${A_SOURCES})
    target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gmock)
    if(NOT A_NO_MAIN)
        target_link_libraries(${name} PRIVATE GTest::gtest_main)
    endif()
    ovx_compile_as_test_code(${name})
    target_precompile_headers(${name} REUSE_FROM ovx_test_headers)
    # OvxChildProcess.Run is the entry point of a test's child process, not
    # a test: listed, it would show as a skip in every run and hide real ones.
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         TEST_FILTER "-OvxChildProcess.Run"
                         PROPERTIES TIMEOUT 300)
endfunction()

# ovx_add_benchmark(name SOURCES ... [LIBS ...])
#   A Google Benchmark program; built with everything, run by hand. Its main
#   (bench/support) reports CSV whatever counters its benchmarks have.
function(ovx_add_benchmark name)
    if(NOT OVX_BUILD_BENCHMARKS)
        return()
    endif()
    cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${A_SOURCES})
    target_link_libraries(${name} PRIVATE ${A_LIBS} ovx_bench_main)
endfunction()

# ovx_add_fuzz(name SOURCES ... [LIBS ...] CORPUS folder)
#   A fuzz target: its source defines LLVMFuzzerTestOneInput; the process
#   runs in a fresh machine root of its own, so no input reaches the user's
#   machine. A libFuzzer program under OVX_FUZZ with clang, otherwise a plain
#   main runs it over the seed files. Either way CTest runs every file of the
#   seed corpus once, as the test <name>_seeds.
function(ovx_add_fuzz name)
    cmake_parse_arguments(A "" "CORPUS" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${A_SOURCES})
    target_link_libraries(${name} PRIVATE ${A_LIBS} ovx_test_root)
    ovx_compile_as_test_code(${name})
    if(OVX_LIBFUZZER)
        target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    else()
        target_link_libraries(${name} PRIVATE ovx_fuzz_seed_runner)
    endif()
    file(GLOB seeds CONFIGURE_DEPENDS ${A_CORPUS}/*)
    if(NOT seeds)
        message(FATAL_ERROR "fuzz target ${name}: no seed files in ${A_CORPUS}")
    endif()
    add_test(NAME ${name}_seeds COMMAND ${name} ${seeds})
    set_tests_properties(${name}_seeds PROPERTIES TIMEOUT 300)
endfunction()
