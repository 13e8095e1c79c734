// The I/O manager: driver and device objects, the object namespace with
// symbolic links, IRPs and their completion, cancellation, user requests
// (open, read, write, device control, close) and plug and play.
//
// Device objects are reference counted: every open file object and every
// user request in flight holds a reference. IoDeleteDevice takes the name
// out of the namespace at once (so a device that comes back finds its
// number free) but the object and its extension live on until the last
// reference goes, so old handles still reach the driver, which refuses
// their I/O itself.

#include <ddk/usb.h>
#include <ovx/kernel/io_manager.h>
#include <win/registry.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <map>
#include <mutex>

namespace ovx::kernel {

// Keeps the host's kernel object model: device objects and their names, symbolic links, IRPs
// passed down a stack of device objects and completed back up it, and the user-mode calls that
// wrap each request in an IRP and wait for it. The tables (g_devices, g_links, the driver list,
// the live count) sit behind one recursive mutex. A user call resolves a link to a device, takes a
// reference, builds an IRP for the top of the stack, and CallAndWait blocks until
// IoCompleteRequest has run every completion routine and calls the originator hook. A device
// object is freed by IoDeleteDevice or by the last Dereference, whichever comes second.
class DeviceNode {
public:
    // An empty name keeps the object out of g_devices, so no symbolic link can lead Open to it.
    std::u16string name;  // empty for unnamed device objects
    // Set once by IoDeleteDevice; Dereference frees the object only when this is set and the count
    // reaches zero.
    bool deleted = false;
    // A path under HKEY_LOCAL_MACHINE that IoOpenDeviceRegistryKey opens; empty means the device
    // has no driver key.
    std::string driverKeyPath;
    // Backing store for DeviceExtension, longer than asked by alignof(std::max_align_t) so that an
    // aligned pointer still has extensionSize bytes behind it.
    std::vector<unsigned char> extension;
};

// Drivers get a pointer to `object`, so an OpenFile must outlive every IRP that names it; Open
// allocates it through make_shared, which keeps its address fixed.
class OpenFile {
public:
    FILE_OBJECT object{};
    // Backs object.FileName.Buffer: what follows the link name, starting with a backslash, or
    // empty.
    std::u16string fileName;
    PDEVICE_OBJECT device = nullptr;  // the named device the handle was opened on
    // Set by a failed create or by Close; after that Read, Write and Control answer
    // STATUS_INVALID_PARAMETER and Close does nothing.
    bool closed = false;
};

namespace {

// Recursive, so a thread that already holds it can lock it again without blocking itself.
std::recursive_mutex g_mutex;
// Keys are folded with Fold, so a lookup ignores ASCII case.
std::map<std::u16string, PDEVICE_OBJECT> g_devices;  // by folded name
// The target is stored as given; Open folds it again when it looks the device up.
std::map<std::u16string, std::u16string> g_links;    // folded link -> device name
// Counts objects from IoCreateDevice not yet freed, deleted but still referenced ones included.
size_t g_liveDevices = 0;
// With g_wdmMinor below, the WDM version 1.20 that IoIsWdmVersionAvailable compares against until
// SetWdmVersion changes it.
UCHAR g_wdmMajor = 1;
UCHAR g_wdmMinor = 0x20;
// The one cancel spin lock of the host, taken by IoAcquireCancelSpinLock and IoCancelIrp.
KSPIN_LOCK g_cancelLock;

// Upper-cases ASCII a to z only; every other character stays, e.g. u"\\DosDevices\\ovx0" becomes
// u"\\DOSDEVICES\\OVX0".
std::u16string Fold(std::u16string_view name) {
    std::u16string folded(name);
    for (auto& c : folded)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return folded;
}

// Length counts bytes, hence the division; no terminator is needed, and a null string or buffer
// gives an empty result.
std::u16string FromUnicode(PCUNICODE_STRING text) {
    if (!text || !text->Buffer) return {};
    return std::u16string(text->Buffer, text->Length / sizeof(WCHAR));
}

// Each byte becomes one char16_t of the same value, so a UTF-8 sequence of two bytes turns into
// two characters.
std::u16string Widen(std::string_view text) {
    std::u16string wide;
    for (unsigned char c : text) wide.push_back(c);
    return wide;
}

// The caller holds g_mutex, since this adjusts g_liveDevices.
void FreeDeviceObject(PDEVICE_OBJECT device) {
    delete device->Node;
    delete device;
    --g_liveDevices;
}

// Drops one reference; frees the object when it was deleted and unused.
void Dereference(PDEVICE_OBJECT device) {
    std::lock_guard lock(g_mutex);
    // fetch_sub returns the old value, so 1 means this was the last reference; an object that is
    // not deleted stays alive at count zero.
    if (device->ReferenceCount.fetch_sub(1) == 1 && device->Node->deleted) FreeDeviceObject(device);
}

// The dispatch routine every major function starts with, so a request the driver does not handle
// completes at once instead of calling a null routine.
NTSTATUS InvalidDeviceRequest(PDEVICE_OBJECT, PIRP irp) {
    irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_INVALID_DEVICE_REQUEST;
}

// Waits for a packet that this I/O manager originated.
struct Waiter {
    // A notification event, so it stays signalled once set even if the waiter has not started
    // waiting yet.
    KEVENT done;
};

// Runs from IoCompleteRequest after the last completion routine; the context is the Waiter on the
// stack of the thread in CallAndWait.
void SignalWaiter(PIRP irp) { KeSetEvent(&static_cast<Waiter*>(irp->OvxOriginatorContext)->done, 0, FALSE); }

// Waits whatever IoCallDriver returns, so a driver that pends the IRP and completes it later on
// another thread still wakes the caller. A completion routine that answers
// STATUS_MORE_PROCESSING_REQUIRED stops the walk before the hook, and the caller keeps waiting
// until the IRP is completed again.
IoResult CallAndWait(PDEVICE_OBJECT device, PIRP irp) {
    Waiter waiter;
    KeInitializeEvent(&waiter.done, NotificationEvent, FALSE);
    // Set after allocation, since IoReuseIrp clears both hooks.
    irp->OvxOriginatorDone = SignalWaiter;
    irp->OvxOriginatorContext = &waiter;
    IoCallDriver(device, irp);
    KeWaitForSingleObject(&waiter.done, Executive, KernelMode, FALSE, nullptr);
    return IoResult{irp->IoStatus.Status, irp->IoStatus.Information};
}

// The user regions of the request being dispatched on this thread.
thread_local std::vector<UserRegion>* t_regions = nullptr;

// Saves and restores the previous pointer, so a nested dispatch on the same thread sees its own
// regions and the pointer never outlives the Control call.
struct RegionScope {
    explicit RegionScope(std::vector<UserRegion>* regions) : saved(t_regions) { t_regions = regions; }
    ~RegionScope() { t_regions = saved; }
    std::vector<UserRegion>* saved;
};

}  // namespace

// A function-local static, built on the first call.
IoManager& IoManager::Instance() {
    static IoManager manager;
    return manager;
}

namespace {
// Driver objects live as long as the process (a driver's device objects and
// timers may refer to them until the end).
struct LoadedDriver {
    // The record is on the heap, so the addresses of object, extension and name stay fixed when
    // the unique_ptr moves into g_drivers.
    DRIVER_OBJECT object{};
    DRIVER_EXTENSION extension{};
    std::u16string name;
};
// Never erased, so every driver object stays valid until the process ends.
std::vector<std::unique_ptr<LoadedDriver>> g_drivers;
}  // namespace

// The record goes into g_drivers before the entry routine runs, so the driver object stays valid
// even when the entry fails.
PDRIVER_OBJECT IoManager::LoadDriver(DriverEntryRoutine entry, std::u16string_view name, NTSTATUS* status) {
    auto record = std::make_unique<LoadedDriver>();
    PDRIVER_OBJECT driver = &record->object;
    DRIVER_EXTENSION* extension = &record->extension;
    extension->DriverObject = driver;
    driver->DriverExtension = extension;
    record->name = name;
    // Taken before the move; moving the unique_ptr does not move the LoadedDriver, so the pointer
    // stays good.
    std::u16string* nameBuffer = &record->name;
    {
        std::lock_guard lock(g_mutex);
        g_drivers.push_back(std::move(record));
    }
    driver->DriverName.Buffer = nameBuffer->data();
    driver->DriverName.Length = static_cast<USHORT>(nameBuffer->size() * sizeof(WCHAR));
    driver->DriverName.MaximumLength = driver->DriverName.Length;
    // Every major function starts as InvalidDeviceRequest; the entry routine replaces those it
    // serves.
    for (auto& routine : driver->MajorFunction) routine = InvalidDeviceRequest;
    // E.g. name u"ovxusb" gives
    // u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\ovxusb". The string is local, so
    // a driver that keeps the path must copy it during its entry routine.
    std::u16string registryPath = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\" + std::u16string(name);
    UNICODE_STRING path{static_cast<USHORT>(registryPath.size() * 2), static_cast<USHORT>(registryPath.size() * 2),
                        registryPath.data()};
    NTSTATUS result = entry(driver, &path);
    if (status) *status = result;
    if (!NT_SUCCESS(result)) return nullptr;  // a driver that fails its entry is not kept (nor freed: it may hold it)
    return driver;
}

PDRIVER_OBJECT IoManager::LoadDriverModule(const std::string& hostPath, NTSTATUS* status) {
    // RTLD_NOW resolves every symbol at load, so missing imports fail here; RTLD_LOCAL keeps the
    // module's symbols from later modules.
    void* module = dlopen(hostPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        std::fprintf(stderr, "kernel: cannot load driver %s: %s\n", hostPath.c_str(), dlerror());
        if (status) *status = STATUS_OBJECT_NAME_NOT_FOUND;
        return nullptr;
    }
    // Looks up the plain symbol name, so the driver must export DriverEntry with C linkage.
    auto entry = reinterpret_cast<DriverEntryRoutine>(dlsym(module, "DriverEntry"));
    if (!entry) {
        if (status) *status = STATUS_INVALID_PARAMETER;
        return nullptr;
    }
    // The file name up to its first dot: "/opt/drv/ovxusb.sys.so" gives "ovxusb". Without a slash,
    // npos + 1 wraps to 0 and the whole path is used.
    std::string base = hostPath.substr(hostPath.find_last_of('/') + 1);
    base = base.substr(0, base.find('.'));
    return LoadDriver(entry, Widen(base), status);
}

// Follows AttachedDevice links under the lock; a device with nothing attached is its own top.
PDEVICE_OBJECT IoManager::AttachedTop(PDEVICE_OBJECT device) {
    std::lock_guard lock(g_mutex);
    while (device->AttachedDevice) device = device->AttachedDevice;
    return device;
}

// The start request goes out only after AddDevice succeeded; the result is AddDevice's failure or
// the start's status.
NTSTATUS IoManager::AddAndStartDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT physicalDevice) {
    NTSTATUS status = driver->DriverExtension->AddDevice(driver, physicalDevice);
    if (!NT_SUCCESS(status)) return status;
    return SendPnp(physicalDevice, IRP_MN_START_DEVICE).status;
}

IoResult IoManager::SendPnp(PDEVICE_OBJECT physicalDevice, UCHAR minor, PDEVICE_CAPABILITIES capabilities) {
    PDEVICE_OBJECT top = AttachedTop(physicalDevice);
    PIRP irp = IoAllocateIrp(top->StackSize, FALSE);
    // Preset so that a request that no driver answers and the bottom passes through unchanged
    // comes back as STATUS_NOT_SUPPORTED.
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
    stack->MajorFunction = IRP_MJ_PNP;
    stack->MinorFunction = minor;
    // Only a capabilities query reads this; other minors carry nullptr.
    stack->Parameters.DeviceCapabilities.Capabilities = capabilities;
    IoResult result = CallAndWait(top, irp);
    // Freed only after CallAndWait has copied the status and information out.
    IoFreeIrp(irp);
    return result;
}

// Same shape as SendPnp, with the power type and state in the stack location.
IoResult IoManager::SendPower(PDEVICE_OBJECT physicalDevice, UCHAR minor, POWER_STATE_TYPE type, POWER_STATE state) {
    PDEVICE_OBJECT top = AttachedTop(physicalDevice);
    PIRP irp = IoAllocateIrp(top->StackSize, FALSE);
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
    stack->MajorFunction = IRP_MJ_POWER;
    stack->MinorFunction = minor;
    stack->Parameters.Power.Type = type;
    stack->Parameters.Power.State = state;
    IoResult result = CallAndWait(top, irp);
    IoFreeIrp(irp);
    return result;
}

// Slashes count as backslashes. E.g. "ovx0/pipe1" gives linkName u"\\DosDevices\\ovx0" and rest
// u"\\pipe1"; plain "ovx0" gives an empty rest.
NTSTATUS IoManager::Open(std::string_view name, ACCESS_MASK access, std::shared_ptr<OpenFile>* file) {
    std::u16string wide = Widen(name);
    for (auto& c : wide)
        if (c == u'/') c = u'\\';
    size_t split = wide.find(u'\\');
    std::u16string linkName = u"\\DosDevices\\" + wide.substr(0, split);
    std::u16string rest = split == std::u16string::npos ? std::u16string() : wide.substr(split);

    PDEVICE_OBJECT device = nullptr;
    {
        std::lock_guard lock(g_mutex);
        auto link = g_links.find(Fold(linkName));
        // Fails when the link is unknown or its device is gone; IoDeleteDevice erases the name but
        // leaves the link.
        if (link == g_links.end()) return STATUS_OBJECT_NAME_NOT_FOUND;
        auto target = g_devices.find(Fold(link->second));
        if (target == g_devices.end()) return STATUS_OBJECT_NAME_NOT_FOUND;
        device = target->second;
        // Taken under the lock, so IoDeleteDevice cannot free the object between lookup and use;
        // the open file keeps it until Close.
        device->ReferenceCount.fetch_add(1);
    }
    auto opened = std::make_shared<OpenFile>();
    opened->device = device;
    opened->fileName = rest;
    opened->object.DeviceObject = device;
    // Points into opened->fileName, which lives as long as the OpenFile.
    opened->object.FileName.Buffer = opened->fileName.data();
    opened->object.FileName.Length = static_cast<USHORT>(rest.size() * sizeof(WCHAR));
    opened->object.FileName.MaximumLength = opened->object.FileName.Length;

    PDEVICE_OBJECT top = AttachedTop(device);
    PIRP irp = IoAllocateIrp(top->StackSize, FALSE);
    irp->RequestorMode = UserMode;
    irp->Tail.Overlay.OriginalFileObject = &opened->object;
    PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
    stack->MajorFunction = IRP_MJ_CREATE;
    stack->FileObject = &opened->object;
    stack->Parameters.Create.DesiredAccess = access;
    IoResult result = CallAndWait(top, irp);
    IoFreeIrp(irp);
    // A refused create is marked closed so no close IRP follows, and the reference from the lookup
    // is dropped.
    if (!NT_SUCCESS(result.status)) {
        opened->closed = true;
        Dereference(device);
        return result.status;
    }
    *file = std::move(opened);
    return STATUS_SUCCESS;
}

namespace {

// The top is looked up again for each request, so a device attached after the open receives later
// requests.
PIRP BuildUserIrp(OpenFile& file, UCHAR major, PDEVICE_OBJECT* top) {
    *top = IoManager::Instance().AttachedTop(file.device);
    PIRP irp = IoAllocateIrp((*top)->StackSize, FALSE);
    irp->RequestorMode = UserMode;
    irp->Tail.Overlay.OriginalFileObject = &file.object;
    PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
    stack->MajorFunction = major;
    stack->FileObject = &file.object;
    return irp;
}

// The reference held over the call keeps the device object alive if IoDeleteDevice runs while the
// request is in flight.
IoResult Transfer(OpenFile& file, UCHAR major, void* buffer, ULONG length) {
    if (file.closed) return {STATUS_INVALID_PARAMETER, 0};
    file.device->ReferenceCount.fetch_add(1);
    PDEVICE_OBJECT top;
    PIRP irp = BuildUserIrp(file, major, &top);
    PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
    // The length goes through the Read member for both majors.
    stack->Parameters.Read.Length = length;
    MDL mdl{};
    std::vector<unsigned char> system;
    // The top device's flags choose the method: direct gets an already mapped MDL over the
    // caller's buffer (none for zero length), buffered gets a copy of the caller's bytes, and
    // neither gets the caller's pointer itself.
    if (top->Flags & DO_DIRECT_IO) {
        mdl.MappedSystemVa = buffer;
        mdl.StartVa = buffer;
        mdl.ByteCount = length;
        mdl.MdlFlags = MDL_MAPPED_TO_SYSTEM_VA;
        irp->MdlAddress = length ? &mdl : nullptr;
    } else if (top->Flags & DO_BUFFERED_IO) {
        system.assign(static_cast<unsigned char*>(buffer), static_cast<unsigned char*>(buffer) + length);
        irp->AssociatedIrp.SystemBuffer = system.data();
    } else {
        irp->UserBuffer = buffer;
    }
    IoResult result = CallAndWait(top, irp);
    // Only buffered reads need copying back, capped at the buffer: information 100 with length 64
    // copies 64 bytes.
    if ((top->Flags & DO_BUFFERED_IO) && major == IRP_MJ_READ)
        std::memcpy(buffer, system.data(), std::min<size_t>(result.information, length));
    IoFreeIrp(irp);
    Dereference(file.device);
    return result;
}

}  // namespace

IoResult IoManager::Read(OpenFile& file, void* buffer, ULONG length) { return Transfer(file, IRP_MJ_READ, buffer, length); }

IoResult IoManager::Write(OpenFile& file, const void* buffer, ULONG length) {
    return Transfer(file, IRP_MJ_WRITE, const_cast<void*>(buffer), length);
}

// Always buffered, whatever method the control code names.
IoResult IoManager::Control(OpenFile& file, ULONG code, const void* input, ULONG inputLength, void* output,
                            ULONG outputLength, std::vector<UserRegion>* regions) {
    if (file.closed) return {STATUS_INVALID_PARAMETER, 0};
    file.device->ReferenceCount.fetch_add(1);
    PDEVICE_OBJECT top;
    PIRP irp = BuildUserIrp(file, IRP_MJ_DEVICE_CONTROL, &top);
    PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
    stack->Parameters.DeviceIoControl.IoControlCode = code;
    stack->Parameters.DeviceIoControl.InputBufferLength = inputLength;
    stack->Parameters.DeviceIoControl.OutputBufferLength = output ? outputLength : 0;
    // Buffered: one system buffer, the larger of the two, input copied in.
    // An output length without an output buffer describes no output at all.
    ULONG outLength = output ? outputLength : 0;
    // E.g. input 12, output 0: 12 bytes; both 0: 1 byte, so SystemBuffer is never null.
    std::vector<unsigned char> system(std::max<ULONG>(std::max(inputLength, outLength), 1));
    if (input && inputLength) std::memcpy(system.data(), input, inputLength);
    irp->AssociatedIrp.SystemBuffer = system.data();
    irp->UserBuffer = output;
    IoResult result;
    {
        // The regions are visible only to this thread and only during the call; code running on
        // another thread finds no region.
        RegionScope scope(regions);
        result = CallAndWait(top, irp);
    }
    // Output is copied only on success, and at most outLength bytes even if Information is larger.
    if (NT_SUCCESS(result.status) && output)
        std::memcpy(output, system.data(), std::min<size_t>(result.information, outLength));
    IoFreeIrp(irp);
    Dereference(file.device);
    return result;
}

// Marked closed before the IRP goes out, so a second Close does nothing. The status of the close
// is dropped, and the last Dereference frees a device that was already deleted.
void IoManager::Close(OpenFile& file) {
    if (file.closed) return;
    file.closed = true;
    PDEVICE_OBJECT top;
    PIRP irp = BuildUserIrp(file, IRP_MJ_CLOSE, &top);
    CallAndWait(top, irp);
    IoFreeIrp(irp);
    Dereference(file.device);
}

std::vector<std::u16string> IoManager::DeviceNames() {
    std::lock_guard lock(g_mutex);
    std::vector<std::u16string> names;
    // Names as the driver created them, not folded.
    for (auto& [folded, device] : g_devices) names.push_back(device->Node->name);
    return names;
}

std::vector<std::u16string> IoManager::SymbolicLinks() {
    std::lock_guard lock(g_mutex);
    std::vector<std::u16string> names;
    // Returns the folded keys, so link names come back upper-cased.
    for (auto& [folded, target] : g_links) names.push_back(folded);
    return names;
}

size_t IoManager::LiveDeviceObjects() {
    std::lock_guard lock(g_mutex);
    return g_liveDevices;
}

// Plain writes without the lock; IoIsWdmVersionAvailable reads both.
void IoManager::SetWdmVersion(UCHAR major, UCHAR minor) {
    g_wdmMajor = major;
    g_wdmMinor = minor;
}

std::string DriverKeyPath(PDEVICE_OBJECT physicalDevice) {
    std::lock_guard lock(g_mutex);
    return physicalDevice->Node->driverKeyPath;
}

void SetDriverKeyPath(PDEVICE_OBJECT physicalDevice, std::string path) {
    std::lock_guard lock(g_mutex);
    physicalDevice->Node->driverKeyPath = std::move(path);
}

// Statuses not listed fall to the default; several statuses share one Win32 code (both timeouts,
// both invalid-function cases).
DWORD Win32ErrorFromStatus(NTSTATUS status) {
    switch (status) {
    case STATUS_SUCCESS: return 0;
    case STATUS_PENDING: return 997;  // ERROR_IO_PENDING
    case STATUS_TIMEOUT:
    case STATUS_IO_TIMEOUT: return 121;  // ERROR_SEM_TIMEOUT
    case STATUS_NOT_IMPLEMENTED:
    case STATUS_INVALID_DEVICE_REQUEST: return 1;  // ERROR_INVALID_FUNCTION
    case STATUS_INVALID_PARAMETER: return 87;  // ERROR_INVALID_PARAMETER
    case STATUS_NO_SUCH_DEVICE: return 433;  // ERROR_NO_SUCH_DEVICE... as "the device does not exist"
    case STATUS_NO_MEMORY: return 8;  // ERROR_NOT_ENOUGH_MEMORY
    case STATUS_BUFFER_TOO_SMALL: return 122;  // ERROR_INSUFFICIENT_BUFFER
    case STATUS_OBJECT_NAME_NOT_FOUND: return 2;  // ERROR_FILE_NOT_FOUND
    case STATUS_OBJECT_NAME_COLLISION: return 183;  // ERROR_ALREADY_EXISTS
    case STATUS_DELETE_PENDING: return 5;  // ERROR_ACCESS_DENIED
    case STATUS_INSUFFICIENT_RESOURCES: return 1450;  // ERROR_NO_SYSTEM_RESOURCES
    case STATUS_DEVICE_DATA_ERROR: return 23;  // ERROR_CRC
    case STATUS_DEVICE_NOT_CONNECTED: return 1167;  // ERROR_DEVICE_NOT_CONNECTED
    case STATUS_NOT_SUPPORTED: return 50;  // ERROR_NOT_SUPPORTED
    case STATUS_CANCELLED: return 995;  // ERROR_OPERATION_ABORTED
    case STATUS_NO_MORE_ENTRIES: return 259;  // ERROR_NO_MORE_ITEMS
    default: return 31;  // ERROR_GEN_FAILURE
    }
}

}  // namespace ovx::kernel

using ovx::kernel::DeviceNode;
using ovx::kernel::g_devices;
using ovx::kernel::g_links;
using ovx::kernel::g_mutex;

// ---- Strings -------------------------------------------------------------------
void RtlInitUnicodeString(PUNICODE_STRING destination, PCWSTR source) {
    // Points at the source without copying. Length excludes the terminator and MaximumLength
    // includes it; a null source gives a null Buffer, Length 0 and MaximumLength sizeof(WCHAR).
    size_t length = 0;
    if (source)
        while (source[length]) ++length;
    destination->Buffer = const_cast<PWSTR>(source);
    destination->Length = static_cast<USHORT>(length * sizeof(WCHAR));
    destination->MaximumLength = static_cast<USHORT>(destination->Length + sizeof(WCHAR));
}

// ---- Device objects ---------------------------------------------------------------
NTSTATUS IoCreateDevice(PDRIVER_OBJECT driver, ULONG extensionSize, PUNICODE_STRING name, DEVICE_TYPE type,
                        ULONG characteristics, BOOLEAN exclusive, PDEVICE_OBJECT* device) {
    std::lock_guard lock(g_mutex);
    std::u16string deviceName = ovx::kernel::FromUnicode(name);
    // Only named objects can collide; any number of unnamed ones may exist.
    if (!deviceName.empty() && g_devices.count(ovx::kernel::Fold(deviceName)))
        return STATUS_OBJECT_NAME_COLLISION;
    auto* object = new DEVICE_OBJECT{};
    object->Node = new DeviceNode();
    object->Node->name = deviceName;
    // The extension is zeroed and aligned for any field a driver keeps there.
    object->Node->extension.assign(extensionSize + alignof(std::max_align_t), 0);
    void* raw = object->Node->extension.data();
    size_t space = object->Node->extension.size();
    // std::align moves raw forward within the buffer to an aligned address; a zero size gives no
    // extension at all.
    object->DeviceExtension = extensionSize ? std::align(alignof(std::max_align_t), extensionSize, raw, space) : nullptr;
    object->DriverObject = driver;
    object->DeviceType = type;
    object->Characteristics = characteristics;
    object->Flags = DO_DEVICE_INITIALIZING | (exclusive ? DO_EXCLUSIVE : 0);
    // One location for the device itself; IoAttachDeviceToDeviceStack raises it for devices
    // stacked above.
    object->StackSize = 1;
    // Only open files and user requests add references.
    object->ReferenceCount.store(0);
    // New objects go to the front of the driver's list.
    object->NextDevice = driver->DeviceObject;
    driver->DeviceObject = object;
    if (!deviceName.empty()) g_devices[ovx::kernel::Fold(deviceName)] = object;
    ++ovx::kernel::g_liveDevices;
    *device = object;
    return STATUS_SUCCESS;
}

// Runs once per object because of the deleted flag. The name leaves g_devices at once, so the same
// name can be created again, but links to it stay and Open then answers not found.
void IoDeleteDevice(PDEVICE_OBJECT device) {
    std::lock_guard lock(g_mutex);
    if (device->Node->deleted) return;
    device->Node->deleted = true;
    if (!device->Node->name.empty()) g_devices.erase(ovx::kernel::Fold(device->Node->name));
    // Walks the driver's list by pointer-to-pointer so the head and inner entries unlink the same
    // way.
    PDEVICE_OBJECT* link = &device->DriverObject->DeviceObject;
    while (*link && *link != device) link = &(*link)->NextDevice;
    if (*link) *link = device->NextDevice;
    if (device->ReferenceCount.load() == 0) ovx::kernel::FreeDeviceObject(device);
}

// A link may be created before its device; Open resolves the target at open time.
NTSTATUS IoCreateSymbolicLink(PUNICODE_STRING linkName, PUNICODE_STRING deviceName) {
    std::lock_guard lock(g_mutex);
    std::u16string folded = ovx::kernel::Fold(ovx::kernel::FromUnicode(linkName));
    if (g_links.count(folded)) return STATUS_OBJECT_NAME_COLLISION;
    g_links[folded] = ovx::kernel::FromUnicode(deviceName);
    return STATUS_SUCCESS;
}

NTSTATUS IoDeleteSymbolicLink(PUNICODE_STRING linkName) {
    std::lock_guard lock(g_mutex);
    return g_links.erase(ovx::kernel::Fold(ovx::kernel::FromUnicode(linkName))) ? STATUS_SUCCESS
                                                                                  : STATUS_OBJECT_NAME_NOT_FOUND;
}

// Attaches to the current top, not to `target` itself, and returns that top. E.g. physical device
// StackSize 1, function driver attaches: 2; a filter above it: 3.
PDEVICE_OBJECT IoAttachDeviceToDeviceStack(PDEVICE_OBJECT source, PDEVICE_OBJECT target) {
    std::lock_guard lock(g_mutex);
    while (target->AttachedDevice) target = target->AttachedDevice;
    target->AttachedDevice = source;
    source->StackSize = static_cast<CCHAR>(target->StackSize + 1);
    return target;
}

// Clears only the lower device's link; StackSize of the device above is left as it was.
void IoDetachDevice(PDEVICE_OBJECT target) {
    std::lock_guard lock(g_mutex);
    target->AttachedDevice = nullptr;
}

BOOLEAN IoIsWdmVersionAvailable(UCHAR major, UCHAR minor) {
    // With the default 1.20: (1, 0x10) gives TRUE, (1, 0x30) FALSE, (2, 0) FALSE.
    return ovx::kernel::g_wdmMajor > major || (ovx::kernel::g_wdmMajor == major && ovx::kernel::g_wdmMinor >= minor);
}

PVOID MmGetSystemAddressForMdlSafe(PMDL mdl, MM_PAGE_PRIORITY) {
    // MDLs built by Transfer are already mapped and return the caller's buffer; others get StartVa
    // plus ByteOffset once and are flagged.
    if (!(mdl->MdlFlags & MDL_MAPPED_TO_SYSTEM_VA)) {
        mdl->MappedSystemVa = static_cast<PUCHAR>(mdl->StartVa) + mdl->ByteOffset;
        mdl->MdlFlags |= MDL_MAPPED_TO_SYSTEM_VA;
    }
    return mdl->MappedSystemVa;
}

// ---- IRPs ------------------------------------------------------------------------------
PIRP IoAllocateIrp(CCHAR stackSize, BOOLEAN) {
    // A size below 1 is raised to 1 so every IRP has a location for its first driver.
    if (stackSize < 1) stackSize = 1;
    // Header and stack locations in one zeroed block: stackSize 3 means three IO_STACK_LOCATIONs
    // after offsetof(IRP, Stack).
    size_t bytes = offsetof(IRP, Stack) + sizeof(IO_STACK_LOCATION) * static_cast<size_t>(stackSize);
    void* memory = std::calloc(1, bytes);
    if (!memory) return nullptr;
    auto* irp = new (memory) IRP{};
    irp->Size = static_cast<USHORT>(bytes);
    irp->StackCount = stackSize;
    IoReuseIrp(irp, STATUS_SUCCESS);
    return irp;
}

// Puts the IRP back to its unsent state: CurrentLocation is StackCount + 1 and the stack pointer
// sits one past the last location, so the next location is the last one, which the originator
// fills before IoCallDriver steps onto it.
void IoReuseIrp(PIRP irp, NTSTATUS status) {
    CCHAR count = irp->StackCount;
    std::memset(static_cast<void*>(irp->Stack), 0, sizeof(IO_STACK_LOCATION) * static_cast<size_t>(count));
    irp->MdlAddress = nullptr;
    irp->AssociatedIrp.SystemBuffer = nullptr;
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = 0;
    irp->PendingReturned = FALSE;
    irp->Cancel.store(FALSE);
    irp->CancelRoutine.store(nullptr);
    irp->UserBuffer = nullptr;
    irp->CurrentLocation = static_cast<CCHAR>(count + 1);
    irp->Tail.Overlay.CurrentStackLocation = irp->Stack + count;
    // Clears the originator hooks, so callers set them after allocation or reuse.
    irp->OvxOriginatorDone = nullptr;
    irp->OvxOriginatorContext = nullptr;
}

void IoFreeIrp(PIRP irp) {
    // Matches the placement new on calloc'ed memory in IoAllocateIrp.
    irp->~IRP();
    std::free(irp);
}

NTSTATUS IoCallDriver(PDEVICE_OBJECT device, PIRP irp) {
    // An IRP of StackSize 2 starts at location 3; the first call goes to 2, the second to 1, and a
    // third would step past the block, so it aborts.
    if (irp->CurrentLocation <= 1) {
        std::fprintf(stderr, "kernel: IRP %p has no stack location left for the next driver\n", static_cast<void*>(irp));
        std::abort();
    }
    irp->CurrentLocation--;
    irp->Tail.Overlay.CurrentStackLocation--;
    PIO_STACK_LOCATION stack = irp->Tail.Overlay.CurrentStackLocation;
    stack->DeviceObject = device;
    // Dispatches through the driver's table; the driver's return value passes straight back.
    return device->DriverObject->MajorFunction[stack->MajorFunction](device, irp);
}

void IoCompleteRequest(PIRP irp, CCHAR) {
    if (irp->IoStatus.Status == STATUS_PENDING) {
        std::fprintf(stderr, "kernel: IRP %p completed with STATUS_PENDING\n", static_cast<void*>(irp));
        std::abort();
    }
    // Walks from the current location upward. Each location's routine, control and context are
    // read before stepping up, so the routine runs with the IRP at its caller's location.
    while (irp->CurrentLocation <= irp->StackCount) {
        PIO_STACK_LOCATION stack = irp->Tail.Overlay.CurrentStackLocation;
        irp->PendingReturned = (stack->Control & SL_PENDING_RETURNED) ? TRUE : FALSE;
        PIO_COMPLETION_ROUTINE routine = stack->CompletionRoutine;
        UCHAR control = stack->Control;
        PVOID context = stack->Context;
        irp->CurrentLocation++;
        irp->Tail.Overlay.CurrentStackLocation++;
        // The routine runs on success with SL_INVOKE_ON_SUCCESS, on failure with
        // SL_INVOKE_ON_ERROR, or when the IRP was cancelled with SL_INVOKE_ON_CANCEL.
        bool invoke = routine && ((NT_SUCCESS(irp->IoStatus.Status) && (control & SL_INVOKE_ON_SUCCESS)) ||
                                  (!NT_SUCCESS(irp->IoStatus.Status) && (control & SL_INVOKE_ON_ERROR)) ||
                                  (irp->Cancel.load() && (control & SL_INVOKE_ON_CANCEL)));
        if (invoke) {
            PDEVICE_OBJECT upper =
                irp->CurrentLocation <= irp->StackCount ? irp->Tail.Overlay.CurrentStackLocation->DeviceObject : nullptr;
            // STATUS_MORE_PROCESSING_REQUIRED ends the walk without telling the originator;
            // whoever holds the IRP completes it again later.
            if (routine(upper, irp, context) == STATUS_MORE_PROCESSING_REQUIRED) return;
        } else if (irp->PendingReturned && irp->CurrentLocation <= irp->StackCount) {
            IoMarkIrpPending(irp);
        }
    }
    // Either CallAndWait's SignalWaiter or FinishSyncControl, which also frees the IRP.
    if (irp->OvxOriginatorDone) irp->OvxOriginatorDone(irp);
}

void IoAcquireCancelSpinLock(PKIRQL irql) { KeAcquireSpinLock(&ovx::kernel::g_cancelLock, irql); }
void IoReleaseCancelSpinLock(KIRQL irql) { KeReleaseSpinLock(&ovx::kernel::g_cancelLock, irql); }

BOOLEAN IoCancelIrp(PIRP irp) {
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    // Cancel is set even when no routine is installed, so a driver that checks the flag later
    // still sees it.
    irp->Cancel.store(TRUE);
    // The exchange takes the routine out, so it runs at most once even if two cancels race.
    PDRIVER_CANCEL routine = irp->CancelRoutine.exchange(nullptr);
    if (!routine) {
        IoReleaseCancelSpinLock(irql);
        return FALSE;
    }
    irp->CancelIrql = irql;
    // The device of the current location, null when the IRP is not inside a driver.
    PDEVICE_OBJECT device =
        irp->CurrentLocation <= irp->StackCount ? irp->Tail.Overlay.CurrentStackLocation->DeviceObject : nullptr;
    routine(device, irp);  // releases the cancel spin lock
    return TRUE;
}

namespace {
// The caller's event and status block from IoBuildDeviceIoControlRequest, both optional.
struct SyncControl {
    PKEVENT event;
    PIO_STATUS_BLOCK status;
};
// Copies the status, frees the context and the IRP, then sets the event last: the waiter wakes
// with the status in place and must not touch the IRP afterwards.
void FinishSyncControl(PIRP irp) {
    auto* sync = static_cast<SyncControl*>(irp->OvxOriginatorContext);
    if (sync->status) *sync->status = irp->IoStatus;
    PKEVENT event = sync->event;
    delete sync;
    IoFreeIrp(irp);
    if (event) KeSetEvent(event, 0, FALSE);
}
}  // namespace

// The input goes into Type3InputBuffer and the output into UserBuffer with no system buffer copy.
// The IRP frees itself on completion; null when allocation fails.
PIRP IoBuildDeviceIoControlRequest(ULONG code, PDEVICE_OBJECT device, PVOID input, ULONG inputLength, PVOID output,
                                   ULONG outputLength, BOOLEAN internal, PKEVENT event, PIO_STATUS_BLOCK status) {
    PIRP irp = IoAllocateIrp(device->StackSize, FALSE);
    if (!irp) return nullptr;
    PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
    stack->MajorFunction = internal ? IRP_MJ_INTERNAL_DEVICE_CONTROL : IRP_MJ_DEVICE_CONTROL;
    stack->Parameters.DeviceIoControl.IoControlCode = code;
    stack->Parameters.DeviceIoControl.InputBufferLength = inputLength;
    stack->Parameters.DeviceIoControl.OutputBufferLength = outputLength;
    stack->Parameters.DeviceIoControl.Type3InputBuffer = input;
    irp->UserBuffer = output;
    irp->OvxOriginatorDone = FinishSyncControl;
    irp->OvxOriginatorContext = new SyncControl{event, status};
    return irp;
}

// ---- Power manager ------------------------------------------------------------------------
void PoStartNextPowerIrp(PIRP) {}
// Power IRPs take the same path as any other.
NTSTATUS PoCallDriver(PDEVICE_OBJECT device, PIRP irp) { return IoCallDriver(device, irp); }
// Returns the state it was given without storing it.
POWER_STATE PoSetPowerState(PDEVICE_OBJECT, POWER_STATE_TYPE, POWER_STATE state) { return state; }

// ---- Device registry keys -------------------------------------------------------------------
NTSTATUS IoOpenDeviceRegistryKey(PDEVICE_OBJECT device, ULONG keyType, ACCESS_MASK access, HANDLE* key) {
    // The path is copied under the lock so the registry call runs without it. Only driver keys are
    // served; an access of 0 becomes KEY_WRITE, and RegCreateKeyExA creates the key when it is
    // missing.
    std::string path;
    {
        std::lock_guard lock(g_mutex);
        if (device->Node->deleted && device->Node->driverKeyPath.empty()) return STATUS_INVALID_PARAMETER;
        path = device->Node->driverKeyPath;
    }
    if (keyType != PLUGPLAY_REGKEY_DRIVER || path.empty()) return STATUS_INVALID_PARAMETER;
    HKEY opened = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access ? access : KEY_WRITE,
                        nullptr, &opened, nullptr) != 0)
        return STATUS_OBJECT_NAME_NOT_FOUND;
    *key = reinterpret_cast<HANDLE>(opened);
    return STATUS_SUCCESS;
}

NTSTATUS ZwSetValueKey(HANDLE key, PUNICODE_STRING valueName, ULONG, ULONG type, PVOID data, ULONG dataSize) {
    std::string name;
    // Value names are narrowed character by character; anything above 255 becomes '?'.
    for (WCHAR c : ovx::kernel::FromUnicode(valueName)) name.push_back(static_cast<char>(c < 256 ? c : '?'));
    std::vector<BYTE> bytes;
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        // Kernel strings are UTF-16; the registry store keeps the ANSI form.
        auto* chars = static_cast<const WCHAR*>(data);
        for (ULONG i = 0; i < dataSize / sizeof(WCHAR); ++i)
            bytes.push_back(static_cast<BYTE>(chars[i] < 256 ? chars[i] : '?'));
        while (!bytes.empty() && bytes.back() == 0) bytes.pop_back();
        bytes.push_back(0);
    } else {
        bytes.assign(static_cast<BYTE*>(data), static_cast<BYTE*>(data) + dataSize);
    }
    LONG result = RegSetValueExA(reinterpret_cast<HKEY>(key), name.c_str(), 0, type, bytes.data(),
                                 static_cast<DWORD>(bytes.size()));
    return result == 0 ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

NTSTATUS ZwClose(HANDLE handle) {
    // Every handle given here is taken as a registry key.
    RegCloseKey(reinterpret_cast<HKEY>(handle));
    return STATUS_SUCCESS;
}

// ---- User buffers ----------------------------------------------------------------------------
namespace {
// Searches only the regions of the request on this thread. The whole range [address, address +
// length) must fit in one region, and the sum is done in 64 bits so 0xFFFFFFF0 + 0x20 cannot wrap
// into range; address 0 never matches.
ovx::kernel::UserRegion* FindRegion(ULONG address, ULONG length) {
    if (!ovx::kernel::t_regions || address == 0) return nullptr;
    for (auto& region : *ovx::kernel::t_regions) {
        ULONGLONG start = region.address;
        ULONGLONG end = start + region.bytes.size();
        if (address >= start && static_cast<ULONGLONG>(address) + length <= end) return &region;
    }
    return nullptr;
}
}  // namespace

NTSTATUS ProbeUserBuffer(ULONG userAddress, ULONG length, BOOLEAN forWrite) {
    // A zero length succeeds without looking for a region.
    if (length == 0) return STATUS_SUCCESS;
    auto* region = FindRegion(userAddress, length);
    if (!region) return STATUS_INVALID_PARAMETER;
    // E.g. a 64-byte region at 0x10000: 0x10020 for 32 bytes passes, for 33 fails; a read-only
    // region fails any probe for write.
    if (forWrite ? !region->writable : !region->readable) return STATUS_INVALID_PARAMETER;
    return STATUS_SUCCESS;
}

// Returns a pointer into the host's copy of the bytes, valid only while the Control call that
// published the regions runs.
PVOID MapUserAddress(ULONG userAddress) {
    auto* region = FindRegion(userAddress, 0);
    if (!region) return nullptr;
    return region->bytes.data() + (userAddress - region->address);
}
