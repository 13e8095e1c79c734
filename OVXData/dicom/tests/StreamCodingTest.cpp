// Element-level coding: golden bytes of the layouts and a table of reader
// cases, built by hand from the encoding rules.
#include "dicom/DicomStream.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <sstream>
#include <utility>
#include <vector>

using dicomtest::Bytes;
using dicomtest::LE16;
using dicomtest::LE32;
using dicomtest::StreamBuilder;

namespace {

Bytes Encode(DicomDataSet& set, TransferSyntax syntax, bool* ok = nullptr)
{
    // The writer's refusals are checked through this stream's state, so ok reports out.good()
    // after the whole set is written; an over-long short-length value, for example, leaves it
    // false.
    std::ostringstream out(std::ios::binary);
    DicomWriter writer(out, syntax);
    writer.WriteDataSet(set);
    if (ok)
        *ok = out.good();
    const std::string s = out.str();
    return Bytes(s.begin(), s.end());
}

struct Decoded {
    DicomDataSet set;
    bool good = false;
    bool truncated = false;
    std::uint64_t consumed = 0;
};

// Reads every element of the given bytes into a fresh set under one transfer syntax. It also
// records the byte count the reader returns, whether the reader flagged truncation, and a combined
// good verdict. legacyUT is passed straight to the reader.
Decoded Decode(const Bytes& bytes, TransferSyntax syntax, bool legacyUT = false)
{
    Decoded result;
    std::istringstream in(std::string(bytes.begin(), bytes.end()), std::ios::binary);
    DicomReader reader(in, syntax, legacyUT);
    // ~0 as the limit lets the read run until the stream or the data ends.
    result.consumed = reader.ReadElements(result.set, ~std::uint64_t{0});
    result.truncated = reader.Truncated();
    // Running off the end sets eofbit and failbit together. That state counts as good only when
    // the reader did not flag truncation, so a stream that ends exactly on an element boundary is
    // good. Ending inside a tag or value is not good, and neither is badbit.
    result.good = in.good() || (in.rdstate() == (std::ios::eofbit | std::ios::failbit) && !reader.Truncated());
    return result;
}

// One-element item for a sequence, holding the given string; the caller takes the shared pointer
// into an item list.
CountedPtr<DicomDataSet> Item(DicomTag tag, DicomVR vr, const std::string& text)
{
    CountedPtr<DicomDataSet> item(new DicomDataSet);
    item->AddString(tag, vr, text);
    return item;
}

}  // namespace

TEST(StreamCoding, SequenceWithTwoItemsExplicitLittleEndian)
{
    DicomDataSet set;
    auto items = std::make_unique<DicomItemList>();
    items->push_back(Item(0x00080100, VR_SH, "A1"));
    items->push_back(Item(0x00080100, VR_SH, "B2"));
    set.AddSequence(0x00082218, std::move(items));

    StreamBuilder expected;
    // Explicit-VR sequence header: tag, "SQ", two reserved zero bytes, then 0xFFFFFFFF for
    // undefined length. Each item below is opened with FFFE,E000 of undefined length and closed by
    // FFFE,E00D of length 0. The sequence closes with FFFE,E0DD.
    expected.Tag(0x0008, 0x2218).Text("SQ").U16(0).U32(0xFFFFFFFF);
    for (const char* code : {"A1", "B2"}) {
        expected.Tag(0xFFFE, 0xE000).U32(0xFFFFFFFF);
        expected.ShortText(0x0008, 0x0100, "SH", code);
        expected.Tag(0xFFFE, 0xE00D).U32(0);
    }
    expected.Tag(0xFFFE, 0xE0DD).U32(0);
    EXPECT_EQ(Encode(set, TransferSyntax::ExplicitVRLittleEndian), expected.bytes);

    Decoded back = Decode(expected.bytes, TransferSyntax::ExplicitVRLittleEndian);
    ASSERT_TRUE(back.good);
    DicomItemList* list = back.set.GetItems(0x00082218);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[1]->GetString(0x00080100, VR_SH), "B2");
}

TEST(StreamCoding, EmptySequenceAndEmptyItem)
{
    DicomDataSet set;
    set.AddSequence(0x00081140, std::make_unique<DicomItemList>());
    auto items = std::make_unique<DicomItemList>();
    items->emplace_back(new DicomDataSet);
    set.AddSequence(0x00081150, std::move(items));

    StreamBuilder expected;
    // A sequence with no items is expected with defined length 0 and no delimiter. A sequence
    // holding one empty item still uses undefined lengths and carries the item's open and close
    // tags.
    expected.Tag(0x0008, 0x1140).Text("SQ").U16(0).U32(0);
    expected.Tag(0x0008, 0x1150).Text("SQ").U16(0).U32(0xFFFFFFFF);
    expected.Tag(0xFFFE, 0xE000).U32(0xFFFFFFFF).Tag(0xFFFE, 0xE00D).U32(0);
    expected.Tag(0xFFFE, 0xE0DD).U32(0);
    EXPECT_EQ(Encode(set, TransferSyntax::ExplicitVRLittleEndian), expected.bytes);

    Decoded back = Decode(expected.bytes, TransferSyntax::ExplicitVRLittleEndian);
    ASSERT_TRUE(back.good);
    ASSERT_TRUE(back.set.GetElement(0x00081140));
    EXPECT_EQ(back.set.GetItems(0x00081140)->size(), 0u);
    ASSERT_EQ(back.set.GetItems(0x00081150)->size(), 1u);
    // CountElements(false) of 0 shows the item came back empty rather than missing.
    EXPECT_EQ((*back.set.GetItems(0x00081150))[0]->CountElements(false), 0u);
}

TEST(StreamCoding, UnicodeTextOfSeventyThousandBytesAndTheLegacyForm)
{
    DicomDataSet set;
    set.AddString(0x00204000, VR_UT, std::string(70000, 'x'));
    const Bytes bytes = Encode(set, TransferSyntax::ExplicitVRLittleEndian);
    StreamBuilder header;
    header.Tag(0x0020, 0x4000).Text("UT").U16(0).U32(70000);
    // 12 bytes of header: 4 of tag, 2 of VR, 2 reserved and 4 of length, followed by the 70000
    // value bytes.
    ASSERT_EQ(bytes.size(), 12u + 70000u);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 12), header.bytes);

    Decoded modern = Decode(bytes, TransferSyntax::ExplicitVRLittleEndian, false);
    EXPECT_TRUE(modern.good);
    EXPECT_EQ(modern.set.GetElement(0x00204000)->length, 70000u);

    // Older versions stored UT with a 16-bit length: the two zero bytes are
    // then the length, and the rest of the stream is misread.
    Decoded legacy = Decode(bytes, TransferSyntax::ExplicitVRLittleEndian, true);
    ASSERT_TRUE(legacy.set.GetElement(0x00204000));
    EXPECT_EQ(legacy.set.GetElement(0x00204000)->length, 0u);

    StreamBuilder shortForm;
    // "legacy note" has 11 characters, so ShortText pads it to 12 with a space. That is why the
    // expected value ends in a space, while the LO element after it must still be found at the
    // right offset.
    shortForm.ShortText(0x0020, 0x4000, "UT", "legacy note").ShortText(0x0020, 0x4001, "LO", "after");
    Decoded legacyShort = Decode(shortForm.bytes, TransferSyntax::ExplicitVRLittleEndian, true);
    EXPECT_TRUE(legacyShort.good);
    EXPECT_EQ(legacyShort.set.GetString(0x00204000, VR_UT), "legacy note ");
    EXPECT_EQ(legacyShort.set.GetString(0x00204001, VR_LO), "after");
}

TEST(StreamCoding, PrivateUnknownImplicitElementIsWrittenAsUnLongForm)
{
    StreamBuilder implicit;
    // An implicit element in odd private group 0009 carries no VR in the stream. The expected
    // stream has it stored as UN and written back in the explicit long form with a 32-bit length.
    implicit.Implicit(0x0009, 0x1001, {1, 2, 3, 4});
    Decoded read = Decode(implicit.bytes, TransferSyntax::ImplicitVRLittleEndian);
    ASSERT_TRUE(read.good);
    EXPECT_EQ(read.set.GetElement(0x00091001)->vr, VR_UN);
    StreamBuilder expected;
    expected.Long(0x0009, 0x1001, "UN", {1, 2, 3, 4});
    EXPECT_EQ(Encode(read.set, TransferSyntax::ExplicitVRLittleEndian), expected.bytes);
}

// Two letters that are no VR: the reader takes the 16-bit length the value
// came with and keeps it as UN, which is written with the 32-bit length, as
// every reader takes a value whose VR it does not know. A tag the dictionary
// knows is then written with the dictionary's VR, as every UN of it is.
struct NoVrCase {
    // Test name suffix, the two bytes placed where the VR goes, and the byte order of the whole
    // stream.
    const char* name;
    char letters[2];
    bool bigEndian;
};

class ElementWithNoVr : public ::testing::TestWithParam<NoVrCase> {};

TEST_P(ElementWithNoVr, IsReadWithItsShortLengthAndWrittenAsUnOrTheDictionaryVr)
{
    const NoVrCase& c = GetParam();
    const Bytes letters = {static_cast<std::uint8_t>(c.letters[0]), static_cast<std::uint8_t>(c.letters[1])};
    StreamBuilder read(c.bigEndian);
    // Private element with the bad letters and a 16-bit length of 4, so the reader must take the
    // short form to land on the next tag.
    read.Tag(0x0009, 0x1001).Raw(letters).U16(4).Raw({1, 2, 3, 4});
    // Known tag 0010,0010 with the same bad letters; its 6 bytes "DOE^J " must read back as PN
    // "DOE^J" with the padding space gone.
    read.Tag(0x0010, 0x0010).Raw(letters).U16(6).Text("DOE^J ");
    read.ShortText(0x0010, 0x0020, "LO", "after");
    const TransferSyntax syntax =
        c.bigEndian ? TransferSyntax::ExplicitVRBigEndian : TransferSyntax::ExplicitVRLittleEndian;
    Decoded decoded = Decode(read.bytes, syntax);
    ASSERT_TRUE(decoded.good);
    ASSERT_TRUE(decoded.set.GetElement(0x00091001));
    EXPECT_EQ(decoded.set.GetElement(0x00091001)->vr, VR_UN);
    EXPECT_EQ(decoded.set.GetElement(0x00091001)->length, 4u);
    EXPECT_EQ(decoded.set.GetString(0x00100010, VR_PN), "DOE^J");
    EXPECT_EQ(decoded.set.GetString(0x00100020, VR_LO), "after");

    StreamBuilder written(c.bigEndian);
    // On writing, the private value moves to the UN long form and the known tag gets PN with its
    // space-padded 6 bytes, in the builder's byte order.
    written.Long(0x0009, 0x1001, "UN", {1, 2, 3, 4})
        .Short(0x0010, 0x0010, "PN", Bytes{'D', 'O', 'E', '^', 'J', ' '})
        .ShortText(0x0010, 0x0020, "LO", "after");
    EXPECT_EQ(Encode(decoded.set, syntax), written.bytes);
}

INSTANTIATE_TEST_SUITE_P(Letters, ElementWithNoVr,
                         ::testing::Values(NoVrCase{"XX", {'X', 'X'}, false}, NoVrCase{"Lower", {'u', 's'}, false},
                                           NoVrCase{"Zeros", {'\0', '\0'}, false},
                                           NoVrCase{"Digits", {'1', '2'}, false},
                                           NoVrCase{"BigEndian", {'Q', 'Q'}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StreamCoding, UnknownVrOfAKnownTagIsWrittenWithTheDictionaryVr)
{
    DicomDataSet set;
    // A five-byte UN value under a tag the dictionary knows.
    set.Insert(0x00100010, DicomValuePtr(new DicomValue(VR_UN, std::string_view("DOE^J"))));
    StreamBuilder expected;
    // Written as PN, with the odd length 5 padded to 6 by a zero byte, not by a space.
    expected.Short(0x0010, 0x0010, "PN", Bytes{'D', 'O', 'E', '^', 'J', 0});
    EXPECT_EQ(Encode(set, TransferSyntax::ExplicitVRLittleEndian), expected.bytes);
}

TEST(StreamCoding, ImplicitElementsTakeDictionaryAndFixedVrs)
{
    StreamBuilder s;
    // Implicit stream whose elements carry no VR. Each expected VR must come from the reader: PN
    // and US from the dictionary, OW and OB for the lookup-table and repeating-group data tags,
    // and UN for command group 0000.
    s.ImplicitText(0x0010, 0x0010, "DOE^J")
        .Implicit(0x0028, 0x0010, LE16(4))
        .Implicit(0x0028, 0x1201, {0, 1, 2, 3})
        .Implicit(0x5002, 0x3000, {9, 9})
        .Implicit(0x6004, 0x3000, {1, 0})
        .Implicit(0x0000, 0x0100, LE16(1));
    Decoded read = Decode(s.bytes, TransferSyntax::ImplicitVRLittleEndian);
    ASSERT_TRUE(read.good);
    EXPECT_EQ(read.set.GetElement(0x00100010)->vr, VR_PN);
    EXPECT_EQ(read.set.GetElement(0x00280010)->vr, VR_US);
    EXPECT_EQ(read.set.GetElement(0x00281201)->vr, VR_OW);
    EXPECT_EQ(read.set.GetElement(0x50023000)->vr, VR_OB);
    EXPECT_EQ(read.set.GetElement(0x60043000)->vr, VR_OW);
    EXPECT_EQ(read.set.GetElement(0x00000100)->vr, VR_UN);  // command group keeps UN
}

TEST(StreamCoding, BigEndianSwapsNumbersButNotBytes)
{
    DicomDataSet set;
    // The three elements are added out of tag order. The expected stream lists them as 0009, 0018,
    // 0028, so the writer must sort them.
    set.AddUS(0x00280010, 0x1234);
    auto ob = std::make_unique<std::uint8_t[]>(2);
    ob[0] = 0x12;
    ob[1] = 0x34;
    set.AddRaw(0x00091010, VR_OB, 2, std::move(ob));
    set.AddFD(0x00181164, 1.0);

    StreamBuilder expected(true);
    // OB bytes stay 12 34 in big endian, exactly as stored.
    expected.Tag(0x0009, 0x1010).Text("OB").U16(0).U32(2).U8(0x12).U8(0x34);
    // 1.0 as an IEEE double is 0x3FF0000000000000, here with its most significant byte first.
    expected.Tag(0x0018, 0x1164).Text("FD").U16(8).Raw({0x3F, 0xF0, 0, 0, 0, 0, 0, 0});
    // US 0x1234 becomes 12 34 only because the number is swapped for big endian.
    expected.Tag(0x0028, 0x0010).Text("US").U16(2).U8(0x12).U8(0x34);
    EXPECT_EQ(Encode(set, TransferSyntax::ExplicitVRBigEndian), expected.bytes);

    Decoded back = Decode(expected.bytes, TransferSyntax::ExplicitVRBigEndian);
    ASSERT_TRUE(back.good);
    EXPECT_EQ(back.set.GetUS(0x00280010), 0x1234);
    EXPECT_DOUBLE_EQ(back.set.GetFD(0x00181164), 1.0);
    EXPECT_EQ(back.set.GetData(0x00091010)[0], 0x12);
}

TEST(StreamCoding, NewerLongFormVrsAreReadAndWrittenBack)
{
    // OF (4-byte units), OD (8), UR (bytes) in explicit VR, both byte orders.
    for (bool big : {false, true}) {
        StreamBuilder s(big);
        // 0x3F800000 and 0x40000000 are the IEEE single values 1.0 and 2.0, so index 1 below reads
        // 2.0.
        s.Tag(0x0066, 0x0016).Text("OF").U16(0).U32(8).U32(0x3F800000).U32(0x40000000);
        s.Tag(0x0066, 0x0017).Text("OD").U16(0).U32(8);
        // U32 follows the builder's byte order. To lay out the double 1.0 (high word 0x3FF00000),
        // the high word goes first in big endian and last in little endian.
        if (big) s.U32(0x3FF00000).U32(0); else s.U32(0).U32(0x3FF00000);
        s.Tag(0x0008, 0x0190).Text("UR").U16(0).U32(4).Text("a:/b");
        s.ShortText(0x0010, 0x0010, "PN", "X");
        const TransferSyntax syntax = big ? TransferSyntax::ExplicitVRBigEndian : TransferSyntax::ExplicitVRLittleEndian;
        Decoded read = Decode(s.bytes, syntax);
        ASSERT_TRUE(read.good) << big;
        EXPECT_FLOAT_EQ(read.set.GetFL(0x00660016, 1), 2.0f);
        EXPECT_DOUBLE_EQ(read.set.GetFD(0x00660017), 1.0);
        EXPECT_EQ(read.set.GetString(0x00080190, VR_UR), "a:/b");
        EXPECT_EQ(read.set.GetString(0x00100010, VR_PN), "X");
        // Written back in tag order, so compare with a re-read instead.
        Decoded again = Decode(Encode(read.set, syntax), syntax);
        EXPECT_FLOAT_EQ(again.set.GetFL(0x00660016, 0), 1.0f);
        EXPECT_DOUBLE_EQ(again.set.GetFD(0x00660017), 1.0);
        EXPECT_EQ(Encode(again.set, syntax), Encode(read.set, syntax));
    }
}

TEST(StreamCoding, ValueTooLongForTheShortLengthIsRefused)
{
    DicomDataSet set;
    // 65536 bytes is one more than a 16-bit length can hold, and LT uses the short length form in
    // explicit VR.
    set.AddString(0x00204000, VR_LT, std::string(65536, 'n'));
    bool ok = true;
    Encode(set, TransferSyntax::ExplicitVRLittleEndian, &ok);
    EXPECT_FALSE(ok);
    // Implicit VR carries 32-bit lengths.
    Encode(set, TransferSyntax::ImplicitVRLittleEndian, &ok);
    EXPECT_TRUE(ok);
    DicomDataSet fits;
    // 65534 is even and within 16 bits, so it is written with no padding and fits.
    fits.AddString(0x00204000, VR_LT, std::string(65534, 'n'));
    Encode(fits, TransferSyntax::ExplicitVRLittleEndian, &ok);
    EXPECT_TRUE(ok);
}

TEST(StreamCoding, GroupLengthOnlyAheadOfTheMetaGroup)
{
    DicomDataSet meta;
    meta.AddString(0x00020010, VR_UI, "1.2.840.10008.1.2.1");
    auto ver = std::make_unique<std::uint8_t[]>(2);
    // make_unique value-initializes the array, so ver holds 0 then 1.
    ver[1] = 1;
    meta.AddRaw(0x00020001, VR_OB, 2, std::move(ver));
    const Bytes bytes = Encode(meta, TransferSyntax::ExplicitVRLittleEndian);
    StreamBuilder expected;
    // OB element 12 + 2 bytes, UI element 8 + 20 bytes.
    expected.Short(0x0002, 0x0000, "UL", LE32(14 + 28));
    expected.Long(0x0002, 0x0001, "OB", {0, 1});
    expected.ShortText(0x0002, 0x0010, "UI", "1.2.840.10008.1.2.1", '\0');
    EXPECT_EQ(bytes, expected.bytes);

    StreamBuilder input;
    // Group length elements for groups 0008 and 0010. The reader drops them, and the writer adds
    // none outside the meta group.
    input.Short(0x0008, 0x0000, "UL", LE32(10)).ShortText(0x0008, 0x0060, "CS", "IO");
    input.Short(0x0010, 0x0000, "UL", LE32(10)).ShortText(0x0010, 0x0010, "PN", "DOE");
    Decoded read = Decode(input.bytes, TransferSyntax::ExplicitVRLittleEndian);
    ASSERT_TRUE(read.good);
    EXPECT_FALSE(read.set.Exists(0x00080000));
    EXPECT_FALSE(read.set.Exists(0x00100000));
    EXPECT_EQ(read.set.CountElements(false), 2u);
    const Bytes written = Encode(read.set, TransferSyntax::ExplicitVRLittleEndian);
    // The CS element is 8 bytes of header plus "IO", and the PN element is 8 plus "DOE " padded to
    // 4, with no group lengths in between.
    EXPECT_EQ(written.size(), 8u + 2u + 8u + 4u);
}

// The reader cases: stream, syntax, whether the read is good, and which tags
// the result holds.
struct ReaderCase {
    // name tags the failure message; present and absent list tags that must and must not exist
    // after the read.
    const char* name;
    Bytes bytes;
    TransferSyntax syntax;
    bool good;
    std::vector<DicomTag> present;
    std::vector<DicomTag> absent;
};

std::vector<ReaderCase> ReaderCases()
{
    std::vector<ReaderCase> cases;
    // Copies the builder's bytes into a case; absent defaults to empty.
    auto add = [&](const char* name, const StreamBuilder& s, TransferSyntax syntax, bool good,
                   std::vector<DicomTag> present, std::vector<DicomTag> absent = {}) {
        cases.push_back({name, s.bytes, syntax, good, std::move(present), std::move(absent)});
    };
    const auto E = TransferSyntax::ExplicitVRLittleEndian;
    const auto I = TransferSyntax::ImplicitVRLittleEndian;
    {
        StreamBuilder s; s.Implicit(0x0010, 0x0010, {});
        add("zero length value is kept", s, I, true, {0x00100010});
    }
    {
        // Implicit element of declared length 40000001 with no value behind it. The element before
        // it stays in the set and this one must not appear.
        StreamBuilder s; s.ImplicitText(0x0010, 0x0020, "A").Tag(0x0010, 0x0030).U32(40000001);
        add("value over the limit fails", s, I, false, {0x00100020}, {0x00100030});
    }
    {
        // FFFC,FFFC is the trailing padding tag. Reading stops there with a good result, so
        // neither it nor the PN after it is kept.
        StreamBuilder s; s.ShortText(0x0008, 0x0060, "CS", "IO").Long(0xFFFC, 0xFFFC, "OB", {0, 0});
        s.ShortText(0x0010, 0x0010, "PN", "X");
        add("trailing padding ends the read", s, E, true, {0x00080060}, {0x00100010, 0xFFFCFFFC});
    }
    {
        StreamBuilder s; s.ShortText(0x0010, 0x0010, "PN", "A").ShortText(0x0010, 0x0010, "PN", "B");
        add("a repeated tag keeps its first value", s, E, true, {0x00100010});
    }
    {
        StreamBuilder s; s.ShortText(0x0010, 0x0010, "PN", "ABCD");
        // Cuts the last 2 of the 4 value bytes.
        s.bytes.resize(s.bytes.size() - 2);
        add("ends inside a value: fails", s, E, false, {}, {0x00100010});
    }
    {
        StreamBuilder s; s.ShortText(0x0010, 0x0010, "PN", "ABCD").Tag(0x0010, 0x0020);
        // Leaves 3 of the 4 bytes of the second tag; the whole first element before it is still
        // expected.
        s.bytes.resize(s.bytes.size() - 1);
        add("ends inside a tag: fails", s, E, false, {0x00100010});
    }
    {
        StreamBuilder s; s.ShortText(0x0010, 0x0010, "PN", "ABCD");
        add("ends on an element boundary: good", s, E, true, {0x00100010});
    }
    {
        StreamBuilder s; s.Tag(0x0008, 0x1140).Text("SQ").U16(0).U32(0xFFFFFFFF);
        // The item is opened with undefined length and its content ends, but neither the item nor
        // the sequence is ever delimited.
        s.Tag(0xFFFE, 0xE000).U32(0xFFFFFFFF).ShortText(0x0008, 0x1150, "UI", "1", '\0');
        add("ends inside an undefined-length item: fails", s, E, false, {});
    }
    {
        StreamBuilder s; s.Tag(0xFFFE, 0xE000).U32(0);
        add("item tag in place of an element fails", s, E, false, {});
    }
    {
        StreamBuilder s; s.Tag(0x0008, 0x1140).Text("SQ").U16(0).U32(0xFFFFFFFF);
        // A plain element where an item tag must come. Its 0 length is written with no VR, but the
        // read must fail on the tag alone.
        s.Tag(0x0008, 0x0060).U32(0);
        add("non-item inside a sequence fails", s, E, false, {});
    }
    {
        StreamBuilder s; s.Tag(0x0008, 0x1140).Text("SQ").U16(0).U32(24);
        s.Tag(0xFFFE, 0xE000).U32(16).ShortText(0x0008, 0x1150, "UI", "1.2.3.44", '\0');
        s.ShortText(0x0010, 0x0010, "PN", "AFTER");
        add("defined-length sequence and item", s, E, true, {0x00081140, 0x00100010});
    }
    {
        // Implicit syntax, so the sequence has no VR. The item delimiter carries length 4 and then
        // 4 bytes, where the length must be 0.
        StreamBuilder s; s.Tag(0x0008, 0x1140).U32(0xFFFFFFFF);
        s.Tag(0xFFFE, 0xE000).U32(0xFFFFFFFF).ImplicitText(0x0008, 0x1150, "1", '\0');
        s.Tag(0xFFFE, 0xE00D).U32(4).U32(0);
        add("non-zero item delimitation length fails", s, I, false, {});
    }
    {
        StreamBuilder s;
        // Each pass opens a sequence and an item of undefined length inside the previous one, two
        // levels past kMaxSequenceDepth.
        for (int i = 0; i < kMaxSequenceDepth + 2; ++i)
            s.Tag(0x0008, 0x1140).Text("SQ").U16(0).U32(0xFFFFFFFF).Tag(0xFFFE, 0xE000).U32(0xFFFFFFFF);
        add("nesting past the bound fails", s, E, false, {});
    }
    {
        // Native pixel data with length 0 after a normal element; both must be kept.
        StreamBuilder s; s.ShortText(0x0010, 0x0010, "PN", "A").Tag(0x7FE0, 0x0010).Text("OB").U16(0).U32(0);
        add("empty native pixel data is kept", s, E, true, {0x00100010, 0x7FE00010});
    }
    return cases;
}

TEST(StreamCoding, ReaderCases)
{
    for (const ReaderCase& c : ReaderCases()) {
        Decoded read = Decode(c.bytes, c.syntax);
        // Each case runs even if an earlier one fails; the name marks which case failed.
        EXPECT_EQ(read.good, c.good) << c.name;
        for (DicomTag tag : c.present)
            EXPECT_TRUE(read.set.Exists(tag)) << c.name << " " << std::hex << tag;
        for (DicomTag tag : c.absent)
            EXPECT_FALSE(read.set.Exists(tag)) << c.name << " " << std::hex << tag;
    }
}

// Elements out of tag order, and a tag given twice, in a data set and in an
// item: the set holds them in tag order, each tag with its first value.
TEST(StreamCoding, ElementsOutOfOrderAreHeldInTagOrderWithTheFirstOfARepeatedTag)
{
    StreamBuilder item;
    // The item lists 0008,0104 first, then 0100, a second 0104 and 0102. The expected result sorts
    // them and keeps "MEANING".
    item.ShortText(0x0008, 0x0104, "LO", "MEANING").ShortText(0x0008, 0x0100, "SH", "CODE");
    item.ShortText(0x0008, 0x0104, "LO", "LATER").ShortText(0x0008, 0x0102, "SH", "SCHEME");
    StreamBuilder s;
    s.ShortText(0x0020, 0x000D, "UI", "1.2.3", '\0').ShortText(0x0010, 0x0010, "PN", "FIRST");
    s.ShortText(0x0010, 0x0020, "LO", "ID").ShortText(0x0010, 0x0010, "PN", "SECOND");
    s.Tag(0x0008, 0x1032).Text("SQ").U16(0).U32(0xFFFFFFFF).Tag(0xFFFE, 0xE000).U32(0xFFFFFFFF);
    // Splices the item's bytes between the item's open tag and its delimiters.
    s.bytes.insert(s.bytes.end(), item.bytes.begin(), item.bytes.end());
    s.Tag(0xFFFE, 0xE00D).U32(0).Tag(0xFFFE, 0xE0DD).U32(0);
    s.ShortText(0x0008, 0x0060, "CS", "IO");
    const Decoded read = Decode(s.bytes, TransferSyntax::ExplicitVRLittleEndian);
    ASSERT_TRUE(read.good);
    auto tags = [](const DicomDataSet& set) {
        std::vector<DicomTag> order;
        // set.elements is iterated as the set holds it, so the vector shows the stored order.
        for (const auto& [tag, value] : set.elements)
            order.push_back(tag);
        return order;
    };
    EXPECT_EQ(tags(read.set), (std::vector<DicomTag>{0x00080060, 0x00081032, 0x00100010, 0x00100020, 0x0020000D}));
    EXPECT_EQ(read.set.GetString(0x00100010, VR_PN), "FIRST");
    EXPECT_EQ(read.set.GetString(0x0020000D, VR_UI), "1.2.3");
    const DicomItemList* items = read.set.GetItems(0x00081032);
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1u);
    EXPECT_EQ(tags(*items->front()), (std::vector<DicomTag>{0x00080100, 0x00080102, 0x00080104}));
    EXPECT_EQ(items->front()->GetString(0x00080104, VR_LO), "MEANING");
}

// A set of many elements, built, changed or read in any tag order, is
// written as the stream built here by hand in tag order.
TEST(StreamCoding, ManyElementsInAnyOrderAreWrittenInTagOrder)
{
    constexpr std::uint16_t kCount = 500;
    // Tags use even element numbers 0x1000, 0x1002 and so on, up to 0x13E6 for i = 499. tagOf(i) +
    // 1 is then an odd tag lying between two expected ones, used for strays.
    auto tagOf = [](std::uint16_t i) { return MakeTag(0x0009, static_cast<std::uint16_t>(0x1000 + 2 * i)); };
    StreamBuilder expected;
    for (std::uint16_t i = 0; i < kCount; ++i)
        expected.Short(0x0009, static_cast<std::uint16_t>(0x1000 + 2 * i), "US", LE16(i));

    std::vector<std::uint16_t> ascending(kCount);
    std::iota(ascending.begin(), ascending.end(), std::uint16_t{0});
    const std::vector<std::uint16_t> descending(ascending.rbegin(), ascending.rend());
    auto shuffled = [&ascending](unsigned seed) {
        std::vector<std::uint16_t> order = ascending;
        std::shuffle(order.begin(), order.end(), std::mt19937(seed));
        return order;
    };
    const struct {
        const char* name;
        std::vector<std::uint16_t> added, replaced, strays;
    } cases[] = {
        {"added ascending", ascending, {}, {}},
        {"added descending", descending, {}, {}},
        {"added in random order", shuffled(1), {}, {}},
        {"set again and strays erased in random order", shuffled(2), shuffled(3), shuffled(4)},
    };
    for (const auto& c : cases) {
        DicomDataSet set;
        // With replacements planned, each value is first stored as i + 1, so only the SetUS pass
        // yields the expected value i.
        const std::uint16_t wrong = c.replaced.empty() ? 0 : 1;  // a value that the replacing corrects
        for (const std::uint16_t i : c.added) {
            set.AddUS(tagOf(i), static_cast<std::uint16_t>(i + wrong));
            if (!c.strays.empty())
                set.AddUS(tagOf(i) + 1, i);
        }
        for (const std::uint16_t i : c.replaced)
            set.SetUS(tagOf(i), i);
        for (const std::uint16_t i : c.strays)
            EXPECT_EQ(set.Erase(tagOf(i) + 1), 1u) << c.name;
        EXPECT_EQ(Encode(set, TransferSyntax::ExplicitVRLittleEndian), expected.bytes) << c.name;
    }

    // The same elements read from streams in non-ascending order must still be written in
    // ascending order.
    for (const auto& [name, order] : {std::pair{"read descending", descending}, std::pair{"read in random order", shuffled(5)}}) {
        StreamBuilder stream;
        for (const std::uint16_t i : order)
            stream.Short(0x0009, static_cast<std::uint16_t>(0x1000 + 2 * i), "US", LE16(i));
        Decoded read = Decode(stream.bytes, TransferSyntax::ExplicitVRLittleEndian);
        ASSERT_TRUE(read.good) << name;
        EXPECT_EQ(Encode(read.set, TransferSyntax::ExplicitVRLittleEndian), expected.bytes) << name;
    }
}

TEST(StreamCoding, LengthLimitBoundary)
{
    // 40,000,000 bytes are accepted; one more is refused.
    for (std::uint32_t length : {40000000u, 40000001u}) {
        StreamBuilder s;
        // Implicit element header in private group 0009 with no VR, followed by length bytes of
        // 0x41.
        s.Tag(0x0009, 0x1001).U32(length);
        s.bytes.resize(s.bytes.size() + length, 0x41);
        Decoded read = Decode(s.bytes, TransferSyntax::ImplicitVRLittleEndian);
        EXPECT_EQ(read.good, length == 40000000u);
        EXPECT_EQ(read.set.Exists(0x00091001), length == 40000000u);
    }
}

TEST(StreamCoding, EncapsulatedPixelPrefixAndRoundTrip)
{
    DicomDataSet set;
    // 1 row by 4 columns of 8-bit MONOCHROME2 pixels, stored native and set to be encoded as RLE
    // Lossless.
    set.transferSyntax = TransferSyntax::RLELossless;
    set.AddUS(0x00280010, 1);
    set.AddUS(0x00280011, 4);
    set.AddUS(0x00280100, 8);
    set.AddUS(0x00280101, 8);
    set.AddUS(0x00280102, 7);
    set.AddString(0x00280004, VR_CS, "MONOCHROME2");
    auto pixels = std::make_unique<std::uint8_t[]>(4);
    for (int i = 0; i < 4; ++i)
        pixels[i] = static_cast<std::uint8_t>(10 * i);
    set.AddRaw(kPixelDataTag, VR_OB, 4, std::move(pixels));

    const Bytes bytes = Encode(set, TransferSyntax::RLELossless);
    // Pixel data tag in little endian, "OB", reserved zeros and undefined length. Then an item of
    // length 0 (the empty offset table) and the start of the next item tag.
    const Bytes prefix = {0xE0, 0x7F, 0x10, 0x00, 0x4F, 0x42, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,
                          0xFE, 0xFF, 0x00, 0xE0, 0x00, 0x00, 0x00, 0x00, 0xFE, 0xFF, 0x00, 0xE0};
    auto at = std::search(bytes.begin(), bytes.end(), prefix.begin(), prefix.end());
    ASSERT_NE(at, bytes.end());
    // Fragment: 64-byte header + one segment "03 00 0A 14 1E" padded to 6.
    const Bytes tail(at + prefix.size(), bytes.end());
    StreamBuilder expected;
    // Fragment length 70, then the RLE header: 1 segment whose data starts at offset 64.
    expected.U32(70).U32(1).U32(64);
    // Fills the 64-byte RLE header with zeros after the fragment's 4-byte length field.
    expected.bytes.resize(4 + 64, 0);
    // Segment byte 03 is a literal run of 4 bytes, 00 0A 14 1E, which are the pixels 0, 10, 20 and
    // 30. A zero pads the 5 segment bytes to 6, so 64 + 6 = 70 matches the fragment length. The
    // sequence delimiter follows.
    expected.Raw({0x03, 0x00, 0x0A, 0x14, 0x1E, 0x00}).Tag(0xFFFE, 0xE0DD).U32(0);
    EXPECT_EQ(tail, expected.bytes);

    Decoded back = Decode(bytes, TransferSyntax::RLELossless);
    ASSERT_TRUE(back.good);
    EXPECT_EQ(back.set.transferSyntax, TransferSyntax::RLELossless);
    // Decoded back to the 4 native bytes, while pixelCache keeps a length equal to the 70-byte
    // fragment.
    ASSERT_EQ(back.set.GetElement(kPixelDataTag)->length, 4u);
    EXPECT_EQ(back.set.GetData(kPixelDataTag)[3], 30);
    EXPECT_EQ(back.set.pixelCache.length, 70u);
}

TEST(StreamCoding, UndecodableEncapsulatedPixelsLeaveTheSetWithoutThem)
{
    StreamBuilder s;
    s.Short(0x0028, 0x0010, "US", LE16(2)).Short(0x0028, 0x0011, "US", LE16(2));
    s.Short(0x0028, 0x0100, "US", LE16(8));
    s.Tag(0x7FE0, 0x0010).Text("OB").U16(0).U32(0xFFFFFFFF);
    // An empty offset table, then one 4-byte fragment, then the sequence delimiter.
    s.Tag(0xFFFE, 0xE000).U32(0).Tag(0xFFFE, 0xE000).U32(4).Raw({1, 2, 3, 4});
    s.Tag(0xFFFE, 0xE0DD).U32(0);
    // Under a syntax without a codec the read stays good but drops the pixels.
    Decoded read = Decode(s.bytes, TransferSyntax::JPEGBaseline);
    EXPECT_TRUE(read.good);
    EXPECT_TRUE(read.set.Exists(0x00280010));
    EXPECT_FALSE(read.set.Exists(kPixelDataTag));
    // A fragment longer than the stream is a truncated file.
    StreamBuilder cut;
    cut.Tag(0x7FE0, 0x0010).Text("OB").U16(0).U32(0xFFFFFFFF);
    // The fragment declares 0x7FFFFFF0 bytes but only 2 follow.
    cut.Tag(0xFFFE, 0xE000).U32(0).Tag(0xFFFE, 0xE000).U32(0x7FFFFFF0).Raw({1, 2});
    Decoded truncated = Decode(cut.bytes, TransferSyntax::RLELossless);
    EXPECT_FALSE(truncated.good);
    EXPECT_TRUE(truncated.truncated);
}
