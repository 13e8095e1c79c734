// The device object's end in a process that loaded the library: whether the
// program calls DI_uninitialize, frees the library or just ends, the device
// object is deleted exactly once (its firmware loader resets the remote once)
// and the process ends cleanly. Each way runs in a child process of its own,
// which ends through the exit handlers as a program returning from main does.
#include "library_support.h"

#include <cstdlib>
#include <new>

namespace sensor_test {
namespace {

// args[0]: what the program does before it ends: "exit" (nothing), "free"
// (FreeLibrary), "uninitialize" (DI_uninitialize), "uninitialize-free" (both).
// Exit codes other than 0 name the step that failed.
OVX_CHILD_PROCESS(EndWithDeviceObject) {
    const std::string way = args.empty() ? "" : args[0];
    HMODULE library = LoadLibraryA(Windows(kLibraryFolder, "OVXDI.dll").c_str());
    if (library == nullptr) return 10;
    Exports di;
    if (!BindExports(library, di)) return 11;
    if (!di.initialize(kDriverPath)) return 12;
    // The back end has talked to the remote: the object holds an open device.
    ID_DATA record{};
    record.bytes[0] = kIdDataSize;
    if (!di.getIdData(&record)) return 13;
    if (way == "uninitialize" || way == "uninitialize-free") di.uninitialize();
    if (way == "free" || way == "uninitialize-free") {
        if (!FreeLibrary(library)) return 14;
    }
    std::fflush(nullptr);
    std::exit(0);
}

TEST_F(LibraryOnSimulator, DeviceObjectIsDeletedOnceHoweverTheProgramEnds) {
    SettingsAccessor().WriteString("USB", "upgrade_override", "YES");
    ASSERT_NO_FATAL_FAILURE(Plug("sensor=ccd width=64 height=48 fwstate=1"));
    for (const char* way : {"exit", "free", "uninitialize", "uninitialize-free"}) {
        const int resetsBefore = std::stoi(Call("count 0x4B"));
        ovx::testing::ChildProcess child = ovx::testing::StartChild("EndWithDeviceObject", {way});
        ASSERT_TRUE(child.Started());
        // 0: a clean end; 128 + 11 would be a fault at exit, 1 a sanitizer's report.
        EXPECT_EQ(child.Wait(), 0) << way;
        EXPECT_EQ(std::stoi(Call("count 0x4B")) - resetsBefore, 1) << way << ": the device object deleted once";
    }
}

// A program whose trace boxes all throw by the time it ends the back end (a
// box handler that throws each time, memory that stays short), while the
// remote's reset traces through them: DI_uninitialize returns, and the next
// start-up is as any other. Exit codes other than 0 name the step that
// failed (128 + 6: the program was ended).
OVX_CHILD_PROCESS(UninitializeWhileBoxesThrow) {
    HMODULE library = LoadLibraryA(Windows(kLibraryFolder, "OVXDI.dll").c_str());
    if (library == nullptr) return 10;
    Exports di;
    if (!BindExports(library, di)) return 11;
    if (!di.initialize(kDriverPath)) return 12;
    auto thrown = std::make_shared<int>(0);
    ovx::ui::SetMessageBoxHandler([thrown](const ovx::ui::MessageBoxRecord&) -> int {
        ++*thrown;
        throw std::bad_alloc();
    });
    di.uninitialize();
    if (*thrown == 0) return 13;  // no box came: nothing was tried
    if (di.initialized()) return 14;
    ovx::ui::SetMessageBoxHandler([](const ovx::ui::MessageBoxRecord&) { return IDOK; });
    if (!di.initialize(kDriverPath)) return 15;
    std::fflush(nullptr);
    std::exit(0);
}

TEST_F(LibraryOnSimulator, UninitializeReturnsWhileTraceBoxesThrow) {
    SettingsAccessor settings;
    ASSERT_TRUE(settings.WriteString("USB", "upgrade_override", "YES"));
    ASSERT_TRUE(settings.WriteInt("OVX", "DEBUG", 1));
    ASSERT_NO_FATAL_FAILURE(Plug("sensor=ccd width=64 height=48 fwstate=1"));
    ovx::testing::ChildProcess child = ovx::testing::StartChild("UninitializeWhileBoxesThrow");
    ASSERT_TRUE(child.Started());
    EXPECT_EQ(child.Wait(), 0);
    settings.Delete("OVX", "DEBUG");
}

}  // namespace
}  // namespace sensor_test
