#pragma once
// The kernel host's wire protocol on its Unix socket "<root>/kernel.sock".
// Every message is a fixed header and a payload; a client sends one request
// and reads one reply on a connection at a time (a process keeps a pool of
// connections, so several threads and handles work at once). Bulk data of
// reads and writes never travel through the socket: each connection has a
// shared-memory buffer (a memfd handed over with kAttachMemory) that the
// host maps and gives the driver as the caller's buffer for direct I/O.

#include <cstdint>

namespace ovx::kernel::wire {

enum Operation : std::uint32_t {
    kOpen = 1,          // payload: device name after "\\.\"; reply: handle in `value`
    kClose = 2,         // handle
    kRead = 3,          // handle, length: into the shared buffer
    kWrite = 4,         // handle, length: from the shared buffer
    kControl = 5,       // handle, code, input (payload), output length; data stage follows the input
    kAttachMemory = 6,  // a memfd of `length` bytes travels with the message
    kPlug = 20,         // payload: "model\0configuration"; reply: port in `value`
    kUnplug = 21,       // port in `code`
    kCall = 22,         // port in `code`, payload: command; reply payload: text
    kCaptureStart = 23, // payload: host path of the pcap file
    kCaptureStop = 24,
    kDeviceChanges = 25,  // reply: number of device-change broadcasts so far in `value`
    kPorts = 26,          // reply payload: port numbers as u32
    kOpenHandles = 27,    // reply: number of device handles open in `value`
    kFailPool = 28,       // the next `length` pool allocations after `code` successful ones fail
    kBoardCall = 29,      // payload: a command of the simulated legacy board; reply payload: text
};

struct Request {
    std::uint32_t operation;
    std::uint32_t handle;
    std::uint32_t code;
    std::uint32_t length;         // read/write length, output length of a control request
    std::uint32_t payloadLength;  // bytes after the header
    std::uint32_t inputLength;    // control: input bytes at the start of the payload
    std::uint32_t dataLength;     // control: data-stage bytes after the input (0: none or invalid)
    std::uint32_t dataFlags;      // control: kDataPresent, kOutputCarried
    std::uint32_t dataAddress;    // control: the 32-bit user address that names the data stage
};

struct Reply {
    std::int32_t status;   // NTSTATUS
    std::uint32_t error;   // the Win32 error for GetLastError
    std::uint64_t information;
    std::uint32_t value;
    std::uint32_t payloadLength;  // output bytes, then the data stage back
};

constexpr std::uint32_t kDataPresent = 1;
// The output buffer's bytes travel in too (after the data stage): the
// driver reads what the caller put there, as a virtual device driver does.
constexpr std::uint32_t kOutputCarried = 2;

}  // namespace ovx::kernel::wire
