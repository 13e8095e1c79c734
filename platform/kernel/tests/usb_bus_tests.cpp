// The simulated USB bus driven directly with URBs, as a function driver
// above it would: the test's own driver only lets the bus start the device.
#include <ovx/kernel/io_manager.h>
#include <ovx/kernel/test_usb_device.h>
#include <ovx/kernel/usb_bus.h>

#include <ddk/usb.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace ovx::kernel;

NTSTATUS AddNothing(PDRIVER_OBJECT, PDEVICE_OBJECT) { return STATUS_SUCCESS; }

NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
    driver->DriverExtension->AddDevice = &AddNothing;
    return STATUS_SUCCESS;
}

PDRIVER_OBJECT TestDriver() {
    static PDRIVER_OBJECT driver = IoManager::Instance().LoadDriver(&DriverEntry, u"bustest", nullptr);
    return driver;
}

// One URB on its way to the bus; Wait() gives its status once completed.
class Submission {
public:
    Submission(PDEVICE_OBJECT pdo, PURB urb) {
        KeInitializeEvent(&done_, NotificationEvent, FALSE);
        PIRP irp = IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_USB_SUBMIT_URB, pdo, nullptr, 0, nullptr, 0, TRUE,
                                                 &done_, &status_);
        IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = urb;
        IoCallDriver(pdo, irp);
    }
    bool Completed() { return KeReadStateEvent(&done_) != 0; }
    NTSTATUS Wait() {
        LARGE_INTEGER timeout;
        timeout.QuadPart = -50'000'000;  // 5 s
        if (KeWaitForSingleObject(&done_, Executive, KernelMode, FALSE, &timeout) != STATUS_SUCCESS)
            return STATUS_TIMEOUT;
        return status_.Status;
    }

private:
    KEVENT done_;
    IO_STATUS_BLOCK status_{};
};

TEST(UsbBus, ATransferQueuedBeforeTheConfigurationChangesFailsOnItsStalePipe) {
    ASSERT_NE(TestDriver(), nullptr);
    UsbBus bus(TestDriver());
    const int port = bus.Plug(CreateTestUsbDevice("")).port;
    ASSERT_GT(port, 0);
    PDEVICE_OBJECT pdo = bus.PhysicalDevice(port);

    std::vector<std::uint8_t> config(256);
    URB descriptorUrb{};
    UsbBuildGetDescriptorRequest(&descriptorUrb, sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST),
                                 USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0, config.data(), nullptr,
                                 static_cast<ULONG>(config.size()), nullptr);
    ASSERT_EQ(Submission(pdo, &descriptorUrb).Wait(), STATUS_SUCCESS);
    auto* descriptor = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(config.data());
    PUSB_INTERFACE_DESCRIPTOR interface = USBD_ParseConfigurationDescriptorEx(descriptor, descriptor, -1, 0, -1, -1, -1);
    ASSERT_NE(interface, nullptr);
    USBD_INTERFACE_LIST_ENTRY list[2] = {{interface, nullptr}, {nullptr, nullptr}};
    std::unique_ptr<URB, void (*)(PVOID)> owned(USBD_CreateConfigurationRequestEx(descriptor, list), &ExFreePool);
    ASSERT_NE(owned, nullptr);
    PURB select = owned.get();
    select->UrbSelectConfiguration.ConfigurationDescriptor = descriptor;
    ASSERT_EQ(Submission(pdo, select).Wait(), STATUS_SUCCESS);
    USBD_PIPE_HANDLE bulkIn = nullptr;
    for (ULONG i = 0; i < list[0].Interface->NumberOfPipes; ++i)
        if (list[0].Interface->Pipes[i].EndpointAddress == 0x81) bulkIn = list[0].Interface->Pipes[i].PipeHandle;
    ASSERT_NE(bulkIn, nullptr);

    // The remote has nothing to send: the read waits on the bus.
    std::vector<std::uint8_t> data(64);
    URB read{};
    UsbBuildInterruptOrBulkTransferRequest(&read, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER), bulkIn, data.data(),
                                           nullptr, static_cast<ULONG>(data.size()),
                                           USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK, nullptr);
    Submission waiting(pdo, &read);
    EXPECT_FALSE(waiting.Completed());

    // Selecting the configuration again replaces its pipes; the data that
    // arrives afterwards must not be delivered through the old handle.
    ASSERT_EQ(Submission(pdo, select).Wait(), STATUS_SUCCESS);
    bus.Model(port)->Call("bulk-in 16");
    EXPECT_EQ(waiting.Wait(), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(read.UrbHeader.Status, USBD_STATUS_INVALID_PIPE_HANDLE);
    bus.Unplug(port);
}

}  // namespace
