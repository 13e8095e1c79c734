// The frame loops against their arithmetic written out in 64 bits, for every
// 16-bit sample with gains at the edges and between, and counts that leave a
// tail after the vector steps and the blocks of a pass.
#include "pipeline/frame_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

using ovxgrab::FramePass;

// 65541 samples: the first 65536 hold every 16-bit value once, and the five beyond repeat the
// first five values, since the products wrap modulo 65536.
constexpr std::size_t kCount = 65536 + 5;

std::vector<std::uint16_t> EverySample() {
    std::vector<std::uint16_t> p(kCount);
    // 40503 is odd, so i*40503 modulo 65536 permutes 0..65535: i=1 gives 40503, i=2 gives 15470.
    for (std::size_t i = 0; i < kCount; ++i) p[i] = static_cast<std::uint16_t>(i * 40503u);  // all values, shuffled
    return p;
}

// Gain is stored offset by 0x8000, so g scales p by (g+0x8000)/65536: g=0x8000 leaves p unchanged,
// g=0 halves it, and p=0xFFFF with g=0xFFFF gives 98301 before the clamp to 0xFFFF; 64 bits keep
// the product from overflowing.
std::uint16_t Gain16(std::uint64_t p, std::uint64_t g) { return static_cast<std::uint16_t>(std::min<std::uint64_t>(0xFFFF, (p * (g + 0x8000)) >> 16)); }
// The byte form centres on 128: g=128 is unity, g=0 halves (p=1000 gives 500), g=255 scales by
// 383/256.
std::uint16_t Gain8(std::uint64_t p, std::uint64_t g) { return static_cast<std::uint16_t>(std::min<std::uint64_t>(0xFFFF, (p * (g + 128)) >> 8)); }

TEST(FrameKernels, GainForEverySample) {
    const std::vector<std::uint16_t> samples = EverySample();
    for (std::uint32_t g : {0u, 1u, 0x7FFFu, 0x8000u, 0x8001u, 0xABCDu, 0xFFFEu, 0xFFFFu}) {
        std::vector<std::uint16_t> gain(kCount, static_cast<std::uint16_t>(g));
        std::vector<std::uint16_t> p = samples;
        ovxgrab::ApplyGain16(p.data(), gain.data(), kCount);
        for (std::size_t i = 0; i < kCount; ++i) ASSERT_EQ(p[i], Gain16(samples[i], g)) << "p " << samples[i] << " g " << g;
    }
    for (std::uint32_t g : {0u, 1u, 127u, 128u, 129u, 200u, 255u}) {
        std::vector<std::uint8_t> gain(kCount, static_cast<std::uint8_t>(g));
        std::vector<std::uint16_t> p = samples;
        ovxgrab::ApplyGain8(p.data(), gain.data(), kCount);
        for (std::size_t i = 0; i < kCount; ++i) ASSERT_EQ(p[i], Gain8(samples[i], g)) << "p " << samples[i] << " g " << g;
    }
}

TEST(FrameKernels, PassMatchesTheStepsOneByOne) {
    const std::vector<std::uint16_t> samples = EverySample();
    std::vector<std::uint16_t> dark(kCount), gain16(kCount);
    std::vector<std::uint8_t> gain8(kCount), table(4096);
    for (std::size_t i = 0; i < kCount; ++i) {
        // Dark levels stay below 1500, so many samples survive subtraction while small ones clamp
        // to zero.
        dark[i] = static_cast<std::uint16_t>((i * 7919u) % 1500u);
        gain16[i] = static_cast<std::uint16_t>(i * 2654435761u >> 16);
        gain8[i] = static_cast<std::uint8_t>(i * 97u);
    }
    for (std::size_t i = 0; i < 4096; ++i) table[i] = static_cast<std::uint8_t>((i * 131u) >> 5);

    // Round 0 checks the byte-gain path, round 1 the 16-bit-gain path; each round sets only one
    // gain pointer in the pass.
    for (int wide = 0; wide < 2; ++wide) {
        std::vector<std::uint16_t> expected(kCount);
        std::vector<std::uint32_t> expectedHistogram(4096, 0);
        for (std::size_t i = 0; i < kCount; ++i) {
            // Dark subtraction floors at zero instead of wrapping.
            std::uint16_t p = samples[i] > dark[i] ? static_cast<std::uint16_t>(samples[i] - dark[i]) : 0;
            p = wide ? Gain16(p, gain16[i]) : Gain8(p, gain8[i]);
            expected[i] = p;
            // The histogram has 4096 bins, one per value of the corrected sample's top 12 bits.
            ++expectedHistogram[p >> 4];
        }
        FramePass pass;
        pass.dark = dark.data();
        if (wide)
            pass.gain16 = gain16.data();
        else
            pass.gain8 = gain8.data();

        std::vector<std::uint32_t> histogram(4096, 0);
        pass.histogram = histogram.data();
        std::vector<std::uint16_t> p = samples;
        ovxgrab::RunFramePass(p.data(), kCount, pass);
        EXPECT_EQ(p, expected);
        EXPECT_EQ(histogram, expectedHistogram);

        // Same pass without the histogram and with the shift: each result must equal the expected
        // sample's top 12 bits.
        pass.histogram = nullptr;
        pass.shiftRight4 = true;
        p = samples;
        ovxgrab::RunFramePass(p.data(), kCount, pass);
        for (std::size_t i = 0; i < kCount; ++i) ASSERT_EQ(p[i], expected[i] >> 4) << i;

        // With a table added, the pass must leave one byte per sample at the front of the same
        // buffer, the table entry chosen by the corrected sample's top 12 bits.
        pass.table = table.data();
        p = samples;
        ovxgrab::RunFramePass(p.data(), kCount, pass);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(p.data());
        for (std::size_t i = 0; i < kCount; ++i) ASSERT_EQ(bytes[i], table[expected[i] >> 4]) << i;
    }
}

}  // namespace
