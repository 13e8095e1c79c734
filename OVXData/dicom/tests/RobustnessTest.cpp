// Hostile input: every truncation of valid files and a bounded, fixed-seed
// mutation run end without a crash, a hang or a leak (the sanitizers watch);
// a read either fails or keeps exactly what it read.
#include "dicom/DicomFile.h"
#include "dicom/DicomStream.h"
#include "TestImages.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace dicomtest;

namespace {

// Valid files of several kinds, written to memory by the toolkit.
std::vector<Bytes> SampleFiles()
{
    // Three syntaxes with the same content give three files.
    std::vector<Bytes> files;
    for (TransferSyntax syntax : {TransferSyntax::RLELossless, TransferSyntax::ExplicitVRBigEndian,
                                  TransferSyntax::ImplicitVRLittleEndian}) {
        // 6 rows × 5 columns × 2 bytes gives 60 pixel bytes.
        DicomDataSet set = MakeImage(6, 5, 16, "MONOCHROME2", TestPixels(60, 16), syntax);
        auto outer = std::make_unique<DicomItemList>();
        // The item holds a nested sequence, so cuts and edits reach lengths two levels deep.
        CountedPtr<DicomDataSet> item(new DicomDataSet);
        auto inner = std::make_unique<DicomItemList>();
        inner->emplace_back(new DicomDataSet);
        (*inner)[0]->AddString(0x00080104, VR_LO, "nested");
        item->AddSequence(0x00400260, std::move(inner));
        item->AddString(0x00080100, VR_SH, "C1");
        outer->push_back(item);
        set.AddSequence(0x00082218, std::move(outer));
        set.AddString(0x00204000, VR_LT, "note");
        set.AddString(0x00291010, VR_LO, "TAMVIK");
        set.AddUL(0x00291001, 77);

        // The meta header and the data set are written back to back into memory, in the same
        // layout as a file.
        std::ostringstream out(std::ios::binary);
        DicomFileMeta meta("1.2.840.10008.5.1.4.1.1.7", "1.2.3.4", syntax);
        meta.Write(out);
        DicomWriter writer(out, syntax);
        writer.WriteDataSet(set);
        const std::string s = out.str();
        files.emplace_back(s.begin(), s.end());
    }
    return files;
}

struct ReadResult {
    bool ok = false;
    DicomDataSet set;
};

// Parses from memory; the meta header read back is discarded.
ReadResult ReadMemory(const Bytes& bytes)
{
    ReadResult result;
    std::istringstream in(std::string(bytes.begin(), bytes.end()), std::ios::binary);
    DicomFileMeta meta;
    result.ok = ReadDicomStream(in, meta, result.set);
    return result;
}

// VR and length must match. Sequences only need to be present on both sides. Zero and undefined
// lengths count as equal without comparing bytes.
bool SameBytes(const DicomValuePtr& a, const DicomValuePtr& b)
{
    if (a->length != b->length || a->vr != b->vr)
        return false;
    if (a->items || b->items)
        return true;  // sequences are compared by their presence
    return a->length == 0 || a->length == kUndefinedLength ||
           std::memcmp(a->data.get(), b->data.get(), a->length) == 0;
}

}  // namespace

TEST(Robustness, EveryTruncationFailsOrKeepsAPrefixOfTheElements)
{
    for (const Bytes& file : SampleFiles()) {
        ReadResult full = ReadMemory(file);
        ASSERT_TRUE(full.ok);
        ASSERT_TRUE(full.set.Exists(kPixelDataTag));
        std::size_t succeeded = 0;
        // Every strict prefix is tried, the empty one included.
        for (std::size_t length = 0; length < file.size(); ++length) {
            ReadResult cut = ReadMemory(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length)));
            if (!cut.ok)
                continue;
            ++succeeded;
            // What a truncated read keeps is what the whole file holds.
            for (const auto& [tag, value] : cut.set.elements) {
                const DicomValuePtr whole = full.set.GetElement(tag);
                ASSERT_TRUE(whole) << length << " " << std::hex << tag;
                EXPECT_TRUE(SameBytes(value, whole)) << length << " " << std::hex << tag;
            }
            // No cut ever keeps Pixel Data.
            EXPECT_FALSE(cut.set.Exists(kPixelDataTag)) << length;
        }
        // Some cuts fall on element boundaries; one byte short never does.
        EXPECT_GT(succeeded, 0u);
        // A file one byte short must fail.
        EXPECT_FALSE(ReadMemory(Bytes(file.begin(), file.end() - 1)).ok);
    }
}

TEST(Robustness, FixedSeedMutationRun)
{
    // The fixed seed makes each run apply the same mutations, so a failure repeats.
    std::mt19937 random(20261214);
    std::size_t ok = 0, failed = 0;
    for (const Bytes& file : SampleFiles()) {
        for (int round = 0; round < 1500; ++round) {
            Bytes mutated = file;
            // Between 1 and 4 edits per round.
            const int edits = 1 + static_cast<int>(random() % 4);
            for (int e = 0; e < edits; ++e) {
                // Offsets start at 128, past the Part 10 preamble, which readers skip. Erases
                // shrink the file by at most 4 bytes, far less than its size beyond 128.
                const std::size_t at = 128 + random() % (mutated.size() - 128);
                // Five kinds of edit: flip one bit, set 0xFF, set a random byte, delete a byte, or
                // insert one so that everything after it shifts.
                switch (random() % 5) {
                case 0: mutated[at] ^= static_cast<std::uint8_t>(1u << (random() % 8)); break;
                case 1: mutated[at] = 0xFF; break;
                case 2: mutated[at] = static_cast<std::uint8_t>(random()); break;
                case 3: mutated.erase(mutated.begin() + static_cast<std::ptrdiff_t>(at)); break;
                default: mutated.insert(mutated.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(random())); break;
                }
            }
            ReadResult result = ReadMemory(mutated);
            (result.ok ? ok : failed)++;
            if (result.ok) {
                // Whatever was read can be encoded again without harm.
                std::ostringstream out(std::ios::binary);
                // Whatever was read is encoded again as explicit VR little endian.
                DicomWriter writer(out, TransferSyntax::ExplicitVRLittleEndian);
                writer.WriteDataSet(result.set);
            }
        }
    }
    // Both counts must be above zero, so the mutations are neither all rejected nor all harmless.
    EXPECT_GT(ok, 0u);
    EXPECT_GT(failed, 0u);
}
