// The remote as the driver-interface library reaches it: CreateFileA on
// "\\.\USBSCANn", DeviceIoControl, ReadFile, WriteFile, CloseHandle and
// GetLastError, through the kernel host.

#include <ovx/kernel/kernel_control.h>
#include <ovx/kernel/user_address.h>
#include <ovx/platform/clock.h>
#include <ovx/testing/machine.h>
#include <usbovx/usbovx_ioctl.h>
#include <win/kernel.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

// The Win32 error codes that GetLastError must report after each call that fails below.
constexpr DWORD kErrorFileNotFound = 2;
constexpr DWORD kErrorAccessDenied = 5;
constexpr DWORD kErrorNotEnoughMemory = 8;
constexpr DWORD kErrorInvalidParameter = 87;
constexpr DWORD kErrorOperationAborted = 995;

// Each test starts with one remote named "test" plugged into the kernel host on port_, and nothing
// else plugged, so the open of USBSCAN0 below reaches that remote.
class Win32Device : public ::testing::Test {
protected:
    void SetUp() override {
        ovx::testing::UseTimeScale(100);  // the driver's seconds pass in 10 ms
        control_ = ovx::kernel::KernelControl::Connect();
        ASSERT_NE(control_, nullptr);
        // Ports left plugged by earlier tests are removed first.
        for (int port : control_->Ports()) control_->Unplug(port);
        port_ = control_->Plug("test", "");
        ASSERT_GT(port_, 0);
    }
    std::unique_ptr<ovx::kernel::KernelControl> control_;
    int port_ = -1;
};

TEST_F(Win32Device, TheTransportsCallsReachTheDriver) {
    HANDLE device = CreateFileA("\\\\.\\USBSCAN0", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    // A second open succeeds despite share mode 0 and a name in another case, so handles to the
    // device are shared and the name is matched without regard to case.
    HANDLE second = CreateFileA("\\\\.\\UsbScan0", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(second, INVALID_HANDLE_VALUE) << "opens are shared";

    unsigned char descriptor[18] = {};
    DWORD returned = 0;
    ASSERT_TRUE(DeviceIoControl(device, IOCTL_USBOVX_GET_DEVICE_DESCRIPTOR, nullptr, 0, descriptor, 18, &returned, nullptr));
    EXPECT_EQ(returned, 18u);
    // The little-endian idProduct field sits at offset 10 of the standard 18-byte USB device
    // descriptor.
    EXPECT_EQ(descriptor[10] | descriptor[11] << 8, 0xFFF4);

    // The remote will answer the next control request with these 16 bytes, 0x01 to 0x10, hence
    // reply[0] == 1 and reply[15] == 16.
    control_->Call(port_, "reply 0102030405060708090a0b0c0d0e0f10");
    unsigned char reply[16] = {};
    UsbSetupBlock block{0xC0, 0x31, 0, 0, 16, ovx::kernel::UserDataAddress(reply)};
    // The data travels through the user address in the block rather than the output buffer, which
    // is why the output pointer is null while its size is still 16.
    ASSERT_TRUE(DeviceIoControl(device, IOCTL_USBOVX_SEND_USB_REQUEST, &block, sizeof block, nullptr, 16, &returned,
                                nullptr));
    EXPECT_EQ(returned, 16u);
    EXPECT_EQ(reply[0], 1);
    EXPECT_EQ(reply[15], 16);

    // With a zero data address, the request is refused with ERROR_INVALID_PARAMETER.
    block.dataAddress = 0;
    EXPECT_FALSE(DeviceIoControl(device, IOCTL_USBOVX_SEND_USB_REQUEST, &block, sizeof block, nullptr, 16, &returned,
                                 nullptr));
    EXPECT_EQ(GetLastError(), kErrorInvalidParameter);

    USHORT seconds = 15;  // 150 ms
    // The time-out is set through the second handle yet governs reads on the first, so it belongs
    // to the device, not the handle.
    ASSERT_TRUE(DeviceIoControl(second, IOCTL_USBOVX_SET_TIMEOUT, &seconds, sizeof seconds, nullptr, 0, &returned, nullptr));
    control_->Call(port_, "bulk-in 100");
    std::vector<unsigned char> buffer(0x20000);
    DWORD read = 0;
    EXPECT_TRUE(ReadFile(device, buffer.data(), 100, &read, nullptr));
    EXPECT_EQ(read, 100u);
    // The remote's bulk data holds byte i at index i.
    EXPECT_EQ(buffer[99], 99);
    EXPECT_FALSE(ReadFile(device, buffer.data(), 64, &read, nullptr)) << "nothing more arrives within the time-out";
    EXPECT_EQ(GetLastError(), kErrorOperationAborted);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(second, buffer.data(), 512, &written, nullptr));
    EXPECT_EQ(written, 512u);

    // Out of kernel pool for the control request's transfer block.
    control_->FailPoolAllocations(0, 1);
    // The valid address is restored so that only the injected pool failure can make this call
    // fail.
    block.dataAddress = ovx::kernel::UserDataAddress(reply);
    EXPECT_FALSE(DeviceIoControl(device, IOCTL_USBOVX_SEND_USB_REQUEST, &block, sizeof block, nullptr, 16, &returned,
                                 nullptr));
    EXPECT_EQ(GetLastError(), kErrorNotEnoughMemory);
    EXPECT_EQ(returned, 0u);
    // The same request succeeds right after, so the injected failure does not persist.
    EXPECT_TRUE(DeviceIoControl(device, IOCTL_USBOVX_SEND_USB_REQUEST, &block, sizeof block, nullptr, 16, &returned,
                                nullptr));

    EXPECT_TRUE(CloseHandle(second));
    EXPECT_TRUE(control_->Unplug(port_));
    // Once unplugged, an open handle gets ERROR_ACCESS_DENIED, yet closing it still succeeds and
    // leaves no handles open.
    EXPECT_FALSE(DeviceIoControl(device, IOCTL_USBOVX_GET_DEVICE_DESCRIPTOR, nullptr, 0, descriptor, 18, &returned, nullptr));
    EXPECT_EQ(GetLastError(), kErrorAccessDenied);
    EXPECT_TRUE(CloseHandle(device)) << "close succeeds on a removed device";
    EXPECT_EQ(control_->OpenHandles(), 0u);

    // The device name is gone with the device.
    EXPECT_EQ(CreateFileA("\\\\.\\USBSCAN0", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), kErrorFileNotFound);
}

}  // namespace
