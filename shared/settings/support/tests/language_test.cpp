// Resource versions, the language library decision and its strings, and
// help. The decision is made once per module and process, so every
// scenario runs in a child process of its own, with the registry values
// the parent set in the shared machine root.

#include <gtest/gtest.h>

#include <win/kernel.h>
#include <win/registry.h>
#include <win/resources.h>

#include <filesystem>
#include <string>

#include <ovx/hhctrl/help_log.h>
#include <ovx/platform/machine_root.h>
#include <ovx/testing/machine.h>

#include "ovx/settings/language_resources.h"
#include "ovx/settings/module_state.h"
#include "ovx/settings/registry_settings.h"
#include "ovx/settings/resource_version.h"
#include "ovx/settings/ui_strings.h"

namespace ovx::settings {
namespace {

// The module file name of the test program, passed below as the requiring module.
std::string ProgramFile() { return ModuleFileName(); }

std::string BinFolder() { return std::filesystem::path(ProgramFile()).parent_path().string(); }

std::string LanguageFile(const std::string& module, const std::string& suffix) {
    return BinFolder() + "/" + module + suffix + ".so";
}

// Sets the three values; a null value is removed.
void SetLanguage(const char* language, const char* subDir, const char* suffix) {
    RegistrySettings s(HKEY_LOCAL_MACHINE);
    const std::pair<const char*, const char*> values[] = {
        {"Language", language}, {"SubDir", subDir}, {"SuffixCode", suffix}};
    for (const auto& [name, value] : values) {
        if (value) {
            ASSERT_TRUE(s.WriteString("Language", name, value));
        } else {
            // A removed value lets the NoValuesAtAll case run with none of the three set; the
            // delete's result is not checked because the value may already be absent.
            s.DeleteValue("Language", name);
        }
    }
}

// ---- resource versions ------------------------------------------------------

TEST(ResourceVersion, LoadsTheRecordAndNeverMoreThanTheResourceHas) {
    ResourceVersion v;
    ASSERT_TRUE(LoadResourceVersion(ModuleInstance(), "MINIMUM_RES_VER", &v));
    EXPECT_EQ(v.Major(), 3);
    EXPECT_EQ(v.Minor(), 6);
    EXPECT_EQ(v.Build(), 0);
    EXPECT_EQ(v.Revision(), 0);
    EXPECT_FALSE(v.IsZero());
    // A two-byte record fills only the major field; the earlier minor of 6 does not survive
    // because the record is zeroed before the copy.
    ASSERT_TRUE(LoadResourceVersion(ModuleInstance(), "short_res_ver", &v));  // two bytes only
    EXPECT_EQ(v.Major(), 4);
    EXPECT_EQ(v.Minor(), 0);
    EXPECT_EQ(v.Revision(), 0);
    EXPECT_FALSE(LoadResourceVersion(ModuleInstance(), "NO_SUCH", &v));
    v.Zero();
    EXPECT_TRUE(v.IsZero());
}

TEST(ResourceVersion, FileVersionOfLibrariesWithAndWithoutVersionInformation) {
    VS_FIXEDFILEINFO info{};
    ASSERT_TRUE(GetFileVersion(LanguageFile("ovx_appsupport_tests", "V3607").c_str(), &info));
    EXPECT_EQ(info.dwFileVersionMS, 0x00030006u);
    EXPECT_EQ(info.dwFileVersionLS, 0x00000007u);
    // A library with no version information, and an empty or null name, each give false.
    EXPECT_FALSE(GetFileVersion(LanguageFile("ovx_appsupport_tests", "NOVER").c_str(), &info));
    EXPECT_FALSE(GetFileVersion("", &info));
    EXPECT_FALSE(GetFileVersion(nullptr, &info));
}

struct VersionCase {
    const char* suffix;
    const char* resource;
    int depth;
    int expected;
};

class CheckResourceVersionCases : public ::testing::TestWithParam<VersionCase> {};

TEST_P(CheckResourceVersionCases, ComparesFieldByFieldDownToTheDepth) {
    const VersionCase& c = GetParam();
    // With V3610 the first two fields match the 3.6 of the minimum, so depth 1 stops there with 0
    // while depth 2 reaches the build and gives 1; NOVER and MISSING give -1 before any minimum is
    // looked for.
    EXPECT_EQ(CheckResourceVersion(LanguageFile("ovx_appsupport_tests", c.suffix).c_str(), ProgramFile().c_str(),
                                   c.resource, c.depth),
              c.expected);
}

// The module's minimum is 3.6.0.0.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckResourceVersionCases,
    ::testing::Values(VersionCase{"V3590", "MINIMUM_RES_VER", 2, -1}, VersionCase{"V3607", "MINIMUM_RES_VER", 2, 0},
                      VersionCase{"V3607", "MINIMUM_RES_VER", 3, 1}, VersionCase{"V3600", "MINIMUM_RES_VER", 3, 0},
                      VersionCase{"V3610", "MINIMUM_RES_VER", 2, 1}, VersionCase{"V3610", "MINIMUM_RES_VER", 1, 0},
                      VersionCase{"V3599", "MINIMUM_RES_VER", 0, 0}, VersionCase{"V3599", "MINIMUM_RES_VER", 1, -1},
                      VersionCase{"NOVER", "MINIMUM_RES_VER", 2, -1}, VersionCase{"MISSING", "MINIMUM_RES_VER", 2, -1},
                      VersionCase{"V3590", "ZERO_RES_VER", 2, 0},   // all zero: no minimum
                      VersionCase{"V3590", "NO_SUCH", 2, 0},        // no record: no minimum
                      VersionCase{"NOVER", "NO_SUCH", 2, -1},       // but a file needs a version
                      VersionCase{"V3610", "SHORT_RES_VER", 2, -1}));  // 4.0.0.0 from a two-byte record

// ---- the language library path ------------------------------------------------

struct PathCase {
    const char* module;
    const char* subDir;
    const char* suffix;
    // An empty expected path means no library is to be loaded.
    const char* expected;
};

class LanguagePathCases : public ::testing::TestWithParam<PathCase> {};

TEST_P(LanguagePathCases, FollowTheThreeForms) {
    const PathCase& c = GetParam();
    // The cases show three forms: an empty subDir gives the bare file name, a subDir with a drive
    // names the folder itself, and any other subDir is taken under the module's folder; in each
    // the module's extension gives way to the suffix and .DLL.
    EXPECT_EQ(LanguageLibraryPath(c.module, c.subDir, c.suffix), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LanguagePathCases,
    ::testing::Values(PathCase{"C:\\Program Files\\OVX\\OVXData.dll", "", "DEU", "OVXDataDEU.DLL"},
                      PathCase{"C:\\Program Files\\OVX\\OVXData.dll", "D:\\Lang", "DEU", "D:\\Lang\\OVXDataDEU.DLL"},
                      PathCase{"C:\\Program Files\\OVX\\OVXData.dll", "German", "DEU",
                               "C:\\Program Files\\OVX\\German\\OVXDataDEU.DLL"},
                      PathCase{"C:\\OVX\\ovxdiag.exe", "Lang\\De", "_de", "C:\\OVX\\Lang\\De\\ovxdiag_de.DLL"},
                      PathCase{"/opt/ovx/bin/OVXData.so", "German", "DEU", "/opt/ovx/bin/German/OVXDataDEU.DLL"},
                      PathCase{"C:\\OVX\\OVXData.dll", "German", "", ""}));  // no suffix: no library

TEST(LanguagePath, LongerThanMaxPathGivesNoLibrary) {
    const std::string folder(250, 'f');
    EXPECT_EQ(LanguageLibraryPath("C:\\OVX\\OVXData.dll", "C:\\" + folder, "DEU"), "");
    EXPECT_NE(LanguageLibraryPath("C:\\OVX\\OVXData.dll", "C:\\" + folder.substr(0, 200), "DEU"), "");
}

// ---- the decision, once per module and process ---------------------------------

using ProbeLoad = void* (*)();
using ProbeString = void (*)(unsigned, char*, int);

OVX_CHILD_PROCESS(DecideLanguage) {
    // With "probe", the separate probe module makes the decision for itself through its exported
    // ProbeLoadLanguage; exit codes 3 and 4 keep a missing module or export apart from a refusal.
    if (args.at(0) == "probe") {
        HMODULE probe = LoadLibraryA("OVXLANGPROBE.DLL");
        if (!probe) return 3;
        auto load = reinterpret_cast<ProbeLoad>(GetProcAddress(probe, "ProbeLoadLanguage"));
        if (!load) return 4;
        return load() ? 1 : 0;
    }
    // Otherwise the test program decides for itself; the exit code tells the parent whether a
    // library was loaded.
    return LoadLanguageResourceDll() ? 1 : 0;
}

struct DecisionCase {
    const char* name;
    const char* language;
    const char* subDir;
    const char* suffix;
    const char* module;  // "self" (minimum 3.6.0.0) or "probe" (no minimum)
    // 1 when the child must report a loaded library, 0 when it must not.
    int loaded;
};

class LanguageDecision : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(LanguageDecision, AcceptsOrRefusesTheLibrary) {
    const DecisionCase& c = GetParam();
    // The values go into the shared machine root before the child starts, so the child's one
    // decision sees them.
    SetLanguage(c.language, c.subDir, c.suffix);
    auto child = ovx::testing::StartChild("DecideLanguage", {c.module});
    ASSERT_TRUE(child.Started());
    EXPECT_EQ(child.Wait(), c.loaded);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LanguageDecision,
    ::testing::Values(DecisionCase{"Older", "German", "", "V3590", "self", 0},
                      DecisionCase{"OlderBuild", "German", "", "V3599", "self", 0},
                      DecisionCase{"Equal", "German", "", "V3600", "self", 1},
                      DecisionCase{"EqualToTheBuild", "German", "", "V3607", "self", 1},
                      DecisionCase{"Newer", "German", "", "V3610", "self", 1},
                      DecisionCase{"WithoutVersion", "German", "", "NOVER", "self", 0},
                      DecisionCase{"Missing", "German", "", "MISSING", "self", 0},
                      DecisionCase{"EnglishInLowerCase", "english", "", "V3610", "self", 0},
                      DecisionCase{"NoSuffix", "German", "", "", "self", 0},
                      DecisionCase{"NoValuesAtAll", nullptr, nullptr, nullptr, "self", 0},
                      DecisionCase{"SubFolderOfTheModulesFolder", "German", "..\\bin", "V3607", "self", 1},
                      DecisionCase{"OlderWithoutMinimum", "German", "", "V3590", "probe", 1},
                      DecisionCase{"WithoutVersionWithoutMinimum", "German", "", "NOVER", "probe", 0},
                      DecisionCase{"ProbeUsesItsOwnName", "German", "", "V3610", "probe", 1}),
    [](const ::testing::TestParamInfo<DecisionCase>& info) { return std::string(info.param.name); });

TEST(LanguageDecision, SubDirWithADriveNamesTheFolder) {
    using ovx::platform::HostPath;
    // HostPath gives the host location of C:\LANGS; the library is copied there under the module
    // name plus the V3610 suffix.
    const std::string folder = HostPath("C:\\LANGS");
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(LanguageFile("ovx_appsupport_tests", "V3610"),
                               folder + "/ovx_appsupport_testsV3610.so");
    SetLanguage("German", "C:\\LANGS", "V3610");
    auto child = ovx::testing::StartChild("DecideLanguage", {"self"});
    EXPECT_EQ(child.Wait(), 1);
    // No library exists in C:\ELSEWHERE, so the second child, deciding in a new process, loads
    // none.
    SetLanguage("German", "C:\\ELSEWHERE", "V3610");
    auto elsewhere = ovx::testing::StartChild("DecideLanguage", {"self"});
    EXPECT_EQ(elsewhere.Wait(), 0);
}

OVX_CHILD_PROCESS(DecideTwice) {
    HMODULE first = LoadLanguageResourceDll();
    RegistrySettings s(HKEY_LOCAL_MACHINE);
    // The registry now asks for English with an older suffix, yet the second call must return the
    // same handle because the first decision stands for the process.
    s.WriteString("Language", "Language", "English");
    s.WriteString("Language", "SuffixCode", "V3590");
    HMODULE second = LoadLanguageResourceDll();
    // Exit 0 only when a library was loaded and the second call returned that same handle.
    return first && first == second ? 0 : 1;
}

TEST(LanguageDecision, IsMadeOncePerProcess) {
    SetLanguage("German", "", "V3610");
    auto child = ovx::testing::StartChild("DecideTwice");
    EXPECT_EQ(child.Wait(), 0);
}

// ---- strings: language library, then the module, then the fallback ------------

OVX_CHILD_PROCESS(LanguageStrings) {
    const HMODULE own = ModuleInstance();
    // The child expects UseLanguageResources to return the module's own instance while
    // CurrentResourceHandle moves to the language library; each failing step exits with its own
    // code from 10 to 18.
    if (UseLanguageResources() != own) return 10;
    if (CurrentResourceHandle() == own) return 11;
    if (LoadUiString(1) != "Sprache eins") return 12;   // from the language library
    if (LoadUiString(2) != "module two") return 13;     // only in the module
    if (LoadUiString(3) != "UNTRANSLATED") return 14;   // in neither
    if (LoadUiString(3, "MAXILLARY") != "MAXILLARY") return 15;
    // The probe module makes its own decision and has its own strings: id 1 comes from its
    // language library, id 2 from the probe itself rather than from this program.
    HMODULE probe = LoadLibraryA("OVXLANGPROBE.DLL");
    auto text = reinterpret_cast<ProbeString>(GetProcAddress(probe, "ProbeUiString"));
    if (!text) return 16;
    char out[64];
    text(1, out, sizeof out);
    if (std::string(out) != "Sprache eins") return 17;  // the probe's own language library
    text(2, out, sizeof out);
    if (std::string(out) != "probe two") return 18;
    return 0;
}

TEST(UiStrings, ComeFromTheLanguageLibraryThenTheModuleThenTheFallback) {
    SetLanguage("German", "", "V3610");
    auto child = ovx::testing::StartChild("LanguageStrings");
    EXPECT_EQ(child.Wait(), 0);
}

TEST(UiStrings, WithoutLanguageLibraryComeFromTheModule) {
    SetLanguage("English", "", "V3610");
    // This runs in the test process itself with English asked for, so the resource handle stays
    // with the module.
    EXPECT_EQ(UseLanguageResources(), ModuleInstance());  // "English" by default
    EXPECT_EQ(CurrentResourceHandle(), ModuleInstance());
    EXPECT_EQ(LoadUiString(1), "module one");
    EXPECT_EQ(LoadUiString(2, "X"), "module two");
    // An id in neither table, with no fallback given, yields UNTRANSLATED.
    EXPECT_EQ(LoadUiString(9), "UNTRANSLATED");
}

// ---- help ----------------------------------------------------------------------

TEST(Help, RequestsReachTheHelpLibrary) {
    // ReadHelpRequests reads back from the machine root, in order, each request that reached the
    // help library.
    CallHtmlHelp(nullptr, "C:\\OVX\\OVXHelp.chm", 15, 0x20000 + 102);
    CallHtmlHelp(nullptr, "C:\\OVX\\OVXHelp.chm", 0, 0);
    auto requests = ovx::hhctrl::ReadHelpRequests(ovx::platform::MachineRoot());
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].command, 15u);
    EXPECT_EQ(requests[0].data, 0x20000u + 102);
    EXPECT_EQ(requests[0].file, "C:\\OVX\\OVXHelp.chm");
    EXPECT_EQ(requests[1].command, 0u);
    EXPECT_EQ(requests[1].data, 0u);
}

}  // namespace
}  // namespace ovx::settings
