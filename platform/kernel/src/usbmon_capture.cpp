/*
 * Writes URB traffic to a pcap file in the Linux usbmon memory-mapped format, which capture
 * readers decode as USB. Start opens the file and writes the pcap global header. Each Record call
 * builds a 64-byte usbmon header from one URB at submit or completion, then appends a pcap record
 * header, that usbmon header and any captured data bytes. Record builds the header without the
 * lock and takes the mutex only to write, so the parts of one record are never interleaved with
 * another caller's. Records are dropped until Start succeeds and after Stop closes the file.
 */
#include "usbmon_capture.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

namespace ovx::kernel {

namespace {

#pragma pack(push, 1)
// Packed to match the classic pcap global header byte for byte; fields go out in host byte order,
// and the magic value lets readers detect that order.
struct PcapFileHeader {
    std::uint32_t magic;
    std::uint16_t versionMajor;
    std::uint16_t versionMinor;
    std::int32_t thisZone;
    std::uint32_t sigFigs;
    std::uint32_t snapLength;
    std::uint32_t linkType;
};
// Record header written before each usbmon record; both lengths are set to the 64-byte usbmon
// header plus the captured data bytes, so nothing is reported as truncated.
struct PcapRecordHeader {
    std::uint32_t seconds;
    std::uint32_t microseconds;
    std::uint32_t includedLength;
    std::uint32_t originalLength;
};
// The memory-mapped usbmon header (64 bytes).
struct UsbmonHeader {
    std::uint64_t id;
    std::uint8_t type;          // 'S' submit, 'C' complete
    std::uint8_t transferType;  // 0 isochronous, 1 interrupt, 2 control, 3 bulk
    std::uint8_t endpoint;      // with 0x80 for IN
    std::uint8_t device;
    std::uint16_t bus;
    std::int8_t setupFlag;  // 0: setup packet present; '-' none
    std::int8_t dataFlag;   // 0: data present; '<' or '>' none
    std::int64_t seconds;
    std::int32_t microseconds;
    std::int32_t status;
    std::uint32_t length;         // of the URB's data (requested at submit, moved at completion)
    std::uint32_t capturedLength;  // data bytes that follow
    std::uint8_t setup[8];
    std::int32_t interval;
    std::int32_t startFrame;
    std::uint32_t transferFlags;
    std::uint32_t descriptorCount;
};
#pragma pack(pop)
// Field sizes sum to 8+4×1+2+2×1+8+4×4+8+4×4 = 64, the size readers expect for link type 220; this
// check fails to compile if packing changes.
static_assert(sizeof(UsbmonHeader) == 64);

constexpr std::uint32_t kLinkTypeUsbLinuxMmapped = 220;
// Written as the snap length and used to cap captured data at 0x40000 − 64 = 262080 bytes per
// record.
constexpr std::uint32_t kSnapLength = 0x40000;
constexpr std::int32_t kInProgress = -115;  // -EINPROGRESS

// usbmon reports status as a negative Linux errno, so USBD codes are mapped to those values;
// success is 0 and any unlisted failure becomes -EPROTO.
std::int32_t ErrnoFromUsbd(USBD_STATUS status) {
    if (USBD_SUCCESS(status)) return 0;
    switch (status) {
    case USBD_STATUS_CANCELED: return -2;        // -ENOENT: unlinked
    case USBD_STATUS_STALL_PID: return -32;      // -EPIPE
    case USBD_STATUS_DEVICE_GONE: return -19;    // -ENODEV
    case USBD_STATUS_ERROR_SHORT_TRANSFER: return -121;  // -EREMOTEIO
    default: return -71;                          // -EPROTO
    }
}

// Prefers the direct buffer pointer and falls back to mapping the MDL; yields null when neither
// exists or the mapping fails, and Record then captures no data.
PUCHAR DataOf(PURB urb) {
    if (urb->UrbTransfer.TransferBuffer) return static_cast<PUCHAR>(urb->UrbTransfer.TransferBuffer);
    if (urb->UrbTransfer.TransferBufferMDL)
        return static_cast<PUCHAR>(MmGetSystemAddressForMdlSafe(urb->UrbTransfer.TransferBufferMDL, NormalPagePriority));
    return nullptr;
}

}  // namespace

// Closes any earlier capture first, so a second Start truncates and restarts at the new path; if
// opening fails, capture stays off.
bool UsbmonCapture::Start(const std::string& hostPath) {
    std::lock_guard lock(mutex_);
    if (file_) std::fclose(file_);
    file_ = std::fopen(hostPath.c_str(), "wb");
    if (!file_) {
        active_ = false;
        return false;
    }
    // Pcap version 2.4 with zone and timestamp accuracy 0.
    PcapFileHeader header{0xA1B2C3D4u, 2, 4, 0, 0, kSnapLength, kLinkTypeUsbLinuxMmapped};
    std::fwrite(&header, sizeof header, 1, file_);
    // Flushed at once so the file is a valid, empty capture before any record arrives.
    std::fflush(file_);
    active_ = true;
    return true;
}

// Record checks file_ under the same mutex, so once this returns no further bytes reach the closed
// file.
void UsbmonCapture::Stop() {
    std::lock_guard lock(mutex_);
    active_ = false;
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

void UsbmonCapture::Record(char event, int device, PURB urb, unsigned char endpoint, unsigned char endpointType) {
    UsbmonHeader header{};
    // The URB's address is the id that pairs its submit and completion records in a reader.
    header.id = reinterpret_cast<std::uintptr_t>(urb);
    header.type = static_cast<std::uint8_t>(event);
    header.device = static_cast<std::uint8_t>(device);
    header.bus = 1;
    header.setupFlag = '-';
    bool submit = event == 'S';
    // Submissions carry -EINPROGRESS, as usbmon reports them; completions carry the mapped URB
    // status.
    header.status = submit ? kInProgress : ErrnoFromUsbd(urb->UrbHeader.Status);

    bool in = false;
    std::uint32_t length = 0;
    PUCHAR data = nullptr;
    switch (urb->UrbHeader.Function) {
    case URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER:
        // Any endpoint type other than interrupt is recorded as bulk (3).
        header.transferType = endpointType == USB_ENDPOINT_TYPE_INTERRUPT ? 1 : 3;
        header.endpoint = endpoint;
        in = endpoint & 0x80;
        length = urb->UrbTransfer.TransferBufferLength;
        data = DataOf(urb);
        header.transferFlags = urb->UrbTransfer.TransferFlags;
        if (endpointType == USB_ENDPOINT_TYPE_INTERRUPT) header.interval = 1;
        break;
    case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE:
    case URB_FUNCTION_VENDOR_DEVICE:
    case URB_FUNCTION_CLASS_DEVICE:
    case URB_FUNCTION_CLEAR_FEATURE_TO_ENDPOINT:
    // These URB functions carry no raw setup packet, so one is assembled from their fields. For
    // example, a configuration descriptor request with index 0 becomes 80 06 00 02 00 00, then
    // wLength.
    case URB_FUNCTION_SELECT_CONFIGURATION: {
        header.transferType = 2;
        std::uint8_t setup[8] = {};
        if (urb->UrbHeader.Function == URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE) {
            auto& r = urb->UrbControlDescriptorRequest;
            setup[0] = 0x80;
            setup[1] = 6;
            setup[2] = r.Index;
            setup[3] = r.DescriptorType;
            setup[4] = static_cast<std::uint8_t>(r.LanguageId);
            setup[5] = static_cast<std::uint8_t>(r.LanguageId >> 8);
            in = true;
        } else if (urb->UrbHeader.Function == URB_FUNCTION_CLEAR_FEATURE_TO_ENDPOINT) {
            auto& r = urb->UrbControlFeatureRequest;
            // Request type 0x02 addresses an endpoint and request 1 is CLEAR_FEATURE; only the low
            // bytes of the selector and the index are filled.
            setup[0] = 0x02;
            setup[1] = 1;
            setup[2] = static_cast<std::uint8_t>(r.FeatureSelector);
            setup[4] = static_cast<std::uint8_t>(r.Index);
        } else if (urb->UrbHeader.Function == URB_FUNCTION_SELECT_CONFIGURATION) {
            auto* config = urb->UrbSelectConfiguration.ConfigurationDescriptor;
            // Request 9 is SET_CONFIGURATION with request type 0; a missing descriptor gives
            // configuration value 0.
            setup[1] = 9;
            setup[2] = config ? config->bConfigurationValue : 0;
        } else {
            auto& r = urb->UrbControlVendorClassRequest;
            in = r.TransferFlags & USBD_TRANSFER_DIRECTION_IN;
            // Type bits 0x40 for vendor and 0x20 for class, plus 0x80 for an IN transfer; a vendor
            // IN request gives 0xC0.
            setup[0] = static_cast<std::uint8_t>((in ? 0x80 : 0) |
                                                 (urb->UrbHeader.Function == URB_FUNCTION_VENDOR_DEVICE ? 0x40 : 0x20));
            setup[1] = r.Request;
            setup[2] = static_cast<std::uint8_t>(r.Value);
            setup[3] = static_cast<std::uint8_t>(r.Value >> 8);
            setup[4] = static_cast<std::uint8_t>(r.Index);
            setup[5] = static_cast<std::uint8_t>(r.Index >> 8);
        }
        // Only these functions have a data stage; clear-feature and select-configuration records
        // keep length 0.
        bool hasData = urb->UrbHeader.Function == URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE ||
                       urb->UrbHeader.Function == URB_FUNCTION_VENDOR_DEVICE ||
                       urb->UrbHeader.Function == URB_FUNCTION_CLASS_DEVICE;
        if (hasData) {
            length = urb->UrbTransfer.TransferBufferLength;
            data = DataOf(urb);
        }
        // Setup bytes go only into the submit record; completions keep setupFlag '-'. wLength
        // takes the low 16 bits of length: 18 bytes gives 0x12, 0x00.
        if (submit) {
            setup[6] = static_cast<std::uint8_t>(length);
            setup[7] = static_cast<std::uint8_t>(length >> 8);
            std::memcpy(header.setup, setup, 8);
            header.setupFlag = 0;
        }
        // Control traffic is on endpoint 0, with bit 0x80 set for IN.
        header.endpoint = in ? 0x80 : 0;
        break;
    }
    default:
        // Returning here writes no record at all.
        return;  // abort and reset of pipes are not bus traffic
    }

    // Data travel with the submit of an OUT transfer and the completion of
    // an IN transfer.
    bool carries = submit ? !in : in;
    std::uint32_t captured = 0;
    if (carries && data && length) {
        // A 64-byte bulk IN read captures nothing at submit (dataFlag '<') and 64 bytes at
        // completion; an empty or unmapped buffer also captures nothing.
        captured = std::min<std::uint32_t>(length, kSnapLength - sizeof(UsbmonHeader));
        header.dataFlag = 0;
    } else {
        header.dataFlag = submit ? '<' : '>';
    }
    header.length = length;
    header.capturedLength = captured;

    // Stamped with the wall clock when the record is made; for example, 5,250,000 µs gives seconds
    // 5 and microseconds 250000.
    auto now = std::chrono::system_clock::now().time_since_epoch();
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
    header.seconds = micros / 1000000;
    header.microseconds = static_cast<std::int32_t>(micros % 1000000);
    // The pcap record header holds only 32-bit seconds, so the usbmon seconds are narrowed here.
    PcapRecordHeader record{static_cast<std::uint32_t>(header.seconds), static_cast<std::uint32_t>(header.microseconds),
                            static_cast<std::uint32_t>(sizeof header + captured),
                            static_cast<std::uint32_t>(sizeof header + captured)};

    std::lock_guard lock(mutex_);
    // Not started, or already stopped: the record is dropped.
    if (!file_) return;
    std::fwrite(&record, sizeof record, 1, file_);
    std::fwrite(&header, sizeof header, 1, file_);
    if (captured) std::fwrite(data, 1, captured, file_);
    // Flushed after every record so a reader can open the file while capture runs.
    std::fflush(file_);
}

}  // namespace ovx::kernel
