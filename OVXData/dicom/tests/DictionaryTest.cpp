// Transfer syntax table and the dictionary's maps, masks and choices.
#include "dicom/DicomDictionary.h"

#include <gtest/gtest.h>

TEST(TransferSyntax, UidsAndFlags)
{
    // Each row pins one syntax to its UID in both directions and to the three flags read from it;
    // JPEG2000Lossless is lossless while JPEG2000 is lossy.
    struct Row { TransferSyntax syntax; const char* uid; bool explicitVR, big, lossy; } rows[] = {
        {TransferSyntax::ImplicitVRLittleEndian, "1.2.840.10008.1.2", false, false, false},
        {TransferSyntax::ExplicitVRLittleEndian, "1.2.840.10008.1.2.1", true, false, false},
        {TransferSyntax::ExplicitVRBigEndian, "1.2.840.10008.1.2.2", true, true, false},
        {TransferSyntax::RLELossless, "1.2.840.10008.1.2.5", true, false, false},
        {TransferSyntax::JPEGBaseline, "1.2.840.10008.1.2.4.50", true, false, true},
        {TransferSyntax::JPEGExtended, "1.2.840.10008.1.2.4.51", true, false, true},
        {TransferSyntax::JPEG2000Lossless, "1.2.840.10008.1.2.4.90", true, false, false},
        {TransferSyntax::JPEG2000, "1.2.840.10008.1.2.4.91", true, false, true},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(TransferSyntax::FromUID(r.uid), r.syntax) << r.uid;
        EXPECT_STREQ(TransferSyntax::UID(r.syntax), r.uid);
        EXPECT_EQ(IsExplicitVR(r.syntax), r.explicitVR) << r.uid;
        EXPECT_EQ(IsBigEndian(r.syntax), r.big) << r.uid;
        EXPECT_EQ(IsLossy(r.syntax), r.lossy) << r.uid;
    }
    // A well-formed UID that is not in the table maps to Unknown rather than to a near match.
    EXPECT_EQ(TransferSyntax::FromUID("1.2.840.10008.1.2.4.70"), TransferSyntax::Unknown);
    // Matching is exact: a trailing space is not trimmed, so the UID no longer matches.
    EXPECT_EQ(TransferSyntax::FromUID("1.2.840.10008.1.2.4.90 "), TransferSyntax::Unknown);
    EXPECT_FALSE(IsExplicitVR(TransferSyntax::Unknown));
    // The enum's numeric values are fixed, and reordering TransferSyntax::Value would fail here.
    EXPECT_EQ(static_cast<int>(TransferSyntax::FromUID("1.2.840.10008.1.2.4.90")), 6);
}

TEST(DicomDictionary, LookupByGroupMaps)
{
    // Tags are one 32-bit value with the group in the high 16 bits; several cases use groups
    // beyond a table's base group, so they only pass if lookup maps those groups.
    struct Case { DicomTag tag; DicomVR vr; } cases[] = {
        {0x60023000, VR_OW}, {0x50040010, VR_US}, {0x7FE00010, VR_OB}, {0x00080000, VR_UL},
        {0x00020013, VR_SH}, {0x00000901, VR_AT}, {0x00041220, VR_SQ}, {0x00283006, VR_SS},
        {0x00280106, VR_US}, {0x00281201, VR_OW}, {0xFFFCFFFC, VR_OB}, {0x00100010, VR_PN},
        {0x300A00B0, VR_SQ}, {0x7FE00000, VR_UL}, {0x50FF3000, VR_OB}, {0x60FE0010, VR_US},
    };
    for (const Case& c : cases) {
        // Starting from VR_UN means a lookup that reports success without writing the VR fails the
        // check.
        DicomVR vr = VR_UN;
        EXPECT_TRUE(DicomDictionary::Instance().Lookup(c.tag, vr)) << std::hex << c.tag;
        EXPECT_EQ(vr, c.vr) << std::hex << c.tag;
    }
}

TEST(DicomDictionary, UnknownAndPrivateTags)
{
    DicomVR vr = VR_UN;
    std::string name;
    // A private tag is not found, yet the name is still filled in.
    EXPECT_FALSE(DicomDictionary::Instance().Lookup(0x00090010, vr, &name));
    EXPECT_EQ(name, "Private Tag");
    // A failed lookup leaves the VR untouched.
    EXPECT_EQ(vr, VR_UN);
    // Groups outside the tables, new VRs and undecided multi-VR rows are absent.
    for (DicomTag tag : {0x00091001u, 0x7FE00008u, 0x00080015u, 0x00280104u, 0x51003000u, 0x00020017u}) {
        EXPECT_FALSE(DicomDictionary::Instance().Lookup(tag, vr)) << std::hex << tag;
    }
    EXPECT_TRUE(DicomDictionary::Instance().Lookup(0x00101010, vr, &name));
    // Names are compared exactly as stored, spacing included.
    EXPECT_EQ(name, "Patient'sAge");
    EXPECT_TRUE(DicomDictionary::Instance().Lookup(0x00200062, vr, &name));
    EXPECT_EQ(name, "Image Laterality");
}
