// usbovx: the device-control codes, control transfers from the setup
// block, chunked bulk reads and writes with their time-out, and the
// interrupt pipe whose latest packet user mode polls.

#include "usbovx.h"

#include <cstring>

namespace {

PDEVICE_EXTENSION Extension(PDEVICE_OBJECT device) { return static_cast<PDEVICE_EXTENSION>(device->DeviceExtension); }

// Returns the status it completes with, so a handler can finish with `return
// CompleteRequest(...)`; the byte count defaults to 0.
NTSTATUS CompleteRequest(PIRP irp, NTSTATUS status, ULONG_PTR information = 0) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

// A negative due time in 100-nanosecond units is relative to now; 500 ms gives -5,000,000.
LARGE_INTEGER RelativeMs(LONGLONG ms) {
    LARGE_INTEGER due;
    due.QuadPart = -ms * 10000;
    return due;
}

// Blocks the calling thread, so it can run only where waiting is allowed, never under the spin
// lock.
void PauseHalfSecond() {
    LARGE_INTEGER interval = RelativeMs(500);
    KeDelayExecutionThread(KernelMode, FALSE, &interval);
}

// The high 16 bits tag FsContext as holding a pipe index in its low bits, so later requests on the
// same file skip parsing its name.
constexpr ULONG kPipeContextMark = 0xADDD0000u;

// The pipe a read or write uses: chosen by the file's name under the device
// (remembered in the file object), else the first bulk pipe of the direction.
UCHAR GetIndexFromPipeFile(PDEVICE_EXTENSION ext, PIRP irp, BOOLEAN in) {
    PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
    if (!file) return GetIndexFromPipeType(ext, UsbdPipeTypeBulk, in);
    auto context = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(file->FsContext));
    UCHAR index;
    // A tagged context yields the index from its low three bits.
    if ((context & 0xFFFF0000u) == kPipeContextMark) {
        index = static_cast<UCHAR>(context & 7);
    } else if (file->FileName.Length == 0) {
        return GetIndexFromPipeType(ext, UsbdPipeTypeBulk, in);
    } else {
        // The last character of the name minus '0' picks the pipe; opening "\1" selects pipe 1.
        WCHAR last = file->FileName.Buffer[file->FileName.Length / sizeof(WCHAR) - 1];
        index = static_cast<UCHAR>(last - u'0');
        file->FsContext = reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(kPipeContextMark + index));
    }
    // 255 means there is no usable pipe, and every caller tests for it.
    return index < ext->PipeCount ? index : 255;
}

// Sends one synchronous pipe request (abort or reset) and frees its transfer block once the call
// has returned.
NTSTATUS PipeRequest(PDEVICE_OBJECT device, USHORT function, USBD_PIPE_HANDLE pipe) {
    auto* urb = static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPool, sizeof(_URB_PIPE_REQUEST), USBOVX_POOL_TAG));
    if (!urb) return STATUS_NO_MEMORY;
    std::memset(urb, 0, sizeof(_URB_PIPE_REQUEST));
    urb->UrbHeader.Length = sizeof(_URB_PIPE_REQUEST);
    urb->UrbHeader.Function = function;
    urb->UrbPipeRequest.PipeHandle = pipe;
    NTSTATUS status = SLCallUSBD(device, urb, TRUE, nullptr, nullptr, nullptr, nullptr);
    ExFreePoolWithTag(urb, USBOVX_POOL_TAG);
    return status;
}

NTSTATUS AbortResetBulkPipe(PDEVICE_OBJECT device, UCHAR index) {
    PDEVICE_EXTENSION ext = Extension(device);
    // An index out of range, including 255, succeeds without touching the bus.
    if (index >= ext->PipeCount) return STATUS_SUCCESS;
    PauseHalfSecond();
    NTSTATUS status = PipeRequest(device, URB_FUNCTION_ABORT_PIPE, ext->PipeInfo[index].PipeHandle);
    PauseHalfSecond();
    NTSTATUS reset = PipeRequest(device, URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL, ext->PipeInfo[index].PipeHandle);
    // The abort's failure wins; otherwise the result is that of the reset.
    return NT_SUCCESS(status) ? reset : status;
}

// The current transfer and its pipe are read under the lock, but the abort and reset run after its
// release, because they pause and wait.
NTSTATUS CancelBulkKind(PDEVICE_OBJECT device, BOOLEAN in) {
    PDEVICE_EXTENSION ext = Extension(device);
    KIRQL irql;
    KeAcquireSpinLock(&ext->Lock, &irql);
    PIRP transfer = ext->ChunkTable ? ext->CurrentTransfer : nullptr;
    UCHAR index = transfer ? GetIndexFromPipeFile(ext, transfer, in) : 255;
    KeReleaseSpinLock(&ext->Lock, irql);
    // With no transfer in progress there is nothing to abort, which counts as success.
    if (!transfer) return STATUS_SUCCESS;
    return AbortResetBulkPipe(device, index);
}

NTSTATUS SLCancelReadWriteIrp(PDEVICE_OBJECT device) {
    // Both directions are always attempted; the first failure is the one reported.
    NTSTATUS in = CancelBulkKind(device, TRUE);
    NTSTATUS out = CancelBulkKind(device, FALSE);
    return NT_SUCCESS(in) ? out : in;
}

// ---- Control transfers ----------------------------------------------------------------
// `data` is where the data stage comes from or goes to: the caller's own
// buffer for the control-request code (null: resolve the block's address),
// the request's system buffer for the register codes.
NTSTATUS SLVendorControl(PDEVICE_OBJECT device, const UsbSetupBlock& block, PUCHAR requestBuffer) {
    auto* urb = static_cast<PURB>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST), USBOVX_POOL_TAG));
    if (!urb) return STATUS_NO_MEMORY;
    std::memset(urb, 0, sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST));
    // Bit 7 of the request type selects IN; bit 6 selects vendor rather than class further down.
    bool in = block.bmRequestType & 0x80;
    PUCHAR data = requestBuffer;
    PUCHAR pool = nullptr;
    // With wLength 0 there is no data stage: the transfer gets a null buffer and length 0.
    if (block.wLength != 0) {
        if (!data) {
            // The control-request code passes a null buffer, so the block's 32-bit address must be
            // present and pass the probe for wLength bytes in the transfer's direction.
            if (block.dataAddress == 0 || !NT_SUCCESS(ProbeUserBuffer(block.dataAddress, block.wLength, in))) {
                ExFreePoolWithTag(urb, USBOVX_POOL_TAG);
                return STATUS_INVALID_PARAMETER;
            }
            data = static_cast<PUCHAR>(MapUserAddress(block.dataAddress));
        }
        // The bus works on a pool copy, never on the caller's memory: OUT data is copied in before
        // the call, IN data is copied out after it.
        pool = static_cast<PUCHAR>(ExAllocatePoolWithTag(NonPagedPool, block.wLength, USBOVX_POOL_TAG));
        if (!pool) {
            ExFreePoolWithTag(urb, USBOVX_POOL_TAG);
            return STATUS_NO_MEMORY;
        }
        // Zeroed, so that an IN answer shorter than wLength never hands
        // uninitialised pool to the caller.
        std::memset(pool, 0, block.wLength);
        if (!in) std::memcpy(pool, data, block.wLength);
    }
    USHORT function = (block.bmRequestType & 0x40) ? URB_FUNCTION_VENDOR_DEVICE : URB_FUNCTION_CLASS_DEVICE;
    UsbBuildVendorRequest(urb, function, sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST),
                          in ? USBD_TRANSFER_DIRECTION_IN : USBD_TRANSFER_DIRECTION_OUT, 0, block.bRequest,
                          block.wValue, block.wIndex, pool, nullptr, block.wLength, nullptr);
    NTSTATUS status = SLCallUSBD(device, urb, TRUE, nullptr, nullptr, nullptr, nullptr);
    // A failed IN transfer leaves the caller's buffer untouched.
    if (NT_SUCCESS(status) && in && block.wLength) std::memcpy(data, pool, block.wLength);
    if (pool) ExFreePoolWithTag(pool, USBOVX_POOL_TAG);
    ExFreePoolWithTag(urb, USBOVX_POOL_TAG);
    return status;
}

// Queries the port first and resets it only when a device is connected but the port is disabled;
// otherwise the query's status is returned.
NTSTATUS SLResetDevice(PDEVICE_OBJECT device) {
    ULONG portStatus = 0;
    NTSTATUS status = SLCallUSBD(device, reinterpret_cast<PURB>(&portStatus), TRUE, nullptr, nullptr, nullptr, nullptr,
                                 IOCTL_INTERNAL_USB_GET_PORT_STATUS);
    if (NT_SUCCESS(status) && (portStatus & USBD_PORT_CONNECTED) && !(portStatus & USBD_PORT_ENABLED))
        status = SLCallUSBD(device, nullptr, TRUE, nullptr, nullptr, nullptr, nullptr, IOCTL_INTERNAL_USB_RESET_PORT);
    return status;
}

NTSTATUS SLClearStall(PDEVICE_OBJECT device, USHORT endpoint) {
    auto* urb = static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPool, sizeof(_URB_CONTROL_FEATURE_REQUEST), USBOVX_POOL_TAG));
    if (!urb) return STATUS_NO_MEMORY;
    std::memset(urb, 0, sizeof(_URB_CONTROL_FEATURE_REQUEST));
    // The endpoint value from user mode becomes the index of the clear-feature request.
    UsbBuildFeatureRequest(urb, URB_FUNCTION_CLEAR_FEATURE_TO_ENDPOINT, USB_FEATURE_ENDPOINT_STALL, endpoint, nullptr);
    NTSTATUS status = SLCallUSBD(device, urb, TRUE, nullptr, nullptr, nullptr, nullptr);
    ExFreePoolWithTag(urb, USBOVX_POOL_TAG);
    return status;
}

// ---- Bulk transfers ---------------------------------------------------------------------------
NTSTATUS SLCompleteReadWriteIrp(PDEVICE_OBJECT, PIRP irp, PVOID context) {
    // Runs once for each chunk; the context is that chunk's record in the table.
    auto* chunk = static_cast<ChunkRecord*>(context);
    PDEVICE_OBJECT device = chunk->DeviceObject;
    PDEVICE_EXTENSION ext = Extension(device);
    KIRQL irql;
    KeAcquireSpinLock(&ext->Lock, &irql);
    PIRP caller = ext->CurrentTransfer;
    // Only the caller's own request carries the pending mark upward; requests this driver
    // allocated have no caller above them.
    if (irp == caller && irp->PendingReturned) IoMarkIrpPending(irp);
    // The byte count is read before Urb is nulled, and the null record tells SLCancelPendingIo
    // that this chunk is done.
    ULONG bytes = chunk->Urb->TransferBufferLength;
    NTSTATUS status = irp->IoStatus.Status;
    chunk->Urb = nullptr;
    ext->ChunksOutstanding--;
    // Chunk requests this driver allocated are freed here; the caller's request is completed once
    // the last chunk is in.
    if (irp != caller) IoFreeIrp(irp);
    // A short or failed chunk records its status and sets a 500 ms timer whose DPC cancels the
    // rest. Setting the timer replaces any bulk time-out, and CancelArmed stops further chunks
    // from setting it again.
    if (bytes < chunk->Length || !NT_SUCCESS(status)) {
        ext->TransferStatus = status;
        if (!ext->CancelArmed) {
            KeSetTimer(&ext->Timer, RelativeMs(500), &ext->TimerDpc);
            ext->CancelArmed = 1;
        }
    }
    // After a cancel, ChunkCount is 0, so bytes from chunks that finish late are not counted.
    if (ext->ChunkCount != 0) ext->TransferBytes += bytes;
    if (ext->ChunksOutstanding > 0) {
        KeReleaseSpinLock(&ext->Lock, irql);
        // Every path returns this status, so the I/O manager leaves each request alone after this
        // routine: it is either freed or completed again below.
        return STATUS_MORE_PROCESSING_REQUIRED;
    }
    // The last chunk to finish stops the timer, frees the shared block and clears CurrentTransfer,
    // which is the test a new transfer must pass.
    KeCancelTimer(&ext->Timer);
    ExFreePoolWithTag(ext->ChunkTable, USBOVX_POOL_TAG);
    ext->ChunkTable = nullptr;
    ext->CurrentTransfer = nullptr;
    caller->IoStatus.Status = ext->TransferStatus;
    caller->IoStatus.Information = ext->TransferBytes;
    KeReleaseSpinLock(&ext->Lock, irql);
    // The caller's request is completed outside the lock with the totals kept in the extension,
    // then the remove lock taken in SLReadWrite is released.
    IoCompleteRequest(caller, IO_NO_INCREMENT);
    IoReleaseRemoveLock(&ext->RemoveLock, caller);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

NTSTATUS SLReadWrite(PDEVICE_OBJECT device, PIRP irp, BOOLEAN in) {
    PDEVICE_EXTENSION ext = Extension(device);
    irp->IoStatus.Information = 0;
    // The remove lock is held from here until the last chunk completes or an early exit releases
    // it.
    if (!NT_SUCCESS(IoAcquireRemoveLock(&ext->RemoveLock, irp))) return CompleteRequest(irp, STATUS_DELETE_PENDING);
    ULONG length = IoGetCurrentIrpStackLocation(irp)->Parameters.Read.Length;
    UCHAR index = GetIndexFromPipeFile(ext, irp, in);
    // A device not accepting I/O, a transfer already running, no pipe, zero length and a missing
    // MDL are all refused with the same status.
    if (!SLCanAcceptIoRequests(device) || ext->ChunkTable || index == 255 || length == 0 || !irp->MdlAddress) {
        CompleteRequest(irp, STATUS_DELETE_PENDING);
        IoReleaseRemoveLock(&ext->RemoveLock, irp);
        return STATUS_DELETE_PENDING;
    }
    auto* buffer = static_cast<PUCHAR>(MmGetSystemAddressForMdlSafe(irp->MdlAddress, NormalPagePriority));
    USBD_PIPE_INFORMATION& pipe = ext->PipeInfo[index];
    // A pipe reporting a maximum transfer size of 0 falls back to 0x20000 bytes per chunk.
    ULONG chunkSize = pipe.MaximumTransferSize ? pipe.MaximumTransferSize : USBOVX_CHUNK_SIZE;
    // The count rounds up: 300000 bytes with 0x20000-byte chunks gives 3 chunks of 131072, 131072
    // and 37856 bytes.
    ULONG count = (length + chunkSize - 1) / chunkSize;
    // Records and transfer blocks share one allocation; the blocks start right after the last
    // record.
    size_t blockSize = count * (sizeof(ChunkRecord) + sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER));
    auto* table = static_cast<ChunkRecord*>(ExAllocatePoolWithTag(NonPagedPool, blockSize, USBOVX_POOL_TAG));
    if (!table) {
        CompleteRequest(irp, STATUS_INSUFFICIENT_RESOURCES);
        IoReleaseRemoveLock(&ext->RemoveLock, irp);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    std::memset(table, 0, blockSize);
    auto* urbs = reinterpret_cast<_URB_BULK_OR_INTERRUPT_TRANSFER*>(table + count);
    // Chunk 0 travels in the caller's request; every other chunk gets a
    // request of its own before anything is submitted.
    table[0].Irp = irp;
    for (ULONG i = 1; i < count; ++i) {
        table[i].Irp = IoAllocateIrp(ext->LowerDeviceObject->StackSize, FALSE);
        if (!table[i].Irp) {
            // When an allocation fails, only the requests allocated before it are freed; chunk 0
            // is the caller's own request.
            for (ULONG j = 1; j < i; ++j) IoFreeIrp(table[j].Irp);
            ExFreePoolWithTag(table, USBOVX_POOL_TAG);
            CompleteRequest(irp, STATUS_INSUFFICIENT_RESOURCES);
            IoReleaseRemoveLock(&ext->RemoveLock, irp);
            return STATUS_INSUFFICIENT_RESOURCES;
        }
    }
    ULONG given = 0;
    for (ULONG i = 0; i < count; ++i) {
        // Every chunk is full except possibly the last, which takes the remainder.
        ULONG size = length - given < chunkSize ? length - given : chunkSize;
        table[i].Urb = &urbs[i];
        table[i].Length = size;
        table[i].DeviceObject = device;
        UsbBuildInterruptOrBulkTransferRequest(reinterpret_cast<PURB>(&urbs[i]), sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER),
                                               pipe.PipeHandle, buffer + given, nullptr, size,
                                               USBD_SHORT_TRANSFER_OK | (in ? USBD_TRANSFER_DIRECTION_IN : 0), nullptr);
        given += size;
    }

    // The test for a transfer in progress and the claim of the device are
    // one step under the lock, so two callers cannot both pass the test.
    KIRQL irql;
    KeAcquireSpinLock(&ext->Lock, &irql);
    if (ext->ChunkTable) {
        KeReleaseSpinLock(&ext->Lock, irql);
        for (ULONG j = 1; j < count; ++j) IoFreeIrp(table[j].Irp);
        ExFreePoolWithTag(table, USBOVX_POOL_TAG);
        CompleteRequest(irp, STATUS_DELETE_PENDING);
        IoReleaseRemoveLock(&ext->RemoveLock, irp);
        return STATUS_DELETE_PENDING;
    }
    ext->ChunkTable = table;
    // TableChunks keeps the record count for the cancel loop, because a cancel sets ChunkCount to
    // 0.
    ext->TableChunks = static_cast<USHORT>(count);
    ext->CurrentTransfer = irp;
    ext->ChunkCount = static_cast<SHORT>(count);
    ext->ChunksOutstanding = static_cast<SHORT>(count);
    ext->TransferBytes = 0;
    ext->TransferStatus = STATUS_SUCCESS;
    ext->CancelArmed = 0;
    // A time-out of 0 sets no timer; 15 seconds becomes 15000 ms, a due time of -150,000,000.
    if (ext->TimeoutSeconds != 0) KeSetTimer(&ext->Timer, RelativeMs(ext->TimeoutSeconds * 1000LL), &ext->TimerDpc);
    // The request is marked pending before any chunk is submitted, since this routine returns
    // STATUS_PENDING whatever the chunks do.
    IoMarkIrpPending(irp);
    KeReleaseSpinLock(&ext->Lock, irql);

    // All chunks are submitted at once; the table stays valid until the
    // last one completes, and each record is read before its submission.
    for (ULONG i = 0; i < count; ++i)
        SLCallUSBD(device, reinterpret_cast<PURB>(&urbs[i]), FALSE, SLCompleteReadWriteIrp, &table[i], table[i].Irp,
                   nullptr);
    return STATUS_PENDING;
}

// ---- Interrupt pipe ------------------------------------------------------------------------
NTSTATUS SubmitInterruptTransfer(PDEVICE_OBJECT device);

NTSTATUS SLCompleteInterruptIrp(PDEVICE_OBJECT, PIRP irp, PVOID context) {
    auto* transfer = static_cast<InterruptTransfer*>(context);
    PDEVICE_OBJECT device = transfer->DeviceObject;
    PDEVICE_EXTENSION ext = Extension(device);
    // A packet counts only if both the request and its transfer block report success.
    bool ok = NT_SUCCESS(irp->IoStatus.Status) && USBD_SUCCESS(transfer->Urb.Hdr.Status);
    KIRQL irql;
    KeAcquireSpinLock(&ext->Lock, &irql);
    if (ok) {
        // Only a packet that arrived is latched; an aborted transfer leaves
        // the previous state alone.
        ULONG size = ext->PipeInfo[GetIndexFromPipeType(ext, UsbdPipeTypeInterrupt, TRUE)].MaximumPacketSize;
        // The latched buffer is zeroed first, so a packet shorter than the maximum leaves zeros in
        // its tail; the copy is capped at the maximum packet size.
        std::memset(ext->InterruptBuffer, 0, size);
        std::memcpy(ext->InterruptBuffer, transfer->Landing,
                    transfer->Urb.TransferBufferLength < size ? transfer->Urb.TransferBufferLength : size);
        ext->PacketLatched = TRUE;
    }
    bool again = ok && !ext->InterruptStopping;
    // InterruptIrp is cleared before any resubmission; UnInstallInterruptPipe relies on the idle
    // event, not this field, to know when the pipe is truly quiet.
    ext->InterruptIrp = nullptr;
    KeReleaseSpinLock(&ext->Lock, irql);
    IoFreeIrp(irp);
    ExFreePoolWithTag(transfer, USBOVX_POOL_TAG);
    // The idle event is set only when no successor is in flight. A successful resubmission clears
    // the event itself, under the lock.
    if (!again || !NT_SUCCESS(SubmitInterruptTransfer(device))) KeSetEvent(&ext->InterruptIdle, 0, FALSE);
    // This releases the remove lock taken in SubmitInterruptTransfer, tagged with the same pointer
    // value.
    IoReleaseRemoveLock(&ext->RemoveLock, transfer);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

NTSTATUS SubmitInterruptTransfer(PDEVICE_OBJECT device) {
    PDEVICE_EXTENSION ext = Extension(device);
    UCHAR index = GetIndexFromPipeType(ext, UsbdPipeTypeInterrupt, TRUE);
    ULONG size = ext->PipeInfo[index].MaximumPacketSize;
    // The packet lands in the MaximumPacketSize bytes that follow the structure in the same
    // allocation.
    auto* transfer = static_cast<InterruptTransfer*>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(InterruptTransfer) + size, USBOVX_POOL_TAG));
    if (!transfer) return STATUS_NO_MEMORY;
    std::memset(transfer, 0, sizeof(InterruptTransfer) + size);
    transfer->DeviceObject = device;
    // Each transfer holds the remove lock, so removal waits until its completion has run.
    if (!NT_SUCCESS(IoAcquireRemoveLock(&ext->RemoveLock, transfer))) {
        ExFreePoolWithTag(transfer, USBOVX_POOL_TAG);
        return STATUS_DELETE_PENDING;
    }
    UsbBuildInterruptOrBulkTransferRequest(reinterpret_cast<PURB>(&transfer->Urb), sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER),
                                           ext->PipeInfo[index].PipeHandle, transfer->Landing, nullptr, size,
                                           USBD_TRANSFER_DIRECTION_IN, nullptr);
    PIRP irp = IoAllocateIrp(ext->LowerDeviceObject->StackSize, FALSE);
    if (!irp) {
        ExFreePoolWithTag(transfer, USBOVX_POOL_TAG);
        IoReleaseRemoveLock(&ext->RemoveLock, transfer);
        return STATUS_NO_MEMORY;
    }
    transfer->Irp = irp;
    KIRQL irql;
    KeAcquireSpinLock(&ext->Lock, &irql);
    if (ext->InterruptStopping) {  // the pipe is being stopped: no new transfer
        KeReleaseSpinLock(&ext->Lock, irql);
        IoFreeIrp(irp);
        ExFreePoolWithTag(transfer, USBOVX_POOL_TAG);
        IoReleaseRemoveLock(&ext->RemoveLock, transfer);
        return STATUS_DELETE_PENDING;
    }
    ext->InterruptIrp = irp;
    // The event is cleared under the same lock as the stop flag is checked, so a stopper sees
    // either no transfer or one it must wait for.
    KeClearEvent(&ext->InterruptIdle);
    KeReleaseSpinLock(&ext->Lock, irql);
    NTSTATUS status = SLCallUSBD(device, reinterpret_cast<PURB>(&transfer->Urb), FALSE, SLCompleteInterruptIrp, transfer,
                                 irp, nullptr);
    // Any result other than pending is reported as STATUS_NO_MEMORY.
    return status == STATUS_PENDING ? STATUS_PENDING : STATUS_NO_MEMORY;
}

}  // namespace

// ---- Entry points of this Part -----------------------------------------------------------------
NTSTATUS InstallInterruptPipe(PDEVICE_OBJECT device) {
    PDEVICE_EXTENSION ext = Extension(device);
    UCHAR index = GetIndexFromPipeType(ext, UsbdPipeTypeInterrupt, TRUE);
    // With no interrupt pipe, or a transfer already running, the call succeeds and changes
    // nothing. A failed buffer allocation also returns success with the pipe not started.
    if (index == 255) return STATUS_SUCCESS;
    if (ext->InterruptIrp) return STATUS_SUCCESS;
    if (!ext->InterruptBuffer) {
        ext->InterruptBuffer = static_cast<PUCHAR>(
            ExAllocatePoolWithTag(NonPagedPool, ext->PipeInfo[index].MaximumPacketSize, USBOVX_POOL_TAG));
        if (!ext->InterruptBuffer) return STATUS_SUCCESS;
        std::memset(ext->InterruptBuffer, 0, ext->PipeInfo[index].MaximumPacketSize);
    }
    // The stop flag must be cleared first, because SubmitInterruptTransfer refuses while it is
    // set.
    ext->InterruptStopping = FALSE;
    NTSTATUS status = SubmitInterruptTransfer(device);
    return status == STATUS_PENDING ? STATUS_SUCCESS : STATUS_NO_MEMORY;
}

void UnInstallInterruptPipe(PDEVICE_OBJECT device) {
    PDEVICE_EXTENSION ext = Extension(device);
    UCHAR index = GetIndexFromPipeType(ext, UsbdPipeTypeInterrupt, TRUE);
    KIRQL irql;
    KeAcquireSpinLock(&ext->Lock, &irql);
    // Once this is set under the lock, no completion submits a successor.
    ext->InterruptStopping = TRUE;
    bool running = ext->InterruptIrp != nullptr;
    KeReleaseSpinLock(&ext->Lock, irql);
    // The packet buffer goes only once no completion can write into it. A
    // completion that ran just before the stop was flagged may have sent
    // its successor after the abort: abort again until the pipe is idle.
    LARGE_INTEGER interval = RelativeMs(50);
    // Each round aborts the pipe, then waits up to 50 ms for the idle event.
    while (running && index != 255) {
        PipeRequest(device, URB_FUNCTION_ABORT_PIPE, ext->PipeInfo[index].PipeHandle);
        if (KeWaitForSingleObject(&ext->InterruptIdle, Executive, KernelMode, FALSE, &interval) == STATUS_SUCCESS) break;
    }
    // The wait without a limit also covers a completion that cleared InterruptIrp but had not yet
    // set the event when running was read.
    KeWaitForSingleObject(&ext->InterruptIdle, Executive, KernelMode, FALSE, nullptr);
    KeAcquireSpinLock(&ext->Lock, &irql);
    ext->InterruptIrp = nullptr;
    // The buffer is detached under the lock and freed outside it, and the latch is dropped so a
    // later poll returns no data.
    PUCHAR buffer = ext->InterruptBuffer;
    ext->InterruptBuffer = nullptr;
    ext->PacketLatched = FALSE;
    KeReleaseSpinLock(&ext->Lock, irql);
    if (buffer) ExFreePoolWithTag(buffer, USBOVX_POOL_TAG);
}

void SLCancelPendingIo(PDEVICE_OBJECT device) {
    PDEVICE_EXTENSION ext = Extension(device);
    KIRQL irql;
    KeAcquireSpinLock(&ext->Lock, &irql);
    // Zeroing ChunkCount stops byte counting, and CancelArmed keeps completions from setting the
    // short-chunk timer.
    if (ext->ChunkTable) {
        ext->ChunkCount = 0;
        ext->CancelArmed = 1;
        // Only chunks whose Urb is still set are outstanding, and only those are cancelled;
        // TableChunks bounds the loop.
        for (USHORT i = 0; i < ext->TableChunks; ++i)
            if (ext->ChunkTable[i].Urb) IoCancelIrp(ext->ChunkTable[i].Irp);
    }
    KeReleaseSpinLock(&ext->Lock, irql);
}

// The timer's DPC context is the device object.
void SLTimeOut(PKDPC, PVOID context, PVOID, PVOID) { SLCancelPendingIo(static_cast<PDEVICE_OBJECT>(context)); }

NTSTATUS SLCallAbortPipe(PDEVICE_OBJECT device, ULONG kind) {
    // Kind 1 aborts the IN pipe and kind 2 the OUT pipe; kind 3 aborts both and then cancels
    // whatever chunks remain.
    switch (kind) {
    case 0: return STATUS_SUCCESS;
    case 1: return CancelBulkKind(device, TRUE);
    case 2: return CancelBulkKind(device, FALSE);
    case 3: {
        NTSTATUS status = SLCancelReadWriteIrp(device);
        SLCancelPendingIo(device);
        return status;
    }
    default: return STATUS_INVALID_PARAMETER;
    }
}

NTSTATUS SLRead(PDEVICE_OBJECT device, PIRP irp) { return SLReadWrite(device, irp, TRUE); }
NTSTATUS SLWrite(PDEVICE_OBJECT device, PIRP irp) { return SLReadWrite(device, irp, FALSE); }

// ---- Device control ----------------------------------------------------------------------------
NTSTATUS SLDeviceControl(PDEVICE_OBJECT device, PIRP irp) {
    PDEVICE_EXTENSION ext = Extension(device);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    // The remove lock covers the whole request, since every code completes before this routine
    // returns.
    if (!NT_SUCCESS(IoAcquireRemoveLock(&ext->RemoveLock, irp))) return CompleteRequest(irp, STATUS_DELETE_PENDING);
    if (!SLCanAcceptIoRequests(device)) {
        CompleteRequest(irp, STATUS_DELETE_PENDING);
        IoReleaseRemoveLock(&ext->RemoveLock, irp);
        return STATUS_DELETE_PENDING;
    }
    auto* buffer = static_cast<PUCHAR>(irp->AssociatedIrp.SystemBuffer);
    ULONG inLength = stack->Parameters.DeviceIoControl.InputBufferLength;
    ULONG outLength = stack->Parameters.DeviceIoControl.OutputBufferLength;
    NTSTATUS status = STATUS_SUCCESS;
    ULONG_PTR information = 0;
    switch (stack->Parameters.DeviceIoControl.IoControlCode) {
    case IOCTL_USBOVX_GET_DEVICE_DESCRIPTOR:
        // An output buffer under 12 bytes is refused. Exactly 12 bytes receives the three words
        // {2, 0, 0}; anything larger receives the device descriptor, capped at its size, so a
        // 64-byte buffer gets 18 bytes.
        if (outLength < 12) {
            status = STATUS_INVALID_PARAMETER;
        } else if (outLength > 12) {
            information = outLength < sizeof(USB_DEVICE_DESCRIPTOR) ? outLength : sizeof(USB_DEVICE_DESCRIPTOR);
            std::memcpy(buffer, &ext->DeviceDescriptor, information);
        } else {
            const ULONG words[3] = {2, 0, 0};
            std::memcpy(buffer, words, sizeof words);
            information = 12;
        }
        break;
    case IOCTL_USBOVX_CANCEL_IO: {
        ULONG kind = 0;
        if (inLength < sizeof kind) {
            status = STATUS_INVALID_PARAMETER;
            break;
        }
        std::memcpy(&kind, buffer, sizeof kind);
        status = SLCallAbortPipe(device, kind);
        break;
    }
    case IOCTL_USBOVX_WAIT_ON_DEVICE_EVENT: {
        UCHAR index = GetIndexFromPipeType(ext, UsbdPipeTypeInterrupt, TRUE);
        // With no interrupt pipe, the request succeeds with no data.
        if (index == 255) break;
        ULONG size = ext->PipeInfo[index].MaximumPacketSize;
        if (outLength < size) {
            status = STATUS_INVALID_PARAMETER;
            break;
        }
        KIRQL irql;
        KeAcquireSpinLock(&ext->Lock, &irql);
        // A packet is handed out once: the latch is cleared on copy, and a poll with nothing
        // latched returns 0 bytes.
        if (ext->PacketLatched && ext->InterruptBuffer) {
            std::memcpy(buffer, ext->InterruptBuffer, size);
            ext->PacketLatched = FALSE;
            information = size;
        }
        KeReleaseSpinLock(&ext->Lock, irql);
        break;
    }
    case IOCTL_USBOVX_READ_REGISTERS:
    case IOCTL_USBOVX_WRITE_REGISTERS: {
        bool read = stack->Parameters.DeviceIoControl.IoControlCode == IOCTL_USBOVX_READ_REGISTERS;
        // The input holds two words: the register address, which becomes wValue, and the byte
        // count.
        ULONG words[2] = {0, 0};
        if (inLength < sizeof words) {
            status = STATUS_INVALID_PARAMETER;
            break;
        }
        std::memcpy(words, buffer, sizeof words);
        ULONG length = words[1];
        // The count must fit in wLength and in the buffer on the data's side: the output for
        // reads, the input for writes.
        if (length > 0xFFFF || length > (read ? outLength : inLength)) {
            status = STATUS_INVALID_PARAMETER;
            break;
        }
        UsbSetupBlock block{};
        // 0xC0 is a vendor IN request and 0x40 a vendor OUT request; the system buffer itself
        // carries the data stage.
        block.bmRequestType = read ? 0xC0 : 0x40;
        // Counts of 0 or 1 use request 0x0C; larger counts use 0x04.
        block.bRequest = length <= 1 ? 0x0C : 0x04;
        block.wValue = static_cast<WORD>(words[0]);
        block.wIndex = 0;
        block.wLength = static_cast<WORD>(length);
        status = SLVendorControl(device, block, buffer);
        information = NT_SUCCESS(status) ? length : 0;
        break;
    }
    case IOCTL_USBOVX_GET_CHANNEL_INFO: {
        if (outLength < sizeof(ChannelInfo)) {
            status = STATUS_INVALID_PARAMETER;
            break;
        }
        ChannelInfo info{};
        // Pipes are sorted by type and by direction bit 0x80. A later pipe of the same kind
        // overwrites an earlier one, and a missing kind stays 0.
        for (UCHAR i = 0; i < ext->PipeCount; ++i) {
            const USBD_PIPE_INFORMATION& pipe = ext->PipeInfo[i];
            if (pipe.PipeType == UsbdPipeTypeBulk && (pipe.EndpointAddress & 0x80))
                info.bulkInPacketSize = pipe.MaximumPacketSize;
            else if (pipe.PipeType == UsbdPipeTypeBulk)
                info.bulkOutPacketSize = pipe.MaximumPacketSize;
            else if (pipe.PipeType == UsbdPipeTypeInterrupt)
                info.interruptPacketSize = pipe.MaximumPacketSize;
        }
        std::memcpy(buffer, &info, sizeof info);
        information = sizeof info;
        break;
    }
    case IOCTL_USBOVX_SEND_USB_REQUEST: {
        UsbSetupBlock block{};
        if (inLength < sizeof block) {
            status = STATUS_INVALID_PARAMETER;
            break;
        }
        std::memcpy(&block, buffer, sizeof block);
        // The data goes straight to the caller's own address, not the system buffer; on success
        // wLength bytes are reported.
        information = block.wLength;
        status = SLVendorControl(device, block, nullptr);
        if (!NT_SUCCESS(status)) information = 0;
        // A request number below 0x80 with no time-out set installs the 15-second default.
        if (block.bRequest < 0x80 && ext->TimeoutSeconds == 0) ext->TimeoutSeconds = USBOVX_DEFAULT_TIMEOUT;
        break;
    }
    case IOCTL_USBOVX_SET_TIMEOUT: {
        USHORT seconds = 0;
        if (inLength < sizeof seconds) {
            status = STATUS_INVALID_PARAMETER;
            break;
        }
        std::memcpy(&seconds, buffer, sizeof seconds);
        // A time-out of 0 turns off the bulk transfer timer in SLReadWrite.
        ext->TimeoutSeconds = seconds;
        break;
    }
    case IOCTL_USBOVX_RESET_DEVICE:
        status = SLResetDevice(device);
        break;
    case IOCTL_USBOVX_CLEAR_STALL: {
        USHORT endpoint = 0;
        if (inLength < sizeof endpoint) {
            status = STATUS_INVALID_PARAMETER;
            break;
        }
        std::memcpy(&endpoint, buffer, sizeof endpoint);
        status = SLClearStall(device, endpoint);
        break;
    }
    default:
        break;  // unknown codes succeed with no data
    }
    // A failed request always reports 0 bytes.
    CompleteRequest(irp, status, NT_SUCCESS(status) ? information : 0);
    IoReleaseRemoveLock(&ext->RemoveLock, irp);
    return status;
}
