// usbovx: driver entry, device objects, start, stop, removal, plug and
// play, power and the CreateFileName registry value.

#include "usbovx.h"

#include <cstring>

namespace {

// Handles plug-and-play, power and open requests for the device objects, creating up to eight
// numbered device objects and linking each to a user-visible name. The device is started either by
// the start request or by the first open. Starting reads the USB descriptors, selects the first
// interface and installs the interrupt pipe, all under the start lock. The Started, Removed and
// Hold flags in the extension decide whether I/O is accepted. Removal sets Removed first, stops
// the device, waits on the remove lock for every request that holds it, cancels the timer and its
// DPC, then deletes the device object.
const WCHAR kDeviceName[] = u"\\Device\\UsbScan0";
const WCHAR kLinkName[] = u"\\DosDevices\\UsbScan0";
const WCHAR kUserPath[] = u"\\\\.\\UsbScan0";

// A copy of a name template with its last character replaced by `digit`.
template <size_t N>
struct NameWithDigit {
    WCHAR text[N];
    UNICODE_STRING string;
    NameWithDigit(const WCHAR (&pattern)[N], WCHAR digit) {
        std::memcpy(text, pattern, sizeof text);
        text[N - 2] = digit;
        RtlInitUnicodeString(&string, text);
    }
};

PDEVICE_EXTENSION Extension(PDEVICE_OBJECT device) { return static_cast<PDEVICE_EXTENSION>(device->DeviceExtension); }

// Returns the status it stores so that dispatch routines can complete and return in one statement.
NTSTATUS CompleteRequest(PIRP irp, NTSTATUS status, ULONG_PTR information = 0) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

// Copies the stack location rather than skipping it, but sets no completion routine, so after this
// call the IRP belongs to the lower driver and must not be touched.
NTSTATUS PassDown(PDEVICE_OBJECT lower, PIRP irp) {
    IoCopyCurrentIrpStackLocationToNext(irp);
    return IoCallDriver(lower, irp);
}

// Runs once, right after IoCreateDevice. StartLock is a signaled synchronization event, so it
// works as a mutex: a wait takes it and KeSetEvent releases it. InterruptIdle starts signaled
// because no interrupt transfer is running yet.
void ClearCountersNflags(PDEVICE_OBJECT device) {
    PDEVICE_EXTENSION ext = Extension(device);
    ext->Started = FALSE;
    ext->Removed = FALSE;
    ext->Hold = FALSE;
    ext->PacketLatched = FALSE;
    ext->TimeoutSeconds = USBOVX_DEFAULT_TIMEOUT;
    ext->CancelArmed = 0;
    ext->CurrentTransfer = nullptr;
    ext->ChunkTable = nullptr;
    ext->ChunkCount = 0;
    ext->ChunksOutstanding = 0;
    ext->InterruptIrp = nullptr;
    ext->InterruptStopping = FALSE;
    KeInitializeSpinLock(&ext->Lock);
    KeInitializeTimer(&ext->Timer);
    KeInitializeDpc(&ext->TimerDpc, SLTimeOut, device);
    IoInitializeRemoveLock(&ext->RemoveLock, USBOVX_POOL_TAG, 0, 0);
    KeInitializeEvent(&ext->InterruptIdle, NotificationEvent, TRUE);
    KeInitializeEvent(&ext->StartLock, SynchronizationEvent, TRUE);
}

// Holds the device's start lock for a scope.
class StartLockHeld {
public:
    explicit StartLockHeld(PDEVICE_EXTENSION ext) : ext_(ext) {
        KeWaitForSingleObject(&ext_->StartLock, Executive, KernelMode, FALSE, nullptr);
    }
    ~StartLockHeld() { KeSetEvent(&ext_->StartLock, 0, FALSE); }
    StartLockHeld(const StartLockHeld&) = delete;
    StartLockHeld& operator=(const StartLockHeld&) = delete;

private:
    PDEVICE_EXTENSION ext_;
};

// Returning STATUS_MORE_PROCESSING_REQUIRED stops completion at this level, so the waiting caller
// still owns the IRP and has to complete it itself.
NTSTATUS SLIrpCompletionRoutine(PDEVICE_OBJECT, PIRP, PVOID context) {
    KeSetEvent(static_cast<PKEVENT>(context), 0, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// Forwards the request and waits for the lower drivers to complete it.
NTSTATUS ForwardAndWait(PDEVICE_OBJECT lower, PIRP irp) {
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    IoCopyCurrentIrpStackLocationToNext(irp);
    IoSetCompletionRoutine(irp, SLIrpCompletionRoutine, &event, TRUE, TRUE, TRUE);
    NTSTATUS status = IoCallDriver(lower, irp);
    if (status == STATUS_PENDING) {
        KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
        status = irp->IoStatus.Status;
    }
    return status;
}

// `moved` receives the byte count the bus reported even when the request fails, so callers check
// both the status and the count.
NTSTATUS GetDescriptor(PDEVICE_OBJECT device, UCHAR type, UCHAR index, PVOID buffer, ULONG length, ULONG* moved) {
    auto* urb = static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPool, sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST), USBOVX_POOL_TAG));
    if (!urb) return STATUS_NO_MEMORY;
    std::memset(urb, 0, sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST));
    UsbBuildGetDescriptorRequest(urb, sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST), type, index, 0, buffer, nullptr, length,
                                 nullptr);
    NTSTATUS status = SLCallUSBD(device, urb, TRUE, nullptr, nullptr, nullptr, nullptr);
    if (moved) *moved = urb->UrbControlDescriptorRequest.TransferBufferLength;
    ExFreePoolWithTag(urb, USBOVX_POOL_TAG);
    return status;
}

// Assumes the first interface descriptor follows the configuration header directly and its
// endpoints follow it in order. For example, a 9-byte header, a 9-byte interface and 7-byte
// endpoints in a wTotalLength of 32 gives offsets 9, 18 and 25, so two endpoints are copied.
void SLSaveDescriptorsInDeviveExt(PDEVICE_EXTENSION ext, PUSB_CONFIGURATION_DESCRIPTOR config) {
    std::memcpy(&ext->ConfigDescriptor, config, sizeof(USB_CONFIGURATION_DESCRIPTOR));
    auto* bytes = reinterpret_cast<PUCHAR>(config);
    ULONG total = config->wTotalLength;
    ULONG offset = config->bLength;
    std::memset(&ext->InterfaceDescriptor, 0, sizeof ext->InterfaceDescriptor);
    std::memset(ext->EndpointDescriptors, 0, sizeof ext->EndpointDescriptors);
    if (offset + sizeof(USB_INTERFACE_DESCRIPTOR) > total) {
        ext->PipeCount = 0;
        return;
    }
    std::memcpy(&ext->InterfaceDescriptor, bytes + offset, sizeof(USB_INTERFACE_DESCRIPTOR));
    offset += sizeof(USB_INTERFACE_DESCRIPTOR);
    // PipeCount is taken from bNumEndpoints, capped at USBOVX_MAX_PIPES, even if fewer endpoints
    // fit inside the total length. Slots that do not fit stay zero from the memset above.
    UCHAR count = ext->InterfaceDescriptor.bNumEndpoints;
    if (count > USBOVX_MAX_PIPES) count = USBOVX_MAX_PIPES;
    ext->PipeCount = count;
    for (UCHAR i = 0; i < count && offset + sizeof(USB_ENDPOINT_DESCRIPTOR) <= total; ++i) {
        std::memcpy(&ext->EndpointDescriptors[i], bytes + offset, sizeof(USB_ENDPOINT_DESCRIPTOR));
        offset += sizeof(USB_ENDPOINT_DESCRIPTOR);
    }
}

NTSTATUS SLSelectInterface(PDEVICE_OBJECT device, PUSB_CONFIGURATION_DESCRIPTOR config) {
    PDEVICE_EXTENSION ext = Extension(device);
    // Picks the first interface with alternate setting 0, whatever its number or class.
    PUSB_INTERFACE_DESCRIPTOR interface = USBD_ParseConfigurationDescriptorEx(config, config, -1, 0, -1, -1, -1);
    if (!interface) return STATUS_INSUFFICIENT_RESOURCES;
    USBD_INTERFACE_LIST_ENTRY list[2] = {{interface, nullptr}, {nullptr, nullptr}};
    PURB urb = USBD_CreateConfigurationRequestEx(config, list);
    if (!urb) return STATUS_INSUFFICIENT_RESOURCES;
    urb->UrbSelectConfiguration.ConfigurationDescriptor = config;
    // After USBD_CreateConfigurationRequestEx, list[0].Interface points to the interface
    // information inside the URB, which the bus fills with pipe handles when the request
    // completes.
    PUSBD_INTERFACE_INFORMATION info = list[0].Interface;
    // Bulk pipes move whole chunks; the others keep the stack's default.
    for (ULONG i = 0; i < info->NumberOfPipes && i < USBOVX_MAX_PIPES; ++i) {
        // EndpointDescriptors[i] is assumed to describe the same endpoint as Pipes[i], so the
        // order saved earlier must match the order of the pipes.
        if ((ext->EndpointDescriptors[i].bmAttributes & USB_ENDPOINT_TYPE_MASK) == USB_ENDPOINT_TYPE_BULK)
            info->Pipes[i].MaximumTransferSize = USBOVX_CHUNK_SIZE;
    }
    NTSTATUS status = SLCallUSBD(device, urb, TRUE, nullptr, nullptr, nullptr, nullptr);
    if (NT_SUCCESS(status)) {
        ext->ConfigurationHandle = urb->UrbSelectConfiguration.ConfigurationHandle;
        ULONG count = info->NumberOfPipes < USBOVX_MAX_PIPES ? info->NumberOfPipes : USBOVX_MAX_PIPES;
        for (ULONG i = 0; i < count; ++i) ext->PipeInfo[i] = info->Pipes[i];
    }
    ExFreePoolWithTag(urb, 0);
    return status;
}

NTSTATUS ConfigDeviceWithFirstInterface(PDEVICE_OBJECT device) {
    USB_CONFIGURATION_DESCRIPTOR head{};
    ULONG moved = 0;
    // First reads only the 9-byte header to learn wTotalLength, then reads the whole configuration
    // into a buffer of that size.
    NTSTATUS status = GetDescriptor(device, USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, &head, sizeof head, &moved);
    ULONG total = NT_SUCCESS(status) && moved >= sizeof head ? head.wTotalLength : 0;
    if (total < sizeof head) return STATUS_UNSUCCESSFUL;
    auto* config = static_cast<PUSB_CONFIGURATION_DESCRIPTOR>(ExAllocatePoolWithTag(NonPagedPool, total, USBOVX_POOL_TAG));
    if (!config) return STATUS_INSUFFICIENT_RESOURCES;
    std::memset(config, 0, total);
    status = GetDescriptor(device, USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, config, total, &moved);
    if (NT_SUCCESS(status)) {
        // The length is trimmed to what the device actually sent, so that parsing never walks into
        // the zero-filled tail of the buffer.
        config->wTotalLength = static_cast<USHORT>(moved < total ? moved : total);
        SLSaveDescriptorsInDeviveExt(Extension(device), config);
        status = SLSelectInterface(device, config);
    }
    ExFreePoolWithTag(config, USBOVX_POOL_TAG);
    return status;
}

void DetachDeviceObject(PDEVICE_OBJECT device) {
    PDEVICE_EXTENSION ext = Extension(device);
    // Undoes SLPnpAddDevice in reverse order: link, attachment, object. The extension is freed
    // with the object, so nothing may read it afterwards.
    NameWithDigit link(kLinkName, ext->DeviceDigit);
    IoDeleteSymbolicLink(&link.string);
    IoDetachDevice(ext->LowerDeviceObject);
    IoDeleteDevice(device);
}

NTSTATUS SLPowerCompletionRoutine(PDEVICE_OBJECT device, PIRP irp, PVOID context);

// Carries the requested power state from dispatch to completion, and is freed by the completion
// routine.
struct PowerRecord {
    POWER_STATE_TYPE Type;
    POWER_STATE State;
    PDEVICE_OBJECT DeviceObject;
};

NTSTATUS SLPassDownToNextPowerDriver(PDEVICE_OBJECT device, PIRP irp) {
    PoStartNextPowerIrp(irp);
    IoCopyCurrentIrpStackLocationToNext(irp);
    return PoCallDriver(Extension(device)->LowerDeviceObject, irp);
}

// A request for the state already recorded completes here without going down the stack. When
// leaving D0, the power manager is told of the new state before the lower drivers act. Any other
// transition is reported in SLPowerCompletionRoutine after they succeed.
NTSTATUS SLSetPowerState(PDEVICE_OBJECT device, PIRP irp) {
    PDEVICE_EXTENSION ext = Extension(device);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    auto* record = static_cast<PowerRecord*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(PowerRecord), USBOVX_POOL_TAG));
    if (!record) {
        PoStartNextPowerIrp(irp);
        return CompleteRequest(irp, STATUS_INSUFFICIENT_RESOURCES);
    }
    record->Type = stack->Parameters.Power.Type;
    record->State = stack->Parameters.Power.State;
    record->DeviceObject = device;
    if (record->Type == SystemPowerState) {
        if (static_cast<ULONG>(record->State.SystemState) == ext->SystemPowerState) {
            ExFreePoolWithTag(record, USBOVX_POOL_TAG);
            PoStartNextPowerIrp(irp);
            return CompleteRequest(irp, STATUS_SUCCESS);
        }
    } else if (record->Type == DevicePowerState) {
        if (static_cast<ULONG>(record->State.DeviceState) == ext->DevicePowerState) {
            ExFreePoolWithTag(record, USBOVX_POOL_TAG);
            PoStartNextPowerIrp(irp);
            return CompleteRequest(irp, STATUS_SUCCESS);
        }
        if (ext->DevicePowerState == PowerDeviceD0) PoSetPowerState(device, DevicePowerState, record->State);
    } else {
        ExFreePoolWithTag(record, USBOVX_POOL_TAG);
        PoStartNextPowerIrp(irp);
        return CompleteRequest(irp, STATUS_NOT_IMPLEMENTED);
    }
    IoCopyCurrentIrpStackLocationToNext(irp);
    // The routine is set to run on success, error and cancel, so the record is freed on every path
    // once the IRP is passed down.
    IoSetCompletionRoutine(irp, SLPowerCompletionRoutine, record, TRUE, TRUE, TRUE);
    return PoCallDriver(ext->LowerDeviceObject, irp);
}

NTSTATUS SLPowerCompletionRoutine(PDEVICE_OBJECT, PIRP irp, PVOID context) {
    auto* record = static_cast<PowerRecord*>(context);
    PDEVICE_EXTENSION ext = Extension(record->DeviceObject);
    if (irp->PendingReturned) IoMarkIrpPending(irp);
    if (NT_SUCCESS(irp->IoStatus.Status)) {
        if (record->Type == SystemPowerState) {
            ext->SystemPowerState = record->State.SystemState;
            PoSetPowerState(record->DeviceObject, SystemPowerState, record->State);
        } else {
            // True means the device was in D0 and the new state was already reported in
            // SLSetPowerState. Otherwise this is a transition toward power-up and is reported only
            // now, after the lower drivers succeeded.
            bool leftD0 = ext->DevicePowerState == PowerDeviceD0;
            ext->DevicePowerState = record->State.DeviceState;
            if (!leftD0) PoSetPowerState(record->DeviceObject, DevicePowerState, record->State);
        }
    }
    PoStartNextPowerIrp(irp);
    NTSTATUS status = irp->IoStatus.Status;
    ExFreePoolWithTag(record, USBOVX_POOL_TAG);
    return status;
}

}  // namespace

// ---- Entry ---------------------------------------------------------------------------
extern "C" __attribute__((visibility("default"))) NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
    // Every major function routed here must handle requests arriving before start or after
    // removal; each checks the remove lock or the Removed flag itself.
    driver->MajorFunction[IRP_MJ_CREATE] = SLCreate;
    driver->MajorFunction[IRP_MJ_CLOSE] = SLClose;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = SLDeviceControl;
    driver->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = SLInternalDevControl;
    driver->MajorFunction[IRP_MJ_READ] = SLRead;
    driver->MajorFunction[IRP_MJ_WRITE] = SLWrite;
    driver->MajorFunction[IRP_MJ_PNP] = SLPnpPower;
    driver->MajorFunction[IRP_MJ_POWER] = SLProcessPowerIrp;
    driver->MajorFunction[IRP_MJ_SYSTEM_CONTROL] = SLSystemCtrl;
    driver->DriverExtension->AddDevice = SLPnpAddDevice;
    driver->DriverUnload = SLUnload;
    return STATUS_SUCCESS;
}

// Device objects are deleted during removal, so there is nothing left to free when the driver
// unloads.
void SLUnload(PDRIVER_OBJECT) {}

NTSTATUS SLPnpAddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT physicalDevice) {
    if (!physicalDevice) return STATUS_NO_MORE_ENTRIES;
    PDEVICE_OBJECT device = nullptr;
    NTSTATUS status = STATUS_NO_MORE_ENTRIES;
    WCHAR digit = u'0';
    // Tries names ending in 0 through 7 and keeps the first one not taken. If all eight exist, the
    // last IoCreateDevice failure is returned.
    for (; digit <= u'7'; ++digit) {
        NameWithDigit name(kDeviceName, digit);
        status = IoCreateDevice(driver, sizeof(DEVICE_EXTENSION), &name.string, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
        if (NT_SUCCESS(status)) break;
    }
    if (!NT_SUCCESS(status)) return status;
    ClearCountersNflags(device);
    device->Flags &= ~DO_DEVICE_INITIALIZING;
    // With direct I/O, reads and writes reach this driver with an MDL describing the caller's
    // buffer, not a system copy.
    device->Flags |= DO_DIRECT_IO;
    PDEVICE_EXTENSION ext = Extension(device);
    ext->DeviceDigit = digit;
    // On the stack before the link names it: a program polling for the
    // remote may open it the moment the link exists, and that open starts
    // the device through the stack below it.
    ext->LowerDeviceObject = IoAttachDeviceToDeviceStack(device, physicalDevice);
    device->Flags |= DO_POWER_PAGABLE;
    NameWithDigit name(kDeviceName, digit);
    NameWithDigit link(kLinkName, digit);
    status = IoCreateSymbolicLink(&link.string, &name.string);
    // Only the link can fail here. The device object is unwound because AddDevice is failing.
    if (!NT_SUCCESS(status)) {
        if (ext->LowerDeviceObject) IoDetachDevice(ext->LowerDeviceObject);
        IoDeleteDevice(device);
        return status;
    }
    return STATUS_SUCCESS;
}

BOOLEAN SLCanAcceptIoRequests(PDEVICE_OBJECT device) {
    PDEVICE_EXTENSION ext = Extension(device);
    // Hold is set during start and between a query-remove or query-stop and its cancel, so
    // requests are refused then even when Started is true.
    return ext->Started && !ext->Removed && !ext->Hold;
}

// With `synchronous`, builds an internal device-control IRP (TRUE) with `code`, places the URB in
// Argument1 and waits. Otherwise it reuses `existing` or allocates an IRP sized for the lower
// stack and hands it to the caller through `slot`, and `completion` runs on every outcome.
NTSTATUS SLCallUSBD(PDEVICE_OBJECT device, PURB urb, BOOLEAN synchronous, PIO_COMPLETION_ROUTINE completion,
                    PVOID context, PIRP existing, PIRP* slot, ULONG code) {
    PDEVICE_EXTENSION ext = Extension(device);
    if (synchronous) {
        KEVENT event;
        IO_STATUS_BLOCK ioStatus{};
        KeInitializeEvent(&event, NotificationEvent, FALSE);
        PIRP irp = IoBuildDeviceIoControlRequest(code, ext->LowerDeviceObject, nullptr, 0, nullptr, 0, TRUE, &event,
                                                 &ioStatus);
        if (!irp) return STATUS_INSUFFICIENT_RESOURCES;
        IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = urb;
        NTSTATUS status = IoCallDriver(ext->LowerDeviceObject, irp);
        if (status == STATUS_PENDING) {
            KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
            status = ioStatus.Status;
        }
        return status;
    }
    PIRP irp = existing;
    if (!irp) {
        irp = IoAllocateIrp(ext->LowerDeviceObject->StackSize, FALSE);
        if (!irp) return STATUS_INSUFFICIENT_RESOURCES;
        if (slot) *slot = irp;
    }
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = code;
    next->Parameters.Others.Argument1 = urb;
    IoSetCompletionRoutine(irp, completion, context, TRUE, TRUE, TRUE);
    return IoCallDriver(ext->LowerDeviceObject, irp);
}

UCHAR GetIndexFromPipeType(PDEVICE_EXTENSION ext, USBD_PIPE_TYPE type, BOOLEAN in) {
    for (UCHAR i = 0; i < ext->PipeCount; ++i) {
        if (ext->PipeInfo[i].PipeType != type) continue;
        // Bit 0x80 of a USB endpoint address marks an IN endpoint, so bulk pipes are matched by
        // direction as well. Other pipe types match on type alone.
        if (type == UsbdPipeTypeBulk && ((ext->PipeInfo[i].EndpointAddress & 0x80) != 0) != (in != 0)) continue;
        return i;
    }
    // 255 means that no pipe matched.
    return 255;
}

// Writes the user-mode path of this device's link, with its digit, as CreateFileName under the
// driver key. When `on` is FALSE it writes the value with zero length. If the key cannot be
// opened, nothing happens.
void RegistryInfo(PDEVICE_OBJECT device, BOOLEAN on) {
    PDEVICE_EXTENSION ext = Extension(device);
    HANDLE key = nullptr;
    if (!NT_SUCCESS(IoOpenDeviceRegistryKey(ext->LowerDeviceObject, PLUGPLAY_REGKEY_DRIVER, KEY_WRITE_ACCESS, &key)))
        return;
    WCHAR path[sizeof kUserPath / sizeof(WCHAR)];
    std::memcpy(path, kUserPath, sizeof path);
    path[sizeof path / sizeof(WCHAR) - 2] = ext->DeviceDigit;
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, u"CreateFileName");
    // The count leaves out the terminator, so the stored data is exactly the characters of the
    // path.
    ULONG characters = on ? static_cast<ULONG>(sizeof path / sizeof(WCHAR) - 1) : 0;
    ZwSetValueKey(key, &name, 0, 1 /* REG_SZ */, path, characters * sizeof(WCHAR));
    ZwClose(key);
}

NTSTATUS SLStartDevice(PDEVICE_OBJECT device) {
    PDEVICE_EXTENSION ext = Extension(device);
    StartLockHeld lock(ext);
    if (ext->Removed) return STATUS_DELETE_PENDING;
    // Started meanwhile by an open, or by the start request an open waited
    // for: starting again would select the configuration a second time and
    // leave the pipe handles already handed out (the interrupt transfer's
    // among them) naming pipes that are gone. Only the hold that the start
    // request set is cleared.
    if (ext->Started) {
        ext->Hold = FALSE;
        return STATUS_SUCCESS;
    }
    ULONG moved = 0;
    // Only a successful device descriptor read marks the device started. RegistryInfo below still
    // runs when the read fails.
    NTSTATUS status = GetDescriptor(device, USB_DEVICE_DESCRIPTOR_TYPE, 0, &ext->DeviceDescriptor,
                                    sizeof(USB_DEVICE_DESCRIPTOR), &moved);
    if (NT_SUCCESS(status)) {
        ext->Hold = FALSE;
        ext->Started = TRUE;
        ConfigDeviceWithFirstInterface(device);  // a failure here does not fail the start
        status = InstallInterruptPipe(device);
    }
    RegistryInfo(device, TRUE);
    return status;
}

NTSTATUS SLStopDevice(PDEVICE_OBJECT device) {
    PDEVICE_EXTENSION ext = Extension(device);
    StartLockHeld lock(ext);
    if (!ext->Started) return STATUS_SUCCESS;
    // The meaning of 3 is defined by SLCallAbortPipe, not here.
    SLCallAbortPipe(device, 3);
    UnInstallInterruptPipe(device);
    NTSTATUS status = STATUS_SUCCESS;
    // After removal the hardware may be gone, so the device is not unconfigured. Otherwise, a
    // select-configuration URB with no descriptor returns the device to the unconfigured state.
    if (!ext->Removed) {
        auto* urb = static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPool, sizeof(_URB_SELECT_CONFIGURATION), USBOVX_POOL_TAG));
        if (urb) {
            std::memset(urb, 0, sizeof(_URB_SELECT_CONFIGURATION));
            UsbBuildSelectConfigurationRequest(urb, sizeof(_URB_SELECT_CONFIGURATION), nullptr);
            status = SLCallUSBD(device, urb, TRUE, nullptr, nullptr, nullptr, nullptr);
            ExFreePoolWithTag(urb, USBOVX_POOL_TAG);
        } else {
            status = STATUS_NO_MEMORY;
        }
    }
    ext->Hold = FALSE;
    ext->Started = FALSE;
    return status;
}

NTSTATUS SLRemoveDevice(PDEVICE_OBJECT device) {
    PDEVICE_EXTENSION ext = Extension(device);
    // Set first so that SLStopDevice skips unconfiguring, SLStartDevice refuses, and
    // SLCanAcceptIoRequests turns false for anything arriving meanwhile.
    ext->Removed = TRUE;
    SLStopDevice(device);
    RegistryInfo(device, FALSE);
    // Nothing of this device may still run once its object goes: wait for
    // every request that holds the remove lock (transfers, interrupt
    // transfers, dispatches), then for the timer and its DPC.
    IoReleaseRemoveLockAndWait(&ext->RemoveLock, nullptr);
    KeCancelTimer(&ext->Timer);
    KeFlushQueuedDpcs();
    DetachDeviceObject(device);
    return STATUS_SUCCESS;
}

NTSTATUS SLPnpPower(PDEVICE_OBJECT device, PIRP irp) {
    PDEVICE_EXTENSION ext = Extension(device);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    // Kept in a local because a remove request deletes the device object and its extension before
    // the IRP is passed down.
    PDEVICE_OBJECT lower = ext->LowerDeviceObject;
    if (!NT_SUCCESS(IoAcquireRemoveLock(&ext->RemoveLock, irp))) return CompleteRequest(irp, STATUS_DELETE_PENDING);
    NTSTATUS status;
    switch (stack->MinorFunction) {
    case IRP_MN_START_DEVICE:
        // Hold keeps I/O refused while the lower drivers start. The lower status is not checked,
        // and SLStartDevice clears Hold whether or not the device was already started by an open.
        ext->Hold = TRUE;
        ForwardAndWait(lower, irp);
        status = SLStartDevice(device);
        CompleteRequest(irp, status);
        break;
    case IRP_MN_QUERY_REMOVE_DEVICE:
    case IRP_MN_QUERY_STOP_DEVICE:
        if (ext->Started) {
            // Outstanding transfers are aborted and new ones refused while the system decides. A
            // cancel request clears Hold again.
            SLCallAbortPipe(device, 3);
            ext->Hold = TRUE;
        }
        irp->IoStatus.Status = STATUS_SUCCESS;
        status = PassDown(lower, irp);
        break;
    case IRP_MN_CANCEL_REMOVE_DEVICE:
    case IRP_MN_CANCEL_STOP_DEVICE:
        if (ext->Started) ext->Hold = FALSE;
        irp->IoStatus.Status = STATUS_SUCCESS;
        status = PassDown(lower, irp);
        break;
    case IRP_MN_REMOVE_DEVICE:
    case IRP_MN_SURPRISE_REMOVAL:
        // Surprise removal takes the same full path. Afterwards only the saved `lower` may be
        // used.
        status = SLRemoveDevice(device);  // releases the remove lock and waits
        if (NT_SUCCESS(status)) {
            irp->IoStatus.Status = STATUS_SUCCESS;
            return PassDown(lower, irp);
        }
        return CompleteRequest(irp, status);
    case IRP_MN_STOP_DEVICE:
        status = SLStopDevice(device);
        if (NT_SUCCESS(status)) {
            irp->IoStatus.Status = STATUS_SUCCESS;
            status = PassDown(lower, irp);
        } else {
            CompleteRequest(irp, status);
        }
        break;
    case IRP_MN_QUERY_CAPABILITIES: {
        PDEVICE_CAPABILITIES caps = stack->Parameters.DeviceCapabilities.Capabilities;
        if (caps) caps->SurpriseRemovalOK = 1;
        // On WDM 1.20 or later the flag is passed down with the request. On older stacks the lower
        // drivers may overwrite the capabilities, so the flag is set again after they return.
        if (IoIsWdmVersionAvailable(1, 0x20)) {
            status = PassDown(lower, irp);
        } else {
            status = ForwardAndWait(lower, irp);
            if (NT_SUCCESS(status) && caps) caps->SurpriseRemovalOK = 1;
            // Completes with the lower drivers' Information so that their result is kept.
            CompleteRequest(irp, status, irp->IoStatus.Information);
        }
        break;
    }
    default:
        status = PassDown(lower, irp);
        break;
    }
    IoReleaseRemoveLock(&ext->RemoveLock, irp);
    return status;
}

NTSTATUS SLProcessPowerIrp(PDEVICE_OBJECT device, PIRP irp) {
    PDEVICE_EXTENSION ext = Extension(device);
    // After removal each power request is completed here, with PoStartNextPowerIrp first so that
    // the next power request can be sent.
    if (ext->Removed) {
        PoStartNextPowerIrp(irp);
        return CompleteRequest(irp, STATUS_DELETE_PENDING);
    }
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    switch (stack->MinorFunction) {
    case IRP_MN_SET_POWER: return SLSetPowerState(device, irp);
    case IRP_MN_QUERY_POWER:
        // Query requests always succeed here and are not sent to the lower drivers.
        PoStartNextPowerIrp(irp);
        return CompleteRequest(irp, STATUS_SUCCESS);
    default: return SLPassDownToNextPowerDriver(device, irp);
    }
}

NTSTATUS SLCreate(PDEVICE_OBJECT device, PIRP irp) {
    PDEVICE_EXTENSION ext = Extension(device);
    if (!NT_SUCCESS(IoAcquireRemoveLock(&ext->RemoveLock, irp))) return CompleteRequest(irp, STATUS_DELETE_PENDING);
    NTSTATUS status = STATUS_SUCCESS;
    // An open may arrive before the start request finishes, so it starts the device itself.
    // SLStartDevice rechecks Started under the lock so that the two starts do not both run.
    if (!ext->Started) status = SLStartDevice(device);
    CompleteRequest(irp, status);
    IoReleaseRemoveLock(&ext->RemoveLock, irp);
    return status;
}

NTSTATUS SLClose(PDEVICE_OBJECT, PIRP irp) { return CompleteRequest(irp, STATUS_SUCCESS); }

NTSTATUS SLSystemCtrl(PDEVICE_OBJECT device, PIRP irp) {
    PDEVICE_EXTENSION ext = Extension(device);
    // After removal the request is completed without reaching the lower drivers, since they may be
    // detached.
    if (ext->Removed) return CompleteRequest(irp, STATUS_SUCCESS);
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(ext->LowerDeviceObject, irp);
}

// Internal device-control requests from above get the same treatment: passed down unchanged, or
// completed once removed.
NTSTATUS SLInternalDevControl(PDEVICE_OBJECT device, PIRP irp) { return SLSystemCtrl(device, irp); }
