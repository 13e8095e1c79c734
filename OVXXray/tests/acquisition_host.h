#pragma once
// Test support: a host that takes images through the control beside the
// stand-in acquisition library, which answers for the sensor and fills
// each take with a known pattern. The data server is registered beside the
// control (as an installation registers both), so the control's data
// factory and the host's own image objects and view-set items are the real
// ones. The dialogs of an acquisition are answered by a script.

#include "control_host.h"
#include "take_support.h"

#include <settings/settings_accessor.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace ovxxray::testing {

// What the stand-in puts at (x, y) of take k (from 0), before the control
// turns and mirrors the image.
inline int TakePattern(int x, int y, int take) { return (x + 3 * y + 50 * take) % 256; }

inline Samples TakeSamples(int width, int height, int take, int shift = 0) {
    Samples s = Samples::Blank(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) s.At(x, y) = TakePattern(x, y, take) << shift;
    return s;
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
        ASSERT_EQ(RegisterDataServer(true), 0);
        HostedControlTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(control_->QueryInterface(IDispatch::iid, dispatch_.PutVoid()), S_OK);
        host_image = NewImage();
        item = NewItem(1, 0);
        ASSERT_TRUE(host_image && item);
    }
    void TearDown() override {
        host_image.Reset();
        item.Reset();
        dispatch_.Reset();
        HostedControlTest::TearDown();
        RegisterDataServer(false);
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
    // A new reference for the caller.
    static IDispatch* Dispatch(IUnknown* object) {
        IDispatch* d = nullptr;
        object->QueryInterface(IDispatch::iid, reinterpret_cast<void**>(&d));
        return d;
    }

    void Then(std::function<void(HWND)> action) { script_.Then(std::move(action)); }
    void ThenClick(int button) { script_.ThenClick(button); }

    DialogScript script_{kAcceptRejectTemplate, kComparisonTemplate, kSensorInfoTemplate};
    const std::vector<int>& shown = script_.shown;
    ComPtr<IDispatch> dispatch_;
    ComPtr<IOVXImage2> host_image;
    ComPtr<IOVXViewSetItem> item;
};

}  // namespace ovxxray::testing
