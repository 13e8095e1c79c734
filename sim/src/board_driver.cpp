// ovxboard: the kernel driver of the simulated legacy board, loaded by the
// kernel host from its own folder. One device with two names: the NT
// driver's and the virtual device driver's, so both opens reach the same
// board. Requests go to the board model (ovx/sim/board.h).
#include <ovx/sim/board.h>

#include <ddk/wdm.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

ovx::sim::BoardModel& Board() {
    static ovx::sim::BoardModel* board = new ovx::sim::BoardModel;  // lives as long as the host
    return *board;
}

constexpr ULONG kAcquireVxd = 0x222000;
constexpr ULONG kBlockBufferLength = 20;

NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information = 0) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

NTSTATUS BoardCreate(PDEVICE_OBJECT, PIRP irp) {
    return Complete(irp, Board().Present() ? STATUS_SUCCESS : STATUS_NO_SUCH_DEVICE);
}

NTSTATUS BoardClose(PDEVICE_OBJECT, PIRP irp) { return Complete(irp, STATUS_SUCCESS); }

NTSTATUS BoardControl(PDEVICE_OBJECT, PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    const ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
    const ULONG inputLength = stack->Parameters.DeviceIoControl.InputBufferLength;
    const ULONG outputLength = stack->Parameters.DeviceIoControl.OutputBufferLength;
    void* system = irp->AssociatedIrp.SystemBuffer;
    void* image = nullptr;
    ULONG imageLength = 0;
    if (code == kAcquireVxd && inputLength >= 36 && outputLength >= 4 && irp->UserBuffer != nullptr) {
        // The output names the caller's image buffer by its address.
        ULONG address = 0;
        std::memcpy(&address, irp->UserBuffer, 4);
        std::memcpy(&imageLength, static_cast<unsigned char*>(system) + kBlockBufferLength, 4);
        if (NT_SUCCESS(ProbeUserBuffer(address, imageLength, TRUE))) image = MapUserAddress(address);
    }
    // Buffered: the input is in the system buffer, and so goes the output.
    std::vector<unsigned char> input(static_cast<unsigned char*>(system), static_cast<unsigned char*>(system) + inputLength);
    std::uint32_t information = 0;
    const NTSTATUS status = Board().Control(code, input.data(), inputLength, outputLength ? system : nullptr,
                                            outputLength, image, imageLength, &information);
    return Complete(irp, status, information);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
    driver->MajorFunction[IRP_MJ_CREATE] = BoardCreate;
    driver->MajorFunction[IRP_MJ_CLOSE] = BoardClose;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = BoardControl;
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, u"\\Device\\OvxBoard0");
    PDEVICE_OBJECT device = nullptr;
    NTSTATUS status = IoCreateDevice(driver, 0, &name, 0x22, 0, FALSE, &device);
    if (!NT_SUCCESS(status)) return status;
    device->Flags &= ~DO_DEVICE_INITIALIZING;
    for (const WCHAR* link : {u"\\DosDevices\\OVXBOARD", u"\\DosDevices\\OVXBOARD.VXD"}) {
        UNICODE_STRING linkName;
        RtlInitUnicodeString(&linkName, link);
        status = IoCreateSymbolicLink(&linkName, &name);
        if (!NT_SUCCESS(status)) return status;
    }
    return STATUS_SUCCESS;
}

extern "C" __attribute__((visibility("default"))) int OvxBoardCall(const char* command, char* reply, int size) {
    const std::string answer = Board().Call(command != nullptr ? command : "");
    if (reply != nullptr && size > 0) {
        const std::size_t copied = std::min(answer.size(), static_cast<std::size_t>(size));
        std::memcpy(reply, answer.data(), copied);
    }
    return static_cast<int>(answer.size());
}
