// The simulated USB bus. Transfers (control, bulk, interrupt) and the pipe
// requests that must keep their order with them (abort, reset, select
// configuration) go to the bus thread in submission order; a transfer that
// the model NAKs waits there, blocking later transfers of its endpoint,
// until the model wakes the port. Completions always come from the bus
// thread, never from the submitting call or a cancel routine, as a host
// controller completes from its interrupt handler: a driver may therefore
// cancel while holding its own spin lock.

#include <ovx/kernel/io_manager.h>
#include <ovx/kernel/usb_bus.h>

#include "usbmon_capture.h"

#include <ovx/platform/clock.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace ovx::kernel {

namespace {

// The bus's record of one endpoint of the selected configuration. PipeOf hands it out by value, so
// a copy stays valid after the configuration changes.
struct Pipe {
    USBD_PIPE_HANDLE handle = nullptr;  // never repeats on the bus
    std::uint8_t endpoint = 0;
    std::uint8_t type = 0;  // USB_ENDPOINT_TYPE_*
    std::uint16_t maxPacket = 0;
};

// A URB waiting on the bus thread, with the IRP that carried it. Finish writes the URB's status,
// then completes the IRP.
struct Pending {
    PIRP irp;
    PURB urb;
};

// Any USBD success maps to STATUS_SUCCESS. Statuses not listed, such as a stall or a short
// transfer, become STATUS_UNSUCCESSFUL.
NTSTATUS StatusFromUsbd(USBD_STATUS usbd) {
    if (USBD_SUCCESS(usbd)) return STATUS_SUCCESS;
    switch (usbd) {
    case USBD_STATUS_CANCELED: return STATUS_CANCELLED;
    case USBD_STATUS_DEVICE_GONE: return STATUS_DEVICE_NOT_CONNECTED;
    case USBD_STATUS_INVALID_PARAMETER:
    case USBD_STATUS_INVALID_PIPE_HANDLE:
    case USBD_STATUS_INVALID_URB_FUNCTION: return STATUS_INVALID_PARAMETER;
    default: return STATUS_UNSUCCESSFUL;
    }
}

// The registry path under which each port's physical device gets its driver key, suffixed in Plug
// with a four-digit index.
const char* kImageClassKey = "SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\";

}  // namespace

class UsbBus::Impl {
public:
    // One device on the bus. The extension of its physical device object holds a pointer back to
    // it; this is how the dispatch routines and the bus thread find it.
    struct Port final : UsbPort {
        Impl* bus = nullptr;
        int number = 0;
        // Never repeats on the bus, unlike the number and the record's
        // address: names this arrival of a device in requests queued for it.
        std::uint64_t arrival = 0;
        std::unique_ptr<UsbDeviceModel> model;
        PDEVICE_OBJECT pdo = nullptr;
        // Set once detaching begins. From then on the bus thread fails its URBs with DEVICE_GONE
        // and the port-status request reports it disconnected.
        std::atomic<bool> gone{false};
        // The pipes of the current configuration, found by handle (PipeOf).
        // Selecting a configuration replaces them with pipes of new handles,
        // so a handle from before names none. Written by the bus thread only.
        std::vector<Pipe> pipes;
        // Guards pipes against PipeOf readers on submitting threads and in the capture calls.
        std::mutex pipesMutex;
        std::uint8_t configuration = 0;
        // Control transfers on the default pipe go one at a time, in order.
        std::mutex controlMutex;
        // Counts control URBs handed to the bus thread and not yet finished. While it is nonzero,
        // Submit serves no control URB inline, which would overtake them.
        std::atomic<int> controlQueued{0};
        std::atomic<int> powerRequests{0};  // power requests that reached the bus

        void Wake() override { bus->WakeBusThread(); }
        // Re-enumeration is a leave with no time away: the pnp thread detaches the port and plugs
        // the same model again at once.
        void Reenumerate() override { bus->QueueLeave(this, 0); }
        void Leave(std::uint64_t awayMs) override { bus->QueueLeave(this, awayMs); }
        int Number() const override { return number; }
    };

    // Both threads start in the body, after every member is constructed, including the pnp queues
    // and the capture they use.
    explicit Impl(PDRIVER_OBJECT functionDriver) : function_(functionDriver) {
        NTSTATUS status;
        busDriver_ = IoManager::Instance().LoadDriver(&Impl::BusDriverEntry, u"ovxusbbus", &status);
        thread_ = std::thread([this] { RunBusThread(); });
        pnpThread_ = std::thread([this] { RunPnpThread(); });
    }

    // The pnp thread stops first, so it cannot re-plug a port during teardown. Unplugging then
    // drains each port's URBs through the bus thread, which is still running. Last, the bus thread
    // stops, and it returns only once nothing is queued or active.
    ~Impl() {
        {
            std::lock_guard lock(pnpMutex_);
            pnpStop_ = true;
        }
        pnpWake_.notify_all();
        pnpThread_.join();
        for (int port : Ports()) Unplug(port);
        away_.clear();  // models that left the bus and had not come back
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    // ---- Plug and play -------------------------------------------------------------
    PlugResult Plug(std::unique_ptr<UsbDeviceModel> model) {
        // Plug and Detach are serialised, so a number found free here is still free when the port
        // is stored. Lock order is plugMutex_ before mutex_.
        std::lock_guard plugLock(plugMutex_);
        PlugResult result;
        // The lowest free number from 1 is taken; ports 1 and 3 in use give 2. Past 127 the
        // default-constructed result is returned and nothing is created.
        int number = 1;
        {
            std::lock_guard lock(mutex_);
            while (ports_.count(number)) ++number;
            if (number > 127) return result;
        }
        auto port = std::make_unique<Port>();
        port->bus = this;
        port->number = number;
        // arrivals_ only grows, so each plug gets a value no earlier arrival had, even one that
        // lands on the same number.
        port->arrival = ++arrivals_;
        port->model = std::move(model);
        PDEVICE_OBJECT pdo = nullptr;
        // The extension holds only the Port pointer; ports_ keeps owning the Port.
        IoCreateDevice(busDriver_, sizeof(Port*), nullptr, FILE_DEVICE_BUS_EXTENDER, 0, FALSE, &pdo);
        *static_cast<Port**>(pdo->DeviceExtension) = port.get();
        pdo->Flags &= ~DO_DEVICE_INITIALIZING;
        pdo->Flags |= DO_POWER_PAGABLE;
        port->pdo = pdo;
        char index[16];
        // The index is the port number less one, zero-padded: port 1 gets "0000", port 12 gets
        // "0011".
        std::snprintf(index, sizeof index, "%04d", number - 1);
        SetDriverKeyPath(pdo, std::string(kImageClassKey) + index);
        Port* raw = port.get();
        {
            std::lock_guard lock(mutex_);
            ports_[number] = std::move(port);
        }
        // The model learns its port before the function driver starts, so from then on it can wake
        // the port or ask to re-enumerate.
        raw->model->Attach(raw);
        result.port = number;
        // The status is whatever adding and starting the function driver returned; the port stays
        // on the bus either way.
        result.status = IoManager::Instance().AddAndStartDevice(function_, pdo);
        NotifyChange();
        return result;
    }

    // The model is told it has no port only after the port left the bus. The Port, with its model,
    // is destroyed when `port` goes out of scope.
    bool Unplug(int number) {
        std::unique_ptr<Port> port = Detach(number);
        if (!port) return false;
        port->model->Attach(nullptr);
        NotifyChange();
        return true;
    }

    // Takes a port off the bus: fails what is in flight, sends the surprise
    // removal up the stack, then deletes the physical device object.
    // With `arrival`, only when that arrival is still on the bus there.
    std::unique_ptr<Port> Detach(int number, std::uint64_t arrival = 0) {
        // Plug and other detaches are kept out until the port is erased from ports_.
        std::lock_guard plugLock(plugMutex_);
        Port* port = nullptr;
        {
            std::lock_guard lock(mutex_);
            auto it = ports_.find(number);
            if (it == ports_.end()) return nullptr;
            port = it->second.get();
            // A queued leave for an earlier arrival finds a different arrival on this number and
            // is dropped.
            if (arrival && port->arrival != arrival) return nullptr;
        }
        // gone is set before the wake, so the bus thread's next pass fails this port's URBs. The
        // surprise removal goes up only when a function driver is attached.
        port->gone = true;
        WakeBusThread();
        if (port->pdo->AttachedDevice) IoManager::Instance().SendPnp(port->pdo, IRP_MN_SURPRISE_REMOVAL);
        // Let the bus thread fail whatever the driver still had queued.
        Drain();
        // The device object is deleted only after Drain, once the bus thread's passes have failed
        // what this port had queued.
        IoDeleteDevice(port->pdo);
        std::lock_guard lock(mutex_);
        auto owned = std::move(ports_[number]);
        ports_.erase(number);
        return owned;
    }

    // Only the number and the arrival are queued, not the pointer. A request read after the port
    // has left, or after it was re-plugged, then matches nothing in Detach.
    void QueueLeave(Port* port, std::uint64_t awayMs) {
        {
            std::lock_guard lock(pnpMutex_);
            leaving_.push_back(Leaving{port->number, port->arrival, awayMs});
        }
        pnpWake_.notify_all();
    }

    std::vector<int> Ports() {
        std::lock_guard lock(mutex_);
        std::vector<int> numbers;
        for (auto& [number, port] : ports_) numbers.push_back(number);
        return numbers;
    }

    // The pointer is used after the lock is dropped; it stays valid only while the port is not
    // detached.
    Port* Find(int number) {
        std::lock_guard lock(mutex_);
        auto it = ports_.find(number);
        return it == ports_.end() ? nullptr : it->second.get();
    }

    void SetListener(std::function<void()> listener) {
        std::lock_guard lock(mutex_);
        listener_ = std::move(listener);
    }

    UsbmonCapture& Capture() { return capture_; }

    // woken_ is set under mutex_, so the bus thread's wait predicate cannot miss it between its
    // check and its sleep.
    void WakeBusThread() {
        {
            std::lock_guard lock(mutex_);
            woken_ = true;
        }
        wake_.notify_all();
    }

private:
    // Every bus PDO's extension holds exactly one Port pointer, written in Plug.
    static Port* PortOf(PDEVICE_OBJECT pdo) { return *static_cast<Port**>(pdo->DeviceExtension); }
    static Impl* BusOf(PDEVICE_OBJECT pdo) { return PortOf(pdo)->bus; }

    static NTSTATUS BusDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
        driver->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = &Impl::DispatchInternal;
        driver->MajorFunction[IRP_MJ_PNP] = &Impl::DispatchPnp;
        driver->MajorFunction[IRP_MJ_POWER] = &Impl::DispatchPower;
        driver->MajorFunction[IRP_MJ_SYSTEM_CONTROL] = &Impl::DispatchSystemControl;
        return STATUS_SUCCESS;
    }

    static NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information = 0) {
        irp->IoStatus.Status = status;
        irp->IoStatus.Information = information;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return status;
    }

    // Every PnP request succeeds. For capabilities it reports a removable device whose address is
    // the port number and whose working state maps to D0.
    static NTSTATUS DispatchPnp(PDEVICE_OBJECT pdo, PIRP irp) {
        PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
        if (stack->MinorFunction == IRP_MN_QUERY_CAPABILITIES && stack->Parameters.DeviceCapabilities.Capabilities) {
            PDEVICE_CAPABILITIES caps = stack->Parameters.DeviceCapabilities.Capabilities;
            caps->Removable = 1;
            caps->Address = static_cast<ULONG>(PortOf(pdo)->number);
            caps->DeviceState[PowerSystemWorking] = PowerDeviceD0;
        }
        return Complete(irp, STATUS_SUCCESS);
    }

    // Each power request is counted for PowerRequests and succeeds at once; PoStartNextPowerIrp
    // lets the next power IRP proceed.
    static NTSTATUS DispatchPower(PDEVICE_OBJECT pdo, PIRP irp) {
        PortOf(pdo)->powerRequests++;
        PoStartNextPowerIrp(irp);
        return Complete(irp, STATUS_SUCCESS);
    }

    // System-control requests are completed with the status they arrived with, unchanged.
    static NTSTATUS DispatchSystemControl(PDEVICE_OBJECT, PIRP irp) {
        NTSTATUS status = irp->IoStatus.Status;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return status;
    }

    static NTSTATUS DispatchInternal(PDEVICE_OBJECT pdo, PIRP irp) {
        Port* port = PortOf(pdo);
        Impl* bus = port->bus;
        PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
        switch (stack->Parameters.DeviceIoControl.IoControlCode) {
        case IOCTL_INTERNAL_USB_GET_PORT_STATUS: {
            // The caller's ULONG comes in Argument1. A gone port reports neither connected nor
            // enabled, and the model is not asked.
            auto* status = static_cast<ULONG*>(stack->Parameters.Others.Argument1);
            if (!status) return Complete(irp, STATUS_INVALID_PARAMETER);
            *status = 0;
            if (!port->gone) {
                *status |= USBD_PORT_CONNECTED;
                if (port->model->PortEnabled()) *status |= USBD_PORT_ENABLED;
            }
            return Complete(irp, STATUS_SUCCESS);
        }
        // The reset goes straight to the model, outside the bus thread's ordered queue.
        case IOCTL_INTERNAL_USB_RESET_PORT:
            if (port->gone) return Complete(irp, STATUS_DEVICE_NOT_CONNECTED);
            port->model->PortReset();
            return Complete(irp, STATUS_SUCCESS);
        // Only URB submission takes the ordered path, and Submit's return value, pending or final,
        // is passed back as it is.
        case IOCTL_INTERNAL_USB_SUBMIT_URB: {
            auto* urb = static_cast<PURB>(stack->Parameters.Others.Argument1);
            if (!urb) return Complete(irp, STATUS_INVALID_PARAMETER);
            return bus->Submit(port, irp, urb);
        }
        default:
            return Complete(irp, STATUS_INVALID_DEVICE_REQUEST);
        }
    }

    // Runs with the cancel spin lock held and must release it. The bus thread is then woken, and
    // its next pass sees the IRP's Cancel flag and finishes it with USBD_STATUS_CANCELED.
    static void CancelQueued(PDEVICE_OBJECT pdo, PIRP irp) {
        KIRQL irql = irp->CancelIrql;
        IoReleaseCancelSpinLock(irql);
        // The bus thread completes it; touching the packet here could race
        // with that completion.
        if (pdo) BusOf(pdo)->WakeBusThread();
    }

    // These URB kinds go over the default control pipe. They count in controlQueued and are served
    // under controlMutex.
    static bool IsControl(PURB urb) {
        switch (urb->UrbHeader.Function) {
        case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE:
        case URB_FUNCTION_VENDOR_DEVICE:
        case URB_FUNCTION_CLASS_DEVICE:
        case URB_FUNCTION_CLEAR_FEATURE_TO_ENDPOINT:
        case URB_FUNCTION_CONTROL_TRANSFER: return true;
        default: return false;
        }
    }

    NTSTATUS Submit(Port* port, PIRP irp, PURB urb) {
        // The URB reads as pending until the inline path or Finish writes its final status.
        urb->UrbHeader.Status = USBD_STATUS_PENDING;
        std::optional<Pipe> pipe = PipeOf(port, urb);
        capture_.Submit(port->number, urb, pipe ? &*pipe : nullptr);
        // A control transfer that the device answers at once completes in
        // the submitting call when nothing is queued before it on the
        // default pipe: the driver waits for it anyway, and the hand-over to
        // the bus thread would cost two thread wake-ups per request.
        // Transfers on the other pipes, and anything cancelled, always go
        // through the bus thread.
        bool control = IsControl(urb);
        // controlQueued is checked again once controlMutex is held, because another thread may
        // queue a control URB between the first check and try_lock. If try_lock fails, someone
        // else is serving a control request, and this URB queues behind it.
        if (control && !port->gone && port->controlQueued.load() == 0 && port->controlMutex.try_lock()) {
            USBD_STATUS status = port->controlQueued.load() == 0 ? Serve(port, urb) : USBD_STATUS_PENDING;
            port->controlMutex.unlock();
            // An inline NAK falls through to the queue, where the bus thread serves the URB again
            // like any NAKed one, so the model sees the request again.
            if (status != USBD_STATUS_PENDING) {
                urb->UrbHeader.Status = status;
                capture_.Complete(port->number, urb, pipe ? &*pipe : nullptr);
                NTSTATUS result = StatusFromUsbd(status);
                irp->IoStatus.Status = result;
                irp->IoStatus.Information = 0;
                // Completed in the caller's thread without being marked pending or given a cancel
                // routine. The return value equals IoStatus.Status, as a synchronous completion
                // needs.
                IoCompleteRequest(irp, IO_NO_INCREMENT);
                return result;
            }
        }
        // Counted before the IRP is queued, so an inline attempt that starts later on another
        // thread sees a nonzero count and queues behind this one.
        if (control) port->controlQueued++;
        // Marked pending before queuing, because once queued the bus thread may complete it at any
        // moment.
        IoMarkIrpPending(irp);
        // A packet cancelled before or after this point is completed by the
        // bus thread, which looks at its cancel flag on every pass.
        IoSetCancelRoutine(irp, &Impl::CancelQueued);
        {
            // woken_ is set in the same critical section as the push, so the bus thread cannot
            // take its batch and then sleep past this URB.
            std::lock_guard lock(mutex_);
            incoming_.push_back(Pending{irp, urb});
            woken_ = true;
        }
        wake_.notify_all();
        return STATUS_PENDING;
    }

    // The pipe handle a URB names, as the driver passed it; null for the
    // default control pipe.
    static const void* PipeHandleOf(PURB urb) {
        // Bulk transfers are read through the pipe-request view too, which relies on PipeHandle
        // sitting at the same offset in both URB layouts.
        switch (urb->UrbHeader.Function) {
        case URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER:
        case URB_FUNCTION_ABORT_PIPE:
        case URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL: return urb->UrbPipeRequest.PipeHandle;
        default: return nullptr;
        }
    }

    // The pipe of the port's current configuration that the URB names;
    // nothing for the default pipe or a handle that no longer names one (a
    // transfer queued before the configuration changed).
    static std::optional<Pipe> PipeOf(Port* port, PURB urb) {
        // Linear search over the current pipes under pipesMutex. A copy is returned, so no caller
        // holds a pointer into pipes while the bus thread replaces them.
        const void* handle = PipeHandleOf(urb);
        if (!handle) return std::nullopt;
        std::lock_guard lock(port->pipesMutex);
        for (const Pipe& pipe : port->pipes)
            if (pipe.handle == handle) return pipe;
        return std::nullopt;
    }

    // ---- The bus thread ----------------------------------------------------------------
    void RunBusThread() {
        // active holds URBs taken from incoming_ and not yet finished, NAKed ones included. Only
        // this thread touches it, so it needs no lock.
        std::list<Pending> active;
        for (;;) {
            // A host controller answers within microseconds: look for new
            // work briefly before going to sleep, which saves two thread
            // wake-ups on every request that follows another closely.
            auto spinUntil = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
            // woken_ is atomic, so this spin reads it without taking mutex_.
            while (!woken_.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < spinUntil)
                std::this_thread::yield();
            {
                std::unique_lock lock(mutex_);
                // Sleeps until a submit, cancel, wake or drain sets woken_. NAKed URBs are retried
                // only then, never on a timer.
                wake_.wait(lock, [&] { return stop_ || woken_.load(); });
                // On stop the thread keeps serving until nothing is queued or active, so every IRP
                // is completed before it exits.
                if (stop_ && incoming_.empty() && active.empty()) return;
                // Cleared before the batch is taken, so a wake that arrives during ServeActive
                // causes another pass.
                woken_ = false;
                // New URBs go behind those already active, which keeps submission order across
                // passes.
                for (auto& pending : incoming_) active.push_back(pending);
                incoming_.clear();
            }
            ServeActive(active);
            {
                std::lock_guard lock(mutex_);
                // Each finished pass bumps idleGeneration_; Drain waits for a bump to learn that a
                // pass has run since its request.
                idleGeneration_++;
            }
            idle_.notify_all();
        }
    }

    // One pass in queue order. A NAKed URB marks its (port, endpoint) blocked for the rest of the
    // pass, so later transfers there cannot overtake it. For example, with bulk reads A then B on
    // one endpoint, if A NAKs then B is skipped even if it could be served. Cancelled and
    // gone-port URBs are failed even behind a block.
    void ServeActive(std::list<Pending>& active) {
        std::vector<std::pair<Port*, std::uint8_t>> blocked;  // endpoints with a NAKed transfer ahead
        for (auto it = active.begin(); it != active.end();) {
            Pending pending = *it;
            Port* port = PortOfIrp(pending.irp);
            const void* pipeHandle = PipeHandleOf(pending.urb);
            // A handle from an earlier configuration gives no pipe, and endpoint 0 is then used
            // for the blocked check.
            std::optional<Pipe> pipe = PipeOf(port, pending.urb);
            std::uint8_t endpoint = pipe ? pipe->endpoint : 0;
            // Cancel is checked first, so a NAKed transfer that the driver cancels is finished on
            // the pass its cancel routine's wake-up starts.
            if (pending.irp->Cancel.load()) {
                it = active.erase(it);
                Finish(port, pending, USBD_STATUS_CANCELED);
                continue;
            }
            if (port->gone) {
                it = active.erase(it);
                Finish(port, pending, USBD_STATUS_DEVICE_GONE);
                continue;
            }
            bool isTransfer = pending.urb->UrbHeader.Function == URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
            if (isTransfer && std::find(blocked.begin(), blocked.end(), std::make_pair(port, endpoint)) != blocked.end()) {
                ++it;
                continue;
            }
            // An abort fails every active bulk or interrupt transfer with the same port and pipe
            // handle, wherever it sits in the list, then succeeds itself. Other URB kinds on that
            // pipe stay queued.
            if (pending.urb->UrbHeader.Function == URB_FUNCTION_ABORT_PIPE) {
                it = active.erase(it);
                for (auto other = active.begin(); other != active.end();) {
                    if (PortOfIrp(other->irp) == port && PipeHandleOf(other->urb) == pipeHandle &&
                        other->urb->UrbHeader.Function == URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER) {
                        Pending aborted = *other;
                        // The transfer right behind the abort (sent by a
                        // completion routine meanwhile) is where this pass
                        // goes on: never leave it pointing at a freed entry.
                        if (other == it) ++it;
                        other = active.erase(other);
                        Finish(port, aborted, USBD_STATUS_CANCELED);
                    } else {
                        ++other;
                    }
                }
                Finish(port, pending, USBD_STATUS_SUCCESS);
                continue;
            }
            USBD_STATUS status;
            // controlMutex keeps the bus thread and an inline Submit from serving control requests
            // to the same model at once.
            if (IsControl(pending.urb)) {
                std::lock_guard control(port->controlMutex);
                status = Serve(port, pending.urb);
            } else {
                status = Serve(port, pending.urb);
            }
            if (status == USBD_STATUS_PENDING) {  // NAK: try again when woken
                // The URB stays where it is in active, so it keeps its place ahead of later ones
                // on the next pass.
                blocked.emplace_back(port, endpoint);
                ++it;
                continue;
            }
            it = active.erase(it);
            Finish(port, pending, status);
        }
    }

    // The current stack location still names the bus PDO, because this is where the IRP was
    // dispatched and it is never passed further down.
    static Port* PortOfIrp(PIRP irp) { return PortOf(irp->Tail.Overlay.CurrentStackLocation->DeviceObject); }

    // Also reached for cancelled and gone URBs. The URB status and the capture come before
    // completion, because after IoCompleteRequest the driver may free both the IRP and the URB.
    void Finish(Port* port, const Pending& pending, USBD_STATUS status) {
        // Pairs with the increment in Submit; control URBs completed inline never pass through
        // here.
        if (IsControl(pending.urb)) port->controlQueued--;
        pending.urb->UrbHeader.Status = status;
        // Nothing moves for a transfer that is cancelled or whose device went.
        bool transfer = pending.urb->UrbHeader.Function != URB_FUNCTION_SELECT_CONFIGURATION &&
                        pending.urb->UrbHeader.Function != URB_FUNCTION_ABORT_PIPE &&
                        pending.urb->UrbHeader.Function != URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL;
        // Selection, abort and reset are excluded because their URB layouts are not the transfer
        // layout whose length is zeroed here.
        if (transfer && (status == USBD_STATUS_CANCELED || status == USBD_STATUS_DEVICE_GONE))
            pending.urb->UrbTransfer.TransferBufferLength = 0;
        std::optional<Pipe> pipe = PipeOf(port, pending.urb);
        capture_.Complete(port->number, pending.urb, pipe ? &*pipe : nullptr);
        // Clearing the cancel routine first means a cancel racing with this completion no longer
        // calls CancelQueued.
        IoSetCancelRoutine(pending.irp, nullptr);
        pending.irp->IoStatus.Status = StatusFromUsbd(status);
        pending.irp->IoStatus.Information = 0;
        IoCompleteRequest(pending.irp, IO_NO_INCREMENT);
    }

    // A virtual buffer is preferred over an MDL. With neither, null is returned, and callers
    // reject any nonzero length.
    static PUCHAR BufferOf(PURB urb) {
        if (urb->UrbTransfer.TransferBuffer) return static_cast<PUCHAR>(urb->UrbTransfer.TransferBuffer);
        if (urb->UrbTransfer.TransferBufferMDL)
            return static_cast<PUCHAR>(MmGetSystemAddressForMdlSafe(urb->UrbTransfer.TransferBufferMDL, NormalPagePriority));
        return nullptr;
    }

    // Runs one URB against the model. USBD_STATUS_PENDING: NAKed.
    USBD_STATUS Serve(Port* port, PURB urb) {
        UsbDeviceModel& model = *port->model;
        switch (urb->UrbHeader.Function) {
        // Runs on the bus thread only, since Submit's inline path serves control URBs alone.
        case URB_FUNCTION_SELECT_CONFIGURATION: return SelectConfiguration(port, urb);
        case URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL: {
            std::optional<Pipe> pipe = PipeOf(port, urb);
            // A handle from before the last configuration change fails as invalid rather than
            // resetting some new pipe.
            if (!pipe) return USBD_STATUS_INVALID_PIPE_HANDLE;
            model.EndpointReset(pipe->endpoint);
            return USBD_STATUS_SUCCESS;
        }
        case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE: {
            auto& request = urb->UrbControlDescriptorRequest;
            std::vector<std::uint8_t> descriptor;
            // The device descriptor and configuration 0 come from the model's descriptor calls and
            // are truncated to the buffer. Any other descriptor goes to the model as a standard
            // control request with the type in the high byte of wValue; type 3 with index 2 gives
            // 0x0302.
            if (request.DescriptorType == USB_DEVICE_DESCRIPTOR_TYPE)
                descriptor = model.DeviceDescriptor();
            else if (request.DescriptorType == USB_CONFIGURATION_DESCRIPTOR_TYPE && request.Index == 0)
                descriptor = model.ConfigurationDescriptor();
            else {
                UsbSetup setup{0x80, 6, static_cast<std::uint16_t>(request.DescriptorType << 8 | request.Index),
                               request.LanguageId, static_cast<std::uint16_t>(request.TransferBufferLength)};
                return Control(model, setup, urb);
            }
            PUCHAR buffer = BufferOf(urb);
            if (!buffer && request.TransferBufferLength) return USBD_STATUS_INVALID_PARAMETER;
            // A 9-byte buffer asking for the 18-byte device descriptor gets the first 9 bytes, and
            // a length of 9.
            size_t n = std::min<size_t>(descriptor.size(), request.TransferBufferLength);
            if (n) std::memcpy(buffer, descriptor.data(), n);
            request.TransferBufferLength = static_cast<ULONG>(n);
            return USBD_STATUS_SUCCESS;
        }
        case URB_FUNCTION_VENDOR_DEVICE:
        case URB_FUNCTION_CLASS_DEVICE: {
            auto& request = urb->UrbControlVendorClassRequest;
            bool in = request.TransferFlags & USBD_TRANSFER_DIRECTION_IN;
            UsbSetup setup;
            // The direction comes from the transfer flags and the kind from the type bits; a
            // vendor IN request gives 0xC0.
            setup.bmRequestType = static_cast<std::uint8_t>((in ? 0x80 : 0) |
                                                            (urb->UrbHeader.Function == URB_FUNCTION_VENDOR_DEVICE ? 0x40 : 0x20));
            setup.bRequest = request.Request;
            setup.wValue = request.Value;
            setup.wIndex = request.Index;
            setup.wLength = static_cast<std::uint16_t>(request.TransferBufferLength);
            return Control(model, setup, urb);
        }
        case URB_FUNCTION_CLEAR_FEATURE_TO_ENDPOINT: {
            auto& request = urb->UrbControlFeatureRequest;
            // Sent to the model as a standard endpoint request. Unless it NAKs or stalls, the
            // endpoint named by Index is then reset in the model.
            UsbSetup setup{0x02, 1, request.FeatureSelector, request.Index, 0};
            std::size_t actual = 0;
            UsbReply reply = model.Control(setup, {}, actual);
            if (reply == UsbReply::Nak) return USBD_STATUS_PENDING;
            if (reply == UsbReply::Stall) return USBD_STATUS_STALL_PID;
            model.EndpointReset(static_cast<std::uint8_t>(request.Index));
            return USBD_STATUS_SUCCESS;
        }
        case URB_FUNCTION_CONTROL_TRANSFER: {
            auto& request = urb->UrbControlTransfer;
            // The 8-byte setup packet is unpacked little-endian: bytes 2 and 3 of 0x01, 0x02 give
            // wValue 0x0201.
            UsbSetup setup{request.SetupPacket[0], request.SetupPacket[1],
                           static_cast<std::uint16_t>(request.SetupPacket[2] | request.SetupPacket[3] << 8),
                           static_cast<std::uint16_t>(request.SetupPacket[4] | request.SetupPacket[5] << 8),
                           static_cast<std::uint16_t>(request.SetupPacket[6] | request.SetupPacket[7] << 8)};
            return Control(model, setup, urb);
        }
        case URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER: {
            auto& request = urb->UrbBulkOrInterruptTransfer;
            std::optional<Pipe> pipe = PipeOf(port, urb);
            if (!pipe) return USBD_STATUS_INVALID_PIPE_HANDLE;
            PUCHAR buffer = BufferOf(urb);
            if (!buffer && request.TransferBufferLength) return USBD_STATUS_INVALID_PARAMETER;
            std::size_t actual = 0;
            // The model sees the whole requested length as its span. What it reports as actual is
            // clamped to that length below.
            UsbReply reply = model.Transfer(pipe->endpoint, {buffer, request.TransferBufferLength}, actual);
            if (reply == UsbReply::Nak) return USBD_STATUS_PENDING;
            if (reply == UsbReply::Stall) {
                request.TransferBufferLength = 0;
                return USBD_STATUS_STALL_PID;
            }
            actual = std::min<std::size_t>(actual, request.TransferBufferLength);
            // Only an IN transfer can be short. Asking for 512 bytes and getting 100 fails with a
            // short-transfer error unless USBD_SHORT_TRANSFER_OK is set, though the length already
            // reads 100.
            bool shortIn = (pipe->endpoint & 0x80) && actual < request.TransferBufferLength;
            request.TransferBufferLength = static_cast<ULONG>(actual);
            if (shortIn && !(request.TransferFlags & USBD_SHORT_TRANSFER_OK)) return USBD_STATUS_ERROR_SHORT_TRANSFER;
            return USBD_STATUS_SUCCESS;
        }
        default:
            return USBD_STATUS_INVALID_URB_FUNCTION;
        }
    }

    // Shared by every control URB kind, which all read buffer and length through the common
    // transfer layout. An IN request reports what the model returned, clamped to wLength. An OUT
    // request reports all of wLength as sent, whatever the model set in actual.
    static USBD_STATUS Control(UsbDeviceModel& model, const UsbSetup& setup, PURB urb) {
        auto& request = urb->UrbTransfer;
        PUCHAR buffer = BufferOf(urb);
        if (!buffer && setup.wLength) return USBD_STATUS_INVALID_PARAMETER;
        std::size_t actual = 0;
        UsbReply reply = model.Control(setup, {buffer, setup.wLength}, actual);
        if (reply == UsbReply::Nak) return USBD_STATUS_PENDING;
        if (reply == UsbReply::Stall) {
            request.TransferBufferLength = 0;
            return USBD_STATUS_STALL_PID;
        }
        request.TransferBufferLength = static_cast<ULONG>((setup.bmRequestType & 0x80) ? std::min<std::size_t>(actual, setup.wLength)
                                                                                       : setup.wLength);
        return USBD_STATUS_SUCCESS;
    }

    // Runs on the bus thread. The old pipes are dropped first, so a transfer still queued with an
    // earlier handle then fails as invalid.
    static USBD_STATUS SelectConfiguration(Port* port, PURB urb) {
        auto& request = urb->UrbSelectConfiguration;
        PUSB_CONFIGURATION_DESCRIPTOR config = request.ConfigurationDescriptor;
        {
            std::lock_guard lock(port->pipesMutex);
            port->pipes.clear();
        }
        // A null descriptor deconfigures: no pipes and configuration 0. The model is told through
        // ConfigurationSelected(0), but no set-configuration request reaches its Control.
        if (!config) {
            port->configuration = 0;
            port->model->ConfigurationSelected(0);
            request.ConfigurationHandle = nullptr;
            return USBD_STATUS_SUCCESS;
        }
        // Walk the interface records that follow the header, each matched to
        // its descriptor in the configuration.
        auto* bytes = reinterpret_cast<PUCHAR>(config);
        PUCHAR end = bytes + config->wTotalLength;
        auto* info = &request.Interface;
        auto* urbEnd = reinterpret_cast<PUCHAR>(urb) + urb->UrbHeader.Length;
        // Records are walked while a full record header lies within the URB's stated length and
        // the record's Length is nonzero, which is the terminator
        // USBD_CreateConfigurationRequestEx leaves.
        while (reinterpret_cast<PUCHAR>(info) + offsetof(USBD_INTERFACE_INFORMATION, Pipes) <= urbEnd && info->Length) {
            PUSB_INTERFACE_DESCRIPTOR interface = USBD_ParseConfigurationDescriptorEx(
                config, config, info->InterfaceNumber, info->AlternateSetting, -1, -1, -1);
            // An interface number and alternate setting missing from the descriptor fail the whole
            // selection with an invalid parameter.
            if (!interface) return USBD_STATUS_INVALID_PARAMETER;
            info->Class = interface->bInterfaceClass;
            info->SubClass = interface->bInterfaceSubClass;
            info->Protocol = interface->bInterfaceProtocol;
            info->InterfaceHandle = interface;
            // The pipe slots the caller left room for in this record; further endpoints get no
            // pipe. A record with room for 2 under an interface with 3 endpoints gets the first 2.
            ULONG room = (info->Length - offsetof(USBD_INTERFACE_INFORMATION, Pipes)) / sizeof(USBD_PIPE_INFORMATION);
            ULONG count = 0;
            // Scans the descriptors after the interface up to the next interface descriptor or the
            // end of the configuration. A record length below 2 stops the walk, so it cannot loop
            // in place.
            for (PUCHAR p = reinterpret_cast<PUCHAR>(interface) + interface->bLength; p + 2 <= end && p[0] >= 2; p += p[0]) {
                if (p[1] == USB_INTERFACE_DESCRIPTOR_TYPE) break;
                if (p[1] != USB_ENDPOINT_DESCRIPTOR_TYPE || count >= room) continue;
                auto* endpoint = reinterpret_cast<PUSB_ENDPOINT_DESCRIPTOR>(p);
                // Each endpoint gets a fresh handle, so the driver's handles from before match
                // nothing among the new pipes.
                Pipe record{port->bus->NewPipeHandle(), endpoint->bEndpointAddress,
                            static_cast<std::uint8_t>(endpoint->bmAttributes & USB_ENDPOINT_TYPE_MASK),
                            endpoint->wMaxPacketSize};
                {
                    std::lock_guard lock(port->pipesMutex);
                    port->pipes.push_back(record);
                }
                USBD_PIPE_INFORMATION& pipe = info->Pipes[count++];
                pipe.MaximumPacketSize = endpoint->wMaxPacketSize;
                pipe.EndpointAddress = endpoint->bEndpointAddress;
                pipe.Interval = endpoint->bInterval;
                pipe.PipeType = static_cast<USBD_PIPE_TYPE>(endpoint->bmAttributes & USB_ENDPOINT_TYPE_MASK);
                pipe.PipeHandle = record.handle;
                // A MaximumTransferSize the caller set is kept; zero gets the default.
                if (pipe.MaximumTransferSize == 0) pipe.MaximumTransferSize = USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE;
            }
            info->NumberOfPipes = count;
            // The next record starts Length bytes on, as the caller sized it.
            info = reinterpret_cast<PUSBD_INTERFACE_INFORMATION>(reinterpret_cast<PUCHAR>(info) + info->Length);
        }
        // Once every record is filled, the model hears of the choice, first as a standard
        // set-configuration request with the value in wValue, then through ConfigurationSelected.
        // Its answer to the request is not looked at.
        port->configuration = config->bConfigurationValue;
        request.ConfigurationHandle = config;
        UsbSetup setup{0x00, 9, config->bConfigurationValue, 0, 0};
        std::size_t actual = 0;
        port->model->Control(setup, {}, actual);
        port->model->ConfigurationSelected(config->bConfigurationValue);
        return USBD_STATUS_SUCCESS;
    }

    // A pipe handle is a count, not an address: the records of an earlier
    // configuration are freed, and new ones may take their memory.
    USBD_PIPE_HANDLE NewPipeHandle() { return reinterpret_cast<USBD_PIPE_HANDLE>(++pipeHandles_); }

    // Waits until the bus thread holds nothing more for `port`.
    void Drain() {
        // Each round sets woken_, reads the current generation in the same critical section and
        // waits for a finished pass to bump it. It repeats while URBs are still waiting in
        // incoming_, so that they too get a pass.
        for (;;) {
            std::unique_lock lock(mutex_);
            woken_ = true;
            wake_.notify_all();
            ULONGLONG generation = idleGeneration_;
            idle_.wait(lock, [&] { return idleGeneration_ > generation; });
            // A pass that saw nothing new has failed every item of the gone
            // port (items of other ports may stay, NAKed).
            if (incoming_.empty()) return;
        }
    }

    // The listener is copied under the lock and called without it, so it may call methods that
    // take mutex_.
    void NotifyChange() {
        std::function<void()> listener;
        {
            std::lock_guard lock(mutex_);
            listener = listener_;
        }
        if (listener) listener();
    }

    // Ports that leave the bus, and the models that come back when their
    // time on the platform clock has come.
    void RunPnpThread() {
        // pnpMutex_ is held only around leaving_, away_ and pnpStop_. It is dropped around Detach
        // and Plug, which block on the bus thread and the driver.
        std::unique_lock lock(pnpMutex_);
        while (!pnpStop_) {
            // Leave requests come before returns, and each loop handles one of them.
            if (!leaving_.empty()) {
                Leaving leaving = leaving_.front();
                leaving_.pop_front();
                lock.unlock();
                // Detach returns nothing when the port has already gone or holds a newer arrival;
                // the request is then dropped.
                std::unique_ptr<Port> port = Detach(leaving.number, leaving.arrival);
                if (port) {
                    NotifyChange();
                    port->model->Attach(nullptr);
                    // With no time away the model is plugged straight back, on the lowest free
                    // number, which is not always its old one.
                    if (leaving.awayMs == 0) {
                        Plug(std::move(port->model));
                    } else {
                        // kNoReturn maps to the all-ones time, which never comes due and never
                        // sets a wake-up deadline.
                        std::uint64_t back = leaving.awayMs == UsbPort::kNoReturn
                                                 ? kNoReturnTime
                                                 : ovx::platform::NowMs() + leaving.awayMs;
                        lock.lock();
                        away_.push_back(Away{std::move(port->model), back});
                        lock.unlock();
                    }
                }
                lock.lock();
                continue;
            }
            std::uint64_t now = ovx::platform::NowMs();
            // The first model whose time has come is plugged back, one per loop, with the lock
            // dropped while plugging.
            auto due = std::find_if(away_.begin(), away_.end(), [&](const Away& a) { return a.backAt <= now; });
            if (due != away_.end()) {
                std::unique_ptr<UsbDeviceModel> model = std::move(due->model);
                away_.erase(due);
                lock.unlock();
                Plug(std::move(model));
                lock.lock();
                continue;
            }
            // Takes the earliest return time. If only never-returning models remain, or none, the
            // thread sleeps until notified.
            std::uint64_t next = kNoReturnTime;
            for (const Away& a : away_) next = std::min(next, a.backAt);
            if (next == kNoReturnTime) {
                pnpWake_.wait(lock);
            } else {
                // Real time for the simulated wait, looked at again at least
                // every 5 ms so that a manual or rescaled clock is followed.
                double real = ovx::platform::RealMsFor(next - std::min(next, now));
                // The negated test also catches NaN. The real wait is kept between 50 µs and 5 ms;
                // a computed 12 ms waits 5 ms, after which the loop reads NowMs again.
                if (!(real >= 0.05)) real = 0.05;
                if (real > 5.0) real = 5.0;
                pnpWake_.wait_for(lock, std::chrono::microseconds(static_cast<long>(real * 1000)));
            }
        }
    }

    // A leave request: the port number and arrival to match, and the time away in platform-clock
    // ms, where 0 means an immediate re-plug.
    struct Leaving {
        int number = 0;
        std::uint64_t arrival = 0;
        std::uint64_t awayMs = 0;
    };
    // A model off the bus, and the platform-clock time at which it is plugged back.
    struct Away {
        std::unique_ptr<UsbDeviceModel> model;
        std::uint64_t backAt = 0;
    };
    static constexpr std::uint64_t kNoReturnTime = ~std::uint64_t{0};

    PDRIVER_OBJECT function_;
    PDRIVER_OBJECT busDriver_ = nullptr;
    // Held for the whole of Plug and Detach and always taken before mutex_, never while holding
    // it.
    std::mutex plugMutex_;
    // Guards ports_, incoming_, stop_, idleGeneration_ and listener_; woken_ is atomic but is also
    // set under it for the bus thread's wait.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::atomic<bool> woken_{false};
    bool stop_ = false;
    ULONGLONG idleGeneration_ = 0;
    std::deque<Pending> incoming_;
    std::map<int, std::unique_ptr<Port>> ports_;
    // Starts at 0 and is pre-incremented, so every arrival is nonzero and Detach's default 0 can
    // mean any arrival.
    std::atomic<std::uint64_t> arrivals_{0};
    // Also pre-incremented from 0, so no pipe handle is null, which PipeHandleOf reserves for the
    // default pipe.
    std::atomic<std::uintptr_t> pipeHandles_{0};
    std::function<void()> listener_;
    std::thread thread_;
    std::mutex pnpMutex_;
    std::condition_variable pnpWake_;
    std::deque<Leaving> leaving_;
    std::vector<Away> away_;  // off the bus, until their time comes
    bool pnpStop_ = false;
    std::thread pnpThread_;
    UsbmonCapture capture_;
};

UsbBus::UsbBus(PDRIVER_OBJECT functionDriver) : impl_(std::make_unique<Impl>(functionDriver)) {}
UsbBus::~UsbBus() = default;
PlugResult UsbBus::Plug(std::unique_ptr<UsbDeviceModel> model) { return impl_->Plug(std::move(model)); }
bool UsbBus::Unplug(int port) { return impl_->Unplug(port); }
std::vector<int> UsbBus::Ports() { return impl_->Ports(); }
// These lookups return pointers that are used without the lock; they stay valid only while the
// port stays plugged.
UsbDeviceModel* UsbBus::Model(int port) {
    auto* found = impl_->Find(port);
    return found ? found->model.get() : nullptr;
}
PDEVICE_OBJECT UsbBus::PhysicalDevice(int port) {
    auto* found = impl_->Find(port);
    return found ? found->pdo : nullptr;
}
// An unknown port reports zero power requests.
int UsbBus::PowerRequests(int port) {
    auto* found = impl_->Find(port);
    return found ? found->powerRequests.load() : 0;
}
bool UsbBus::StartCapture(const std::string& hostPath) { return impl_->Capture().Start(hostPath); }
void UsbBus::StopCapture() { impl_->Capture().Stop(); }
void UsbBus::SetDeviceChangeListener(std::function<void()> listener) { impl_->SetListener(std::move(listener)); }

}  // namespace ovx::kernel

// ---- USBD helpers --------------------------------------------------------------------------
PUSB_INTERFACE_DESCRIPTOR USBD_ParseConfigurationDescriptorEx(PUSB_CONFIGURATION_DESCRIPTOR config, PVOID start,
                                                              LONG interfaceNumber, LONG alternateSetting,
                                                              LONG interfaceClass, LONG interfaceSubClass,
                                                              LONG interfaceProtocol) {
    // Scans from `start` to the end given by wTotalLength. A criterion of -1 matches anything, and
    // the first interface matching all criteria is returned. A record shorter than a full
    // interface descriptor at the end is skipped, and a length below 2 stops the scan.
    auto* bytes = reinterpret_cast<PUCHAR>(config);
    PUCHAR end = bytes + config->wTotalLength;
    for (auto* p = static_cast<PUCHAR>(start); p + 2 <= end && p[0] >= 2; p += p[0]) {
        if (p[1] != USB_INTERFACE_DESCRIPTOR_TYPE || p + sizeof(USB_INTERFACE_DESCRIPTOR) > end) continue;
        auto* interface = reinterpret_cast<PUSB_INTERFACE_DESCRIPTOR>(p);
        if ((interfaceNumber == -1 || interface->bInterfaceNumber == interfaceNumber) &&
            (alternateSetting == -1 || interface->bAlternateSetting == alternateSetting) &&
            (interfaceClass == -1 || interface->bInterfaceClass == interfaceClass) &&
            (interfaceSubClass == -1 || interface->bInterfaceSubClass == interfaceSubClass) &&
            (interfaceProtocol == -1 || interface->bInterfaceProtocol == interfaceProtocol))
            return interface;
    }
    return nullptr;
}

// The list ends at an entry with a null InterfaceDescriptor. Each entry gets one record with room
// for its endpoints, at least one slot even for none, and a zeroed ULONG follows as the
// terminator. Two interfaces with 2 and 0 endpoints get room for 2 and 1 pipes.
PURB USBD_CreateConfigurationRequestEx(PUSB_CONFIGURATION_DESCRIPTOR, PUSBD_INTERFACE_LIST_ENTRY list) {
    size_t size = offsetof(_URB_SELECT_CONFIGURATION, Interface);
    for (auto* entry = list; entry->InterfaceDescriptor; ++entry) {
        ULONG pipes = entry->InterfaceDescriptor->bNumEndpoints;
        size += offsetof(USBD_INTERFACE_INFORMATION, Pipes) + sizeof(USBD_PIPE_INFORMATION) * (pipes ? pipes : 1);
    }
    size += sizeof(ULONG);  // a zero length ends the interface records
    auto* urb = static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPool, size, 0x55534244u));
    if (!urb) return nullptr;
    // Zeroing leaves every pipe handle null and the terminator's Length zero.
    std::memset(urb, 0, size);
    urb->UrbHeader.Function = URB_FUNCTION_SELECT_CONFIGURATION;
    urb->UrbHeader.Length = static_cast<USHORT>(size);
    auto* info = &urb->UrbSelectConfiguration.Interface;
    for (auto* entry = list; entry->InterfaceDescriptor; ++entry) {
        ULONG pipes = entry->InterfaceDescriptor->bNumEndpoints;
        info->Length = static_cast<USHORT>(offsetof(USBD_INTERFACE_INFORMATION, Pipes) +
                                           sizeof(USBD_PIPE_INFORMATION) * (pipes ? pipes : 1));
        info->InterfaceNumber = entry->InterfaceDescriptor->bInterfaceNumber;
        info->AlternateSetting = entry->InterfaceDescriptor->bAlternateSetting;
        info->NumberOfPipes = pipes;
        for (ULONG i = 0; i < pipes; ++i) info->Pipes[i].MaximumTransferSize = USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE;
        // Each list entry is pointed at its record, so the caller can read the pipe handles after
        // the selection completes.
        entry->Interface = info;
        info = reinterpret_cast<PUSBD_INTERFACE_INFORMATION>(reinterpret_cast<PUCHAR>(info) + info->Length);
    }
    // Left null. If the URB is submitted unchanged, SelectConfiguration treats it as
    // deconfiguring.
    urb->UrbSelectConfiguration.ConfigurationDescriptor = nullptr;
    return urb;
}
