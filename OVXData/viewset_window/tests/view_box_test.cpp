// The view box as it paints, read back from the window's picture: the
// window's background, the box colour with the order number at the lower
// left, the cross of an image not shown, selection frames 2 to 4 pixels
// wide, thumbnails fitted within the 5 % tolerance and mirrored, the caption
// strip; thumbnails and the date caption made from real images; and a
// full-mouth view set rendered to PNG, plain and mirrored.

#include "view_set_scene.h"

#include <ovx/testing/machine.h>

#include <cmath>

namespace {

using namespace viewset_test;
using ovx::imaging::PixelImage;
using ovxdata::OVXViewBox;

constexpr COLORREF kSilver = 0xC0C0C0;
constexpr COLORREF kFrame = RGB(0x80, 0, 0);

// At scale 1 (a 1024 x 638 window) a box is W - 1 pixels wide and
// H - 1 - C pixels high.
class Painting : public Scene {
protected:
    void ShowAtScaleOne(std::vector<Slot> slots) {
        AddSlots(slots);
        Show(1024, 638);
    }
    // A uniform 8-bit picture of value v.
    static void Uniform(PixelImage& image, int width, int height, std::uint8_t v) {
        image.Create(width, height, nullptr, ovx::imaging::Gray8, true, true, true);
        std::memset(image.Data(), v, std::size_t(width) * std::size_t(height));
    }
};

TEST_F(Painting, AnEmptyBoxShowsItsColourAndItsOrderAtTheLowerLeft) {
    ShowAtScaleOne({{1, 7, 100, 230, 61, 41, 0}});
    HWND box = window.GetBoxAt(0)->m_hWnd;
    EXPECT_EQ(Pixel(window.m_hWnd, 50, 150), RGB(0, 0, 0)) << "the background around the boxes";
    EXPECT_EQ(Pixel(box, 30, 5), kSilver);
    // The text "7" in the DC's font, at x = 2 with its top at (40 + 1) - height - 2.
    HDC dc = GetDC(box);
    SIZE extent{};
    GetTextExtentPoint32A(dc, "7", 1, &extent);
    ReleaseDC(box, dc);
    const int top = 41 - extent.cy - 2;
    int inked = 0, stray = 0;
    for (int y = 1; y < 39; ++y)
        for (int x = 1; x < 59; ++x) {
            const bool inText = x >= 2 && x < 2 + extent.cx && y >= top && y < top + extent.cy;
            const bool dark = Pixel(box, x, y) == RGB(0, 0, 0);
            inked += inText && dark;
            stray += !inText && dark;
        }
    EXPECT_GT(inked, 3);
    EXPECT_EQ(stray, 0);
    EXPECT_EQ(Pixel(box, 0, 20), RGB(0, 0, 0)) << "outlined by the current pen";
}

// The acquisition control's editor: white boxes on black, nothing shown in them.
TEST_F(Painting, WithEveryFlagOffABoxIsPlainBoxColour) {
    AddSlot({1, 7, 100, 230, 61, 41, 0, u"1.2.3"});
    Show(1024, 638, false, false, RGB(255, 255, 255));
    window.SetBoxDisplayFlags(false, false, false, false);
    Repaint();
    HWND box = window.GetBoxAt(0)->m_hWnd;
    for (int y = 1; y < 40; ++y)
        for (int x = 1; x < 60; ++x) ASSERT_EQ(Pixel(box, x, y), RGB(255, 255, 255)) << x << "," << y;
    EXPECT_EQ(Pixel(window.m_hWnd, 99, 100), RGB(0, 0, 0));
}

TEST_F(Painting, ANamedImageWithoutThumbnailShowsACrossOnlyWhileImagesAreShown) {
    ShowAtScaleOne({{1, 1, 100, 230, 41, 41, 0, u"1.2.3"}});
    HWND box = window.GetBoxAt(0)->m_hWnd;
    EXPECT_EQ(Pixel(box, 20, 20), RGB(0, 0, 0)) << "the cross's centre";
    EXPECT_EQ(Pixel(box, 10, 30), RGB(0, 0, 0)) << "the other diagonal";
    EXPECT_EQ(Pixel(box, 20, 10), kSilver);
    window.SetBoxDisplayFlags(false, true, false, false);
    Repaint();
    EXPECT_EQ(Pixel(box, 20, 20), kSilver);
    EXPECT_EQ(Pixel(box, 10, 30), kSilver);
}

TEST_F(Painting, SelectionFramesAreTwoToFourPixelsWide) {
    struct Case {
        SHORT side;  // the box's size in pixels
        int frame;
    };
    for (const Case c : {Case{15, 2}, Case{35, 3}, Case{40, 4}, Case{90, 4}}) {
        window.DestroyBoxes();
        viewSet->Clear();
        ShowAtScaleOne({{1, 1, 100, 230, SHORT(c.side + 1), SHORT(c.side + 1), 0}});
        OVXViewBox* box = window.GetBoxAt(0);
        box->SetShowNumber(false);
        box->SetSelected(true);
        UpdateWindow(box->m_hWnd);
        const int mid = c.side / 2;
        for (int x = 0; x < c.frame; ++x) EXPECT_EQ(Pixel(box->m_hWnd, x, mid), kFrame) << c.side << ": column " << x;
        EXPECT_EQ(Pixel(box->m_hWnd, c.frame, mid), kSilver) << c.side;
        for (int y = 0; y < c.frame; ++y) EXPECT_EQ(Pixel(box->m_hWnd, mid, y), kFrame) << c.side << ": row " << y;
        EXPECT_EQ(Pixel(box->m_hWnd, mid, c.frame), kSilver) << c.side;
        EXPECT_EQ(Pixel(box->m_hWnd, c.side - 1, mid), kFrame) << c.side << ": the right edge";
        box->SetSelected(false);
        UpdateWindow(box->m_hWnd);
        EXPECT_EQ(Pixel(box->m_hWnd, 1, mid), kSilver) << c.side << ": the frame goes with the selection";
    }
}

// A thumbnail in a box of 100 x 50 pixels: the filled rectangle is 101 x 51.
// A square picture (aspect 1, off by far more than 5 %) is fitted across:
// f = 51, from (101 - 51) / 2 = 25 to 25 + 51 + 1 = 77. An 80 x 40 picture
// (2.0 against 101 / 51 = 1.98) fills the whole box. An 80 x 38 picture
// (2.105) is fitted down: g = trunc(101 / 2.105) = 47, from (51 - 47) / 2 = 2.
// In a box of 50 x 100, a square picture runs from (101 - 51) / 2 = 25 to 77.
TEST_F(Painting, ThumbnailsFitWithinTheFivePercentTolerance) {
    struct Case {
        const char* what;
        SHORT w, h;  // the item's size: the box is one pixel less each way
        int pw, ph;  // the picture
        std::vector<std::pair<POINT, bool>> probes;  // point, shows the picture
    };
    const Case cases[] = {
        {"square across", 101, 51, 80, 80, {{{24, 25}, false}, {{25, 25}, true}, {{76, 25}, true}, {{77, 25}, false}}},
        {"within tolerance", 101, 51, 80, 40, {{{0, 25}, true}, {{99, 25}, true}, {{50, 0}, true}, {{50, 49}, true}}},
        {"just outside", 101, 51, 80, 38, {{{50, 1}, false}, {{50, 2}, true}, {{50, 48}, true}, {{0, 25}, true}}},
        {"square down", 51, 101, 80, 80, {{{25, 24}, false}, {{25, 25}, true}, {{25, 76}, true}, {{25, 77}, false}}},
    };
    for (const Case& c : cases) {
        window.DestroyBoxes();
        viewSet->Clear();
        ShowAtScaleOne({{1, 1, 100, 230, c.w, c.h, 0}});
        OVXViewBox* box = window.GetBoxAt(0);
        PixelImage picture;
        Uniform(picture, c.pw, c.ph, 0);
        box->CopyThumbnailFrom(picture);
        Repaint();
        const COLORREF shown = Pixel(box->m_hWnd, c.w / 2, c.h / 2);
        ASSERT_NE(shown, kSilver) << c.what;
        for (const auto& [at, inPicture] : c.probes) {
            const COLORREF pixel = Pixel(box->m_hWnd, at.x, at.y);
            if (inPicture) EXPECT_EQ(pixel, shown) << c.what << " at " << at.x << "," << at.y;
            else EXPECT_NE(pixel, shown) << c.what << " at " << at.x << "," << at.y;
        }
    }
}

TEST_F(Painting, AMirroredWindowShowsThumbnailsLeftRightExchanged) {
    AddSlot({1, 1, 100, 230, 81, 41, 0});
    PixelImage picture;
    picture.Create(80, 40, nullptr, ovx::imaging::Gray8, true, true, true);
    auto* bytes = static_cast<std::uint8_t*>(picture.Data());
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 80; ++x) bytes[y * 80 + x] = x < 20 ? 0 : 255;  // a dark quarter at the left
    for (bool mirrored : {false, true}) {
        Show(1024, 638, mirrored);
        OVXViewBox* box = window.GetBoxAt(0);
        box->CopyThumbnailFrom(picture);
        Repaint();
        EXPECT_EQ(box->IsMirrored(), mirrored);
        const COLORREF quarter = Pixel(box->m_hWnd, mirrored ? 74 : 5, 20);
        const COLORREF rest = Pixel(box->m_hWnd, mirrored ? 5 : 74, 20);
        EXPECT_NE(quarter, rest);
        // The quarter's 20 source columns stretched over 81: clear of the
        // seam, columns 0..17 plain and 63..80 mirrored.
        for (int x = 0; x < 80; ++x) {
            if (mirrored ? (x > 57 && x < 63) : (x > 17 && x < 23)) continue;
            const bool inQuarter = mirrored ? x >= 63 : x <= 17;
            EXPECT_EQ(Pixel(box->m_hWnd, x, 20), inQuarter ? quarter : rest) << mirrored << " column " << x;
        }
    }
}

TEST_F(Painting, OnAPaletteDeviceThumbnailsDrawTheSameAndLeaveNoObjectBehind) {
    ShowAtScaleOne({{1, 1, 100, 230, 81, 41, 0}});
    OVXViewBox* box = window.GetBoxAt(0);
    PixelImage picture;
    picture.Create(80, 40, nullptr, ovx::imaging::Gray8, true, true, true);
    auto* bytes = static_cast<std::uint8_t*>(picture.Data());
    for (int i = 0; i < 80 * 40; ++i) bytes[i] = std::uint8_t(i % 80 < 40 ? 30 : 220);
    box->CopyThumbnailFrom(picture);
    Repaint();
    const COLORREF left = Pixel(box->m_hWnd, 10, 20), right = Pixel(box->m_hWnd, 70, 20);
    ovx::ui::SetPaletteDevice(true);
    const long before = ovx::ui::LiveGdiObjects();
    Repaint();
    const long after = ovx::ui::LiveGdiObjects();
    ovx::ui::SetPaletteDevice(false);
    EXPECT_EQ(after, before);
    EXPECT_EQ(Pixel(box->m_hWnd, 10, 20), left);
    EXPECT_EQ(Pixel(box->m_hWnd, 70, 20), right);
    EXPECT_NE(left, right);
}

TEST_F(Painting, TheColourFillMessageFillsTheImageAreaLessTwoPixels) {
    ShowAtScaleOne({{1, 1, 100, 230, 41, 31, 0}});
    HWND box = window.GetBoxAt(0)->m_hWnd;
    SendMessageA(box, OVXViewBox::kFillMessage, RGB(0, 200, 0), 0);
    EXPECT_EQ(Pixel(box, 2, 2), RGB(0, 200, 0));
    EXPECT_EQ(Pixel(box, 37, 27), RGB(0, 200, 0));
    EXPECT_EQ(Pixel(box, 1, 15), kSilver);
    EXPECT_EQ(Pixel(box, 38, 15), kSilver);
}

// Real images: a 300 x 200 image for a slot 150 units wide makes a
// thumbnail trunc(150 * 1024 / 1024) = 150, lowered to 148 pixels wide and
// trunc(148 * 200 / 300) = 98 high; on a 1280-pixel screen
// trunc(150 * 1280 / 1024) = 187, lowered to 184, and 122 high.
TEST_F(Painting, ThumbnailsOfRealImagesAreAsWideAsTheSlotOnTheScreen) {
    AddSlot({1, 1, 100, 230, 150, 120, 20, u"1.2.3"});
    Show(1024, 638, false, true);
    OVXViewBox* box = window.GetBoxAt(0);
    ComPtr<IOVXImage> image = NewImage(300, 200, [](int x, int y) { return std::uint8_t((x + y) % 256); });
    image->put_AcqDate(45356.75);  // 5 March 2024, 18:00
    EXPECT_TRUE(box->LoadImage(image.Get(), true));
    EXPECT_EQ(box->Thumbnail().Width(), 148);
    EXPECT_EQ(box->Thumbnail().Height(), 98);
    EXPECT_EQ(box->GetCaptionText(), "3/5/2024");
    EXPECT_TRUE(box->GetShowCaption());
    ComPtr<IDispatch> held = ComPtr<IDispatch>::Adopt(box->GetImage());
    EXPECT_TRUE(ovx::com::SameIdentity(held.Get(), image.Get()));
    VARIANT_BOOL loaded = 0;
    EXPECT_EQ(image->IsLoaded(&loaded), S_OK);
    EXPECT_EQ(loaded, 1) << "the image keeps the pixels it had";

    ovx::ui::SetScreenSize(1280, 1024);
    EXPECT_TRUE(box->LoadImage(image.Get(), true));
    ovx::ui::SetScreenSize(1024, 768);
    EXPECT_EQ(box->Thumbnail().Width(), 184);
    EXPECT_EQ(box->Thumbnail().Height(), 122);

    // Assigned only: no new thumbnail, the old one stays.
    EXPECT_FALSE(box->LoadImage(image.Get(), false));
    EXPECT_EQ(box->Thumbnail().Width(), 184);
    EXPECT_FALSE(box->LoadImage(nullptr, true));
    EXPECT_EQ(box->GetImage(), nullptr);
    ComPtr<IOVXImage> empty;
    ASSERT_EQ(series->CreateImage(empty.Put()), S_OK);
    EXPECT_FALSE(box->LoadImage(empty.Get(), true)) << "an image without pixels";
    EXPECT_EQ(box->Thumbnail().Data(), nullptr);
    EXPECT_FALSE(box->LoadImage(viewSet.Get(), true)) << "no image at all";
}

TEST_F(Painting, TheCaptionIsDrawnInItsStripBelowTheImageArea) {
    AddSlot({1, 1, 100, 230, 151, 101, 20, u""});
    Show(1024, 638, false, true);
    OVXViewBox* box = window.GetBoxAt(0);
    box->SetCaptionText("Caption");
    window.SetCaptionTextColor(RGB(255, 255, 0));
    Repaint();
    // The box is 150 x 100: image area 150 x 80 above a 20-pixel strip.
    int yellow = 0, outside = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 150; ++x) {
            const bool isYellow = Pixel(box->m_hWnd, x, y) == RGB(255, 255, 0);
            yellow += isYellow && y >= 80;
            outside += isYellow && y < 80;
        }
    EXPECT_GT(yellow, 10);
    EXPECT_EQ(outside, 0);
    HDC dc = GetDC(box->m_hWnd);
    const SIZE extent = box->GetCaptionExtent(dc);
    EXPECT_EQ(extent.cy, 14) << "the caption font's height";
    EXPECT_GT(extent.cx, 0);
    box->SetShowCaption(false);
    EXPECT_EQ(box->GetCaptionExtent(dc).cx, 0);
    ReleaseDC(box->m_hWnd, dc);
}

// An x-ray-like picture: a tooth's outline by slot number over a dark ground.
std::uint8_t ToothPixel(int number, int x, int y, int width, int height) {
    const double cx = width * (0.3 + 0.05 * (number % 8)), cy = height * 0.55;
    const double dx = (x - cx) / (width * 0.18), dy = (y - cy) / (height * 0.4);
    const double r = std::sqrt(dx * dx + dy * dy);
    const double crown = y < height / 2 ? 40.0 : 0.0;
    return std::uint8_t(std::clamp(r < 1.0 ? 200.0 + crown - 60.0 * r : 50.0 + 20.0 * std::sin(x * 0.1), 0.0, 255.0));
}

TEST_F(Painting, AFullMouthSeriesWithThumbnailsRendersPlainAndMirrored) {
    // Seven periapicals above, four bitewings across the middle, seven below.
    std::vector<Slot> slots;
    SHORT number = 1;
    for (int i = 0; i < 7; ++i, ++number) slots.push_back({number, number, SHORT(10 + i * 145), 140, 130, 170, 20});
    for (int i = 0; i < 4; ++i, ++number) slots.push_back({number, number, SHORT(60 + i * 230), 340, 200, 150, 20});
    for (int i = 0; i < 7; ++i, ++number) slots.push_back({number, number, SHORT(10 + i * 145), 520, 130, 170, 20});
    std::vector<ComPtr<IOVXImage>> images;
    for (Slot& s : slots) {
        static const char16_t* uids[] = {u"1.1", u"1.2", u"1.3", u"1.4", u"1.5", u"1.6", u"1.7", u"1.8", u"1.9",
                                         u"1.10", u"1.11", u"1.12", u"1.13", u"1.14", u"1.15", u"1.16", u"1.17", u"1.18"};
        s.imageUid = uids[s.number - 1];
        AddSlot(s);
        const bool wide = s.width > s.height;
        const int w = wide ? 240 : 180, h = wide ? 180 : 240;
        const int n = s.number;
        images.push_back(NewImage(w, h, [&](int x, int y) { return ToothPixel(n, x, y, w, h); }));
    }
    const std::string folder = PNG_FOLDER;
    std::vector<COLORREF> plain;
    for (bool mirrored : {false, true}) {
        Show(1024, 638, mirrored, true);
        window.SetCaptionTextColor(RGB(255, 255, 255));
        for (int i = 0; i < window.GetBoxCount(); ++i) {
            OVXViewBox* box = window.GetBoxAt(i);
            ComPtr<IOVXViewSetItem> item;
            ComPtr<IDispatch>::Adopt(box->GetItem())->QueryInterface(IOVXViewSetItem::iid, item.PutVoid());
            SHORT n = 0;
            item->get_Number(&n);
            images[std::size_t(n - 1)]->put_AcqDate(45356.0 + n);
            ASSERT_TRUE(box->LoadImage(images[std::size_t(n - 1)].Get(), true)) << n;

        }
        window.GetBoxAt(2)->SetSelected(true);
        Repaint();
        EXPECT_TRUE(ovx::ui::RenderToPng(host.m_hWnd, folder + (mirrored ? "/view_set_mirrored.png" : "/view_set.png")));
        // Row 250 of the window crosses the bitewings' thumbnails: the mirrored
        // picture is the plain one read from the right.
        std::vector<COLORREF> row;
        for (int x = 0; x < 1024; ++x) row.push_back(Pixel(window.m_hWnd, x, 250));
        if (!mirrored) {
            plain = row;
            continue;
        }
        // Resampled from the other side, a pixel may come from the
        // neighbouring source column: a gray a few levels off.
        auto near = [](COLORREF a, COLORREF b) { return std::abs(int(GetRValue(a)) - int(GetRValue(b))) <= 16; };
        int same = 0;
        for (int x = 1; x < 1023; ++x) {
            const std::size_t back = std::size_t(1023 - x);
            same += near(row[std::size_t(x)], plain[back]) || near(row[std::size_t(x)], plain[back - 1]) ||
                    near(row[std::size_t(x)], plain[back + 1]);
        }
        EXPECT_GT(same, 1000) << "mirrored: the plain row read backwards";
    }
}

}  // namespace
