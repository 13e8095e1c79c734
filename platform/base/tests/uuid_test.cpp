// New identifiers and the machine's volume serial number.

#include <ovx/platform/machine_root.h>
#include <ovx/testing/machine.h>
#include <win/kernel.h>
#include <win/rpc.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

// A failing call fails the current test without stopping it and returns 0, so the caller's
// comparison fails too.
DWORD Serial(LPCSTR root) {
    DWORD serial = 0;
    EXPECT_TRUE(GetVolumeInformationA(root, nullptr, 0, &serial, nullptr, nullptr, nullptr, 0)) << root;
    return serial;
}

}  // namespace

// A child asks for the serial and leaves it in a file named by its argument.
OVX_CHILD_PROCESS(WriteVolumeSerial) {
    DWORD serial = 0;
    // The child reports failure as exit code 1, which the parent's Wait check catches.
    if (!GetVolumeInformationA(nullptr, nullptr, 0, &serial, nullptr, nullptr, nullptr, 0)) return 1;
    // The file is written under the shared machine root, so the parent can read it after the child
    // exits.
    std::ofstream(ovx::platform::MachineRoot() + "/" + args[0]) << serial;
    return 0;
}

TEST(UuidCreate, GivesRandomVersionFourIdentifiers) {
    std::set<std::vector<unsigned char>> seen;
    // Each identifier is stored byte for byte in a set, so any duplicate among the 1000 leaves the
    // set smaller than 1000.
    for (int i = 0; i < 1000; ++i) {
        UUID id{};
        ASSERT_EQ(UuidCreate(&id), RPC_S_OK);
        // The top four bits of Data3 hold the version, and the top two bits of Data4[0] hold the
        // variant.
        EXPECT_EQ(id.Data3 >> 12, 4) << "version nibble";
        EXPECT_EQ(id.Data4[0] >> 6, 2) << "variant bits 10";
        const auto* bytes = reinterpret_cast<const unsigned char*>(&id);
        seen.emplace(bytes, bytes + sizeof id);
    }
    EXPECT_EQ(seen.size(), 1000u);
    // A null output pointer is refused instead of written.
    EXPECT_EQ(UuidCreate(nullptr), RPC_S_INVALID_ARG);
}

TEST(VolumeInformation, OneSerialPerMachineRootSharedByProcesses) {
    // The null root, two spellings of the C: root (either slash, either case) and a repeated null
    // call must all give one serial.
    const DWORD serial = Serial(nullptr);
    EXPECT_EQ(Serial("C:\\"), serial);
    EXPECT_EQ(Serial("c:/"), serial);
    EXPECT_EQ(Serial(nullptr), serial) << "kept for the next call";

    // Both children start before either is waited on, so they run at the same time and each must
    // still see the parent's serial.
    auto first = ovx::testing::StartChild("WriteVolumeSerial", {"first.txt"});
    auto second = ovx::testing::StartChild("WriteVolumeSerial", {"second.txt"});
    ASSERT_EQ(first.Wait(), 0);
    ASSERT_EQ(second.Wait(), 0);
    for (const char* name : {"first.txt", "second.txt"}) {
        DWORD childSerial = 0;
        std::ifstream(ovx::platform::MachineRoot() + "/" + name) >> childSerial;
        EXPECT_EQ(childSerial, serial) << name;
    }
}

TEST(VolumeInformation, AnswersTheOtherFieldsAndRefusesWhatIsNoDriveRoot) {
    // volume starts non-empty, so the empty-string check proves the call wrote it.
    char volume[32] = "x", fileSystem[16] = "";
    DWORD component = 0, flags = 0, serial = 0;
    ASSERT_TRUE(GetVolumeInformationA("C:\\", volume, sizeof volume, &serial, &component, &flags, fileSystem,
                                      sizeof fileSystem));
    EXPECT_STREQ(volume, "");
    EXPECT_STREQ(fileSystem, "NTFS");
    EXPECT_EQ(component, 255u);

    const std::tuple<const char*, DWORD> refused[] = {
        {"Q:\\", ERROR_PATH_NOT_FOUND},  // no such drive in the root
        {"C:\\WINDOWS", ERROR_INVALID_NAME},
        {"C:", ERROR_INVALID_NAME},
        {"", ERROR_INVALID_NAME},
    };
    for (const auto& [root, error] : refused) {
        SetLastError(0);
        EXPECT_FALSE(GetVolumeInformationA(root, nullptr, 0, &serial, nullptr, nullptr, nullptr, 0)) << root;
        EXPECT_EQ(GetLastError(), error) << root;
    }
    SetLastError(0);
    // A 4-byte file-system buffer cannot hold "NTFS" plus its NUL (5 bytes), so the call fails
    // with ERROR_BAD_LENGTH.
    EXPECT_FALSE(GetVolumeInformationA(nullptr, nullptr, 0, &serial, nullptr, nullptr, fileSystem, 4));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_LENGTH));
}
