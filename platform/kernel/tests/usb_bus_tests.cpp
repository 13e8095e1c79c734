// The simulated USB bus driven directly with URBs, as a function driver
// above it would: the test's own driver only lets the bus start the device.
#include <ovx/kernel/io_manager.h>
#include <ovx/kernel/test_usb_device.h>
#include <ovx/kernel/usb_bus.h>
#include <ovx/testing/machine.h>

#include <ddk/usb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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
// The request is this object's own, so that it can be cancelled: the bus
// writes into the URB and its buffer until it gives them back, so a
// submission still on the bus when it goes out of scope (a failed
// expectation returns early) is cancelled and waited for. Declare the URB
// and its buffer before the submission, so that they outlive it.
class Submission {
public:
    Submission(PDEVICE_OBJECT pdo, PURB urb) : irp_(IoAllocateIrp(pdo->StackSize, FALSE)) {
        KeInitializeEvent(&done_, NotificationEvent, FALSE);
        PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp_);
        next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
        next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
        next->Parameters.Others.Argument1 = urb;
        IoSetCompletionRoutine(irp_, &Submission::Done, this, TRUE, TRUE, TRUE);
        IoCallDriver(pdo, irp_);
    }
    Submission(const Submission&) = delete;
    Submission& operator=(const Submission&) = delete;
    ~Submission() {
        if (!Completed()) IoCancelIrp(irp_);
        if (!WaitFor(kSafetyNetMs)) {
            ADD_FAILURE() << "the bus kept a cancelled URB";
            KeWaitForSingleObject(&done_, Executive, KernelMode, FALSE, nullptr);
        }
        IoFreeIrp(irp_);
    }
    bool Completed() { return KeReadStateEvent(&done_) != 0; }
    NTSTATUS Wait() { return WaitFor(kSafetyNetMs) ? status_ : STATUS_TIMEOUT; }

private:
    static constexpr LONGLONG kSafetyNetMs = 5000;
    static NTSTATUS Done(PDEVICE_OBJECT, PIRP irp, PVOID context) {
        auto* self = static_cast<Submission*>(context);
        self->status_ = irp->IoStatus.Status;
        KeSetEvent(&self->done_, 0, FALSE);
        return STATUS_MORE_PROCESSING_REQUIRED;  // the request stays this object's
    }
    bool WaitFor(LONGLONG ms) {
        LARGE_INTEGER timeout;
        timeout.QuadPart = -ms * 10'000;
        return KeWaitForSingleObject(&done_, Executive, KernelMode, FALSE, &timeout) == STATUS_SUCCESS;
    }

    PIRP irp_;
    KEVENT done_;
    NTSTATUS status_ = STATUS_PENDING;
};

// A test device on the bus, its configuration selected through URBs.
class ConfiguredDevice : public ::testing::Test {
protected:
    void Configure(const std::string& configuration) {
        ASSERT_NE(TestDriver(), nullptr);
        bus_ = std::make_unique<UsbBus>(TestDriver());
        port_ = bus_->Plug(CreateTestUsbDevice(configuration)).port;
        ASSERT_GT(port_, 0);
        pdo_ = bus_->PhysicalDevice(port_);
        URB descriptorUrb{};
        UsbBuildGetDescriptorRequest(&descriptorUrb, sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST),
                                     USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0, config_.data(), nullptr,
                                     static_cast<ULONG>(config_.size()), nullptr);
        ASSERT_EQ(Submission(pdo_, &descriptorUrb).Wait(), STATUS_SUCCESS);
        auto* descriptor = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(config_.data());
        PUSB_INTERFACE_DESCRIPTOR interface =
            USBD_ParseConfigurationDescriptorEx(descriptor, descriptor, -1, 0, -1, -1, -1);
        ASSERT_NE(interface, nullptr);
        list_[0] = {interface, nullptr};
        select_.reset(USBD_CreateConfigurationRequestEx(descriptor, list_));
        ASSERT_NE(select_, nullptr);
        select_->UrbSelectConfiguration.ConfigurationDescriptor = descriptor;
        ASSERT_EQ(SelectConfiguration(), STATUS_SUCCESS);
    }
    void TearDown() override {
        if (bus_ && port_ > 0) bus_->Unplug(port_);
    }

    NTSTATUS SelectConfiguration() { return Submission(pdo_, select_.get()).Wait(); }
    USBD_PIPE_HANDLE Pipe(std::uint8_t endpoint) {
        for (ULONG i = 0; i < list_[0].Interface->NumberOfPipes; ++i)
            if (list_[0].Interface->Pipes[i].EndpointAddress == endpoint) return list_[0].Interface->Pipes[i].PipeHandle;
        return nullptr;
    }
    static void BuildIn(URB& urb, USBD_PIPE_HANDLE pipe, std::vector<std::uint8_t>& data) {
        UsbBuildInterruptOrBulkTransferRequest(&urb, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER), pipe, data.data(),
                                               nullptr, static_cast<ULONG>(data.size()),
                                               USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK, nullptr);
    }

    std::unique_ptr<UsbBus> bus_;
    int port_ = -1;
    PDEVICE_OBJECT pdo_ = nullptr;
    std::vector<std::uint8_t> config_ = std::vector<std::uint8_t>(256);
    USBD_INTERFACE_LIST_ENTRY list_[2] = {{nullptr, nullptr}, {nullptr, nullptr}};
    std::unique_ptr<URB, void (*)(PVOID)> select_{nullptr, &ExFreePool};
};

TEST_F(ConfiguredDevice, ATransferQueuedBeforeTheConfigurationChangesFailsOnItsStalePipe) {
    ASSERT_NO_FATAL_FAILURE(Configure(""));
    USBD_PIPE_HANDLE bulkIn = Pipe(0x81);
    ASSERT_NE(bulkIn, nullptr);

    // The remote has nothing to send: the read waits on the bus.
    std::vector<std::uint8_t> data(64);
    URB read{};
    BuildIn(read, bulkIn, data);
    Submission waiting(pdo_, &read);
    EXPECT_FALSE(waiting.Completed());

    // Selecting the configuration again replaces its pipes; the data that
    // arrives afterwards must not be delivered through the old handle.
    ASSERT_EQ(SelectConfiguration(), STATUS_SUCCESS);
    bus_->Model(port_)->Call("bulk-in 16");
    EXPECT_EQ(waiting.Wait(), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(read.UrbHeader.Status, USBD_STATUS_INVALID_PIPE_HANDLE);
}

// A driver stopping its interrupt pipe aborts it while its completion
// routine may already have sent the next transfer: the bus takes up the
// abort and that transfer in one pass. The abort cancels every transfer of
// the pipe it finds queued, the one behind it too, and the bus goes on.
TEST_F(ConfiguredDevice, AnAbortTakenUpWithTheTransferBehindItCancelsBoth) {
    ASSERT_NO_FATAL_FAILURE(Configure("gate-in=1"));
    USBD_PIPE_HANDLE interrupt = Pipe(0x83);
    USBD_PIPE_HANDLE bulkIn = Pipe(0x81);
    ASSERT_NE(interrupt, nullptr);
    ASSERT_NE(bulkIn, nullptr);
    std::vector<std::uint8_t> first(16), second(16), read(16);
    URB before{}, behind{}, gated{};
    BuildIn(before, interrupt, first);
    Submission waiting(pdo_, &before);  // nothing to send: NAKed, queued

    // A bulk read waits at the device's gate inside the bus thread, so
    // everything submitted meanwhile reaches the bus thread in one pass.
    bus_->Model(port_)->Call("bulk-in 16");
    BuildIn(gated, bulkIn, read);
    Submission held(pdo_, &gated);
    ASSERT_TRUE(ovx::testing::WaitUntil([&] { return bus_->Model(port_)->Call("gate-waiting") == "1"; }));
    URB abort{};
    abort.UrbHeader.Function = URB_FUNCTION_ABORT_PIPE;
    abort.UrbHeader.Length = sizeof(_URB_PIPE_REQUEST);
    abort.UrbPipeRequest.PipeHandle = interrupt;
    Submission aborting(pdo_, &abort);
    BuildIn(behind, interrupt, second);
    Submission next(pdo_, &behind);

    bus_->Model(port_)->Call("open-gate");
    EXPECT_EQ(held.Wait(), STATUS_SUCCESS);
    EXPECT_EQ(aborting.Wait(), STATUS_SUCCESS);
    EXPECT_EQ(waiting.Wait(), STATUS_CANCELLED);
    EXPECT_EQ(next.Wait(), STATUS_CANCELLED);
    // The bus still serves the pipe.
    URB after{};
    BuildIn(after, interrupt, first);
    Submission later(pdo_, &after);
    bus_->Model(port_)->Call("packet 0102");
    EXPECT_EQ(later.Wait(), STATUS_SUCCESS);
    EXPECT_EQ(first[1], 0x02);
}

// A device the test plays the firmware of: it answers nothing, and keeps
// the port the bus hands it so that the test can make it leave the bus.
class LeavingDevice final : public UsbDeviceModel {
public:
    void Attach(UsbPort* port) override { port_ = port; }
    UsbPort* Port() const { return port_; }
    std::vector<std::uint8_t> DeviceDescriptor() override { return {}; }
    std::vector<std::uint8_t> ConfigurationDescriptor() override { return {}; }
    UsbReply Control(const UsbSetup&, std::span<std::uint8_t>, std::size_t&) override { return UsbReply::Stall; }
    UsbReply Transfer(std::uint8_t, std::span<std::uint8_t>, std::size_t&) override { return UsbReply::Stall; }

private:
    std::atomic<UsbPort*> port_{nullptr};
};

// Holds the bus's plug-and-play work in the device-change listener, which
// it calls between taking one port off the bus and the next request.
class PlugAndPlayHold {
public:
    void Listen() {
        std::unique_lock lock(mutex_);
        if (std::this_thread::get_id() == tester_ || !armed_) return;
        armed_ = false;
        holding_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return !holding_; });
    }
    void Arm() {
        std::lock_guard lock(mutex_);
        armed_ = true;
    }
    bool Holding() {
        std::lock_guard lock(mutex_);
        return holding_;
    }
    void Release() {
        std::lock_guard lock(mutex_);
        armed_ = false;
        holding_ = false;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    const std::thread::id tester_ = std::this_thread::get_id();
    bool armed_ = false;
    bool holding_ = false;
};

// A device that asked to leave, but was unplugged before the bus got to its
// request, is gone: the request must not take the device that arrived on
// its port meanwhile (whose port record may sit where the old one was).
TEST(UsbBusPorts, ALeaveQueuedByAnUnpluggedDeviceLeavesTheNextDeviceOnItsPortAlone) {
    ASSERT_NE(TestDriver(), nullptr);
    UsbBus bus(TestDriver());
    auto hold = std::make_shared<PlugAndPlayHold>();
    bus.SetDeviceChangeListener([hold] { hold->Listen(); });
    struct Released {
        UsbBus& bus;
        std::shared_ptr<PlugAndPlayHold> hold;
        ~Released() {
            hold->Release();
            bus.SetDeviceChangeListener(nullptr);
        }
    } released{bus, hold};

    auto first = std::make_unique<LeavingDevice>();
    LeavingDevice* firstDevice = first.get();
    ASSERT_EQ(bus.Plug(std::move(first)).port, 1);
    UsbPort* firstPort = firstDevice->Port();
    ASSERT_NE(firstPort, nullptr);
    auto holder = std::make_unique<LeavingDevice>();
    LeavingDevice* holderDevice = holder.get();
    ASSERT_EQ(bus.Plug(std::move(holder)).port, 2);

    // The bus's plug-and-play work stops after taking the holder off port 2.
    hold->Arm();
    holderDevice->Port()->Leave(UsbPort::kNoReturn);
    ASSERT_TRUE(ovx::testing::WaitUntil([&] { return hold->Holding(); }));

    // Meanwhile the device on port 1 asks to leave, is unplugged, and
    // another device arrives on port 1 (and one on port 2).
    firstPort->Leave(UsbPort::kNoReturn);
    ASSERT_TRUE(bus.Unplug(1));  // the first device and its port record are gone
    auto next = std::make_unique<LeavingDevice>();
    LeavingDevice* nextDevice = next.get();
    ASSERT_EQ(bus.Plug(std::move(next)).port, 1);
    auto last = std::make_unique<LeavingDevice>();
    LeavingDevice* lastDevice = last.get();
    ASSERT_EQ(bus.Plug(std::move(last)).port, 2);
    // A request queued behind the stale one shows when the bus is past it.
    lastDevice->Port()->Leave(UsbPort::kNoReturn);

    hold->Release();
    ASSERT_TRUE(ovx::testing::WaitUntil([&] { return lastDevice->Port() == nullptr; }));
    EXPECT_EQ(bus.Ports(), std::vector<int>{1});
    EXPECT_EQ(bus.Model(1), nextDevice);
    EXPECT_NE(nextDevice->Port(), nullptr);
}

}  // namespace
