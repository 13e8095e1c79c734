// The host side of AcquireImage for a 1500 x 2000 frame: everything the
// control does once the frame is in the new image's buffer (Clear Take
// filter, orientation, attributes) and the copy of the accepted image into
// the host's. The stand-in acquisition library delivers the frame at once
// (its fill of the 3,000,000 bytes is in the figure, so the figure is an
// upper bound). Target: under 60 ms with the Clear Take filter.
//
// The control is installed beside the stand-in in a machine root of the
// benchmark's own and created through the registry, with the data server
// registered, as a host meets them; decisions are auto-accepted.

#include "fake_grab/fake_grab_folder.h"

#include <ovx/com/object.h>
#include <ovx/platform/machine_root.h>
#include <ovx/platform/ui_automation.h>
#include <ovxdata/classes.h>
#include <ovxxray/classes.h>
#include <win/kernel.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

using ovx::com::ComPtr;

constexpr char kFolder[] = "C:\\Program Files\\OVX";

struct Installation {
    HMODULE control = nullptr;
    Installation() {
        const auto root = std::filesystem::temp_directory_path() / ("ovx-bench-ovxxray-" + std::to_string(getpid()));
        std::filesystem::remove_all(root);
        setenv("OVX_ROOT", root.c_str(), 1);
        static const std::string removeAtExit = root.string();
        std::atexit([] { std::filesystem::remove_all(removeAtExit); });
        ovx::platform::EnsureMachineLayout();
        setenv("FAKEGRAB_WIDTH", "1500", 1);
        setenv("FAKEGRAB_HEIGHT", "2000", 1);
        setenv("FAKEGRAB_TAKES", "5", 1);
        setenv("FAKEGRAB_CALIBRATION", "C:\\Cal\\ST4660.COR", 1);
        setenv("FAKEGRAB_LOG", "/dev/null", 1);
        ovx::ui::SetMessageBoxPolicy(ovx::ui::MessageBoxPolicy::DefaultButton);
        ovxxray::testing::PlantLibrary(kFolder, "fakegrab_full", "OVXGRAB.DLL");
        std::filesystem::copy_file(OVXXRAY_PATH, ovx::platform::HostPath(std::string(kFolder) + "\\OVXXray.so"),
                                   std::filesystem::copy_options::overwrite_existing);
        std::system((std::string(OVXREGSVR_PATH) + " /s \"" + OVXDATA_PATH + "\"").c_str());
        CoInitialize(nullptr);
        control = LoadLibraryA((std::string(kFolder) + "\\OVXXray.DLL").c_str());
        if (auto reg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(control, "DllRegisterServer"))) reg();
    }
};

ComPtr<IDispatch> Dispatch(IUnknown* object) {
    ComPtr<IDispatch> d;
    if (object) object->QueryInterface(IDispatch::iid, d.PutVoid());
    return d;
}

void TakeAndAccept(benchmark::State& state, SHORT clearTakeLevel) {
    static Installation installation;
    ComPtr<IAcquireCtrl> control;
    CoCreateInstance(ovxxray::CLSID_AcquireCtrl, nullptr, CLSCTX_INPROC_SERVER, IAcquireCtrl::iid,
                     control.PutVoid());
    ComPtr<IOVXDataFactory> factory;
    CoCreateInstance(ovxdata::CLSID_OVXDataFactory, nullptr, CLSCTX_INPROC_SERVER, IOVXDataFactory::iid,
                     factory.PutVoid());
    CLSID itemClass{};
    CLSIDFromProgID(u"OVXData.OVXViewSetItem", &itemClass);
    ComPtr<IOVXViewSetItem> item;
    CoCreateInstance(itemClass, nullptr, CLSCTX_INPROC_SERVER, IOVXViewSetItem::iid, item.PutVoid());
    if (!control || !factory || !item) {
        state.SkipWithError("the control or the data server could not be created");
        return;
    }
    item->put_Type(5);  // right bitewing, upright: a quarter turn
    item->put_Orientation(1);
    control->put_AutoAccept(VARIANT_TRUE);
    control->put_AutoReveal(clearTakeLevel);
    const ComPtr<IDispatch> slot = Dispatch(item.Get());
    for (auto _ : state) {
        ComPtr<IOVXImage> host;
        factory->CreateUnassignedImage(host.Put());
        const ComPtr<IDispatch> image = Dispatch(host.Get());
        if (control->AcquireImage(image.Get(), slot.Get()) != S_OK) {
            state.SkipWithError("the take was not accepted");
            return;
        }
    }
    control->put_AutoReveal(0);
}

void BM_AcquireImageWithClearTake(benchmark::State& state) { TakeAndAccept(state, 10); }
void BM_AcquireImageWithoutClearTake(benchmark::State& state) { TakeAndAccept(state, 0); }

BENCHMARK(BM_AcquireImageWithClearTake)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AcquireImageWithoutClearTake)->Unit(benchmark::kMillisecond);

}  // namespace
