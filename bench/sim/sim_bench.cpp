// The remote simulator's own cost: a frame from trigger to the last byte
// read (emulator and a large CCD frame), status requests in both forms, and
// the identification block. A simulated remote must never be what makes a
// host test slow.
#include <ovx/sim/remote.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// A fresh root, removed at exit: the platform clock reads its time scale there.
const bool g_root = [] {
    // When OVX_ROOT is already set, that root is kept and nothing is created here or removed at
    // exit.
    if (std::getenv("OVX_ROOT")) return true;
    // The string is static so the capture-free lambda handed to std::atexit can still reach it,
    // and mkdtemp rewrites the trailing XXXXXX in place through data().
    static std::string root = (std::filesystem::temp_directory_path() / "ovx-bench-sim-XXXXXX").string();
    // If mkdtemp fails, g_root is false and OVX_ROOT stays unset; nothing else reads g_root.
    if (!mkdtemp(root.data())) return false;
    setenv("OVX_ROOT", root.c_str(), 1);
    std::atexit([] { std::filesystem::remove_all(root); });
    return true;
}();

using ovx::kernel::UsbReply;
using ovx::kernel::UsbSetup;

// Pulls bulk transfers from endpoint 0x81 into chunk until want bytes have arrived, a reply is not
// Ack, or a transfer comes back shorter than the chunk. The total can fall short of want, and it
// can also pass want if the last full chunk overshoots. Callers treat any total other than want as
// a failure.
std::size_t ReadAll(ovx::kernel::UsbDeviceModel& remote, std::vector<std::uint8_t>& chunk, std::size_t want) {
    std::size_t total = 0;
    while (total < want) {
        std::size_t actual = 0;
        if (remote.Transfer(0x81, chunk, actual) != UsbReply::Ack) break;
        total += actual;
        if (actual < chunk.size()) break;
    }
    return total;
}

// Each iteration sends the trigger request, runs the remote's "expose" call, and then requests a
// read of the frame's byte count before pulling the data. Only the remote's work is timed here,
// not a real device.
void Frame(benchmark::State& state, const std::string& configuration, std::size_t bytes) {
    auto remote = ovx::sim::CreateRemote(configuration);
    if (!remote) {
        state.SkipWithError("bad configuration");
        return;
    }
    std::vector<std::uint8_t> chunk(64 * 1024), reply(16);
    for (auto _ : state) {
        std::size_t actual = 0;
        remote->Control(UsbSetup{0xC0, ovx::sim::kTrigger, 0, 128, 16}, reply, actual);
        remote->Call("expose");
        std::span<std::uint8_t> none;
        // The byte count is split across two 16-bit fields. For example, the CCD frame is
        // 640×900×2 = 1,152,000 bytes, which is 0x119400, so the fields are 0x11 and 0x9400.
        remote->Control(UsbSetup{0x40, ovx::sim::kReadData, static_cast<std::uint16_t>(bytes >> 16),
                                 static_cast<std::uint16_t>(bytes & 0xFFFF), 0},
                        none, actual);
        // With 64 KiB chunks, the emulator frame (131,072 bytes) takes two full transfers. The CCD
        // frame takes 17 full transfers plus one of 37,888 bytes.
        if (ReadAll(*remote, chunk, bytes) != bytes) {
            state.SkipWithError("short frame");
            return;
        }
    }
    // This is skipped when an iteration returned early for a short frame.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_EmulatorFrame(benchmark::State& state) {
    Frame(state, "sensor=emulator fwstate=1 revision=0x30", 256 * 256 * 2);
}
BENCHMARK(BM_EmulatorFrame);

void BM_LargeCcdFrame(benchmark::State& state) {
    Frame(state, "sensor=ccd size=2 fwstate=1 revision=0x30", 640 * 900 * 2);
}
BENCHMARK(BM_LargeCcdFrame);

void BM_StatusInForm(benchmark::State& state) {
    auto remote = ovx::sim::CreateRemote(std::string("fwstate=1"));
    std::vector<std::uint8_t> reply(16);
    for (auto _ : state) {
        std::size_t actual = 0;
        // The status answer arrives in the 16-byte control reply itself, with no bulk read.
        remote->Control(UsbSetup{0xC0, ovx::sim::kReadStatus, 0, 0, 16}, reply, actual);
        benchmark::DoNotOptimize(reply.data());
    }
}
BENCHMARK(BM_StatusInForm);

void BM_IdentificationBaseForm(benchmark::State& state) {
    auto remote = ovx::sim::CreateRemote(std::string("fwstate=1"));
    std::vector<std::uint8_t> chunk(128);
    for (auto _ : state) {
        std::size_t actual = 0;
        std::span<std::uint8_t> none;
        // Here the request carries no data; the 128-byte identification block is then read in bulk
        // through ReadAll.
        remote->Control(UsbSetup{0x40, ovx::sim::kReadId, 0, 128, 0}, none, actual);
        benchmark::DoNotOptimize(ReadAll(*remote, chunk, 128));
    }
}
BENCHMARK(BM_IdentificationBaseForm);

}  // namespace
