// Images of every kind, compression and depth, with notes, change data, a
// display LUT and an annotation overlay: exported with their records,
// written, read and imported into fresh objects. Every attribute comes back
// but for the differences the mapping settles (listed at Expected below),
// and the stored checksum is the CRC-32 of the pixel bytes as stored.

#include "mapping/ImageMapping.h"
#include "mapping/ImageSecurity.h"
#include "mapping/RecordModules.h"

#include "ImageTestSupport.h"
#include "PictureTestSupport.h"
#include "TestSupport.h"

#include <dicom/DicomFile.h>

#include <map>
#include <sstream>
#include <string>
#include <tuple>

namespace {

using namespace mappingtest;

using Description = std::map<std::string, std::string>;

// Round-trips one image per parameter case through export, file write, file read and import into
// fresh objects, then compares the result attribute by attribute. The fixture fills the inherited
// patient, study, series and image with a value for every attribute, and the test flattens the
// source and the imported image into maps from attribute name to text. The source map is rewritten
// with the values the mapping is known to change for that compression, depth and kind, and each
// key of it must be found with the same text after import. Pixels are then compared exactly for a
// lossless transfer syntax or by size for a lossy one, and the stored checksum is checked against
// a CRC of the bytes the file holds. The suite crosses five compressions, three depths and four
// kinds, 60 cases in all.
template <class T>
std::string Str(const T& value)
{
    // Twelve significant digits keep the time of day inside a date value: 38425 + 34215/86400
    // prints as 38425.3960069, where the default six digits would give 38425.4 and hide a lost
    // second.
    std::ostringstream out;
    out.precision(12);
    out << value;
    return out.str();
}

// Flattens the use flag, window center and width, entry count, base, bit count and then every
// entry followed by a comma into one space-separated string, so a whole LUT compares as a single
// value.
std::string LutText(IOVXImageLUT* lut)
{
    VARIANT data;
    // Initialised before the getter so the entry loop sees an empty variant if the getter leaves
    // it untouched.
    VariantInit(&data);
    lut->get_LutData(&data);
    std::string entries;
    for (std::uint16_t entry : ArrayValues<std::uint16_t>(data))
        entries += Str(entry) + ",";
    return Str(Get(lut, &IOVXImageLUT::get_UseLUT)) + " " + Str(Get(lut, &IOVXImageLUT::get_WindowCenter)) + " " +
           Str(Get(lut, &IOVXImageLUT::get_WindowWidth)) + " " + Str(Get(lut, &IOVXImageLUT::get_NumEntries)) + " " +
           Str(Get(lut, &IOVXImageLUT::get_LutBase)) + " " + Str(Get(lut, &IOVXImageLUT::get_LutBits)) + " " + entries;
}

// Every attribute of the image that a file carries, as text.
Description Describe(IOVXImage* image)
{
    Description d;
// Each macro stringifies the attribute name as the key; TEXT keeps a string getter's result as it
// is, and VALUE passes a numeric getter's result through Str.
#define TEXT(Name) d[#Name] = Get(image, &IOVXImage::get_##Name)
#define VALUE(Name) d[#Name] = Str(Get(image, &IOVXImage::get_##Name))
    TEXT(ClassUID);
    TEXT(UID);
    VALUE(Number);
    TEXT(ImageType);
    VALUE(ImageSource);
    VALUE(Width);
    VALUE(Height);
    VALUE(Depth);
    TEXT(SensorType);
    TEXT(SensorNumber);
    TEXT(SensorMode);
    VALUE(MicronsPerPixel);
    VALUE(MicronsPerPixelCal);
    VALUE(ImageDate);
    VALUE(AcqDate);
    VALUE(CalibDate);
    VALUE(Rotation);
    VALUE(HorizontalFlip);
    TEXT(Laterality);
    TEXT(AnatomicRegion);
    TEXT(AnatomicRegionMod);
    TEXT(AnatomicStructure);
    TEXT(AnatomicStructureMod);
    TEXT(Comments);
#undef TEXT
#undef VALUE
    // The pixel-module attributes are read through the image's second interface, obtained from the
    // same object.
    ComPtr<IOVXImage2> image2;
    image->QueryInterface(IOVXImage2::iid, image2.PutVoid());
#define VALUE2(Name) d[#Name] = Str(Get(image2.Get(), &IOVXImage2::get_##Name))
    VALUE2(SamplesPerPixel);
    VALUE2(Photometric);
    VALUE2(BitsAlloc);
    VALUE2(BitsStored);
    VALUE2(HighBit);
    VALUE2(PixelRep);
    VALUE2(PlanarConfig);
    VALUE2(Compression);
#undef VALUE2
    ComPtr<IOVXImageLUT> lut;
    image->GetImageLUT(lut.Put());
    d["LUT"] = LutText(lut.Get());

    ComPtr<IOVXNoteList> notes;
    image->GetNoteList(notes.Put());
    // The count leads the text and the notes follow, indexed from 1 to Count, so a missing or
    // extra note changes the text twice over.
    std::string text = Str(Get(notes.Get(), &IOVXNoteList::get_Count));
    for (LONG i = 1; i <= Get(notes.Get(), &IOVXNoteList::get_Count); ++i) {
        ComPtr<IOVXNoteItem> note;
        notes->get_Item(i, note.Put());
        text += " [" + Get(note.Get(), &IOVXNoteItem::get_NoteText) + " " + Str(Get(note.Get(), &IOVXNoteItem::get_NoteDate)) +
                " " + Str(Get(note.Get(), &IOVXNoteItem::get_XCoord)) + "," +
                Str(Get(note.Get(), &IOVXNoteItem::get_YCoord)) + "]";
    }
    d["Notes"] = text;
    ComPtr<IOVXChangeList> changes;
    image->GetChangeList(changes.Put());
    // Same layout as the notes: the count, then one bracketed entry per change in list order.
    text = Str(Get(changes.Get(), &IOVXChangeList::get_Count));
    for (LONG i = 1; i <= Get(changes.Get(), &IOVXChangeList::get_Count); ++i) {
        ComPtr<IOVXChangeItem> change;
        changes->get_Item(i, change.Put());
        VARIANT data;
        VariantInit(&data);
        change->GetData(&data);
        text += " [" + Get(change.Get(), &IOVXChangeItem::get_ChangeUID) + " " +
                Str(Get(change.Get(), &IOVXChangeItem::get_ChangeOp)) + " ";
        // Each byte goes through int, since a uint8_t would stream as a character rather than a
        // number.
        for (std::uint8_t byte : ArrayValues<std::uint8_t>(data))
            text += Str(int(byte)) + ",";
        text += "]";
    }
    d["Changes"] = text;

    ComPtr<IPictureDisp> annotations;
    image->get_Annotations(annotations.Put());
    // "none" when the image has no picture, so an import that drops the overlay differs from a
    // source that had one; otherwise the size followed by every set pixel's row and column.
    text = "none";
    if (annotations) {
        int width = 0, height = 0;
        const Pixels set = SetPixels(annotations.Get(), width, height);
        text = Str(width) + "x" + Str(height) + ":";
        for (const auto& [row, column] : set)
            text += Str(row) + "," + Str(column) + ";";
    }
    d["Annotations"] = text;
    return d;
}

// Maps the kind to the SOP class UID the source image is given; kinds other than 0, 10 and 30 (40
// in this suite) take the default.
const char* SopClassOf(LONG kind)
{
    switch (kind) {
    case 0: return "1.2.840.10008.5.1.4.1.1.1.3";
    case 10: return "1.2.840.10008.5.1.4.1.1.77.1.4";
    case 30: return "1.2.840.10008.5.1.4.1.1.1.1";
    default: return "1.2.840.10008.5.1.4.1.1.7";
    }
}

// The kinds' series, whose modality gives the kind back on import.
const char* ModalityOf(LONG kind)
{
    switch (kind) {
    case 0: return "IO";
    case 10: return "XC";
    case 30: return "PX";
    default: return "OT";
    }
}

using Case = std::tuple<int, int, int>;  // compression, depth, kind

// Fixture parameterised by Case; each instance builds its source in the inherited objects before
// the test sets the compression on top.
class RoundTrip : public ImageObjects, public testing::WithParamInterface<Case> {
protected:
    // Every attribute set, the pixel-module values left unset.
    void MakeSource(LONG kind, LONG depth)
    {
        Put(patient.Get(), &IOVXPatient::put_LastName, "Doe");
        Put(patient.Get(), &IOVXPatient::put_UID, "1.2.826.0.1.3680043.2.1125.70");
        Put(study.Get(), &IOVXStudy::put_UID, "1.2.826.0.1.3680043.2.1125.71");
        Put(series.Get(), &IOVXSeries::put_UID, "1.2.826.0.1.3680043.2.1125.72");
        Put(series.Get(), &IOVXSeries::put_Modality, ModalityOf(kind));
        Put(image.Get(), &IOVXImage::put_ClassUID, SopClassOf(kind));
        Put(image.Get(), &IOVXImage::put_UID, "1.2.826.0.1.3680043.2.1125.73");
        // The kind is stored as the image source, matched by the series modality and class UID set
        // just above.
        image->put_ImageSource(kind);
        image->put_Number(7);
        Put(image.Get(), &IOVXImage::put_ImageType, "DERIVED\\PRIMARY");
        Put(image.Get(), &IOVXImage::put_SensorType, "Size 2");
        Put(image.Get(), &IOVXImage::put_SensorNumber, "SN7");
        Put(image.Get(), &IOVXImage::put_SensorMode, "HR");
        image->put_MicronsPerPixel(19);
        image->put_MicronsPerPixelCal(20);
        // Day number plus a fraction of a day: 9:30:15 is 34215 s, and 34215/86400 is about
        // 0.39601; the acquisition time is 15 s earlier, so the two dates differ only below the
        // second digit after the point.
        image->put_ImageDate(38425.0 + (9 * 3600 + 30 * 60 + 15) / 86400.0);
        image->put_AcqDate(38425.0 + (9 * 3600 + 30 * 60) / 86400.0);
        image->put_CalibDate(38000.0);
        image->put_Rotation(180);
        // Written as -1; Expected has it read back as "1", so the flip is normalised on the way
        // through.
        image->put_HorizontalFlip(-1);
        Put(image.Get(), &IOVXImage::put_Laterality, "R");
        // Two region codes joined by a comma; Expected keeps only the first after import.
        Put(image.Get(), &IOVXImage::put_AnatomicRegion, "T-11170,T-11180");
        Put(image.Get(), &IOVXImage::put_AnatomicRegionMod, "T-11180,T-D1213");
        Put(image.Get(), &IOVXImage::put_AnatomicStructure, "T-54210,T-54220");
        Put(image.Get(), &IOVXImage::put_AnatomicStructureMod, "T-D1213");
        Put(image.Get(), &IOVXImage::put_Comments, "Round trip");
        // Fills kWidth by kHeight pixels at the case's depth; the same bytes are captured by the
        // test as the reference for the pixel comparison.
        FillImage(image.Get(), kWidth, kHeight, depth, ImagePixels(kWidth, kHeight, depth));

        ComPtr<IOVXImageLUT> lut;
        image->GetImageLUT(lut.Put());
        // A window of 2000/4000 and four 16-bit entries up to 65535, so the full unsigned range of
        // the entries has to survive.
        lut->put_WindowCenter(2000);
        lut->put_WindowWidth(4000);
        lut->put_UseLUT(1);
        lut->put_NumEntries(4);
        lut->put_LutBits(16);
        VARIANT value = ArrayVariant(std::vector<std::uint16_t>{0, 100, 200, 65535});
        lut->put_LutData(value);
        // The same variant is reused for the change data below, so it is cleared first.
        VariantClear(&value);

        ComPtr<IOVXNoteList> notes;
        image->GetNoteList(notes.Put());
        auto note = Create<IOVXNoteItem>(ovxdata::CLSID_OVXNoteItem);
        Put(note.Get(), &IOVXNoteItem::put_NoteText, "Caries distal");
        note->put_NoteDate(38425.5);
        note->put_XCoord(12);
        note->put_YCoord(3);
        notes->Add(note.Get());
        ComPtr<IOVXChangeList> changes;
        image->GetChangeList(changes.Put());
        auto change = Create<IOVXChangeItem>(ovxdata::CLSID_OVXChangeItem);
        Put(change.Get(), &IOVXChangeItem::put_ChangeUID, "1.2.826.0.1.3680043.2.1125.74");
        change->put_ChangeOp(7);
        value = ArrayVariant(std::vector<std::uint8_t>{1, 2, 3, 4});
        change->SetData(value, 4);
        VariantClear(&value);
        changes->Add(change.Get());

        // A one-bit overlay the size of the image with three set pixels, two of them the first and
        // the last pixel (row 47, column 63), so an off-by-one in either axis loses a pixel.
        image->put_Annotations(MakePicture(kWidth, kHeight, 1, true, {{0, 0}, {5, 40}, {47, 63}}).Get());
    }

    // What the import gives back: the source's attributes with the
    // differences the mapping settles.
    Description Expected(const Description& source, LONG compression, LONG kind, LONG depth)
    {
        // Starts from a copy of the source so every attribute not overridden below must come back
        // unchanged.
        Description d = source;
        // The region keeps its first piece only; an intra-oral image named
        // by its teeth writes no region modifier and no structure modifier.
        d["AnatomicRegion"] = "T-11170";
        if (kind == 0) {
            d["AnatomicRegionMod"] = "";
            d["AnatomicStructureMod"] = "";
        }
        // The -1 written by MakeSource comes back as 1.
        d["HorizontalFlip"] = "1";
        // Unset pixel-module values come back as the exported defaults.
        const bool rgb = depth == 24;
        // Worked by depth: 24 gives 3 samples, RGB, 8/8/7 bits and planar configuration 0; 12
        // gives 1 sample, 16 allocated, 12 stored, high bit 15 and -1 for planar configuration; 8
        // gives 1 sample and 8/8/7.
        d["SamplesPerPixel"] = rgb ? "3" : "1";
        d["Photometric"] = rgb ? Str(PHOTO_REP_RGB) : Str(PHOTO_REP_MONOCHROME1);
        d["BitsAlloc"] = depth == 12 ? "16" : "8";
        d["BitsStored"] = depth == 12 ? "12" : "8";
        d["HighBit"] = depth == 12 ? "15" : "7";
        d["PixelRep"] = "0";
        d["PlanarConfig"] = rgb ? "0" : "-1";
        // JPEG 2000 of more than 8 bits is coded lossless.
        d["Compression"] = Str(compression == DICOM_JPEG_2000 && depth == 12 ? LONG(DICOM_JPEG_2000_LOSSLESS) : compression);
        // Photographs and secondary captures carry no window or VOI LUT.
        if (kind == 10 || kind == 40) {
            // The description of a newly created LUT is the expected value, so the import must
            // leave the LUT at whatever a fresh one holds.
            ComPtr<IOVXImageLUT> cleared = Create<IOVXImageLUT>(ovxdata::CLSID_OVXImageLUT);
            d["LUT"] = LutText(cleared.Get());
        }
        return d;
    }

    // Sizes used both for the pixel fill and for the overlay picture.
    static constexpr LONG kWidth = 64;
    static constexpr LONG kHeight = 48;
};

TEST_P(RoundTrip, EveryAttributeComesBackButTheSettledOnes)
{
    const auto [compression, depth, kind] = GetParam();
    dicomtest::ScratchDir dir;
    MakeSource(kind, depth);
    // Set after MakeSource so the compression is the only pixel-module value given, through the
    // image's second interface.
    image2->put_Compression(static_cast<DICOM_COMPRESSION>(compression));
    // Both the description and the pixels are taken before export, so nothing the export does to
    // the source can change the reference.
    const Description source = Describe(image.Get());
    const std::vector<std::uint8_t> pixels = PixelsOf(image.Get());

    DicomDataSet set;
    // Patient, study, series and image are exported in that order into one data set, the image
    // last.
    ASSERT_TRUE(ExportPatient(patient.Get(), set));
    ASSERT_TRUE(ExportStudy(study.Get(), set));
    ASSERT_TRUE(ExportSeries(series.Get(), set));
    ASSERT_TRUE(ExportImage(image.Get(), set, true));
    const std::string file = dir.File("image.dcm");
    ASSERT_TRUE(WriteDicomFile(set, file));

    DicomDataSet read;
    DicomFileMeta meta;
    // The file meta is kept because its implementation class UID is passed on to the image import.
    ASSERT_TRUE(ReadDicomFile(read, file, &meta));
    ComPtr<IOVXPatient> owner;
    // The imported image's series and study are reached through the image itself, and the patient
    // comes back in owner, so the record imports land on the chain the fresh image belongs to.
    ComPtr<IOVXImage> back = FreshImage(owner);
    ComPtr<IOVXSeries> backSeries;
    back->GetSeries(backSeries.Put());
    ComPtr<IOVXStudy> backStudy;
    backSeries->GetStudy(backStudy.Put());
    ImportPatient(read, owner.Get());
    ImportStudy(read, backStudy.Get());
    ImportSeries(read, backSeries.Get());
    ASSERT_TRUE(ImportImage(read, back.Get(), meta.ImplementationClassUid()));

    const Description expected = Expected(source, compression, kind, depth);
    const Description actual = Describe(back.Get());
    // Only expected keys are checked; a key Describe did not produce stops the test at once rather
    // than comparing against a missing value.
    for (const auto& [name, value] : expected) {
        const auto found = actual.find(name);
        ASSERT_NE(found, actual.end()) << name;
        EXPECT_EQ(found->second, value) << name;
    }
    VARIANT_BOOL same = 0;
    // These check that the comparison call succeeds between the imported and the source patient
    // and series.
    EXPECT_EQ(owner->IsSameAs(patient.Get(), &same), S_OK);
    EXPECT_EQ(backSeries->IsSameAs(series.Get(), &same), S_OK);

    // Pixels: exact for lossless coding, the same size for lossy.
    const std::vector<std::uint8_t> readPixels = ElementBytes(read, kPixelDataTag);
    // The syntax read back decides the branch, not the compression asked for.
    if (IsLossy(read.transferSyntax))
        EXPECT_EQ(readPixels.size(), pixels.size());
    else
        EXPECT_EQ(readPixels, pixels);

    // The checksum is of the bytes the file holds: the fragment the reader
    // kept for a compressed syntax, else the pixel value.
    const std::vector<std::uint8_t> stored =
        read.pixelCache.HoldsBytes()
            ? std::vector<std::uint8_t>(read.pixelCache.bytes.get(), read.pixelCache.bytes.get() + read.pixelCache.length)
            : readPixels;
    // The cache holds bytes exactly when the syntax read is encapsulated.
    EXPECT_EQ(read.pixelCache.HoldsBytes(), IsEncapsulated(read.transferSyntax));
    EXPECT_EQ(ReadImageChecksum(read), ReferenceCrc(stored));
}

// Names an instance from its parameters, e.g. (4, 12, 30) gives "Compression4Depth12Kind30", so
// each of the 60 names is distinct.
std::string CaseName(const testing::TestParamInfo<Case>& info)
{
    const auto [compression, depth, kind] = info.param;
    return "Compression" + std::to_string(compression) + "Depth" + std::to_string(depth) + "Kind" + std::to_string(kind);
}

// 5 compressions times 3 depths times 4 kinds gives 60 instances.
INSTANTIATE_TEST_SUITE_P(KindsSyntaxesAndDepths, RoundTrip,
                         testing::Combine(testing::Values(0, 1, 2, 3, 4), testing::Values(8, 12, 24),
                                          testing::Values(0, 10, 30, 40)),
                         CaseName);

}  // namespace
