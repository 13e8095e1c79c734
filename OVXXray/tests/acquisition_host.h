#pragma once
// Test support: a host that takes images through the control. The data
// server is registered beside the control (as an installation registers
// both), so the control's data factory and the host's own image objects
// and view-set items are the real ones; the stand-in acquisition library
// answers for the sensor and fills each take with a known pattern. The
// dialogs of an acquisition are answered by a script of actions, one per
// modal dialog in the order they open.

#include "control_host.h"

#include <ovx/platform/text.h>
#include <ovx/platform/ui_automation.h>
#include <ovxdata/classes.h>
#include <settings/settings_accessor.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace ovxxray::testing {

inline constexpr HRESULT kFirstKept = 0x40001;
inline constexpr HRESULT kSecondKept = 0x40002;
inline constexpr HRESULT kRejected = HRESULT(0x80040001u);
inline constexpr int kAcceptRejectTemplate = 9037;
inline constexpr int kComparisonTemplate = 9038;
inline constexpr int kSensorInfoTemplate = 9002;

// What the stand-in puts at (x, y) of take k (from 0), before the control
// turns and mirrors the image.
inline int TakePattern(int x, int y, int take) { return (x + 3 * y + 50 * take) % 256; }

inline int RunCommand(const std::string& command) { return std::system(command.c_str()); }

// A gray image as rows of samples, and the turns of the image library as
// its operation table defines them.
struct Samples {
    int width = 0, height = 0;
    std::vector<int> values;
    int At(int x, int y) const { return values[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
    int& At(int x, int y) { return values[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
    static Samples Blank(int width, int height) {
        return Samples{width, height, std::vector<int>(std::size_t(width) * std::size_t(height))};
    }
};

inline Samples MirroredHorizontally(const Samples& in) {
    Samples out = Samples::Blank(in.width, in.height);
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x) out.At(x, y) = in.At(in.width - 1 - x, y);
    return out;
}
inline Samples Rotated180(const Samples& in) {
    Samples out = Samples::Blank(in.width, in.height);
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x) out.At(x, y) = in.At(in.width - 1 - x, in.height - 1 - y);
    return out;
}
// A quarter turn clockwise: input (x, y) lands at row x, column H - 1 - y.
inline Samples Rotated90(const Samples& in) {
    Samples out = Samples::Blank(in.height, in.width);
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x) out.At(in.height - 1 - y, x) = in.At(x, y);
    return out;
}
// Counter-clockwise: input (x, y) lands at row W - 1 - x, column y.
inline Samples Rotated270(const Samples& in) {
    Samples out = Samples::Blank(in.height, in.width);
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x) out.At(y, in.width - 1 - x) = in.At(x, y);
    return out;
}

inline Samples TakeSamples(int width, int height, int take, int shift = 0) {
    Samples s = Samples::Blank(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) s.At(x, y) = TakePattern(x, y, take) << shift;
    return s;
}

// The image's pixels as samples of its Depth (1 or 2 bytes each).
inline Samples PixelsOf(IOVXImage* image) {
    LONG width = 0, height = 0, depth = 0;
    image->get_Width(&width);
    image->get_Height(&height);
    image->get_Depth(&depth);
    Samples s = Samples::Blank(int(width), int(height));
    LONG_PTR address = 0;
    if (image->LockPixels(&address) != S_OK || !address) {
        image->ReleasePixels();
        return Samples{};
    }
    for (std::size_t i = 0; i < s.values.size(); ++i)
        s.values[i] = depth > 8 ? reinterpret_cast<const std::uint16_t*>(address)[i]
                                : reinterpret_cast<const std::uint8_t*>(address)[i];
    image->ReleasePixels();
    return s;
}

inline std::string Text(BSTR b) { return b ? ovx::platform::WideToAnsi(b) : std::string(); }

template <class I>
std::string TextOf(I* object, HRESULT (STDMETHODCALLTYPE I::*get)(BSTR*)) {
    BSTR b = nullptr;
    (object->*get)(&b);
    const std::string text = Text(b);
    SysFreeString(b);
    return text;
}

// The control installed beside the stand-in, the data server registered,
// a host image and a view-set item of the data server, and a script for
// the dialogs.
class TakingImages : public HostedControlTest {
protected:
    void SetUp() override {
        setenv("FAKEGRAB_WIDTH", "40", 1);
        setenv("FAKEGRAB_HEIGHT", "30", 1);
        setenv("FAKEGRAB_TAKES", "5", 1);  // calibrated, 8-bit output
        setenv("FAKEGRAB_CALIBRATION", "C:\\Cal\\ST4660.COR", 1);
        ovx::ui::SetMessageBoxPolicy(ovx::ui::MessageBoxPolicy::DefaultButton);
        ovx::ui::ClearMessageBoxes();
        ASSERT_EQ(RunCommand(std::string(OVXREGSVR_PATH) + " /s \"" + OVXDATA_PATH + "\""), 0);
        HostedControlTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(control_->QueryInterface(IDispatch::iid, dispatch_.PutVoid()), S_OK);
        host_image = NewImage();
        item = NewItem(1, 0);
        ASSERT_TRUE(host_image && item);
        ovx::ui::OnDialog([this](HWND dialog) { OnDialog(dialog); });
    }
    void TearDown() override {
        ovx::ui::ClearDialogHandlers();
        host_image.Reset();
        item.Reset();
        dispatch_.Reset();
        HostedControlTest::TearDown();
        RunCommand(std::string(OVXREGSVR_PATH) + " /u /s \"" + OVXDATA_PATH + "\"");
    }

    static ComPtr<IOVXImage2> NewImage() {
        CLSID clsid{};
        EXPECT_EQ(CLSIDFromProgID(u"OVXData.OVXDataFactory", &clsid), S_OK);
        ComPtr<IOVXDataFactory> factory;
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IOVXDataFactory::iid, factory.PutVoid()),
                  S_OK);
        ComPtr<IOVXImage> image;
        if (factory) factory->CreateUnassignedImage(image.Put());
        ComPtr<IOVXImage2> image2;
        if (image) image->QueryInterface(IOVXImage2::iid, image2.PutVoid());
        return image2;
    }
    static ComPtr<IOVXViewSetItem> NewItem(SHORT type, SHORT orientation) {
        CLSID clsid{};
        EXPECT_EQ(CLSIDFromProgID(u"OVXData.OVXViewSetItem", &clsid), S_OK);
        ComPtr<IOVXViewSetItem> made;
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IOVXViewSetItem::iid, made.PutVoid()), S_OK);
        if (made) {
            made->put_Type(type);
            made->put_Orientation(orientation);
        }
        return made;
    }

    // Takes into the host image through the control's dispatch interface,
    // as a host calls it.
    HRESULT Acquire(IUnknown* image = nullptr, IUnknown* slot = nullptr) {
        VARIANT args[2];
        VariantInit(&args[0]);
        VariantInit(&args[1]);
        args[1].vt = VT_DISPATCH;
        args[1].pdispVal = Dispatch(image ? image : host_image.Get());
        args[0].vt = VT_DISPATCH;
        args[0].pdispVal = Dispatch(slot ? slot : item.Get());
        DISPPARAMS params{args, nullptr, 2, 0};
        VARIANT result;
        VariantInit(&result);
        const HRESULT hr = dispatch_->Invoke(1102, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
        VariantClear(&args[0]);
        VariantClear(&args[1]);
        return hr;
    }
    static IDispatch* Dispatch(IUnknown* object) {
        IDispatch* d = nullptr;
        object->QueryInterface(IDispatch::iid, reinterpret_cast<void**>(&d));
        return d;
    }

    // The next modal dialog is answered by `action`; each dialog shown is
    // recorded by its template.
    void Then(std::function<void(HWND)> action) { script_.push_back(std::move(action)); }
    void ThenClick(int button) {
        Then([button](HWND dialog) { ovx::ui::Click(ovx::ui::FindControl(dialog, button)); });
    }
    std::vector<int> shown;

    ComPtr<IDispatch> dispatch_;
    ComPtr<IOVXImage2> host_image;
    ComPtr<IOVXViewSetItem> item;

private:
    void OnDialog(HWND dialog) {
        const int id = ovx::ui::TemplateIdOf(dialog);
        if (id != kAcceptRejectTemplate && id != kComparisonTemplate && id != kSensorInfoTemplate) return;
        shown.push_back(id);
        if (script_.empty()) {
            ADD_FAILURE() << "dialog " << id << " was not expected";
            EndDialog(dialog, IDCANCEL);
            return;
        }
        auto action = std::move(script_.front());
        script_.pop_front();
        action(dialog);
    }
    std::deque<std::function<void(HWND)>> script_;
};

}  // namespace ovxxray::testing
