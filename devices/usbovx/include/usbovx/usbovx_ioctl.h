#pragma once
// The user-mode interface of the USB driver usbovx: device names, the ten
// device-control codes and the structures they carry. User mode opens the
// n-th remote as "\\.\USBSCAN" followed by the digit n.

#include <win/types.h>

#include <cstddef>

// Device type 0x8000, functions 0x800 upward, buffered, any access.
#define USBOVX_CTL_CODE(function) ((0x8000u << 16) | ((function) << 2))
#define IOCTL_USBOVX_GET_DEVICE_DESCRIPTOR 0x80002000u
#define IOCTL_USBOVX_CANCEL_IO 0x80002004u
#define IOCTL_USBOVX_WAIT_ON_DEVICE_EVENT 0x80002008u
#define IOCTL_USBOVX_READ_REGISTERS 0x8000200Cu
#define IOCTL_USBOVX_WRITE_REGISTERS 0x80002010u
#define IOCTL_USBOVX_GET_CHANNEL_INFO 0x80002014u
#define IOCTL_USBOVX_SEND_USB_REQUEST 0x80002018u
#define IOCTL_USBOVX_SET_TIMEOUT 0x8000201Cu
#define IOCTL_USBOVX_RESET_DEVICE 0x80002020u
#define IOCTL_USBOVX_CLEAR_STALL 0x80002024u
static_assert(USBOVX_CTL_CODE(0x800) == IOCTL_USBOVX_GET_DEVICE_DESCRIPTOR);
static_assert(USBOVX_CTL_CODE(0x809) == IOCTL_USBOVX_CLEAR_STALL);

// The control request: 12 bytes, little-endian, no gaps. `dataAddress` is
// the caller's buffer of wLength bytes as a 32-bit user address (0: no data
// stage). A 64-bit process names its buffer with ovx::kernel::UserDataAddress
// (ovx/kernel/user_address.h), which the device-control call resolves and
// carries beside the block to the driver.
#pragma pack(push, 1)
struct UsbSetupBlock {
    BYTE bmRequestType;  // bit 7: IN; bit 6: vendor (else class)
    BYTE bRequest;
    WORD wValue;
    WORD wIndex;
    WORD wLength;
    DWORD dataAddress;
};
#pragma pack(pop)
static_assert(sizeof(UsbSetupBlock) == 12);
static_assert(offsetof(UsbSetupBlock, wLength) == 6);
static_assert(offsetof(UsbSetupBlock, dataAddress) == 8);

// Output of IOCTL_USBOVX_GET_CHANNEL_INFO: maximum packet sizes.
struct ChannelInfo {
    DWORD interruptPacketSize;
    DWORD bulkInPacketSize;
    DWORD bulkOutPacketSize;
};
static_assert(sizeof(ChannelInfo) == 12);
