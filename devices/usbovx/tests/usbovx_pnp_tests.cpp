// Device objects, plug and play, removal, power and pool failures of
// usbovx, with the driver and the simulated bus in the test process.

#include "usbovx_fixture.h"

#include <ovx/testing/machine.h>
#include <win/registry.h>

#include <atomic>
#include <dlfcn.h>
#include <future>
#include <mutex>
#include <thread>

namespace usbovx_test {
namespace {

// What a program that opens the device could find while add-device runs:
// the symbolic links there were when the driver put its device object onto
// the stack (watched between Watch and Seen).
struct AttachWatch {
    std::mutex mutex;
    bool watching = false;
    int attaches = 0;
    std::vector<std::u16string> links;

    void Watch() {
        std::lock_guard lock(mutex);
        watching = true;
        attaches = 0;
        links.clear();
    }
    void Attaching() {
        std::lock_guard lock(mutex);
        if (!watching) return;
        ++attaches;
        links = IoManager::Instance().SymbolicLinks();
    }
    void Seen(int* count, std::vector<std::u16string>* seen) {
        std::lock_guard lock(mutex);
        watching = false;
        *count = attaches;
        *seen = links;
    }
};

AttachWatch& Attaches() {
    static AttachWatch watch;
    return watch;
}

}  // namespace
}  // namespace usbovx_test

// The driver module's calls of the I/O manager's routine bind to this one:
// the test program exports it (see CMakeLists.txt), and a module loaded
// later looks in the program first. It notes the links, then attaches as
// the I/O manager does.
PDEVICE_OBJECT IoAttachDeviceToDeviceStack(PDEVICE_OBJECT source, PDEVICE_OBJECT target) {
    using Routine = PDEVICE_OBJECT (*)(PDEVICE_OBJECT, PDEVICE_OBJECT);
    static const auto attach =
        reinterpret_cast<Routine>(dlsym(RTLD_NEXT, "_Z27IoAttachDeviceToDeviceStackP13DEVICE_OBJECTS0_"));
    usbovx_test::Attaches().Attaching();
    return attach(source, target);
}

namespace usbovx_test {
namespace {

using namespace std::chrono_literals;

std::string CreateFileName(PDEVICE_OBJECT pdo) {
    HKEY key = nullptr;
    std::string path = ovx::kernel::DriverKeyPath(pdo);
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != 0) return "<no key>";
    char value[64] = {};
    DWORD size = sizeof value - 1;
    DWORD type = 0;
    LONG result = RegQueryValueExA(key, "CreateFileName", nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    if (result != 0) return "<no value>";
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    return std::string(value);
}

TEST_F(DriverTest, StartNamesTheDeviceAndPublishesItsPath) {
    int port = Plug();
    auto names = Io().DeviceNames();
    EXPECT_NE(std::find(names.begin(), names.end(), u"\\Device\\UsbScan0"), names.end());
    EXPECT_EQ(CreateFileName(bus_->PhysicalDevice(port)), "\\\\.\\UsbScan0");
    // The name opens in any case, and with the user-mode spelling too.
    Open("UsbScan0");
    Open("usbscan0");
}

TEST_F(DriverTest, NinthDeviceFailsAndLeavesTheEightAlone) {
    for (int i = 0; i < 8; ++i) Plug("pid=" + std::to_string(0xFF00 + i));
    auto ninth = bus_->Plug(ovx::kernel::CreateTestUsbDevice(""));
    EXPECT_EQ(ninth.status, STATUS_OBJECT_NAME_COLLISION) << "the status of the last create that was tried";
    for (int n = 0; n < 8; ++n) {
        auto file = Open("USBSCAN" + std::to_string(n));
        unsigned char descriptor[18];
        IoResult r = Control(*file, IOCTL_USBOVX_GET_DEVICE_DESCRIPTOR, nullptr, 0, descriptor, 18);
        EXPECT_EQ(r.status, STATUS_SUCCESS);
        EXPECT_EQ(descriptor[10] | descriptor[11] << 8, 0xFF00 + n);
    }
}

TEST_F(DriverTest, SurpriseRemovalRefusesOldHandlesUntilTheyClose) {
    int port = Plug();
    PDEVICE_OBJECT pdo = bus_->PhysicalDevice(port);
    std::string keyPath = ovx::kernel::DriverKeyPath(pdo);
    auto file = Open();
    size_t live = Io().LiveDeviceObjects();
    ASSERT_TRUE(bus_->Unplug(port));

    std::shared_ptr<OpenFile> again;
    EXPECT_EQ(Io().Open("USBSCAN0", 0, &again), STATUS_OBJECT_NAME_NOT_FOUND) << "the link went with the device";
    unsigned char buffer[18];
    EXPECT_EQ(Control(*file, IOCTL_USBOVX_GET_DEVICE_DESCRIPTOR, nullptr, 0, buffer, 18).status, STATUS_DELETE_PENDING);
    IoResult r = Io().Read(*file, buffer, 16);
    EXPECT_EQ(r.status, STATUS_DELETE_PENDING);
    EXPECT_EQ(r.information, 0u);
    EXPECT_LT(Io().LiveDeviceObjects(), live) << "the bus's object went";
    EXPECT_GT(Io().LiveDeviceObjects(), 0u) << "the driver's object stays while a handle is open";

    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ, &key), 0);
    char value[16] = "x";
    DWORD size = sizeof value;
    RegQueryValueExA(key, "CreateFileName", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    EXPECT_STREQ(value, "") << "CreateFileName is cleared at removal";

    size_t before = Io().LiveDeviceObjects();
    Io().Close(*file);  // close succeeds and frees the object
    files_.clear();
    EXPECT_EQ(Io().LiveDeviceObjects(), before - 1);

    // The device comes back under the lowest free number.
    Plug();
    Open("USBSCAN0");
}

TEST_F(DriverTest, RemovalWaitsForTheReadInFlight) {
    int port = Plug();
    auto file = Open();
    std::vector<unsigned char> buffer(0x40000);
    auto read = std::async(std::launch::async, [&] { return Io().Read(*file, buffer.data(), 0x40000); });
    ASSERT_TRUE(WaitForReadOnTheBus(port));
    auto pool = ovx::kernel::GetPoolStatistics();
    ASSERT_TRUE(bus_->Unplug(port));
    IoResult r = read.get();
    EXPECT_FALSE(NT_SUCCESS(r.status));
    EXPECT_EQ(r.information, 0u);
    auto after = ovx::kernel::GetPoolStatistics();
    EXPECT_LT(after.outstandingBlocks, pool.outstandingBlocks) << "the chunk table and packet buffer were freed";
}

TEST_F(DriverTest, QueryRemoveHoldsIoAndCancelReleasesIt) {
    int port = Plug();
    auto file = Open();
    PDEVICE_OBJECT pdo = bus_->PhysicalDevice(port);
    unsigned char d[18];
    struct {
        UCHAR minor;
        NTSTATUS ioStatus;
    } steps[] = {
        {IRP_MN_QUERY_REMOVE_DEVICE, STATUS_DELETE_PENDING}, {IRP_MN_CANCEL_REMOVE_DEVICE, STATUS_SUCCESS},
        {IRP_MN_QUERY_STOP_DEVICE, STATUS_DELETE_PENDING},   {IRP_MN_CANCEL_STOP_DEVICE, STATUS_SUCCESS},
        {IRP_MN_QUERY_STOP_DEVICE, STATUS_DELETE_PENDING},   {IRP_MN_STOP_DEVICE, STATUS_DELETE_PENDING},
    };
    for (auto& step : steps) {
        EXPECT_EQ(Io().SendPnp(pdo, step.minor).status, STATUS_SUCCESS) << int(step.minor);
        EXPECT_EQ(Control(*file, IOCTL_USBOVX_GET_DEVICE_DESCRIPTOR, nullptr, 0, d, 18).status, step.ioStatus)
            << int(step.minor);
    }
    // An open starts the stopped device again.
    auto reopened = Open();
    IoResult r = Control(*reopened, IOCTL_USBOVX_GET_DEVICE_DESCRIPTOR, nullptr, 0, d, 18);
    EXPECT_EQ(r.status, STATUS_SUCCESS);
    EXPECT_EQ(r.information, 18u);
    ChannelInfo info{};
    Control(*reopened, IOCTL_USBOVX_GET_CHANNEL_INFO, nullptr, 0, &info, sizeof info);
    EXPECT_EQ(info.bulkInPacketSize, 512u) << "configured again";
    Call(port, "packet 0102030405060708090a0b0c0d0e0f10");
    EXPECT_TRUE(ovx::testing::WaitUntil([&] {
        unsigned char packet[16];
        return Control(*reopened, IOCTL_USBOVX_WAIT_ON_DEVICE_EVENT, nullptr, 0, packet, 16).information == 16;
    })) << "the interrupt pipe runs again";
}

TEST_F(DriverTest, StopWhilePacketsStreamInNeverHangs) {
    int port = Plug();
    PDEVICE_OBJECT pdo = bus_->PhysicalDevice(port);
    std::atomic<bool> done{false};
    std::thread device([&] {
        while (!done) Call(port, "packet 00112233445566778899aabbccddeeff");
    });
    auto cycles = std::async(std::launch::async, [&] {
        for (int i = 0; i < 20; ++i) {
            if (Io().SendPnp(pdo, IRP_MN_QUERY_STOP_DEVICE).status != STATUS_SUCCESS) return false;
            if (Io().SendPnp(pdo, IRP_MN_STOP_DEVICE).status != STATUS_SUCCESS) return false;
            std::shared_ptr<OpenFile> file;  // an open starts it again
            if (Io().Open("USBSCAN0", 0, &file) != STATUS_SUCCESS) return false;
            Io().Close(*file);
        }
        return true;
    });
    bool finished = cycles.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    done = true;
    device.join();
    ASSERT_TRUE(finished) << "a stop waited for ever on the interrupt pipe";
    EXPECT_TRUE(cycles.get());
}

TEST_F(DriverTest, CapabilitiesAllowSurpriseRemovalOnOldAndNewSystems) {
    int port = Plug();
    PDEVICE_OBJECT pdo = bus_->PhysicalDevice(port);
    for (UCHAR minor : {UCHAR{0x20}, UCHAR{0x10}}) {
        Io().SetWdmVersion(1, minor);
        DEVICE_CAPABILITIES caps{};
        caps.Size = sizeof caps;
        EXPECT_EQ(Io().SendPnp(pdo, IRP_MN_QUERY_CAPABILITIES, &caps).status, STATUS_SUCCESS);
        EXPECT_EQ(caps.SurpriseRemovalOK, 1u);
        EXPECT_EQ(caps.Removable, 1u) << "the bus filled its part";
    }
    Io().SetWdmVersion(1, 0x20);
}

TEST_F(DriverTest, PowerStatesAreRecorded) {
    int port = Plug();
    PDEVICE_OBJECT pdo = bus_->PhysicalDevice(port);
    POWER_STATE d3;
    d3.DeviceState = PowerDeviceD3;
    POWER_STATE working;
    working.SystemState = PowerSystemWorking;
    EXPECT_EQ(Io().SendPower(pdo, IRP_MN_SET_POWER, DevicePowerState, d3).status, STATUS_SUCCESS);
    EXPECT_EQ(bus_->PowerRequests(port), 1) << "a new state goes down";
    EXPECT_EQ(Io().SendPower(pdo, IRP_MN_SET_POWER, DevicePowerState, d3).status, STATUS_SUCCESS);
    EXPECT_EQ(bus_->PowerRequests(port), 1) << "the state already recorded completes at once";
    EXPECT_EQ(Io().SendPower(pdo, IRP_MN_SET_POWER, SystemPowerState, working).status, STATUS_SUCCESS);
    EXPECT_EQ(bus_->PowerRequests(port), 2);
    EXPECT_EQ(Io().SendPower(pdo, IRP_MN_SET_POWER, SystemPowerState, working).status, STATUS_SUCCESS);
    EXPECT_EQ(bus_->PowerRequests(port), 2);
    EXPECT_EQ(Io().SendPower(pdo, IRP_MN_QUERY_POWER, SystemPowerState, working).status, STATUS_SUCCESS);
    EXPECT_EQ(bus_->PowerRequests(port), 2) << "a query is answered by the driver";
    EXPECT_EQ(Io().SendPower(pdo, IRP_MN_WAIT_WAKE, SystemPowerState, working).status, STATUS_SUCCESS);
    EXPECT_EQ(bus_->PowerRequests(port), 3) << "other power requests pass down";
    EXPECT_EQ(Io().SendPower(pdo, IRP_MN_SET_POWER, static_cast<POWER_STATE_TYPE>(7), working).status,
              STATUS_NOT_IMPLEMENTED);
    ovx::kernel::FailPoolAllocations(0, 1);
    working.SystemState = PowerSystemSleeping1;
    EXPECT_EQ(Io().SendPower(pdo, IRP_MN_SET_POWER, SystemPowerState, working).status, STATUS_INSUFFICIENT_RESOURCES);
}

struct PoolCase {
    const char* name;
    size_t skip;  // successful allocations before the failure
    ULONG code;   // 0: a bulk read
    NTSTATUS status;
};

class PoolFailure : public DriverTest, public ::testing::WithParamInterface<PoolCase> {};

TEST_P(PoolFailure, GivesTheStatusOfItsPathAndLeaksNothing) {
    const PoolCase& c = GetParam();
    int port = Plug();
    auto file = Open();
    Call(port, "bulk-in 64");
    auto before = ovx::kernel::GetPoolStatistics();
    ovx::kernel::FailPoolAllocations(c.skip, 1);
    IoResult r;
    std::vector<UserRegion> regions(1);
    regions[0].address = 0x10000;
    regions[0].bytes.resize(16);
    if (c.code == 0) {
        unsigned char buffer[64];
        r = Io().Read(*file, buffer, 64);
    } else if (c.code == IOCTL_USBOVX_SEND_USB_REQUEST) {
        UsbSetupBlock block{0xC0, 0x21, 0, 0, 16, 0x10000};
        r = Control(*file, c.code, &block, sizeof block, nullptr, 16, &regions);
    } else {
        USHORT endpoint = 0x81;
        r = Control(*file, c.code, &endpoint, sizeof endpoint, nullptr, 0);
    }
    ovx::kernel::FailPoolAllocations(0, 0);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.information, 0u) << c.name;
    EXPECT_EQ(ovx::kernel::GetPoolStatistics().outstandingBlocks, before.outstandingBlocks) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Paths, PoolFailure,
    ::testing::Values(PoolCase{"read: the chunk block", 0, 0, STATUS_INSUFFICIENT_RESOURCES},
                      PoolCase{"control: the transfer block", 0, IOCTL_USBOVX_SEND_USB_REQUEST, STATUS_NO_MEMORY},
                      PoolCase{"control: the data buffer", 1, IOCTL_USBOVX_SEND_USB_REQUEST, STATUS_NO_MEMORY},
                      PoolCase{"clear stall: the transfer block", 0, IOCTL_USBOVX_CLEAR_STALL, STATUS_NO_MEMORY}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(DriverTest, StartWithoutPoolForTheConfigurationStillStarts) {
    // The descriptor read's block, then the configuration's: the second fails.
    ovx::kernel::FailPoolAllocations(1, 1);
    auto result = bus_->Plug(ovx::kernel::CreateTestUsbDevice(""));
    ovx::kernel::FailPoolAllocations(0, 0);
    EXPECT_EQ(result.status, STATUS_SUCCESS) << "no interrupt pipe without a configuration: the start succeeds";
    auto file = Open();
    unsigned char d[18];
    EXPECT_EQ(Control(*file, IOCTL_USBOVX_GET_DEVICE_DESCRIPTOR, nullptr, 0, d, 18).information, 18u);
    ChannelInfo info{1, 1, 1};
    Control(*file, IOCTL_USBOVX_GET_CHANNEL_INFO, nullptr, 0, &info, sizeof info);
    EXPECT_EQ(info.bulkInPacketSize, 0u) << "no pipes";
}

class StartedOnce : public DriverTest {
protected:
    // The device works on the pipes of its one configuration: an interrupt
    // packet is latched and a bulk read arrives whole.
    void ExpectWorkingPipes(OpenFile& file, int port) {
        Call(port, "packet 00112233445566778899aabbccddeeff");
        unsigned char packet[16] = {};
        IoResult r{};
        EXPECT_TRUE(ovx::testing::WaitUntil([&] {
            r = Control(file, IOCTL_USBOVX_WAIT_ON_DEVICE_EVENT, nullptr, 0, packet, 16);
            return r.information != 0;
        })) << "the interrupt pipe died";
        EXPECT_EQ(packet[15], 0xFF);
        Call(port, "bulk-in 64");
        std::vector<unsigned char> buffer(64);
        r = Io().Read(file, buffer.data(), 64);
        EXPECT_EQ(r.status, STATUS_SUCCESS);
        EXPECT_EQ(r.information, 64u);
    }
};

// A program that polls for the device can open it after add-device named it
// and before the start request has finished (the device re-enumerating
// after a reset): the open waits for that start instead of starting the
// device a second time, which would select the configuration again under
// the first start and leave it with pipe handles of a configuration gone.
TEST_F(StartedOnce, OpenWhileTheStartRunsWaitsForItAndConfiguresNothingTwice) {
    auto plugged = std::async(std::launch::async, [&] { return bus_->Plug(ovx::kernel::CreateTestUsbDevice("gate=1")); });
    int port = -1;
    ASSERT_TRUE(ovx::testing::WaitUntil([&] {
        auto ports = bus_->Ports();
        if (ports.empty()) return false;
        port = ports.front();
        return Call(port, "gate-waiting") == "1";
    })) << "the start request reads the device descriptor";
    PDEVICE_OBJECT fdo = bus_->PhysicalDevice(port)->AttachedDevice;
    ASSERT_NE(fdo, nullptr);
    const LONG references = fdo->ReferenceCount.load();
    std::shared_ptr<OpenFile> file;
    auto opened = std::async(std::launch::async, [&] { return Io().Open("USBSCAN0", 0, &file); });
    // The open has reached the device object while the start still waits.
    ASSERT_TRUE(ovx::testing::WaitUntil([&] { return fdo->ReferenceCount.load() > references; }));
    Call(port, "open-gate");
    EXPECT_EQ(plugged.get().status, STATUS_SUCCESS);
    ASSERT_EQ(opened.get(), STATUS_SUCCESS);
    files_.push_back(file);
    EXPECT_EQ(Call(port, "configurations"), "1");
    ExpectWorkingPipes(*file, port);
}

// A program that polls for the device (the service programs after a reset
// of the remote) may open it the moment its link exists. By then the
// device object must be on the stack: the open starts the device through
// the stack below it.
TEST_F(DriverTest, TheLinkNamesTheDeviceOnlyOnceItIsOnTheStack) {
    ASSERT_TRUE(Io().SymbolicLinks().empty());
    Attaches().Watch();
    int port = Plug();
    int attaches = 0;
    std::vector<std::u16string> links;
    Attaches().Seen(&attaches, &links);
    ASSERT_EQ(attaches, 1) << "add-device attached through the routine the test watches";
    EXPECT_TRUE(links.empty()) << "a link named the device before it was on the stack";
    EXPECT_NE(bus_->PhysicalDevice(port)->AttachedDevice, nullptr);
    Open();
}

// The start request that follows an open which started the device already
// (the open came between add-device and the start) leaves it as it is.
TEST_F(StartedOnce, StartRequestAfterAnOpenStartedTheDeviceKeepsItsPipes) {
    int port = Plug();
    PDEVICE_OBJECT pdo = bus_->PhysicalDevice(port);
    ASSERT_EQ(Io().SendPnp(pdo, IRP_MN_STOP_DEVICE).status, STATUS_SUCCESS);
    auto file = Open();  // starts it
    ASSERT_EQ(Call(port, "configurations"), "2");
    EXPECT_EQ(Io().SendPnp(pdo, IRP_MN_START_DEVICE).status, STATUS_SUCCESS);
    EXPECT_EQ(Call(port, "configurations"), "2");
    ExpectWorkingPipes(*file, port);
}

}  // namespace
}  // namespace usbovx_test
