// What the API does with the pipeline's calibration cache: the size query
// reads the calibration file's header and answers again from its own cache,
// and dropping the calibration answers whether one was cached.

#include "api_test_support.h"

#include "pipeline/pipeline.h"

#include <calibration_file_writer.h>
#include <win/kernel.h>

namespace ovxgrab::testing {
namespace {

constexpr int kSerial = 1500;
constexpr const char* kFolder = "C:\\Cal";

class CalibrationCacheTest : public ApiTest {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        ASSERT_EQ(OVX_init_acquire(), 1);
        ASSERT_EQ(OVX_init(0, 0, 10, kFolder), 0);
        OVX_set_woption(WOPT_SEARCH_DIRS, 0);
        CalibrationFile file;
        file.width = 40;
        file.height = 30;
        file.depth = 16;
        ASSERT_TRUE(WriteCalibrationFile(kFolder, kSerial, file));
    }
    void TearDown() override {
        DeleteFileA((std::string(kFolder) + "\\" + CalibrationFileName(kSerial)).c_str());
        ApiTest::TearDown();
    }
};

TEST_F(CalibrationCacheTest, DroppingTheCalibrationAnswersWhetherOneWasCached) {
    EXPECT_EQ(OVX_set_woption(-1, 0), -1);
    ASSERT_TRUE(read_corr(kSerial));
    EXPECT_EQ(OVX_set_woption(-1, 0), 0);
    EXPECT_EQ(OVX_set_woption(-1, 0), -1);
    // Any value, and the index taken as 16 bits.
    ASSERT_TRUE(read_corr(kSerial));
    EXPECT_EQ(OVX_set_woption(0xFFFF, 123), 0);

    ASSERT_TRUE(read_corr(kSerial));
    OVX_uninit_acquire();
    EXPECT_FALSE(DropCalibration()) << "uninitialising drops it";
}

TEST_F(CalibrationCacheTest, ImageSizeComesFromTheCalibrationFileFirst) {
    Fake().idWidth = 640;
    Fake().idHeight = 480;
    std::int16_t w = 0, h = 0;
    EXPECT_EQ(OVX_get_image_size(kSerial, &w, &h), 0);
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 30);
    EXPECT_EQ(Fake().idReads, 0);
    // Answered again from the cache, without the file.
    ASSERT_TRUE(DeleteFileA((std::string(kFolder) + "\\" + CalibrationFileName(kSerial)).c_str()));
    EXPECT_EQ(OVX_get_image_size(kSerial, &w, &h), 0);
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 30);
    // Another sensor without a file: the identification.
    EXPECT_EQ(OVX_get_image_size(kSerial + 1, &w, &h), 0);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
}

TEST_F(CalibrationCacheTest, TakesAreSizedByTheCalibration) {
    // The sensor reports a larger image than its calibration: the take
    // follows the calibration.
    Fake().serials = {kSerial};
    Fake().idWidth = 640;
    Fake().idHeight = 480;
    OVX_set_woption(WOPT_ACQUIRE_12BITS, 1);
    std::vector<std::uint8_t> image(2 * 640 * 480);
    EXPECT_EQ(OVX_take_xray(41, 30, image.data()), -1);
    EXPECT_EQ(OVX_take_xray(0, 0, image.data()), ADJUST_GAIN);
    EXPECT_EQ(Fake().lastParams.width, 40);
    EXPECT_EQ(Fake().lastParams.height, 30);
}

}  // namespace
}  // namespace ovxgrab::testing
