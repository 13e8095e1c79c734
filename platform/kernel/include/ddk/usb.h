/*
 * Descriptor structs are packed to the byte layout the device sends, so a driver can overlay them
 * directly on a buffer returned by a get-descriptor URB. Each URB variant begins with the same
 * header, and the variants that move data keep their buffer fields at the same offsets. Code can
 * therefore read Hdr.Function first and then reach any transfer through UrbTransfer. A driver
 * fills a URB with one of the inline builders, submits it with IOCTL_INTERNAL_USB_SUBMIT_URB, and
 * finds the result in the header's Status. For configuration, USBD_ParseConfigurationDescriptorEx
 * picks interface descriptors out of a configuration, and USBD_CreateConfigurationRequestEx builds
 * the variable-length select URB from them.
 */
#pragma once
// The USB driver interface below a USB function driver: descriptors, USB
// request blocks (URBs) submitted to the bus driver with internal
// device-control requests, pipe information and USBD status codes. The
// simulated USB bus of the kernel host (ovx/kernel/usb_bus.h) serves them.

#include <ddk/wdm.h>

// ---- Descriptors (USB 2.0 chapter 9 layouts) ---------------------------------
#pragma pack(push, 1)
struct USB_DEVICE_DESCRIPTOR {
    // Byte count of this descriptor as the device reports it; bDescriptorType is one of the
    // USB_*_DESCRIPTOR_TYPE codes below.
    UCHAR bLength;
    UCHAR bDescriptorType;
    // Binary-coded decimal version, so 0x0200 reads as 2.00.
    USHORT bcdUSB;
    UCHAR bDeviceClass;
    UCHAR bDeviceSubClass;
    UCHAR bDeviceProtocol;
    // Largest packet on endpoint 0, the default control pipe.
    UCHAR bMaxPacketSize0;
    USHORT idVendor;
    USHORT idProduct;
    USHORT bcdDevice;
    // The three i* fields index string descriptors; 0 means the device has no such string.
    UCHAR iManufacturer;
    UCHAR iProduct;
    UCHAR iSerialNumber;
    UCHAR bNumConfigurations;
};
struct USB_CONFIGURATION_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    // Length of the whole configuration: this descriptor plus all interface and endpoint
    // descriptors that follow it.
    USHORT wTotalLength;
    UCHAR bNumInterfaces;
    // The value a select-configuration request names for this configuration.
    UCHAR bConfigurationValue;
    UCHAR iConfiguration;
    UCHAR bmAttributes;
    // In units of 2 mA under USB 2.0, so 50 means 100 mA.
    UCHAR MaxPower;
};
struct USB_INTERFACE_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    UCHAR bInterfaceNumber;
    UCHAR bAlternateSetting;
    UCHAR bNumEndpoints;
    UCHAR bInterfaceClass;
    UCHAR bInterfaceSubClass;
    UCHAR bInterfaceProtocol;
    UCHAR iInterface;
};
struct USB_ENDPOINT_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    // Bit 7 (USB_ENDPOINT_DIRECTION_MASK) set means IN; the low bits are the endpoint number, so
    // 0x81 is IN endpoint 1 and 0x02 is OUT endpoint 2.
    UCHAR bEndpointAddress;
    // The low two bits (USB_ENDPOINT_TYPE_MASK) give the transfer type; for example, 0x02 is bulk.
    UCHAR bmAttributes;
    USHORT wMaxPacketSize;
    UCHAR bInterval;
};
#pragma pack(pop)
// The sizes must equal the bytes on the wire. Without pack(1), the configuration descriptor (last
// byte at offset 8) would be padded to 10 and the endpoint descriptor to 8, and stepping by sizeof
// would then misread the descriptors that follow.
static_assert(sizeof(USB_DEVICE_DESCRIPTOR) == 18);
static_assert(sizeof(USB_CONFIGURATION_DESCRIPTOR) == 9);
static_assert(sizeof(USB_INTERFACE_DESCRIPTOR) == 9);
static_assert(sizeof(USB_ENDPOINT_DESCRIPTOR) == 7);
using PUSB_DEVICE_DESCRIPTOR = USB_DEVICE_DESCRIPTOR*;
using PUSB_CONFIGURATION_DESCRIPTOR = USB_CONFIGURATION_DESCRIPTOR*;
using PUSB_INTERFACE_DESCRIPTOR = USB_INTERFACE_DESCRIPTOR*;
using PUSB_ENDPOINT_DESCRIPTOR = USB_ENDPOINT_DESCRIPTOR*;

#define USB_DEVICE_DESCRIPTOR_TYPE 0x01
#define USB_CONFIGURATION_DESCRIPTOR_TYPE 0x02
#define USB_STRING_DESCRIPTOR_TYPE 0x03
#define USB_INTERFACE_DESCRIPTOR_TYPE 0x04
#define USB_ENDPOINT_DESCRIPTOR_TYPE 0x05
#define USB_ENDPOINT_DIRECTION_MASK 0x80
#define USB_ENDPOINT_TYPE_MASK 0x03
#define USB_ENDPOINT_TYPE_CONTROL 0x00
#define USB_ENDPOINT_TYPE_ISOCHRONOUS 0x01
#define USB_ENDPOINT_TYPE_BULK 0x02
#define USB_ENDPOINT_TYPE_INTERRUPT 0x03
#define USB_FEATURE_ENDPOINT_STALL 0x0000

// ---- Pipes and interfaces ------------------------------------------------------------
using USBD_PIPE_HANDLE = PVOID;
using USBD_CONFIGURATION_HANDLE = PVOID;
using USBD_INTERFACE_HANDLE = PVOID;
using USBD_STATUS = LONG;

// The values equal the USB_ENDPOINT_TYPE_* codes, so bmAttributes & USB_ENDPOINT_TYPE_MASK maps
// straight onto this enum.
enum USBD_PIPE_TYPE : int { UsbdPipeTypeControl = 0, UsbdPipeTypeIsochronous, UsbdPipeTypeBulk, UsbdPipeTypeInterrupt };

struct USBD_PIPE_INFORMATION {
    USHORT MaximumPacketSize;
    UCHAR EndpointAddress;
    UCHAR Interval;
    USBD_PIPE_TYPE PipeType;
    // The handle that transfer and pipe URBs name in their PipeHandle field.
    USBD_PIPE_HANDLE PipeHandle;
    ULONG MaximumTransferSize;
    ULONG PipeFlags;
};
using PUSBD_PIPE_INFORMATION = USBD_PIPE_INFORMATION*;

// 4096 bytes; USBD_CreateConfigurationRequestEx puts this into every pipe's MaximumTransferSize.
#define USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE 0x1000

// Variable length: with n pipes it takes offsetof(USBD_INTERFACE_INFORMATION, Pipes) + n *
// sizeof(USBD_PIPE_INFORMATION) bytes, and the next interface in a select URB begins Length bytes
// after this one.
struct USBD_INTERFACE_INFORMATION {
    USHORT Length;  // of this structure with all its pipes
    UCHAR InterfaceNumber;
    UCHAR AlternateSetting;
    UCHAR Class;
    UCHAR SubClass;
    UCHAR Protocol;
    UCHAR Reserved;
    USBD_INTERFACE_HANDLE InterfaceHandle;
    ULONG NumberOfPipes;
    USBD_PIPE_INFORMATION Pipes[1];  // NumberOfPipes records follow
};
using PUSBD_INTERFACE_INFORMATION = USBD_INTERFACE_INFORMATION*;

// The caller sets InterfaceDescriptor, usually from USBD_ParseConfigurationDescriptorEx; Interface
// is filled by USBD_CreateConfigurationRequestEx.
struct USBD_INTERFACE_LIST_ENTRY {
    PUSB_INTERFACE_DESCRIPTOR InterfaceDescriptor;
    PUSBD_INTERFACE_INFORMATION Interface;
};
using PUSBD_INTERFACE_LIST_ENTRY = USBD_INTERFACE_LIST_ENTRY*;

// ---- USBD status ------------------------------------------------------------------------
#define USBD_SUCCESS(status) (static_cast<USBD_STATUS>(status) >= 0)
// Sign decides success: 0x40000000 (pending) is positive and passes USBD_SUCCESS, while 0x80000000
// and 0xC0000000 codes are negative as LONG and fail it.
#define USBD_STATUS_SUCCESS static_cast<USBD_STATUS>(0x00000000L)
#define USBD_STATUS_PENDING static_cast<USBD_STATUS>(0x40000000L)
#define USBD_STATUS_STALL_PID static_cast<USBD_STATUS>(0xC0000004L)
#define USBD_STATUS_DEV_NOT_RESPONDING static_cast<USBD_STATUS>(0xC0000005L)
#define USBD_STATUS_INVALID_URB_FUNCTION static_cast<USBD_STATUS>(0x80000200L)
#define USBD_STATUS_INVALID_PARAMETER static_cast<USBD_STATUS>(0x80000300L)
#define USBD_STATUS_INVALID_PIPE_HANDLE static_cast<USBD_STATUS>(0x80000600L)
#define USBD_STATUS_ERROR_SHORT_TRANSFER static_cast<USBD_STATUS>(0x80000900L)
#define USBD_STATUS_DEVICE_GONE static_cast<USBD_STATUS>(0xC0007000L)
#define USBD_STATUS_CANCELED static_cast<USBD_STATUS>(0xC0010000L)

// ---- URBs -----------------------------------------------------------------------------
#define URB_FUNCTION_SELECT_CONFIGURATION 0x0000
// These codes go in Hdr.Function and choose which union member the URB carries.
#define URB_FUNCTION_ABORT_PIPE 0x0002
#define URB_FUNCTION_CONTROL_TRANSFER 0x0008
#define URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER 0x0009
#define URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE 0x000B
#define URB_FUNCTION_CLEAR_FEATURE_TO_ENDPOINT 0x0012
#define URB_FUNCTION_VENDOR_DEVICE 0x0017
#define URB_FUNCTION_CLASS_DEVICE 0x001A
#define URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL 0x001E
// Both names give 0x1E, so a reset sent under either name is handled the same way.
#define URB_FUNCTION_RESET_PIPE URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL

// TransferFlags bits: bit 0 is the direction, so OUT is its absence; IN with short transfers
// allowed is 1 | 2 = 3.
#define USBD_TRANSFER_DIRECTION_OUT 0
#define USBD_TRANSFER_DIRECTION_IN 1
#define USBD_SHORT_TRANSFER_OK 2
#define USBD_DEFAULT_PIPE_TRANSFER 8

// Every variant starts with this header. Length is the byte size of the whole URB, and Status
// carries the USBD result.
struct _URB_HEADER {
    USHORT Length;
    USHORT Function;
    USBD_STATUS Status;
    PVOID UsbdDeviceHandle;
    ULONG UsbdFlags;
};

struct _URB_SELECT_CONFIGURATION {
    _URB_HEADER Hdr;
    PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor;  // null: unconfigure
    USBD_CONFIGURATION_HANDLE ConfigurationHandle;
    // Only the first interface record is declared; the URB's Length must cover every record that
    // follows.
    USBD_INTERFACE_INFORMATION Interface;  // one per interface, each of its own Length
};

// Carries only a pipe handle, for functions that act on a whole pipe, such as abort and reset.
struct _URB_PIPE_REQUEST {
    _URB_HEADER Hdr;
    USBD_PIPE_HANDLE PipeHandle;
    ULONG Reserved;
};

// Fields shared by every transfer URB, in the same place in each.
struct _URB_TRANSFER_COMMON {
    _URB_HEADER Hdr;
    USBD_PIPE_HANDLE PipeHandle;
    ULONG TransferFlags;
    ULONG TransferBufferLength;  // in: requested; out: moved
    PVOID TransferBuffer;
    PMDL TransferBufferMDL;
    // Links a following URB; each builder sets it from its link argument.
    union URB* UrbLink;
};

struct _URB_CONTROL_TRANSFER {
    _URB_HEADER Hdr;
    USBD_PIPE_HANDLE PipeHandle;
    ULONG TransferFlags;
    ULONG TransferBufferLength;
    PVOID TransferBuffer;
    PMDL TransferBufferMDL;
    union URB* UrbLink;
    // The 8-byte USB setup packet: request type, request, value, index and length.
    UCHAR SetupPacket[8];
};

struct _URB_BULK_OR_INTERRUPT_TRANSFER {
    _URB_HEADER Hdr;
    USBD_PIPE_HANDLE PipeHandle;
    ULONG TransferFlags;
    ULONG TransferBufferLength;
    PVOID TransferBuffer;
    PMDL TransferBufferMDL;
    union URB* UrbLink;
};

struct _URB_CONTROL_DESCRIPTOR_REQUEST {
    _URB_HEADER Hdr;
    // Reserved and Reserved0 stand where PipeHandle and TransferFlags sit in the common layout,
    // which keeps the buffer fields aligned with it.
    PVOID Reserved;
    ULONG Reserved0;
    ULONG TransferBufferLength;
    PVOID TransferBuffer;
    PMDL TransferBufferMDL;
    union URB* UrbLink;
    USHORT Reserved1;
    // Which descriptor of the given type to fetch; LanguageId applies to string descriptors.
    UCHAR Index;
    UCHAR DescriptorType;
    USHORT LanguageId;
    USHORT Reserved2;
};

struct _URB_CONTROL_VENDOR_OR_CLASS_REQUEST {
    _URB_HEADER Hdr;
    // No pipe handle: the request goes over the default control pipe.
    PVOID Reserved;
    ULONG TransferFlags;
    ULONG TransferBufferLength;
    PVOID TransferBuffer;
    PMDL TransferBufferMDL;
    union URB* UrbLink;
    UCHAR RequestTypeReservedBits;
    // Request, Value and Index correspond to the setup packet's bRequest, wValue and wIndex.
    UCHAR Request;
    USHORT Value;
    USHORT Index;
    USHORT Reserved1;
};

struct _URB_CONTROL_FEATURE_REQUEST {
    _URB_HEADER Hdr;
    // Reserved through Reserved5 fill the transfer fields, because a feature request moves no
    // data.
    PVOID Reserved;
    ULONG Reserved2;
    ULONG Reserved3;
    PVOID Reserved4;
    PMDL Reserved5;
    union URB* UrbLink;
    USHORT Reserved0;
    // For example, USB_FEATURE_ENDPOINT_STALL (0) with Index set to an endpoint address clears a
    // halted endpoint.
    USHORT FeatureSelector;
    USHORT Index;
    USHORT Reserved1;
};

// Its size is that of the largest member, so a URB allocated by this type fits any request.
union URB {
    _URB_HEADER UrbHeader;
    _URB_SELECT_CONFIGURATION UrbSelectConfiguration;
    _URB_PIPE_REQUEST UrbPipeRequest;
    _URB_TRANSFER_COMMON UrbTransfer;
    _URB_CONTROL_TRANSFER UrbControlTransfer;
    _URB_BULK_OR_INTERRUPT_TRANSFER UrbBulkOrInterruptTransfer;
    _URB_CONTROL_DESCRIPTOR_REQUEST UrbControlDescriptorRequest;
    _URB_CONTROL_VENDOR_OR_CLASS_REQUEST UrbControlVendorClassRequest;
    _URB_CONTROL_FEATURE_REQUEST UrbControlFeatureRequest;
};
using PURB = URB*;
// These checks hold three transfer fields at the same offsets in each layout, so reading through
// UrbTransfer gives the right length, buffer and MDL whichever variant was built.
static_assert(offsetof(_URB_CONTROL_DESCRIPTOR_REQUEST, TransferBufferLength) ==
              offsetof(_URB_TRANSFER_COMMON, TransferBufferLength));
static_assert(offsetof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST, TransferBuffer) ==
              offsetof(_URB_TRANSFER_COMMON, TransferBuffer));
static_assert(offsetof(_URB_BULK_OR_INTERRUPT_TRANSFER, TransferBufferMDL) ==
              offsetof(_URB_TRANSFER_COMMON, TransferBufferMDL));

// ---- Internal device-control codes of the USB stack -----------------------------------------
#define IOCTL_INTERNAL_USB_SUBMIT_URB CTL_CODE(FILE_DEVICE_USB, 0, METHOD_NEITHER, FILE_ANY_ACCESS)
#define IOCTL_INTERNAL_USB_RESET_PORT CTL_CODE(FILE_DEVICE_USB, 1, METHOD_NEITHER, FILE_ANY_ACCESS)
#define IOCTL_INTERNAL_USB_GET_PORT_STATUS CTL_CODE(FILE_DEVICE_USB, 4, METHOD_NEITHER, FILE_ANY_ACCESS)
// Port status bits; 3 means enabled and connected.
#define USBD_PORT_ENABLED 0x00000001
#define USBD_PORT_CONNECTED 0x00000002

// ---- Building URBs ------------------------------------------------------------------------
inline void UsbBuildGetDescriptorRequest(PURB urb, USHORT length, UCHAR descriptorType, UCHAR index,
                                         USHORT languageId, PVOID buffer, PMDL mdl, ULONG bufferLength,
                                         PURB link) {
    // Only the fields set here change; Status, UsbdDeviceHandle and the reserved fields keep
    // whatever the URB already held.
    urb->UrbHeader.Function = URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE;
    // Normally sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST), the bytes the bus driver may treat as the
    // URB.
    urb->UrbHeader.Length = length;
    urb->UrbControlDescriptorRequest.TransferBufferLength = bufferLength;
    urb->UrbControlDescriptorRequest.TransferBufferMDL = mdl;
    urb->UrbControlDescriptorRequest.TransferBuffer = buffer;
    urb->UrbControlDescriptorRequest.DescriptorType = descriptorType;
    urb->UrbControlDescriptorRequest.Index = index;
    urb->UrbControlDescriptorRequest.LanguageId = languageId;
    urb->UrbControlDescriptorRequest.UrbLink = link;
}

inline void UsbBuildVendorRequest(PURB urb, USHORT function, USHORT length, ULONG transferFlags,
                                  UCHAR reservedBits, UCHAR request, USHORT value, USHORT index,
                                  PVOID buffer, PMDL mdl, ULONG bufferLength, PURB link) {
    // The caller passes URB_FUNCTION_VENDOR_DEVICE or URB_FUNCTION_CLASS_DEVICE; both use this
    // same layout.
    urb->UrbHeader.Function = function;
    urb->UrbHeader.Length = length;
    urb->UrbControlVendorClassRequest.TransferBufferLength = bufferLength;
    urb->UrbControlVendorClassRequest.TransferBufferMDL = mdl;
    urb->UrbControlVendorClassRequest.TransferBuffer = buffer;
    urb->UrbControlVendorClassRequest.RequestTypeReservedBits = reservedBits;
    urb->UrbControlVendorClassRequest.Request = request;
    urb->UrbControlVendorClassRequest.Value = value;
    urb->UrbControlVendorClassRequest.Index = index;
    // Use USBD_TRANSFER_DIRECTION_IN for device-to-host data; with OUT (0), the buffer is sent.
    urb->UrbControlVendorClassRequest.TransferFlags = transferFlags;
    urb->UrbControlVendorClassRequest.UrbLink = link;
}

inline void UsbBuildInterruptOrBulkTransferRequest(PURB urb, USHORT length, USBD_PIPE_HANDLE pipe, PVOID buffer,
                                                   PMDL mdl, ULONG bufferLength, ULONG transferFlags, PURB link) {
    urb->UrbHeader.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
    urb->UrbHeader.Length = length;
    // The PipeHandle from the interface's USBD_PIPE_INFORMATION after the configuration is
    // selected.
    urb->UrbBulkOrInterruptTransfer.PipeHandle = pipe;
    urb->UrbBulkOrInterruptTransfer.TransferFlags = transferFlags;
    urb->UrbBulkOrInterruptTransfer.TransferBufferLength = bufferLength;
    urb->UrbBulkOrInterruptTransfer.TransferBufferMDL = mdl;
    urb->UrbBulkOrInterruptTransfer.TransferBuffer = buffer;
    urb->UrbBulkOrInterruptTransfer.UrbLink = link;
}

inline void UsbBuildFeatureRequest(PURB urb, USHORT function, USHORT featureSelector, USHORT index, PURB link) {
    urb->UrbHeader.Function = function;
    // Unlike the other builders, the length is fixed, because a feature request has no variable
    // part.
    urb->UrbHeader.Length = sizeof(_URB_CONTROL_FEATURE_REQUEST);
    urb->UrbControlFeatureRequest.FeatureSelector = featureSelector;
    urb->UrbControlFeatureRequest.Index = index;
    urb->UrbControlFeatureRequest.UrbLink = link;
}

// A select-configuration URB without a configuration puts the device into
// the unconfigured state.
inline void UsbBuildSelectConfigurationRequest(PURB urb, USHORT length, PUSB_CONFIGURATION_DESCRIPTOR config) {
    urb->UrbHeader.Function = URB_FUNCTION_SELECT_CONFIGURATION;
    urb->UrbHeader.Length = length;
    // A null config yields the unconfigure request; otherwise length must span every interface
    // record after the header.
    urb->UrbSelectConfiguration.ConfigurationDescriptor = config;
}

// The first interface descriptor in `config` (from `start`) that matches the
// given number, alternate setting, class, subclass and protocol (-1: any).
PUSB_INTERFACE_DESCRIPTOR USBD_ParseConfigurationDescriptorEx(PUSB_CONFIGURATION_DESCRIPTOR config, PVOID start,
                                                              LONG interfaceNumber, LONG alternateSetting,
                                                              LONG interfaceClass, LONG interfaceSubClass,
                                                              LONG interfaceProtocol);
// A select-configuration URB sized for the interfaces in `list` (ended by an
// entry with a null descriptor), from pool; each entry's Interface points
// into the URB with every pipe's maximum transfer size set to the default.
PURB USBD_CreateConfigurationRequestEx(PUSB_CONFIGURATION_DESCRIPTOR config, PUSBD_INTERFACE_LIST_ENTRY list);
