// The switch between the kernels' builds: the environment variable forces
// the baseline builds, and so does the test switch, with the same results.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "buffer_harness.h"
#include "ovx/imaging/two_scale_kernels.h"
#include "ovx/imaging/vector_paths.h"

namespace imaging_test {
namespace {

TEST(KernelPaths, EnvironmentForcesTheBaseline) {
    const char* value = std::getenv("OVX_IMAGING_BASELINE");
    // The variable forces the baseline only when set, non-empty and not exactly "0"; any other
    // text, such as "false", still forces it.
    const bool forced = value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
    EXPECT_EQ(BaselineKernelsForced(), forced);
    if (forced) {
        EXPECT_FALSE(UseAvx2Kernels());
        EXPECT_FALSE(UseAvx512Kernels());
        EXPECT_FALSE(UseAvx512VbmiKernels());
    }
}

TEST(KernelPaths, BothBuildsGiveTheSameBackground) {
    const bool was = BaselineKernelsForced();
    const int w = 203, h = 71;
    Lcg rng{5};
    std::vector<uint16_t> image(static_cast<std::size_t>(w) * h);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint16_t>(1000 + (i % w) * 8 + rng.Next() % 700);
    std::vector<uint32_t> sums(image.size());
    std::vector<uint16_t> vector(image.size()), baseline(image.size()), direct(image.size());
    // The direct form is the reference: band 336 is 21 × 16, the default first band on 12 bits
    // stored, with two extra scan pairs.
    ASSERT_TRUE(TwoScaleBackground16(direct.data(), sums.data(), image.data(), w, h, 336, 2,
                                     4095, ScanForm::kDirect));
    ForceBaselineKernels(false);
    ASSERT_TRUE(TwoScaleBackground16(vector.data(), sums.data(), image.data(), w, h, 336, 2,
                                     4095));
    ForceBaselineKernels(true);
    EXPECT_FALSE(UseAvx2Kernels());
    ASSERT_TRUE(TwoScaleBackground16(baseline.data(), sums.data(), image.data(), w, h, 336, 2,
                                     4095));
    ForceBaselineKernels(was);
    // The results are compared only after the switch is restored.
    EXPECT_EQ(vector, direct);
    EXPECT_EQ(baseline, direct);
}

}  // namespace
}  // namespace imaging_test
