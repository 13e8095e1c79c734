// The script fragment that gives each module kind its minimum version.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "resource_compiler.h"

namespace {

struct KindCase {
    const char* kind;
    std::vector<std::uint8_t> record;  // empty: no minimum
};

class MinimumVersionScript : public ::testing::TestWithParam<KindCase> {};

TEST_P(MinimumVersionScript, GivesEachModuleKindItsMinimum) {
    // The process id in the name keeps parallel runs, and the different kinds, from sharing a
    // script file.
    const auto script = std::filesystem::temp_directory_path() /
                        ("minimum-" + std::string(GetParam().kind) + "-" + std::to_string(::getpid()) + ".ovxrc");
    // Defining the kind macro before the include is what selects the minimum the fragment emits.
    std::ofstream(script) << "#define " << GetParam().kind << "\n#include \"minimum_res_ver.ovxrc\"\n";
    ovx::rc::CompileOptions options;
    options.includeDirs.push_back(OVX_APPSUPPORT_RESOURCE_DIR);
    auto out = ovx::rc::CompileScript(script.string(), options);
    // The script is removed before any check, so a failing assertion does not leave it behind.
    std::filesystem::remove(script);
    if (GetParam().record.empty()) {
        EXPECT_TRUE(out.resources.empty());
        return;
    }
    ASSERT_EQ(out.resources.size(), 1u);
    EXPECT_EQ(out.resources[0].type.text, "OVX_RESOURCE_VERSION");
    EXPECT_EQ(out.resources[0].name.text, "MINIMUM_RES_VER");
    // The record bytes must match exactly, eight bytes per record in the cases below.
    EXPECT_EQ(out.resources[0].data, GetParam().record);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, MinimumVersionScript,
    ::testing::Values(KindCase{"OVX_MODULE_DIAGNOSTIC_UTILITY", {3, 0, 6, 0, 0, 0, 0, 0}},
                      KindCase{"OVX_MODULE_FIRMWARE_PROGRAMMER", {3, 0, 6, 0, 0, 0, 0, 0}},
                      KindCase{"OVX_MODULE_DRIVER_INTERFACE", {4, 0, 0, 0, 0, 0, 0, 0}},
                      KindCase{"OVX_MODULE_DATA_SERVER", {}},
                      KindCase{"OVX_MODULE_ACQUISITION_CONTROL", {}}));

TEST(MinimumVersionScript, RefusesAModuleOfNoKind) {
    const auto script = std::filesystem::temp_directory_path() / ("minimum-none-" + std::to_string(::getpid()) + ".ovxrc");
    std::ofstream(script) << "#include \"minimum_res_ver.ovxrc\"\n";
    ovx::rc::CompileOptions options;
    options.includeDirs.push_back(OVX_APPSUPPORT_RESOURCE_DIR);
    // Without any kind defined the fragment fails to compile, and CompileScript reports it by
    // throwing CompileError.
    EXPECT_THROW(ovx::rc::CompileScript(script.string(), options), ovx::rc::CompileError);
    std::filesystem::remove(script);
}

}  // namespace
