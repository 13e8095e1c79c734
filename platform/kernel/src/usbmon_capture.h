#pragma once
// Records URBs as a Linux usbmon capture: a pcap file of link type 220
// (USB with the 64-byte memory-mapped usbmon header), one record when a URB
// is submitted and one when it completes, as Wireshark and tshark read it.

#include <ddk/usb.h>

#include <cstdio>
#include <mutex>
#include <string>

namespace ovx::kernel {

class UsbmonCapture {
public:
    ~UsbmonCapture() { Stop(); }
    bool Start(const std::string& hostPath);
    void Stop();
    // `pipe` is the bus's pipe record (its endpoint address and type) or
    // null for the default control pipe.
    template <typename Pipe>
    void Submit(int device, PURB urb, const Pipe* pipe) {
        if (active_) Record('S', device, urb, pipe ? pipe->endpoint : 0, pipe ? pipe->type : 0);
    }
    template <typename Pipe>
    void Complete(int device, PURB urb, const Pipe* pipe) {
        if (active_) Record('C', device, urb, pipe ? pipe->endpoint : 0, pipe ? pipe->type : 0);
    }

private:
    void Record(char event, int device, PURB urb, unsigned char endpoint, unsigned char endpointType);

    std::mutex mutex_;
    std::FILE* file_ = nullptr;
    bool active_ = false;
};

}  // namespace ovx::kernel
