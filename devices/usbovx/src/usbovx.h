#pragma once
// usbovx: the function driver of the USB remote and of the wireless base
// station. One device object per remote, named "\Device\UsbScanN" with the
// link "\DosDevices\UsbScanN" (N the lowest free of 0 to 7).

#include <ddk/usb.h>
#include <usbovx/usbovx_ioctl.h>

#define USBOVX_POOL_TAG 0x206B6444u  // "Ddk " as it reads in memory
#define USBOVX_MAX_PIPES 4
#define USBOVX_CHUNK_SIZE 0x20000u
#define USBOVX_DEFAULT_TIMEOUT 15

// One chunk of a bulk transfer; n records and n transfer blocks share one
// pool block.
struct ChunkRecord {
    _URB_BULK_OR_INTERRUPT_TRANSFER* Urb;  // null once the chunk has completed
    PIRP Irp;
    ULONG Length;
    PDEVICE_OBJECT DeviceObject;
};

// The interrupt transfer in flight: its request, transfer block and the
// buffer the bus writes the packet into (copied into the extension's packet
// buffer under the lock, so a reader never sees a packet half written).
struct InterruptTransfer {
    _URB_BULK_OR_INTERRUPT_TRANSFER Urb;
    PIRP Irp;
    PDEVICE_OBJECT DeviceObject;
    UCHAR Landing[1];  // maximum packet size bytes follow
};

struct DEVICE_EXTENSION {
    PDEVICE_OBJECT LowerDeviceObject;
    WCHAR DeviceDigit;
    BOOLEAN Started;
    USBD_PIPE_INFORMATION PipeInfo[USBOVX_MAX_PIPES];
    USB_DEVICE_DESCRIPTOR DeviceDescriptor;
    USB_CONFIGURATION_DESCRIPTOR ConfigDescriptor;
    USB_INTERFACE_DESCRIPTOR InterfaceDescriptor;
    USB_ENDPOINT_DESCRIPTOR EndpointDescriptors[USBOVX_MAX_PIPES];
    USBD_CONFIGURATION_HANDLE ConfigurationHandle;
    PIRP InterruptIrp;
    PUCHAR InterruptBuffer;
    UCHAR PipeCount;
    BOOLEAN Removed;
    BOOLEAN Hold;
    BOOLEAN PacketLatched;
    PIRP CurrentTransfer;
    SHORT ChunkCount;
    SHORT ChunksOutstanding;
    ChunkRecord* ChunkTable;
    USHORT TimeoutSeconds;
    USHORT CancelArmed;
    KTIMER Timer;
    KDPC TimerDpc;
    ULONG SystemPowerState;
    ULONG DevicePowerState;
    KSPIN_LOCK Lock;

    // Beyond the original layout: removal waits for everything in flight.
    IO_REMOVE_LOCK RemoveLock;
    // The bytes and status of the current transfer, kept here rather than in
    // the caller's request, which the bus rewrites when chunk 0 completes.
    ULONG_PTR TransferBytes;
    USHORT TableChunks;  // records in the chunk table (the chunk count drops to 0 on cancel)
    NTSTATUS TransferStatus;
    // Set while the interrupt pipe is being stopped: no resubmission.
    BOOLEAN InterruptStopping;
    KEVENT InterruptIdle;
    // Start and stop run one at a time. An open starts a device that is not
    // started, and a program polling for a device that re-enumerates opens
    // it while the start request is still running.
    KEVENT StartLock;
};
using PDEVICE_EXTENSION = DEVICE_EXTENSION*;

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath);

// Plug and play, power and the registry value.
NTSTATUS SLPnpAddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT physicalDevice);
NTSTATUS SLPnpPower(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS SLProcessPowerIrp(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS SLCreate(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS SLClose(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS SLSystemCtrl(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS SLInternalDevControl(PDEVICE_OBJECT device, PIRP irp);
void SLUnload(PDRIVER_OBJECT driver);
NTSTATUS SLStartDevice(PDEVICE_OBJECT device);
NTSTATUS SLStopDevice(PDEVICE_OBJECT device);
NTSTATUS SLRemoveDevice(PDEVICE_OBJECT device);
BOOLEAN SLCanAcceptIoRequests(PDEVICE_OBJECT device);
NTSTATUS SLCallUSBD(PDEVICE_OBJECT device, PURB urb, BOOLEAN synchronous, PIO_COMPLETION_ROUTINE completion,
                    PVOID context, PIRP existing, PIRP* slot, ULONG code = IOCTL_INTERNAL_USB_SUBMIT_URB);
UCHAR GetIndexFromPipeType(PDEVICE_EXTENSION extension, USBD_PIPE_TYPE type, BOOLEAN in);
void RegistryInfo(PDEVICE_OBJECT device, BOOLEAN on);

// Device control and I/O.
NTSTATUS SLDeviceControl(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS SLRead(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS SLWrite(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS SLCallAbortPipe(PDEVICE_OBJECT device, ULONG kind);
NTSTATUS InstallInterruptPipe(PDEVICE_OBJECT device);
void UnInstallInterruptPipe(PDEVICE_OBJECT device);
void SLTimeOut(PKDPC dpc, PVOID context, PVOID argument1, PVOID argument2);
void SLCancelPendingIo(PDEVICE_OBJECT device);
