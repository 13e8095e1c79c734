// The image's pixel buffer when it lies inside the image's own data set (as
// an import leaves it): allocation keeps it, freeing drops the data set, and
// the array puts stay inside it while it is locked.

#include "image_object.h"
#include "in_process_classes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using ovx::com::ComPtr;
using ovxdata::OVXImage;

std::unique_ptr<DicomDataSet> DataSetWithPixels(std::uint32_t bytes, std::uint8_t fill) {
    auto set = std::make_unique<DicomDataSet>();
    set->AddString(MakeTag(0x0008, 0x0016), VR_UI, "1.2.840.10008.5.1.4.1.1.1.3");
    if (bytes) {
        auto pixels = std::make_unique<std::uint8_t[]>(bytes);
        std::memset(pixels.get(), fill, bytes);
        set->AddRaw(kPixelDataTag, VR_OW, bytes, std::move(pixels));
    }
    return set;
}

LONG SizeOf(OVXImage* image) {
    LONG size = -1;
    image->get_ImageSize(&size);
    return size;
}

class DataSetPixels : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(OVXImage::Create(&image), S_OK); }
    void TearDown() override { image.Reset(); }
    ovxdata_test::InProcessClasses classes;
    ComPtr<OVXImage> image;
};

TEST_F(DataSetPixels, AllocationKeepsTheDataSetsPixelsUntilTheyAreFreed) {
    ASSERT_EQ(image->AllocPixelData(4), S_OK);
    EXPECT_FALSE(image->PixelsInDataSet());
    image->AttachDataSet(DataSetWithPixels(8, 0x11));
    EXPECT_TRUE(image->PixelsInDataSet());
    EXPECT_EQ(SizeOf(image.Get()), 8);

    EXPECT_EQ(image->AllocPixelData(100), S_FALSE);
    EXPECT_TRUE(image->PixelsInDataSet());
    EXPECT_EQ(SizeOf(image.Get()), 8);

    EXPECT_EQ(image->FreePixelData(), S_OK);
    EXPECT_FALSE(image->PixelsInDataSet());
    EXPECT_EQ(SizeOf(image.Get()), 0);
    EXPECT_EQ(image->AllocPixelData(100), S_OK) << "a plain buffer once the data set is gone";
    EXPECT_EQ(SizeOf(image.Get()), 100);

    // A data set without pixel data leaves the buffer as it was.
    image->AttachDataSet(DataSetWithPixels(0, 0));
    EXPECT_FALSE(image->PixelsInDataSet());
    EXPECT_EQ(SizeOf(image.Get()), 100);
    EXPECT_EQ(image->AllocPixelData(50), S_OK);
}

TEST_F(DataSetPixels, AnArrayPutIntoLockedDataSetPixelsStaysInsideThem) {
    image->AttachDataSet(DataSetWithPixels(8, 0x22));
    LONG_PTR address = 0;
    ASSERT_EQ(image->LockPixels(&address), S_OK);
    // 25 bytes offered, 8 held: the copy stops at the data set's value.
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, 25);
    void* data = nullptr;
    SafeArrayAccessData(array, &data);
    std::memset(data, 0x7E, 25);
    SafeArrayUnaccessData(array);
    VARIANT bytes;
    VariantInit(&bytes);
    bytes.vt = VT_ARRAY | VT_UI1;
    bytes.parray = array;
    EXPECT_EQ(image->PutPixelsSingleDim(5, 8, &bytes), S_OK);
    EXPECT_EQ(SizeOf(image.Get()), 8);
    EXPECT_TRUE(image->PixelsInDataSet());
    EXPECT_EQ(std::vector<std::uint8_t>(reinterpret_cast<std::uint8_t*>(address),
                                        reinterpret_cast<std::uint8_t*>(address) + 8),
              std::vector<std::uint8_t>(8, 0x7E));
    LONG height = 0;
    image->get_Height(&height);
    EXPECT_EQ(height, 5) << "the shape of the array is taken";
    VariantClear(&bytes);
    EXPECT_EQ(image->FreePixelData(), E_ACCESSDENIED);
    image->ReleasePixels();
    EXPECT_EQ(image->FreePixelData(), S_OK);
}

}  // namespace
