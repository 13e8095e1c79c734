#pragma once
// A minimal USB device for tests of the bus and of USB drivers: a vendor
// device with one interface of three endpoints (bulk IN 0x81, bulk OUT 0x02,
// interrupt IN 0x83 with 16-byte packets), driven through text commands.
//
// Configuration text (space-separated key=value; numbers decimal or 0x..):
//   vid, pid, bcd        device descriptor fields (defaults 0x0B0E, 0xFFF4, 0x0100)
//   packet               interrupt packet size (default 16; 0: no interrupt endpoint)
//   extra                further bulk IN endpoints beyond the three (default 0)
//   source               1: bulk IN answers every transfer in full at once
//   enabled              0: the port reports itself disabled until a port reset
//   gate                 1: the first device-descriptor request waits until "open-gate"
//   gate-in              1: the first bulk IN transfer waits until "open-gate" (it is
//                        served by the bus thread, which waits with it)
//
// Commands (Call):
//   "bulk-in N"          N more bytes for bulk IN, ending in a short packet;
//                        the stream's byte k is k & 0xFF (k counts from 0
//                        over all bytes ever sent)
//   "packet HEX"         latch one interrupt packet (hex bytes)
//   "reply HEX"          what vendor IN requests answer (cut to wLength)
//   "stall R"            vendor requests with bRequest R stall ("stall -1": none)
//   "last-setup"         "bmRequestType bRequest wValue wIndex wLength" of the last
//                        vendor or class request, hex
//   "last-out"           the data stage of the last OUT control request, hex
//   "bulk-out-bytes"     bytes received on bulk OUT
//   "bulk-in-naks"       bulk IN transfers answered with NAK (none waiting)
//   "requests"           number of vendor or class requests seen
//   "pid X"              change the product id and re-enumerate
//   "resets"             port resets seen
//   "gate-waiting"       1 while a request waits at the gate, else 0
//   "open-gate"          lets the waiting (or next) gated request through
//   "configurations"     set-configuration requests that chose a configuration

#include <ovx/kernel/usb_device_model.h>

#include <memory>

namespace ovx::kernel {

std::unique_ptr<UsbDeviceModel> CreateTestUsbDevice(const std::string& configuration);

}  // namespace ovx::kernel
