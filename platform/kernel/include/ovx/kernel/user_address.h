#pragma once
// A control request names its data buffer by a 32-bit address in the
// caller's process (UsbSetupBlock::dataAddress). A 64-bit process gets such
// an address for a buffer here: the device-control call resolves it, checks
// that the buffer is readable (OUT) or writable (IN) for wLength bytes, and
// carries the data stage beside the 12-byte block to the kernel host.
//
// An address stays valid for the buffer it names until 4096 further
// addresses have been handed out by this process; each spans 64 KB, enough
// for any wLength.

#include <win/types.h>

namespace ovx::kernel {

DWORD UserDataAddress(void* buffer);
// The same for a buffer of `length` bytes, which may be longer than 64 KB
// (up to 256 MB); 0 when it is longer.
DWORD UserDataAddress(void* buffer, DWORD length);
// The buffer that a 32-bit data address names, null when none.
void* ResolveUserDataAddress(DWORD address, DWORD* bytesAvailable);

}  // namespace ovx::kernel
