// The character set label of data sets with texts above 0x7F, and what
// dciodvfy says of such a file with and without it.

#include "mapping/CharacterSet.h"

#include "TestSupport.h"

#include <dicom/DicomFile.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// The tag that LabelCharacterSet writes and the checks read back; where it was never set, the read
// gives an empty string, which the unlabelled cases expect.
constexpr DicomTag kSpecificCharacterSet = MakeTag(0x0008, 0x0005);

TEST(LabelCharacterSet, LabelsTextAboveTheSevenBitRangeAnywhereInTheSet)
{
    // Each case fills a new data set and gives one flag that three checks must all match: the
    // extended-text test, the return of LabelCharacterSet, and whether a label ends up stored.
    const struct {
        const char* name;
        std::function<void(DicomDataSet&)> fill;
        bool labelled;
    } cases[] = {
        {"plain text", [](DicomDataSet& s) { s.SetString(MakeTag(0x0010, 0x0010), VR_PN, "Doe^John"); }, false},
        {"a name with an umlaut",
         [](DicomDataSet& s) { s.SetString(MakeTag(0x0010, 0x0010), VR_PN, "M\xFCller^J\xF6rg"); }, true},
        {"a euro sign of the code page",
         [](DicomDataSet& s) { s.SetString(MakeTag(0x0008, 0x1030), VR_LO, "Fee 30 \x80"); }, true},
        {"a private note in a sequence item",
         [](DicomDataSet& s) {
             // The text with bytes above 0x7F sits only inside a sequence item, so the check must
             // go down into nested items to find it.
             auto items = std::make_unique<DicomItemList>();
             items->push_back(CountedPtr<DicomDataSet>(new DicomDataSet));
             items->back()->SetString(MakeTag(0x0021, 0x1001), VR_ST, "R\xF6ntgen");
             s.SetSequence(MakeTag(0x0021, 0x1002), std::move(items));
         },
         true},
        {"bytes above 0x7F in binary values",
         [](DicomDataSet& s) {
             // A US value and OB bytes hold 0xFF yet must not count, so only text values may be
             // scanned.
             s.SetUS(MakeTag(0x0028, 0x0010), 0xFFFF);
             auto bytes = std::make_unique<std::uint8_t[]>(2);
             bytes[0] = bytes[1] = 0xFF;
             s.SetRaw(MakeTag(0x0021, 0x1005), VR_OB, 2, std::move(bytes));
         },
         false},
    };
    for (const auto& c : cases) {
        DicomDataSet set;
        c.fill(set);
        EXPECT_EQ(HoldsExtendedText(set), c.labelled) << c.name;
        EXPECT_EQ(LabelCharacterSet(set), c.labelled) << c.name;
        EXPECT_EQ(set.GetString(kSpecificCharacterSet, VR_CS), c.labelled ? "ISO_IR 100" : "") << c.name;
    }

    // This set already holds a label and text above 0x7F; LabelCharacterSet still returns true but
    // must keep the existing value rather than write its own.
    DicomDataSet labelled;
    labelled.SetString(kSpecificCharacterSet, VR_CS, "ISO_IR 192");
    labelled.SetString(MakeTag(0x0010, 0x0010), VR_PN, "M\xFCller");
    EXPECT_TRUE(LabelCharacterSet(labelled));
    EXPECT_EQ(labelled.GetString(kSpecificCharacterSet, VR_CS), "ISO_IR 192") << "a label the set holds stays";
}

TEST(LabelCharacterSet, DciodvfyAcceptsLatinOneTextOnlyWithTheLabel)
{
    if (!dicomtest::HaveTool("dciodvfy"))
        GTEST_SKIP() << "dciodvfy is not installed";
    dicomtest::ScratchDir dir;
    // The same content is written twice into separate files, first without and then with the
    // label, so the label is the only difference dciodvfy sees.
    for (bool label : {false, true}) {
        DicomDataSet set;
        set.SetString(MakeTag(0x0008, 0x0016), VR_UI, "1.2.840.10008.5.1.4.1.1.7");
        set.SetString(MakeTag(0x0008, 0x0018), VR_UI, "1.2.826.0.1.3680043.2.1125.10");
        set.SetString(MakeTag(0x0010, 0x0010), VR_PN, "M\xFCller^J\xF6rg");
        set.SetString(MakeTag(0x0008, 0x0081), VR_ST, "Strandgata 1, 9008 Troms\xF8");
        if (label)
            LabelCharacterSet(set);
        const std::string file = dir.File(label ? "labelled.dcm" : "plain.dcm");
        ASSERT_TRUE(WriteDicomFile(set, file));
        const std::string out = dir.File("dciodvfy.txt");
        dicomtest::RunTool("dciodvfy " + file, out);
        const std::string report = dicomtest::ToString(dicomtest::ReadBytes(out));
        // The expectation follows the label: the unlabelled file must draw the complaint about
        // invalid values and the labelled one must not; the full report is printed when this
        // fails.
        EXPECT_EQ(report.find("invalid data values for Value Representations") == std::string::npos, label) << report;
    }
}

}  // namespace
