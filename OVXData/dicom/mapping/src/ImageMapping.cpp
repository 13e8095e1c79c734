// The image object and the modules of an image file.

#include "mapping/ImageMapping.h"

#include "MappedTags.h"
#include "ObjectProperties.h"
#include "mapping/CharacterSet.h"
#include "mapping/CodeTables.h"
#include "mapping/DisplayLuts.h"
#include "mapping/ImageKind.h"
#include "mapping/ImageSecurity.h"
#include "mapping/Overlay.h"
#include "mapping/PrivateBlocks.h"
#include "mapping/RecordModules.h"

#include <ovx/com/object.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

using namespace mapping_detail;
using ovx::com::ComPtr;

namespace {

// Tags of the modules this file reads and writes, as group and element pairs; the tags shared with
// other modules come from MappedTags.h.
constexpr DicomTag kImageType = MakeTag(0x0008, 0x0008);
constexpr DicomTag kAcquisitionDate = MakeTag(0x0008, 0x0022);
constexpr DicomTag kContentDate = MakeTag(0x0008, 0x0023);
constexpr DicomTag kAcquisitionTime = MakeTag(0x0008, 0x0032);
constexpr DicomTag kContentTime = MakeTag(0x0008, 0x0033);
constexpr DicomTag kPresentationIntentType = MakeTag(0x0008, 0x0068);
constexpr DicomTag kAnatomicRegionSequence = MakeTag(0x0008, 0x2218);
constexpr DicomTag kAnatomicRegionModifierSequence = MakeTag(0x0008, 0x2220);
constexpr DicomTag kPrimaryAnatomicStructureSequence = MakeTag(0x0008, 0x2228);
constexpr DicomTag kPrimaryAnatomicStructureModifierSequence = MakeTag(0x0008, 0x2230);
constexpr DicomTag kImagerPixelSpacing = MakeTag(0x0018, 0x1164);
constexpr DicomTag kPositionerType = MakeTag(0x0018, 0x1508);
constexpr DicomTag kDetectorType = MakeTag(0x0018, 0x7004);
constexpr DicomTag kDetectorDescription = MakeTag(0x0018, 0x7006);
constexpr DicomTag kDetectorMode = MakeTag(0x0018, 0x7008);
constexpr DicomTag kDetectorId = MakeTag(0x0018, 0x700A);
constexpr DicomTag kDetectorCalibrationDate = MakeTag(0x0018, 0x700C);
constexpr DicomTag kDetectorCalibrationTime = MakeTag(0x0018, 0x700E);
constexpr DicomTag kDetectorElementSpacing = MakeTag(0x0018, 0x7022);
constexpr DicomTag kDetectorManufacturer = MakeTag(0x0018, 0x702A);
constexpr DicomTag kDetectorModel = MakeTag(0x0018, 0x702B);
constexpr DicomTag kFieldOfViewOrigin = MakeTag(0x0018, 0x7030);
constexpr DicomTag kFieldOfViewRotation = MakeTag(0x0018, 0x7032);
constexpr DicomTag kFieldOfViewHorizontalFlip = MakeTag(0x0018, 0x7034);
constexpr DicomTag kInstanceNumber = MakeTag(0x0020, 0x0013);
constexpr DicomTag kPatientOrientation = MakeTag(0x0020, 0x0020);
constexpr DicomTag kImageLaterality = MakeTag(0x0020, 0x0062);
constexpr DicomTag kImageComments = MakeTag(0x0020, 0x4000);
constexpr DicomTag kSamplesPerPixel = MakeTag(0x0028, 0x0002);
constexpr DicomTag kPhotometricInterpretation = MakeTag(0x0028, 0x0004);
constexpr DicomTag kPlanarConfiguration = MakeTag(0x0028, 0x0006);
constexpr DicomTag kRows = MakeTag(0x0028, 0x0010);
constexpr DicomTag kColumns = MakeTag(0x0028, 0x0011);
constexpr DicomTag kBitsAllocated = MakeTag(0x0028, 0x0100);
constexpr DicomTag kBitsStored = MakeTag(0x0028, 0x0101);
constexpr DicomTag kHighBit = MakeTag(0x0028, 0x0102);
constexpr DicomTag kPixelRepresentation = MakeTag(0x0028, 0x0103);
constexpr DicomTag kPixelIntensityRelationship = MakeTag(0x0028, 0x1040);
constexpr DicomTag kPixelIntensityRelationshipSign = MakeTag(0x0028, 0x1041);
constexpr DicomTag kRescaleIntercept = MakeTag(0x0028, 0x1052);
constexpr DicomTag kRescaleSlope = MakeTag(0x0028, 0x1053);
constexpr DicomTag kRescaleType = MakeTag(0x0028, 0x1054);
constexpr DicomTag kLossyImageCompression = MakeTag(0x0028, 0x2110);
constexpr DicomTag kBurnedInAnnotation = MakeTag(0x0028, 0x0301);
constexpr DicomTag kAcquisitionContextSequence = MakeTag(0x0040, 0x0555);
constexpr DicomTag kPresentationLutShape = MakeTag(0x2050, 0x0020);

// SOP class UIDs that ExportPresentationIntent compares with the class the set carries, to choose
// the presentation intent.
constexpr const char* kIntraOralForPresentation = "1.2.840.10008.5.1.4.1.1.1.3";
constexpr const char* kIntraOralForProcessing = "1.2.840.10008.5.1.4.1.1.1.3.1";
constexpr const char* kDigitalXrayForPresentation = "1.2.840.10008.5.1.4.1.1.1.1";
constexpr const char* kDigitalXrayForProcessing = "1.2.840.10008.5.1.4.1.1.1.1.1";
constexpr const char* kAnatomyCodingScheme = "SNM3";
// Exported as the panoramic kind.
constexpr LONG kExportedAsDigitalXrayKind = 50;

// The modality of the series that holds the image. It is empty when the series can't be had, which
// matches none of the modalities the callers test for.
std::string SeriesModality(IOVXImage* image)
{
    ComPtr<IOVXSeries> series;
    if (FAILED(image->GetSeries(series.Put())) || !series)
        return {};
    return GetText(series.Get(), &IOVXSeries::get_Modality);
}

// The kind a file of the image is written as: an image of no kind, or a
// secondary capture, in an intra-oral, panoramic or photograph series is
// written as that series' kind.
LONG ExportedKind(IOVXImage* image)
{
    const LONG kind = GetValue(image, &IOVXImage::get_ImageSource);
    // An image that already has a definite kind keeps it; only secondary captures and unknowns
    // fall through to the series. For example, a secondary capture in a series of modality "PX" is
    // exported as kDigitalXrayKind and so gets the DX modules in ExportImage.
    if (kind != kSecondaryCaptureKind && kind != kUnknownKind)
        return kind;
    const std::string modality = SeriesModality(image);
    if (modality == "IO")
        return kIntraOralKind;
    if (modality == "PX")
        return kDigitalXrayKind;
    if (modality == "XC")
        return kPhotographKind;
    // Any other modality leaves the kind read from the image unchanged.
    return kind;
}

// ---- Pixel module ---------------------------------------------------------------------

struct PixelModule {
    // The defaults describe one 8-bit unsigned monochrome sample per pixel; DefaultPixelModule and
    // TakeIfSet overwrite them.
    std::uint16_t bitsAllocated = 8;
    std::uint16_t bitsStored = 8;
    std::uint16_t highBit = 7;
    std::uint16_t pixelRepresentation = 0;
    std::uint16_t samplesPerPixel = 1;
    std::uint16_t planarConfiguration = 0;
    PHOTOMETRIC_REPRESENTATION photometric = PHOTO_REP_MONOCHROME1;
};

// Fills the module from the image depth alone: 12 gives 16 allocated and 12 stored, 16 gives 16
// and 16, 24 gives three 8-bit samples as RGB, and any other depth, 8 included, keeps the 8-bit
// monochrome defaults.
PixelModule DefaultPixelModule(LONG depth)
{
    PixelModule module;
    switch (depth) {
    case 12:
        module.bitsAllocated = 16;
        module.bitsStored = 12;
        module.highBit = 15;
        break;
    case 16:
        module.bitsAllocated = 16;
        module.bitsStored = 16;
        module.highBit = 15;
        break;
    case 24:
        module.samplesPerPixel = 3;
        module.photometric = PHOTO_REP_RGB;
        break;
    default:
        break;
    }
    return module;
}

// An attribute of IOVXImage2 replaces the default when it can be read and
// is above 0; -1 means unset.
void TakeIfSet(IOVXImage2* image, HRESULT (STDMETHODCALLTYPE IOVXImage2::*getter)(SHORT*), std::uint16_t& value)
{
    SHORT read = 0;
    // A failed read or a value of 0 leaves the default in place. Since pixelRepresentation and
    // planarConfiguration default to 0, a stored 0 for them still ends as 0.
    if (SUCCEEDED((image->*getter)(&read)) && read > 0)
        value = static_cast<std::uint16_t>(read);
}

bool IsNamedPhotometric(LONG photometric)
{
    // Keeps the index into kPhotometricNames inside the table when ExportImagePixel looks up a
    // name.
    return photometric >= 0 && photometric < static_cast<LONG>(std::size(kPhotometricNames));
}

// Pixel values of more than 8 bits are 16-bit words, which explicit VR
// calls OW (and a big-endian syntax swaps as words).
DicomVR NativePixelVR(std::uint16_t bitsAllocated) { return bitsAllocated > 8 ? VR_OW : VR_OB; }

void StorePixelChecksum(DicomDataSet& set, const DicomValue& pixels)
{
    // Checksums the given value's bytes and stores the result in the image security private block
    // of the same set; ComputeImageChecksum may compress the pixels to get it.
    WriteImageChecksum(set, ComputeImageChecksum(set, pixels.data.get(), pixels.length));
}

// A new Pixel Data value with the image's buffer, padded with a zero byte
// to even length.
void CopyPixelsIntoSet(IOVXImage* image, DicomDataSet& set, DicomVR vr)
{
    LONG_PTR address = 0;
    // The pixels stay locked from here until ReleasePixels below, which runs whether or not a
    // value was stored.
    image->LockPixels(&address);
    LONG size = 0;
    image->get_ImageSize(&size);
    if (address != 0 && size > 0) {
        // An odd size gains one byte: 1001 bytes of pixels become a 1002-byte value whose last
        // byte is 0.
        const std::uint32_t length = static_cast<std::uint32_t>(size) + (size & 1);
        std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[length]);
        // A failed allocation stores no Pixel Data and no checksum, and the pixels are still
        // released.
        if (bytes) {
            std::memcpy(bytes.get(), reinterpret_cast<const std::uint8_t*>(address), static_cast<std::size_t>(size));
            if (size & 1)
                bytes[length - 1] = 0;
            set.SetRaw(kPixelDataTag, vr, length, std::move(bytes));
            // The checksum is taken from the value as stored, so it covers the pad byte too.
            StorePixelChecksum(set, *set.GetElement(kPixelDataTag));
        }
    }
    image->ReleasePixels();
}

// The pixel value a held set already carries: labelled as its bits say and
// given the checksum of the bytes this export will write.
void CheckHeldPixels(DicomDataSet& set, DicomVR vr)
{
    DicomValuePtr pixels;
    // Nothing is done for a set with no pixel bytes, or with an undefined length as encapsulated
    // pixel data has.
    if (!set.FindElement(kPixelDataTag, pixels) || !pixels || !pixels->data || pixels->length == kUndefinedLength)
        return;
    // Only OB is relabelled, and only to OW when the set says more than 8 bits allocated; an OW
    // value is never turned back into OB.
    if (pixels->vr == VR_OB && vr == VR_OW)
        pixels->vr = VR_OW;
    StorePixelChecksum(set, *pixels);
}

// ---- Anatomy --------------------------------------------------------------------------

// Code items for the non-empty pieces of a comma list (only the first with
// firstOnly); the pieces are taken as they stand.
std::unique_ptr<DicomItemList> CodeItems(const std::string& list, bool firstOnly)
{
    auto items = std::make_unique<DicomItemList>();
    for (const std::string& piece : SplitValues(list, ',')) {
        if (piece.empty())
            continue;
        // Each piece becomes one code item with the anatomy coding scheme and the meaning
        // CodeMeaning gives. For example "a,,b" yields items for a and b, or only a with
        // firstOnly, and a piece " b" keeps its space.
        auto code = MakeCodeSequence(piece, kAnatomyCodingScheme, CodeMeaning(piece));
        items->push_back(std::move(code->front()));
        if (firstOnly)
            break;
    }
    return items;
}

// The sequence of an attribute, replaced; taken out of a set written before
// when the attribute is now empty, so that the file no longer claims it.
void ExportCodeSequence(DicomDataSet& set, DicomTag tag, const std::string& list, bool firstOnly)
{
    // An empty list removes the attribute, while a list of only commas still writes an empty
    // sequence.
    if (list.empty())
        set.Erase(tag);
    else
        set.SetSequence(tag, CodeItems(list, firstOnly));
}

// ---- Detector -------------------------------------------------------------------------

// Micrometres as millimetres, written twice (row and column spacing).
std::string SpacingText(SHORT microns)
{
    const double millimetres = microns * 0.001;
    char text[64];
    // For example, 20 micrometres prints as 0.020000\0.020000 with the six decimals of %lf.
    std::snprintf(text, sizeof text, "%lf\\%lf", millimetres, millimetres);
    return text;
}

// The first value in millimetres as whole micrometres, the fraction cut.
// A value printed with six decimals can read back a hair below its
// micrometres (1.001 mm is 1000.99999...), which is no fraction to cut.
bool SpacingMicrons(const std::string& text, SHORT& microns)
{
    const char* start = text.c_str();
    char* end = nullptr;
    const double millimetres = std::strtod(start, &end);
    // Text with no leading number, or an infinite or NaN value, is refused and microns is left
    // untouched.
    if (end == start || !std::isfinite(millimetres))
        return false;
    const double scaled = millimetres * 1000.0;
    // The nudge goes away from zero. "0.020000" scales to about 20 and becomes 20 once 1e-6 is
    // added; a negative value is nudged down before trunc cuts toward zero.
    const double cut = std::trunc(scaled + std::copysign(1e-6, scaled));
    // Values outside the SHORT range are refused instead of wrapping, and microns is left
    // untouched.
    if (cut < -32768.0 || cut > 32767.0)
        return false;
    microns = static_cast<SHORT>(cut);
    return true;
}

// The value of a text's leading decimal integer, as "%d" and atoi read it;
// false without digits.
bool LeadingDecimal(const std::string& text, long& value)
{
    const char* start = text.c_str();
    char* end = nullptr;
    // For example "12.7" gives 12 and " -3" gives -3; "x" gives false, with value set to 0 by
    // strtol.
    value = std::strtol(start, &end, 10);
    return end != start;
}

template <class I>
void ImportSpacing(const DicomDataSet& set, DicomTag tag, I* object, HRESULT (STDMETHODCALLTYPE I::*putter)(SHORT))
{
    std::string first;
    SHORT microns = 0;
    // Only the first value of a multi-valued DS, such as row\column spacing, is read. The putter
    // is not called when the value is missing or is not a number.
    if (set.TryGetStringAt(tag, VR_DS, first, 0) && SpacingMicrons(first, microns))
        (object->*putter)(microns);
}

}  // namespace

// ---- Export ---------------------------------------------------------------------------

void ExportGeneralImage(IOVXImage* image, DicomDataSet& set)
{
    // Each date goes with its paired time tag: the image date to content date and time, the
    // acquisition date to acquisition date and time.
    ExportDate(image, &IOVXImage::get_ImageDate, set, kContentDate, kContentTime);
    ExportDate(image, &IOVXImage::get_AcqDate, set, kAcquisitionDate, kAcquisitionTime);
    ExportText(image, &IOVXImage::get_Comments, set, kImageComments, VR_LT);
    char number[16];
    // The instance number is always written, with SetString so that it replaces a held value.
    std::snprintf(number, sizeof number, "%d", static_cast<int>(GetValue(image, &IOVXImage::get_Number)));
    set.SetString(kInstanceNumber, VR_IS, number);
    ExportText(image, &IOVXImage::get_ImageType, set, kImageType, VR_CS);
}

void ExportImagePixel(IOVXImage* image, DicomDataSet& set, bool includePixels)
{
    set.AddUS(kRows, static_cast<std::uint16_t>(GetValue(image, &IOVXImage::get_Height)));
    set.AddUS(kColumns, static_cast<std::uint16_t>(GetValue(image, &IOVXImage::get_Width)));

    // Starts from the depth defaults; IOVXImage2, when the image offers it, then overrides each
    // field it reports above 0.
    PixelModule module = DefaultPixelModule(GetValue(image, &IOVXImage::get_Depth));
    ComPtr<IOVXImage2> image2;
    // When the image doesn't offer IOVXImage2, image2 stays empty and the set gets the depth
    // defaults only.
    image->QueryInterface(IOVXImage2::iid, image2.PutVoid());
    if (image2) {
        TakeIfSet(image2.Get(), &IOVXImage2::get_BitsAlloc, module.bitsAllocated);
        TakeIfSet(image2.Get(), &IOVXImage2::get_BitsStored, module.bitsStored);
        TakeIfSet(image2.Get(), &IOVXImage2::get_HighBit, module.highBit);
        TakeIfSet(image2.Get(), &IOVXImage2::get_PixelRep, module.pixelRepresentation);
        TakeIfSet(image2.Get(), &IOVXImage2::get_PlanarConfig, module.planarConfiguration);
        TakeIfSet(image2.Get(), &IOVXImage2::get_SamplesPerPixel, module.samplesPerPixel);
        DICOM_COMPRESSION compression = DICOM_UNCOMPRESSED;
        if (SUCCEEDED(image2->get_Compression(&compression))) {
            // The syntax depends on bits stored as already overridden, so the TakeIfSet calls must
            // come first. For example, DICOM_JPEG with 12 bits stored gives JPEGExtended, and with
            // 8 gives JPEGBaseline.
            set.transferSyntax = CompressionToTransferSyntax(compression, module.bitsStored);
            // Once coded lossy an image stays so: a "00" an earlier export
            // wrote into a held set gives way.
            if (IsLossy(set.transferSyntax))
                set.SetString(kLossyImageCompression, VR_CS, "01");
        }
        // A value outside the named ones keeps the default.
        PHOTOMETRIC_REPRESENTATION photometric = PHOTO_REP_UNDEFINED;
        if (SUCCEEDED(image2->get_Photometric(&photometric)) && IsNamedPhotometric(photometric))
            module.photometric = photometric;
        // Palette LUTs are written only for palette colour and ARGB, and only when IOVXImage2 is
        // offered, since they are read through it.
        if (module.photometric == PHOTO_REP_PALETTE_COLOR || module.photometric == PHOTO_REP_ARGB)
            ExportPaletteLuts(image2.Get(), set);
    }

    // These use Add, and a held set keeps its own values, as the note on bits allocated below
    // relies on.
    set.AddUS(kBitsAllocated, module.bitsAllocated);
    set.AddUS(kBitsStored, module.bitsStored);
    set.AddUS(kHighBit, module.highBit);
    set.AddUS(kPixelRepresentation, module.pixelRepresentation);
    set.AddUS(kSamplesPerPixel, module.samplesPerPixel);
    // Planar configuration is written only for more than one sample per pixel, as with 3 for RGB.
    if (module.samplesPerPixel > 1)
        set.AddUS(kPlanarConfiguration, module.planarConfiguration);
    // module.photometric is either a default or a value that passed IsNamedPhotometric, so it
    // indexes inside the table.
    set.AddString(kPhotometricInterpretation, VR_CS, kPhotometricNames[module.photometric]);

    // The bits allocated the set now says (a held set keeps its own).
    const DicomVR vr = NativePixelVR(set.GetUS(kBitsAllocated));
    // With includePixels the image's buffer replaces Pixel Data; without it, the value already in
    // the set is only relabelled and checksummed.
    if (includePixels)
        CopyPixelsIntoSet(image, set, vr);
    else
        CheckHeldPixels(set, vr);
}

// The positioner type is always NONE, and ExportImage calls this only for intra-oral exports.
void ExportPositioner(IOVXImage*, DicomDataSet& set) { set.AddString(kPositionerType, VR_CS, "NONE"); }

void ExportPresentationIntent(IOVXImage*, DicomDataSet& set)
{
    // Reads the SOP class that ExportImage wrote before calling this; any other class gets no
    // presentation intent.
    const std::string sopClass = set.GetString(kSopClassUidTag, VR_UI);
    if (sopClass == kIntraOralForPresentation || sopClass == kDigitalXrayForPresentation)
        set.AddString(kPresentationIntentType, VR_CS, "FOR PRESENTATION");
    else if (sopClass == kIntraOralForProcessing || sopClass == kDigitalXrayForProcessing)
        set.AddString(kPresentationIntentType, VR_CS, "FOR PROCESSING");
}

void ExportDxPresentation(IOVXImage*, DicomDataSet& set)
{
    // These fixed values give linear intensity with a rescale intercept of 0 and a slope of 1, so
    // the output values equal the stored ones.
    set.AddString(kPixelIntensityRelationship, VR_CS, "LIN");
    set.AddSS(kPixelIntensityRelationshipSign, 1);
    set.AddString(kRescaleIntercept, VR_DS, "0");
    set.AddString(kRescaleSlope, VR_DS, "1");
    set.AddString(kRescaleType, VR_LO, "US");
    // ExportImagePixel runs earlier and has already set "01" for a lossy syntax; this Add only
    // fills in "00" where the element has no value.
    set.AddString(kLossyImageCompression, VR_CS, "00");
    // MONOCHROME1 pixels are shown inverted, MONOCHROME2 ones as they are.
    const bool inverse = set.GetString(kPhotometricInterpretation, VR_CS) != "MONOCHROME2";
    set.AddString(kPresentationLutShape, VR_CS, inverse ? "INVERSE" : "IDENTITY");
    set.AddString(kBurnedInAnnotation, VR_CS, "NO");
    set.AddString(kPatientOrientation, VR_CS, "L\\F");
}

void ExportAcquisitionContext(IOVXImage*, DicomDataSet& set)
{
    // The element is present as a sequence with no items.
    set.AddSequence(kAcquisitionContextSequence, std::make_unique<DicomItemList>());
}

void ExportAnatomy(IOVXImage* image, DicomDataSet& set)
{
    ExportText(image, &IOVXImage::get_Laterality, set, kImageLaterality, VR_CS);
    // Intra-oral here means the series modality, not the kind of the image.
    const bool intraOral = SeriesModality(image) == "IO";
    const std::string region = GetText(image, &IOVXImage::get_AnatomicRegion);
    const std::string regionModifier = GetText(image, &IOVXImage::get_AnatomicRegionMod);
    const std::string structure = GetText(image, &IOVXImage::get_AnatomicStructure);
    const std::string structureModifier = GetText(image, &IOVXImage::get_AnatomicStructureMod);

    // The region always keeps only its first code.
    ExportCodeSequence(set, kAnatomicRegionSequence, region, true);
    // An intra-oral image named by its teeth carries no region modifier, and
    // one named by its region only the first; what those rules skip stays.
    if (!(intraOral && !structure.empty()))
        ExportCodeSequence(set, kAnatomicRegionModifierSequence, regionModifier, intraOral);
    ExportCodeSequence(set, kPrimaryAnatomicStructureSequence, structure, false);
    // Outside intra-oral series the structure modifier is written, or erased when empty; inside
    // them it is never touched.
    if (!intraOral)
        ExportCodeSequence(set, kPrimaryAnatomicStructureModifierSequence, structureModifier, false);
}

void ExportDetector(IOVXImage* image, DicomDataSet& set)
{
    // The detector type and manufacturer are constants, not read from the image.
    set.AddString(kDetectorType, VR_CS, "SCINTILLATOR");
    ExportDate(image, &IOVXImage::get_CalibDate, set, kDetectorCalibrationDate, kDetectorCalibrationTime);
    ExportText(image, &IOVXImage::get_SensorNumber, set, kDetectorId, VR_SH);
    ExportText(image, &IOVXImage::get_SensorType, set, kDetectorDescription, VR_LT);
    ExportText(image, &IOVXImage::get_SensorMode, set, kDetectorMode, VR_LT);
    set.AddString(kDetectorManufacturer, VR_LO, "Tamvik Technologies, Inc.");
    // The model and the description both come from the sensor type.
    set.AddString(kDetectorModel, VR_LO, GetText(image, &IOVXImage::get_SensorType));
    // Spacing, rotation and flip use SetString, so the values of a held set are replaced.
    set.SetString(kDetectorElementSpacing, VR_DS, SpacingText(GetValue(image, &IOVXImage::get_MicronsPerPixel)));
    set.SetString(kImagerPixelSpacing, VR_DS, SpacingText(GetValue(image, &IOVXImage::get_MicronsPerPixelCal)));
    char rotation[16];
    std::snprintf(rotation, sizeof rotation, "%d", static_cast<int>(GetValue(image, &IOVXImage::get_Rotation)));
    set.SetString(kFieldOfViewRotation, VR_DS, rotation);
    set.SetString(kFieldOfViewHorizontalFlip, VR_CS,
                  GetValue(image, &IOVXImage::get_HorizontalFlip) != 0 ? "YES" : "NO");
    // The origin is added as 0\0, and a held value stays.
    set.AddString(kFieldOfViewOrigin, VR_DS, "0\\0");
}

bool ExportImage(IOVXImage* image, DicomDataSet& set, bool includePixels)
{
    // A null image writes nothing and gives false.
    if (!image)
        return false;
    set.AddString(kSopClassUidTag, VR_UI, GetText(image, &IOVXImage::get_ClassUID));
    // A missing UID is made and stored back on the image before it is read, so the object and the
    // file carry the same instance UID.
    if (GetText(image, &IOVXImage::get_UID).empty())
        PutText(image, &IOVXImage::put_UID, NewUid(kImageUidKind));
    set.AddString(kSopInstanceUidTag, VR_UI, GetText(image, &IOVXImage::get_UID));
    // Order matters: the SOP class is written before ExportPresentationIntent reads it, and
    // ExportImagePixel writes the photometric and lossy values before ExportDxPresentation reads
    // or adds them.
    ExportEquipment(set);
    ExportGeneralImage(image, set);
    ExportImagePixel(image, set, includePixels);
    ExportOverlay(image, set);
    ComPtr<IOVXChangeList> changes;
    if (SUCCEEDED(image->GetChangeList(changes.Put())) && changes)
        ExportChangeList(changes.Get(), set);
    ComPtr<IOVXNoteList> notes;
    if (SUCCEEDED(image->GetNoteList(notes.Put())) && notes)
        ExportNoteList(notes.Get(), set);

    // kExportedAsDigitalXrayKind gets the same DX modules as a digital X-ray, but no positioner.
    const LONG kind = ExportedKind(image);
    if (kind == kIntraOralKind)
        ExportPositioner(image, set);
    if (kind == kIntraOralKind || kind == kDigitalXrayKind || kind == kExportedAsDigitalXrayKind) {
        ExportPresentationIntent(image, set);
        ExportDxPresentation(image, set);
        ExportAcquisitionContext(image, set);
        ComPtr<IOVXImageLUT> lut;
        // The VOI LUT is exported only for these kinds, and only when the image offers one.
        if (SUCCEEDED(image->GetImageLUT(lut.Put())) && lut)
            ExportVoiLut(lut.Get(), set);
    }
    ExportAnatomy(image, set);
    ExportDetector(image, set);
    // Written last of the modules an image file holds, it can label all
    // their texts.
    LabelCharacterSet(set);
    return true;
}

// ---- Import ---------------------------------------------------------------------------

bool ImportImage(const DicomDataSet& set, IOVXImage* image, std::string_view implementationClassUid)
{
    // A null image reads nothing and gives false.
    if (!image)
        return false;
    ImportText(set, kSopClassUidTag, VR_UI, image, &IOVXImage::put_ClassUID);
    ImportText(set, kSopInstanceUidTag, VR_UI, image, &IOVXImage::put_UID);
    // The kind comes from the set's SOP class and modality through ImageSourceFromDataSet, not
    // from any stored kind.
    image->put_ImageSource(ImageSourceFromDataSet(set));

    ImportDate(set, kContentDate, kContentTime, image, &IOVXImage::put_ImageDate);
    ImportDate(set, kAcquisitionDate, kAcquisitionTime, image, &IOVXImage::put_AcqDate);
    // Each date is joined with its paired time tag into one value on the image.
    ImportDate(set, kDetectorCalibrationDate, kDetectorCalibrationTime, image, &IOVXImage::put_CalibDate);

    std::string text;
    ImportText(set, kImageComments, VR_LT, image, &IOVXImage::put_Comments);
    long number = 0;
    // An instance number with no leading digits puts 0, for example "x" gives 0 and "7" gives 7.
    // An instance number missing from the set leaves the image's number alone.
    if (set.TryGetString(kInstanceNumber, VR_IS, text))
        image->put_Number(static_cast<SHORT>(LeadingDecimal(text, number) ? number : 0));
    ImportText(set, kImageType, VR_CS, image, &IOVXImage::put_ImageType);
    ImportText(set, kImageLaterality, VR_CS, image, &IOVXImage::put_Laterality);
    ImportText(set, kDetectorId, VR_SH, image, &IOVXImage::put_SensorNumber);
    // The detector description fills the sensor type, which ExportDetector writes back as both
    // description and model.
    ImportText(set, kDetectorDescription, VR_LT, image, &IOVXImage::put_SensorType);
    ImportText(set, kDetectorMode, VR_LT, image, &IOVXImage::put_SensorMode);
    // For example, "0.020000\0.020000" puts 20.
    ImportSpacing(set, kDetectorElementSpacing, image, &IOVXImage::put_MicronsPerPixel);
    ImportSpacing(set, kImagerPixelSpacing, image, &IOVXImage::put_MicronsPerPixelCal);
    long rotation = 0;
    // Unlike the instance number, a rotation without digits leaves the image's rotation as it was;
    // "90.5" puts 90.
    if (set.TryGetString(kFieldOfViewRotation, VR_DS, text) && LeadingDecimal(text, rotation))
        image->put_Rotation(static_cast<SHORT>(rotation));
    if (set.TryGetString(kFieldOfViewHorizontalFlip, VR_CS, text))
        image->put_HorizontalFlip(text == "YES" ? 1 : 0);

    const std::pair<DicomTag, HRESULT (STDMETHODCALLTYPE IOVXImage::*)(BSTR)> anatomy[] = {
        {kAnatomicRegionSequence, &IOVXImage::put_AnatomicRegion},
        {kAnatomicRegionModifierSequence, &IOVXImage::put_AnatomicRegionMod},
        {kPrimaryAnatomicStructureSequence, &IOVXImage::put_AnatomicStructure},
        {kPrimaryAnatomicStructureModifierSequence, &IOVXImage::put_AnatomicStructureMod},
    };
    // A sequence present in the set replaces the image's text with its code values joined; an
    // absent one leaves the text unchanged.
    for (const auto& [tag, putter] : anatomy) {
        DicomItemList* items = nullptr;
        if (set.FindItems(tag, items) && items)
            PutText(image, putter, JoinCodeValues(*items));
    }

    ComPtr<IOVXChangeList> changes;
    if (SUCCEEDED(image->GetChangeList(changes.Put())) && changes)
        ImportChangeList(set, changes.Get());
    ComPtr<IOVXNoteList> notes;
    if (SUCCEEDED(image->GetNoteList(notes.Put())) && notes)
        ImportNoteList(set, notes.Get());
    ComPtr<IOVXImageLUT> lut;
    if (SUCCEEDED(image->GetImageLUT(lut.Put())) && lut)
        ImportVoiLut(set, lut.Get());

    std::uint16_t value = 0;
    if (set.TryGetUS(kRows, value))
        image->put_Height(value);
    if (set.TryGetUS(kColumns, value))
        image->put_Width(value);
    std::uint16_t bitsStored = 0, samples = 0;
    if (set.TryGetUS(kBitsStored, bitsStored))
        image->put_Depth(set.TryGetUS(kSamplesPerPixel, samples) ? LONG(bitsStored) * samples : LONG(bitsStored));

    ComPtr<IOVXImage2> image2;
    image->QueryInterface(IOVXImage2::iid, image2.PutVoid());
    if (image2) {
        const std::pair<DicomTag, HRESULT (STDMETHODCALLTYPE IOVXImage2::*)(SHORT)> module[] = {
            {kBitsStored, &IOVXImage2::put_BitsStored},       {kBitsAllocated, &IOVXImage2::put_BitsAlloc},
            {kHighBit, &IOVXImage2::put_HighBit},             {kPixelRepresentation, &IOVXImage2::put_PixelRep},
            {kSamplesPerPixel, &IOVXImage2::put_SamplesPerPixel}, {kPlanarConfiguration, &IOVXImage2::put_PlanarConfig},
        };
        // Each tag present in the set is passed on as read, 0 included, whereas TakeIfSet on
        // export skips 0.
        for (const auto& [tag, putter] : module) {
            if (set.TryGetUS(tag, value))
                (image2.Get()->*putter)(static_cast<SHORT>(value));
        }
        // An empty or missing name leaves the photometric alone, and an unknown name becomes
        // MONOCHROME1.
        if (set.TryGetString(kPhotometricInterpretation, VR_CS, text) && !text.empty()) {
            const PHOTOMETRIC_REPRESENTATION photometric = PhotometricFromName(text);
            image2->put_Photometric(photometric);
            if (photometric == PHOTO_REP_PALETTE_COLOR || photometric == PHOTO_REP_ARGB)
                ImportPaletteLuts(set, image2.Get());
        }
        // An Unknown syntax leaves the compression as it was. A 12-bit DICOM_JPEG_2000 export
        // reads back as DICOM_JPEG_2000_LOSSLESS, since both map to JPEG2000Lossless.
        if (set.transferSyntax != TransferSyntax::Unknown)
            image2->put_Compression(TransferSyntaxToCompression(set.transferSyntax));
    }

    // The overlay is read last, and it is the only call here given the implementation class UID.
    ImportOverlay(set, image, implementationClassUid);
    return true;
}
