// Speed of the window system's hot paths: the message loop, sends across
// threads, timers, fills, the image blits of the display path, text and
// rendering a dialog to PNG.

#include <benchmark/benchmark.h>
#include <ovx/platform/ui_automation.h>
#include <win/gdi.h>
#include <win/user.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// A machine root of its own, so a run never touches the user's.
const bool g_root = [] {
    if (!std::getenv("OVX_ROOT")) {
        char dir[] = "/tmp/ovx-bench-user-XXXXXX";
        if (::mkdtemp(dir)) ::setenv("OVX_ROOT", dir, 1);
    }
    return true;
}();

// WM_USER is answered with wParam + 1, so a send with 1 returns 2. Every other message goes to the
// default procedure.
LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_USER) return static_cast<LRESULT>(w + 1);
    return DefWindowProcA(h, m, w, l);
}

// The class and window are created once, on the first call, and the window belongs to the thread
// that made that call.
HWND BenchWindow() {
    static HWND w = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = Proc;
        wc.lpszClassName = "OvxBench";
        RegisterClassA(&wc);
        return CreateWindowExA(0, "OvxBench", "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    }();
    return w;
}

void BM_PostAndDispatch(benchmark::State& state) {
    HWND w = BenchWindow();
    MSG msg;
    for (auto _ : state) {
        // Each iteration puts one message on the queue and takes one off, so the queue stays empty
        // between iterations.
        PostMessageA(w, WM_USER, 1, 0);
        GetMessageA(&msg, nullptr, 0, 0);
        benchmark::DoNotOptimize(DispatchMessageA(&msg));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PostAndDispatch);

void BM_SendSameThread(benchmark::State& state) {
    HWND w = BenchWindow();
    for (auto _ : state) benchmark::DoNotOptimize(SendMessageA(w, WM_USER, 1, 0));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SendSameThread);

// A window on a pumping thread answers sends from the benchmark thread.
void BM_SendAcrossThreads(benchmark::State& state) {
    // The owner thread writes target and threadId before it sets ready. The atomic store and load
    // of ready make those writes visible here after the wait loop.
    HWND target = nullptr;
    std::atomic<bool> ready{false};
    DWORD threadId = 0;
    std::thread owner([&] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = Proc;
        wc.lpszClassName = "OvxBenchRemote";
        RegisterClassA(&wc);
        target = CreateWindowExA(0, "OvxBenchRemote", "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        threadId = GetWindowThreadProcessId(target, nullptr);
        ready = true;
        MSG msg;
        while (GetMessageA(&msg, nullptr, 0, 0)) DispatchMessageA(&msg);
        DestroyWindow(target);
    });
    while (!ready) std::this_thread::yield();
    for (auto _ : state) benchmark::DoNotOptimize(SendMessageA(target, WM_USER, 1, 0));
    // WM_QUIT is posted only after timing ends, and join waits for the window to be destroyed.
    PostThreadMessageA(threadId, WM_QUIT, 0, 0);
    owner.join();
    state.SetItemsProcessed(state.iterations());
}
// Real time is used because the work of each send runs on the owner thread, where the benchmark
// thread's CPU time cannot see it.
BENCHMARK(BM_SendAcrossThreads)->UseRealTime();

// A DIB section selected into a memory DC. bits points at its pixels, so benchmarks can fill them
// directly and draw into them through dc.
struct Surface {
    HBITMAP bmp;
    HDC dc;
    HGDIOBJ old;
    void* bits;
    Surface(int w, int h, int bpp) {
        std::vector<std::uint8_t> buf(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
        auto* bi = reinterpret_cast<BITMAPINFO*>(buf.data());
        // A negative height makes the rows top-down. Only depths of 8 or less get a palette,
        // filled with 256 gray entries (i, i, i). The buffer is always sized for 256 entries.
        bi->bmiHeader = BITMAPINFOHEADER{40, w, -h, 1, static_cast<WORD>(bpp), BI_RGB, 0, 0, 0, bpp <= 8 ? 256u : 0u, 0};
        for (int i = 0; i < 256 && bpp <= 8; ++i)
            bi->bmiColors[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
        bmp = CreateDIBSection(nullptr, bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        dc = CreateCompatibleDC(nullptr);
        old = SelectObject(dc, bmp);
    }
    // The previous object is selected back first, so the bitmap is no longer selected into the DC
    // when the DC and bitmap are deleted.
    ~Surface() {
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bmp);
    }
};

void BM_FillRect1024x768(benchmark::State& state) {
    Surface s(1024, 768, 32);
    HBRUSH b = CreateSolidBrush(RGB(10, 20, 30));
    RECT r{0, 0, 1024, 768};
    for (auto _ : state) FillRect(s.dc, &r, b);
    DeleteObject(b);
    // Each fill covers 1024×768×4 = 3,145,728 bytes of 32-bit pixels.
    state.SetBytesProcessed(state.iterations() * 1024 * 768 * 4);
}
BENCHMARK(BM_FillRect1024x768);

// The display path: an 8-bit gray image stretched into a 32-bit view.
void BM_StretchGray8To32(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    // range(0) is the square output side. A nonzero range(1) starts the destination at x = n with
    // width -n, which flips the image horizontally.
    bool mirror = state.range(1) != 0;
    Surface src(1024, 1024, 8), dst(n, n, 32);
    // 1024-byte rows need no padding, so the whole 8-bit image is one run of 1024×1024 bytes, set
    // to palette index 0x80.
    std::memset(src.bits, 0x80, 1024 * 1024);
    for (auto _ : state)
        StretchBlt(dst.dc, mirror ? n : 0, 0, mirror ? -n : n, n, src.dc, 0, 0, 1024, 1024, SRCCOPY);
    // Items are output pixels, for example 512×512 = 262,144 per iteration.
    state.SetItemsProcessed(state.iterations() * n * n);
}
// The cases are a halving stretch, the same stretch mirrored, and a same-size copy.
BENCHMARK(BM_StretchGray8To32)->Args({512, 0})->Args({512, 1})->Args({1024, 0});

void BM_BitBlt32Copy(benchmark::State& state) {
    Surface a(1024, 768, 32), b(1024, 768, 32);
    for (auto _ : state) BitBlt(b.dc, 0, 0, 1024, 768, a.dc, 0, 0, SRCCOPY);
    state.SetBytesProcessed(state.iterations() * 1024 * 768 * 4);
}
BENCHMARK(BM_BitBlt32Copy);

void BM_TextOut80Chars(benchmark::State& state) {
    Surface s(800, 40, 32);
    std::string line(80, 'W');
    for (auto _ : state) TextOutA(s.dc, 0, 0, line.c_str(), 80);
    state.SetItemsProcessed(state.iterations() * 80);
}
BENCHMARK(BM_TextOut80Chars);

void BM_RenderDialogToPng(benchmark::State& state) {
    // The dialog and its ten buttons are built once per benchmark run and are outside the timed
    // loop.
    HWND dlg = CreateWindowExA(0, "#32770", "Bench", WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr,
                               nullptr, nullptr);
    for (int i = 0; i < 10; ++i)
        CreateWindowExA(0, "Button", ("Button " + std::to_string(i)).c_str(), WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 10,
                        10 + 25 * i, 100, 22, dlg, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(100 + i)), nullptr, nullptr);
    // The PNG is written under OVX_ROOT, or under /tmp when OVX_ROOT is unset.
    std::string path = std::string(std::getenv("OVX_ROOT") ? std::getenv("OVX_ROOT") : "/tmp") + "/bench.png";
    for (auto _ : state) benchmark::DoNotOptimize(ovx::ui::RenderToPng(dlg, path));
    // Destroying the parent also destroys its child buttons.
    DestroyWindow(dlg);
}
BENCHMARK(BM_RenderDialogToPng);

}  // namespace
