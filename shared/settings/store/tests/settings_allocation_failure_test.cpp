// No allocation that fails inside the store escapes it: every call of the
// accessor, with any one allocation failing in turn, returns an answer and
// leaves the file either as it was or with the whole change, and a process
// short of address space refuses a huge settings file without touching it.
//
// The program replaces the global allocation functions (through
// ovx_testing_allocations), so it is a program of its own.

#include "settings_test_support.h"

#include <settings/settings_accessor.h>
#include <settings/settings_file_mutex.h>

#include <ovx/testing/allocations.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace {

using ovx::testing::AllocationFailed;
using ovx::testing::FailAllocationAfter;
using ovx::testing::LimitAllocationSize;

constexpr char kFile[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<OVXSettings>"
    "<category name=\"Software\\Tamvik Technologies, Inc.\\OVX\\OVX\">"
    "<setting name=\"PORT\" type=\"numerical\" value=\"768\"/>"
    "<setting name=\"DEVICE\" type=\"string\" value=\"USBOVX.SYS\"/>"
    "</category></OVXSettings>\n";

// Whether another thread can take the settings lock at once: a call that
// failed half-way must not leave it held.
bool LockIsFree() {
    bool free = false;
    std::thread([&] { free = SettingsFileMutex().Lock(0); }).join();
    return free;
}

struct Operation {
    const char* name;
    // Runs the call; on success checks what it answered, on failure that
    // its outputs are untouched.
    std::function<void(const SettingsAccessor&, bool& result)> call;
    // Every setting of the file after a successful call, "name=value" in
    // document order; null for a call that changes nothing.
    const char* settingsAfter;
};

std::string SettingsOf(const StoredFile& file) {
    if (!file.parsed) return "(unparsable)";
    std::string out;
    for (const StoredCategory& category : file.categories)
        for (const StoredElement& setting : category.settings)
            out += (out.empty() ? "" : " ") + setting.Attribute("name") + "=" + setting.Attribute("value");
    return out;
}

class FailingAllocations : public SettingsStoreTest, public testing::WithParamInterface<Operation> {};

TEST_P(FailingAllocations, NeitherEscapeNorChangeAnythingOnFailure) {
    const Operation& operation = GetParam();
    SettingsAccessor settings;
    for (long n = 0;; ++n) {
        ASSERT_LT(n, 100000) << "the call never completed";
        WriteSettingsFileBytes(kFile);
        bool result = false;
        FailAllocationAfter(n);
        EXPECT_NO_THROW(operation.call(settings, result)) << "allocation " << n;
        const bool failed = AllocationFailed();
        FailAllocationAfter(-1);
        EXPECT_TRUE(LockIsFree()) << "allocation " << n;
        if (!failed) {
            EXPECT_TRUE(result) << "no allocation failed, yet the call failed";
            break;
        }
        if (result && operation.settingsAfter) {
            EXPECT_EQ(SettingsOf(ReadStoredFile()), operation.settingsAfter) << "allocation " << n;
        } else {
            EXPECT_EQ(ReadSettingsFileBytes(), kFile) << "allocation " << n;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Calls, FailingAllocations,
    testing::Values(
        Operation{"ReadInt",
                  [](const SettingsAccessor& s, bool& result) {
                      int value = 7;
                      result = s.ReadInt("ovx", "port", value);
                      EXPECT_EQ(value, result ? 768 : 7);
                  },
                  nullptr},
        Operation{"ReadString",
                  [](const SettingsAccessor& s, bool& result) {
                      char value[32] = "default";
                      result = s.ReadString("OVX", "DEVICE", value, sizeof value);
                      EXPECT_STREQ(value, result ? "USBOVX.SYS" : "default");
                  },
                  nullptr},
        Operation{"Exists", [](const SettingsAccessor& s, bool& result) { result = s.Exists("OVX", "PORT"); }, nullptr},
        Operation{"CountSettings",
                  [](const SettingsAccessor& s, bool& result) {
                      int count = -1;
                      result = s.CountSettings("OVX", count);
                      EXPECT_EQ(count, result ? 2 : -1);
                  },
                  nullptr},
        Operation{"EnumerateNames",
                  [](const SettingsAccessor& s, bool& result) {
                      char names[32] = {};
                      int size = sizeof names;
                      result = s.EnumerateNames("OVX", names, size);
                      EXPECT_STREQ(names, result ? "PORT|DEVICE|" : "");
                  },
                  nullptr},
        Operation{"WriteIntOfAnExistingSetting",
                  [](const SettingsAccessor& s, bool& result) { result = s.WriteInt("OVX", "PORT", 1024); },
                  "PORT=1024 DEVICE=USBOVX.SYS"},
        Operation{"WriteStringInANewCategory",
                  [](const SettingsAccessor& s, bool& result) { result = s.WriteString("Help", "OVXHelp", "x.chm"); },
                  "PORT=768 DEVICE=USBOVX.SYS OVXHelp=x.chm"},
        Operation{"Delete", [](const SettingsAccessor& s, bool& result) { result = s.Delete("OVX", "DEVICE"); },
                  "PORT=768"}),
    [](const testing::TestParamInfo<Operation>& info) { return std::string(info.param.name); });

// A settings file of 2.1 GiB (sparse: it costs no disk) in a process where
// no single allocation may exceed 64 MiB: the file is refused from its size,
// nothing of it is read, and it stays as it is.
TEST_F(SettingsStoreTest, AHugeFileIsRefusedWithoutReadingIt) {
    constexpr std::uintmax_t kHuge = std::uintmax_t{2150} << 20;
    WriteSettingsFileBytes("");
    std::filesystem::resize_file(SettingsFileHostPath(), kHuge);
    SettingsAccessor settings;
    char port[16] = "default";
    bool read = true, written = true;
    LimitAllocationSize(std::size_t{64} << 20);
    EXPECT_NO_THROW(read = settings.ReadString("OVX", "PORT", port, sizeof port));
    EXPECT_NO_THROW(written = settings.WriteInt("OVX", "PORT", 1024));
    LimitAllocationSize(SIZE_MAX);
    EXPECT_FALSE(read);
    EXPECT_STREQ(port, "default");
    EXPECT_FALSE(written);
    EXPECT_EQ(std::filesystem::file_size(SettingsFileHostPath()), kHuge);
    std::filesystem::remove(SettingsFileHostPath());
}

}  // namespace
