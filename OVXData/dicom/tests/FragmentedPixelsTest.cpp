// Encapsulated pixel data in many fragments: joined with work in proportion
// to the stream whatever the fragments' size, and read as the same stream in
// one fragment is; hostile fragment lengths refused as before. A program of
// its own, as it watches the thread's allocations.
#include "dicom/DicomStream.h"
#include "dicom/PixelCodec.h"
#include "TestImages.h"
#include "TestSupport.h"

#include <ovx/testing/allocations.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <vector>

using namespace dicomtest;

namespace {

constexpr std::uint16_t kRows = 96;
constexpr std::uint16_t kColumns = 128;

// An x-ray-like image and its RLE stream.
struct RleImage {
    Bytes pixels;
    Bytes stream;
};

const RleImage& TheImage()
{
    static const RleImage image = [] {
        RleImage made;
        made.pixels = TestPixels(std::size_t{kRows} * kColumns * 2, 16);
        DicomDataSet set = MakeImage(kRows, kColumns, 16, "MONOCHROME2", made.pixels, TransferSyntax::RLELossless);
        const std::uint32_t length = set.CompressPixelData();
        made.stream.assign(set.pixelCache.bytes.get(), set.pixelCache.bytes.get() + length);
        return made;
    }();
    return image;
}

// An explicit VR little endian body: the image pixel module, then the
// header of encapsulated pixel data and an empty offset table, to which
// the caller adds fragments.
StreamBuilder PixelsFollow()
{
    StreamBuilder body;
    body.Short(0x0028, 0x0002, "US", LE16(1));
    body.ShortText(0x0028, 0x0004, "CS", "MONOCHROME2");
    body.Short(0x0028, 0x0010, "US", LE16(kRows)).Short(0x0028, 0x0011, "US", LE16(kColumns));
    body.Short(0x0028, 0x0100, "US", LE16(16)).Short(0x0028, 0x0101, "US", LE16(12));
    body.Short(0x0028, 0x0102, "US", LE16(11)).Short(0x0028, 0x0103, "US", LE16(0));
    body.Tag(0x7FE0, 0x0010).Text("OB").U16(0).U32(0xFFFFFFFF);
    body.Tag(0xFFFE, 0xE000).U32(0);
    return body;
}

// The stream in fragments of `size` bytes (0: one fragment); the last may
// be shorter.
StreamBuilder& AddFragments(StreamBuilder& body, const Bytes& stream, std::size_t size)
{
    const std::size_t step = size == 0 ? stream.size() : size;
    for (std::size_t done = 0; done < stream.size(); done += step) {
        const std::size_t count = std::min(step, stream.size() - done);
        body.Tag(0xFFFE, 0xE000).U32(static_cast<std::uint32_t>(count));
        body.Raw(Bytes(stream.begin() + static_cast<std::ptrdiff_t>(done),
                       stream.begin() + static_cast<std::ptrdiff_t>(done + count)));
    }
    return body;
}

Bytes Fragmented(const Bytes& stream, std::size_t size)
{
    StreamBuilder body = PixelsFollow();
    AddFragments(body, stream, size).Tag(0xFFFE, 0xE0DD).U32(0);
    return body.bytes;
}

struct Read {
    DicomDataSet set;
    bool good = false;
    bool truncated = false;
    std::size_t allocated = 0;  // bytes the read's allocations asked for, in all
    std::size_t peak = 0;       // the most the read held at once
};

// Any single allocation of the read above `largest` bytes fails it.
Read ReadBody(const Bytes& body, std::size_t largest = SIZE_MAX)
{
    Read read;
    std::istringstream in(std::string(body.begin(), body.end()), std::ios::binary);
    {
        const ovx::testing::AllocatedBytes allocated;
        const ovx::testing::PeakAllocation peak;
        ovx::testing::LimitAllocationSize(largest);
        DicomReader reader(in, TransferSyntax::RLELossless);
        reader.ReadElements(read.set, ~std::uint64_t{0});
        ovx::testing::LimitAllocationSize(SIZE_MAX);
        read.truncated = reader.Truncated();
        read.allocated = allocated.Bytes();
        read.peak = peak.Bytes();
    }
    read.good = in.good() || (in.rdstate() == (std::ios::eofbit | std::ios::failbit) && !read.truncated);
    return read;
}

Bytes PixelsOf(const Read& read)
{
    const DicomValuePtr value = read.set.GetElement(kPixelDataTag);
    if (!value || !value->data)
        return {};
    return Bytes(value->data.get(), value->data.get() + value->length);
}

}  // namespace

TEST(FragmentedPixels, AnyFragmentSizeReadsAsOneFragmentWithWorkInProportionToTheStream)
{
    const RleImage& image = TheImage();
    const std::size_t length = image.stream.size();
    ASSERT_GT(length, 8192u);
    ASSERT_EQ(length % 2, 0u);

    const Read whole = ReadBody(Fragmented(image.stream, 0));
    ASSERT_TRUE(whole.good);
    ASSERT_EQ(PixelsOf(whole), image.pixels);

    // Joining may allocate a few stream lengths more than one fragment
    // takes: growth by doubling allocates less than twice its last block in
    // all, and that block is less than twice the stream. A block of the
    // length so far for each fragment would cost the stream's length times
    // half the number of fragments.
    constexpr std::size_t kMostExtraStreams = 4;
    const struct {
        const char* name;
        std::size_t size;
    } cases[] = {
        {"two-byte fragments, the most a stream can have", 2},
        {"six-byte fragments", 6},
        {"64-byte fragments", 64},
        {"256-byte fragments", 256},
        {"4096-byte fragments", 4096},
    };
    for (const auto& c : cases) {
        const Read read = ReadBody(Fragmented(image.stream, c.size));
        EXPECT_TRUE(read.good) << c.name;
        EXPECT_EQ(PixelsOf(read), PixelsOf(whole)) << c.name;
        ASSERT_EQ(read.set.pixelCache.length, length) << c.name;
        EXPECT_EQ(Bytes(read.set.pixelCache.bytes.get(), read.set.pixelCache.bytes.get() + length), image.stream)
            << c.name;
        EXPECT_LE(read.allocated, whole.allocated + kMostExtraStreams * length)
            << c.name << ": " << (length + c.size - 1) / c.size << " fragments of a stream of " << length
            << " bytes";
    }
}

TEST(FragmentedPixels, NoBlockOfTheJoinIsLargerThanTheFile)
{
    // Doubling a block that holds most of the stream would reach past the
    // end of the file; the block grows no further than the file holds.
    const RleImage& image = TheImage();
    const std::size_t length = image.stream.size();
    // The read may hold a block of the decoded pixels' size (more than the
    // file), but none of twice the long fragment.
    ASSERT_LT(image.pixels.size(), 2 * (length - 200));
    const struct {
        const char* name;
        std::size_t shortFragments;  // of two bytes, after one long one
    } cases[] = {
        {"a long fragment and a short one", 1},
        {"a long fragment and a hundred short ones", 100},
    };
    for (const auto& c : cases) {
        const auto split = image.stream.begin() + static_cast<std::ptrdiff_t>(length - 2 * c.shortFragments);
        StreamBuilder body = PixelsFollow();
        AddFragments(body, Bytes(image.stream.begin(), split), 0);
        AddFragments(body, Bytes(split, image.stream.end()), 2).Tag(0xFFFE, 0xE0DD).U32(0);
        const Read read = ReadBody(body.bytes, std::max(body.bytes.size(), image.pixels.size()));
        EXPECT_TRUE(read.good) << c.name;
        EXPECT_EQ(PixelsOf(read), image.pixels) << c.name;
    }
}

TEST(FragmentedPixels, HostileFragmentLengthsAreRefusedWithoutAllocatingForThem)
{
    const RleImage& image = TheImage();
    // A truncated file fails the read; a fragment of undefined length only
    // leaves the set without pixel data, as an undecodable stream does.
    struct Case {
        const char* name;
        Bytes body;
        bool truncated;
    };
    std::vector<Case> cases;
    {
        StreamBuilder body = PixelsFollow();
        AddFragments(body, image.stream, 2).Tag(0xFFFE, 0xE000).U32(0x7FFFFFF0).Raw({1, 2});
        cases.push_back({"a fragment longer than the rest of the stream, after many", body.bytes, true});
    }
    {
        StreamBuilder body = PixelsFollow();
        AddFragments(body, image.stream, 2);
        body.Tag(0xFFFE, 0xE000).U32(static_cast<std::uint32_t>(image.stream.size() + 2)).Raw(image.stream);
        cases.push_back({"a fragment two bytes longer than the rest of the stream", body.bytes, true});
    }
    {
        StreamBuilder body = PixelsFollow();
        AddFragments(body, image.stream, 256).Tag(0xFFFE, 0xE000).U32(0xFFFFFFFF).Raw(image.stream);
        cases.push_back({"a fragment of undefined length", body.bytes, false});
    }
    for (const Case& c : cases) {
        const Read read = ReadBody(c.body);
        EXPECT_EQ(read.good, !c.truncated) << c.name;
        EXPECT_EQ(read.truncated, c.truncated) << c.name;
        EXPECT_FALSE(read.set.Exists(kPixelDataTag)) << c.name;
        // Blocks for the fragments read, never for what a length claims
        // beyond the stream.
        EXPECT_LE(read.peak, 2 * c.body.size()) << c.name;
    }
}
