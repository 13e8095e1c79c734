#pragma once
// Test support for taking images through the control, whatever library
// answers for the sensor: the data server's own image objects and view-set
// items (the server registered through the registry), the pixels of an
// image as samples, the turns of the image library as its operation table
// defines them, and a script that answers the modal dialogs of an
// acquisition in the order they open.

#include <ovx/com/object.h>
#include <ovx/platform/text.h>
#include <ovx/platform/ui_automation.h>
#include <ovxdata/classes.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace ovxxray::testing {

using ovx::com::ComPtr;

inline constexpr HRESULT kFirstKept = 0x40001;
inline constexpr HRESULT kSecondKept = 0x40002;
inline constexpr HRESULT kRejected = HRESULT(0x80040001u);
inline constexpr int kAcceptRejectTemplate = 9037;
inline constexpr int kComparisonTemplate = 9038;
inline constexpr int kSensorInfoTemplate = 9002;

inline int RunCommand(const std::string& command) { return std::system(command.c_str()); }

// Registers (or unregisters) the data server with the registration program.
inline int RegisterDataServer(bool install) {
    return RunCommand(std::string(OVXREGSVR_PATH) + (install ? " /s \"" : " /u /s \"") + OVXDATA_PATH + "\"");
}

inline ComPtr<IOVXImage2> NewImage() {
    ComPtr<IOVXDataFactory> factory;
    EXPECT_EQ(CoCreateInstance(ovxdata::CLSID_OVXDataFactory, nullptr, CLSCTX_INPROC_SERVER, IOVXDataFactory::iid,
                               factory.PutVoid()),
              S_OK);
    ComPtr<IOVXImage> image;
    if (factory) factory->CreateUnassignedImage(image.Put());
    ComPtr<IOVXImage2> image2;
    if (image) image->QueryInterface(IOVXImage2::iid, image2.PutVoid());
    return image2;
}

inline ComPtr<IOVXViewSetItem> NewItem(SHORT type, SHORT orientation) {
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(u"OVXData.OVXViewSetItem", &clsid), S_OK);
    ComPtr<IOVXViewSetItem> item;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IOVXViewSetItem::iid, item.PutVoid()), S_OK);
    if (item) {
        item->put_Type(type);
        item->put_Orientation(orientation);
    }
    return item;
}

// ---- Samples ---------------------------------------------------------------------------------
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

// Turned by 90 (a quarter turn clockwise: input (x, y) lands at row x,
// column H - 1 - y), 180 or 270 degrees (counter-clockwise: row W - 1 - x,
// column y); any other angle leaves it.
inline Samples Turned(const Samples& in, int angle) {
    const bool quarter = angle == 90 || angle == 270;
    Samples out = quarter ? Samples::Blank(in.height, in.width) : Samples::Blank(in.width, in.height);
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x) {
            const int v = in.At(x, y);
            if (angle == 90) out.At(in.height - 1 - y, x) = v;
            else if (angle == 270) out.At(y, in.width - 1 - x) = v;
            else if (angle == 180) out.At(in.width - 1 - x, in.height - 1 - y) = v;
            else out.At(x, y) = v;
        }
    return out;
}

// The calibrated take's mark: the 15 x 15 square 10 rows down whose right
// edge is 10 columns from the right border, inverted in `mask`.
inline void MarkCorner(Samples& s, int mask) {
    for (int i = 0; i < 15; ++i)
        for (int j = 0; j < 15; ++j) s.At(s.width - 10 - i, 10 + j) ^= mask;
}

// The image's pixels as samples of its Depth (1 or 2 bytes each).
inline Samples PixelsOf(IOVXImage* image) {
    LONG width = 0, height = 0, depth = 0;
    image->get_Width(&width);
    image->get_Height(&height);
    image->get_Depth(&depth);
    Samples s = Samples::Blank(int(width), int(height));
    LONG_PTR address = 0;
    if (image->LockPixels(&address) == S_OK && address)
        for (std::size_t i = 0; i < s.values.size(); ++i)
            s.values[i] = depth > 8 ? reinterpret_cast<const std::uint16_t*>(address)[i]
                                    : reinterpret_cast<const std::uint8_t*>(address)[i];
    image->ReleasePixels();
    return s;
}

template <class I>
std::string TextOf(I* object, HRESULT (STDMETHODCALLTYPE I::*get)(BSTR*)) {
    BSTR b = nullptr;
    (object->*get)(&b);
    const std::string text = b ? ovx::platform::WideToAnsi(b) : std::string();
    SysFreeString(b);
    return text;
}

// ---- Dialog script -------------------------------------------------------------------------------
// Answers each modal dialog of the given templates with the next action;
// records the templates in the order they opened. An unexpected dialog is
// a failure and is cancelled.
class DialogScript {
public:
    explicit DialogScript(std::initializer_list<int> templates) : templates_(templates) {
        ovx::ui::OnDialog([this](HWND dialog) { Answer(dialog); });
    }
    ~DialogScript() { ovx::ui::ClearDialogHandlers(); }
    DialogScript(const DialogScript&) = delete;
    DialogScript& operator=(const DialogScript&) = delete;

    void Then(std::function<void(HWND)> action) { script_.push_back(std::move(action)); }
    void ThenClick(int button) {
        Then([button](HWND dialog) { ovx::ui::Click(ovx::ui::FindControl(dialog, button)); });
    }
    std::vector<int> shown;

private:
    void Answer(HWND dialog) {
        const int id = ovx::ui::TemplateIdOf(dialog);
        bool listed = false;
        for (int t : templates_) listed = listed || t == id;
        if (!listed) return;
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
    std::vector<int> templates_;
    std::deque<std::function<void(HWND)>> script_;
};

}  // namespace ovxxray::testing
