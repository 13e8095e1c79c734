/*
 * Gives each test a fresh simulated USB bus above one driver module that is loaded once per test
 * process. Driver() loads the module on first use and caches the pointer for the rest of the run.
 * SetUp scales time, requires the driver and builds the bus. Tests then plug the test device, open
 * its file through IoManager (each open is recorded in files_) and send controls. TearDown closes
 * every recorded file before it destroys the bus, so the closes still reach the driver while its
 * devices exist.
 */
#pragma once
// The driver, loaded from its module, above the simulated bus in the test
// process, with the minimal test device plugged in as needed.

#include <ovx/kernel/io_manager.h>
#include <ovx/kernel/test_usb_device.h>
#include <ovx/kernel/usb_bus.h>
#include <ovx/platform/clock.h>
#include <ovx/testing/machine.h>
#include <usbovx/usbovx_ioctl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace usbovx_test {

using ovx::kernel::IoManager;
using ovx::kernel::IoResult;
using ovx::kernel::OpenFile;
using ovx::kernel::UserRegion;

inline PDRIVER_OBJECT Driver() {
    // The static local is set once, so the module loads only on the first call. Every later test
    // reuses that pointer, even a null one: a failed load is not retried, and each SetUp then
    // fails its ASSERT_NE.
    static PDRIVER_OBJECT driver = [] {
        NTSTATUS status = STATUS_UNSUCCESSFUL;
        PDRIVER_OBJECT loaded = IoManager::Instance().LoadDriverModule(USBOVX_MODULE_PATH, &status);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
        // returning void, and this lambda returns the pointer.
        EXPECT_EQ(status, STATUS_SUCCESS);
        return loaded;
    }();
    return driver;
}

class DriverTest : public ::testing::Test {
public:
    std::string Call(int port, const std::string& command) { return bus_->Model(port)->Call(command); }

    // A read is on the bus once the device has NAKed its first chunk.
    bool WaitForReadOnTheBus(int port) {
        return ovx::testing::WaitUntil([&] { return Call(port, "bulk-in-naks") != "0"; });
    }

protected:
    void SetUp() override {
        // Seconds of the driver pass a hundred times faster.
        ovx::platform::SetTimeScale(100);
        ASSERT_NE(Driver(), nullptr);
        bus_ = std::make_unique<ovx::kernel::UsbBus>(Driver());
    }

    void TearDown() override {
        ovx::kernel::FailPoolAllocations(0, 0);
        // This runs before bus_.reset(), so each close reaches the driver while the bus still
        // exists.
        for (auto& file : files_) IoManager::Instance().Close(*file);
        files_.clear();
        bus_.reset();
    }

    IoManager& Io() { return IoManager::Instance(); }

    int Plug(const std::string& configuration = "") {
        auto result = bus_->Plug(ovx::kernel::CreateTestUsbDevice(configuration));
        // A failed plug is only recorded, not fatal; the port in the result is returned either
        // way.
        EXPECT_EQ(result.status, STATUS_SUCCESS);
        return result.port;
    }

    std::shared_ptr<OpenFile> Open(const std::string& name = "USBSCAN0") {
        std::shared_ptr<OpenFile> file;
        NTSTATUS status = Io().Open(name, 0, &file);
        EXPECT_EQ(status, STATUS_SUCCESS) << name;
        // Only non-null handles are kept, so TearDown never closes a null file.
        if (file) files_.push_back(file);
        return file;
    }

    IoResult Control(OpenFile& file, ULONG code, const void* in, ULONG inLength, void* out, ULONG outLength,
                     std::vector<UserRegion>* regions = nullptr) {
        return Io().Control(file, code, in, inLength, out, outLength, regions);
    }

    // The timeout goes in as a 2-byte USHORT count of seconds.
    IoResult SetTimeout(OpenFile& file, USHORT seconds) {
        return Control(file, IOCTL_USBOVX_SET_TIMEOUT, &seconds, sizeof seconds, nullptr, 0);
    }

    std::unique_ptr<ovx::kernel::UsbBus> bus_;
    std::vector<std::shared_ptr<OpenFile>> files_;
};

}  // namespace usbovx_test
