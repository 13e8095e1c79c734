/*
 * A test fixture that builds a patient, study, series and view set through COM in SetUp, plus a
 * visible 1024 x 700 host popup. A test adds items with AddSlot, then calls Show, which creates or
 * resizes the view-set child window, binds it to the view set, makes its boxes, lays them out and
 * paints them. BoxRect, BoxOf and Pixel read the result back, and NewImage makes 8-bit images of
 * the series. TearDown destroys the view-set window and its boxes before the host window.
 */
#pragma once
// A view set of the data server's own objects in a window on a host:
// a patient, study and series served in this process, items placed by the
// test, images with pixels, and the window's picture read back.

#include "in_process_classes.h"

#include <ovxdata/classes.h>

#include <ovx/platform/ui_automation.h>
#include <ovxdata/view_box.h>
#include <ovxdata/view_set_wnd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace viewset_test {

using ovx::com::ComPtr;

// One view-set item's values, written field by field by AddSlot; caption is the caption strip's
// height.
struct Slot {
    SHORT number, order;
    SHORT left, top, width, height, caption;
    const char16_t* imageUid = u"";
};

// Wraps the text in a BSTR, calls the setter through the member pointer, then frees the BSTR; the
// setter's HRESULT is dropped.
inline void PutText(IOVXViewSetItem* item, HRESULT (STDMETHODCALLTYPE IOVXViewSetItem::*put)(BSTR), const char16_t* text) {
    BSTR b = SysAllocString(text);
    (item->*put)(b);
    SysFreeString(b);
}

class Scene : public testing::Test {
protected:
    void SetUp() override {
        // Each object is made from the one before, and a failed ASSERT ends SetUp early, so later
        // steps never run on a null pointer.
        ASSERT_EQ(CoCreateInstance(ovxdata::CLSID_OVXPatient, nullptr, CLSCTX_ALL, IOVXPatient::iid, patient.PutVoid()),
                  S_OK);
        ASSERT_EQ(patient->CreateStudy(study.Put()), S_OK);
        ASSERT_EQ(study->CreateSeries(series.Put()), S_OK);
        ASSERT_EQ(series->CreateViewSet(viewSet.Put()), S_OK);
        // The host is taller and as wide as the 1024 x 638 band, so every size Show asks for fits
        // inside it.
        ASSERT_TRUE(host.Create(nullptr, "Host", WS_POPUP | WS_VISIBLE, RECT{0, 0, 1024, 700}, nullptr, 0));
    }
    // The view-set window is a child of the host, so it and its boxes are torn down first.
    void TearDown() override {
        window.DestroyWindow();
        window.DestroyBoxes();
        host.DestroyWindow();
    }

    ComPtr<IOVXViewSetItem> AddSlot(const Slot& s) {
        ComPtr<IOVXViewSetItem> item;
        // EXPECT rather than ASSERT, because gtest's ASSERT only works in functions returning
        // void; on failure a null item comes back and nothing is set.
        EXPECT_EQ(CoCreateInstance(ovxdata::CLSID_OVXViewSetItem, nullptr, CLSCTX_ALL, IOVXViewSetItem::iid,
                                   item.PutVoid()),
                  S_OK);
        if (!item) return item;
        item->put_Number(s.number);
        item->put_Order(s.order);
        item->put_ViewRectLeft(s.left);
        item->put_ViewRectTop(s.top);
        item->put_ViewRectWidth(s.width);
        item->put_ViewRectHeight(s.height);
        item->put_CaptionHeight(s.caption);
        PutText(item.Get(), &IOVXViewSetItem::put_ImageUID, s.imageUid);
        // The item is also returned, so a test can still change or inspect it after it joins the
        // view set.
        EXPECT_EQ(viewSet->Add(item.Get()), S_OK);
        return item;
    }
    void AddSlots(const std::vector<Slot>& slots) {
        for (const Slot& s : slots) AddSlot(s);
    }

    // The window at (0, 0) of the host, cx x cy, refreshed as its owners do.
    void Show(int cx, int cy, bool mirrored = false, bool caption = false, COLORREF boxColour = 0xC0C0C0) {
        // Only the first call creates the child, with control id 1011; later calls just move and
        // resize it, so a test can show the same window at several sizes.
        if (!window.m_hWnd)
            ASSERT_TRUE(window.Create(nullptr, "MiniView", WS_CHILD | WS_VISIBLE, RECT{0, 0, cx, cy}, host.m_hWnd, 1011));
        else
            MoveWindow(window.m_hWnd, 0, 0, cx, cy, TRUE);
        // The view set and mirroring are set before CreateBoxes, which makes the boxes from them.
        window.SetViewSet(viewSet.Get());
        window.SetMirrored(mirrored);
        ASSERT_TRUE(window.CreateBoxes());
        window.SetBackgroundColor(RGB(0, 0, 0));
        window.SetBoxColor(boxColour);
        // The first flag turns the caption strip on or off.
        window.SetBoxDisplayFlags(caption, true, true, false);
        window.RecalcLayout();
        Repaint();
    }
    void Repaint() {
        // Invalidating with erase and then calling UpdateWindow paints synchronously, so pixels
        // can be read right after Show.
        InvalidateRect(window.m_hWnd, nullptr, TRUE);
        UpdateWindow(window.m_hWnd);
    }

    // A box's rectangle in the window's client coordinates.
    RECT BoxRect(const ovxdata::OVXViewBox* box) const {
        RECT r{};
        // GetWindowRect gives screen coordinates; both corners are mapped into the parent's client
        // area, so a box at the window's origin comes out as (0, 0).
        GetWindowRect(box->m_hWnd, &r);
        POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
        ScreenToClient(window.m_hWnd, &corners[0]);
        ScreenToClient(window.m_hWnd, &corners[1]);
        return RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    }
    // The box that shows the item of this Number.
    ovxdata::OVXViewBox* BoxOf(SHORT number) const {
        // Linear search over the boxes; GetItem hands over a reference that Adopt takes. Boxes
        // without an item, or whose item has no IOVXViewSetItem, are skipped, and nullptr means no
        // box matched.
        for (int i = 0; i < window.GetBoxCount(); ++i) {
            ovxdata::OVXViewBox* box = window.GetBoxAt(i);
            ComPtr<IOVXViewSetItem> item;
            if (ComPtr<IDispatch> d = ComPtr<IDispatch>::Adopt(box->GetItem()))
                d->QueryInterface(IOVXViewSetItem::iid, item.PutVoid());
            SHORT n = 0;
            if (item && SUCCEEDED(item->get_Number(&n)) && n == number) return box;
        }
        return nullptr;
    }
    static COLORREF Pixel(HWND hwnd, int x, int y) {
        // Reads one pixel from the window's own DC and releases the DC before returning.
        HDC dc = GetDC(hwnd);
        const COLORREF c = GetPixel(dc, x, y);
        ReleaseDC(hwnd, dc);
        return c;
    }

    // An 8-bit image of the series, its pixels from `pixel` (x, y).
    template <class F>
    ComPtr<IOVXImage> NewImage(int width, int height, F pixel) {
        ComPtr<IOVXImage> image;
        EXPECT_EQ(series->CreateImage(image.Put()), S_OK);
        if (!image) return image;
        // Row-major, one byte per pixel; the size_t casts keep width * height from overflowing
        // int.
        std::vector<std::uint8_t> bytes(std::size_t(width) * std::size_t(height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) bytes[std::size_t(y) * std::size_t(width) + std::size_t(x)] = pixel(x, y);
        // The buffer is allocated, locked, filled and released in that order; the copy is skipped
        // if the lock gave no address, but ReleasePixels is still called.
        EXPECT_EQ(image->AllocPixelData(LONG(bytes.size())), S_OK);
        LONG_PTR address = 0;
        EXPECT_EQ(image->LockPixels(&address), S_OK);
        if (address) std::memcpy(reinterpret_cast<void*>(address), bytes.data(), bytes.size());
        image->ReleasePixels();
        image->put_Width(width);
        image->put_Height(height);
        image->put_Depth(8);
        // Stored as an acquisition stores it: higher samples brighter.
        ComPtr<IOVXImage2> pixelModule;
        // The photometric value is set only if the image also has IOVXImage2.
        if (SUCCEEDED(image->QueryInterface(IOVXImage2::iid, pixelModule.PutVoid())))
            pixelModule->put_Photometric(PHOTO_REP_MONOCHROME2);
        return image;
    }

    // Declared before the COM pointers, so it is built before them and destroyed after them.
    ovxdata_test::InProcessClasses classes;
    ComPtr<IOVXPatient> patient;
    ComPtr<IOVXStudy> study;
    ComPtr<IOVXSeries> series;
    ComPtr<IOVXViewSet> viewSet;
    CWnd host;
    ovxdata::CViewSetWnd window;
};

}  // namespace viewset_test
