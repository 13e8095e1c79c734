// Images as DICOM files, as a host meets them through the registered
// server, early and late bound: a locked buffer outlives an import that
// replaces it, an export gives new UIDs and the SOP class of the kind, an
// imported file is written again, every attribute and pixel goes from host
// to host, peers' files import with their pixels, the overlay is read in
// its writer's layout, and the peers read what is written.

#include "dicom_files_support.h"

#include <ovx/testing/machine.h>
#include <win/gdi.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include <cstring>

namespace {

using namespace ovxdata_test;
using namespace dicomfiles_test;

// ---- Locked pixels --------------------------------------------------------------------------
TEST_F(DicomFiles, AnImportIntoALockedImageWithoutADataSetKeepsTheOldBlockUntilTheLastLockGoes) {
    // Forty-eight bytes of 0x5A: the three numbers that follow multiply to 8 x 6 = 48 samples at 8
    // bits, so the buffer is filled exactly and can later be compared whole.
    const std::vector<std::uint8_t> acquired(48, 0x5A);
    PutPixels(image.Get(), acquired.data(), LONG(acquired.size()), 8, 6, 8);
    LONG_PTR old = 0;
    // Two locks are taken on the same block and a third follows after the import. The test then
    // expects the old block to survive two releases and go only with the third, so the lock count
    // is shared across the import rather than reset by it.
    ASSERT_EQ(image->LockPixels(&old), S_OK);
    ASSERT_EQ(image->LockPixels(&old), S_OK);

    const std::string file = FileIn("replacement.dcm");
    // The replacement file holds 5 x 7 = 35 pixels of 0xC3. That is a different size and value
    // from the acquired 48 bytes of 0x5A, so the new block cannot be mistaken for the old one.
    WriteImageFile(file, "Replaced^Pixels", 0xC3, 5, 7);
    // Once: a second import would find the data set this one attaches.
    VARIANT_BOOL result = 0;
    // The import is late bound, through the dispatch interface. It must succeed even though the
    // image is locked, because this image has no data set yet.
    EXPECT_EQ(CallLate(image.Get(), kImportImage, Bstr(file), &result), S_OK);
    EXPECT_EQ(result, 1);
    LONG size = 0;
    EXPECT_EQ(image->get_ImageSize(&size), S_OK);
    // 35 is odd, so the size read back is 36 rather than 35; the expected value carries that extra
    // byte.
    EXPECT_EQ(size, 36) << "the file's 35 pixels and their pad byte";
    LONG_PTR now = 0;
    ASSERT_EQ(image->LockPixels(&now), S_OK);
    // While the old block is locked the import must allocate a new block rather than write into
    // the old one, so the two addresses differ.
    EXPECT_NE(now, old);
    // Only the first 35 bytes are compared, leaving out the pad byte, whose value the test does
    // not fix.
    EXPECT_EQ(std::vector<std::uint8_t>(reinterpret_cast<std::uint8_t*>(now), reinterpret_cast<std::uint8_t*>(now) + 35),
              std::vector<std::uint8_t>(35, 0xC3));
    // The caller that locked before the import still reads its block.
    const auto* held = reinterpret_cast<const std::uint8_t*>(old);
    // The address taken before the import still points at the acquired bytes, although the image
    // now reports the new block.
    EXPECT_EQ(std::vector<std::uint8_t>(held, held + 48), acquired);
    image->ReleasePixels();
    image->ReleasePixels();
    // Two of the three locks are released here, so the count stands at one and the old block must
    // still be readable.
    EXPECT_EQ(std::vector<std::uint8_t>(held, held + 48), acquired) << "one lock is still out";
#if defined(__SANITIZE_ADDRESS__)
    // Under AddressSanitizer a freed heap block is poisoned, so poisoning shows directly whether
    // the block has been freed. Without the sanitizer the free cannot be observed and the check is
    // compiled out.
    EXPECT_FALSE(__asan_address_is_poisoned(held));
#endif
    // The third release brings the count to zero, which is the point at which the old block must
    // be freed.
    image->ReleasePixels();
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_TRUE(__asan_address_is_poisoned(held)) << "freed with the last lock";
#endif
    // With no locks left, the new block can be freed normally.
    EXPECT_EQ(image->FreePixelData(), S_OK);
}

// This is the counterpart of the previous test: once the image carries a data set, a locked image
// must refuse the import outright instead of swapping blocks.
TEST_F(DicomFiles, AnImportIntoALockedImageHoldingADataSetIsRefusedBeforeAnythingChanges) {
    const std::string first = FileIn("first-image.dcm"), second = FileIn("second-image.dcm");
    // The two files differ in patient name, pixel value and the UID expected back, so every value
    // read after the refusal shows which file the image holds.
    WriteImageFile(first, "First^Patient", 0x01);
    WriteImageFile(second, "Second^Patient", 0x02);
    // ExpectBothWays makes the call both early and late bound; the first file is imported with no
    // lock held and gives the image its data set.
    ExpectBothWays(image.Get(), kImportImage, first, S_OK, 1, "first");
    LONG_PTR address = 0;
    ASSERT_EQ(image->LockPixels(&address), S_OK);
    // Both bindings must return E_ACCESSDENIED with a result of 0, and both refusals must come
    // before any attribute or pixel is touched.
    ExpectBothWays(image.Get(), kImportImage, second, E_ACCESSDENIED, 0, "locked with a data set");
    EXPECT_EQ(Read(patient.Get(), &IOVXPatient::get_LastName), u"First");
    EXPECT_EQ(Read(image.Get(), &IOVXImage::get_UID), u"1.2.826.0.1.3680043.2.1125.90.1");
    EXPECT_EQ(Read(image.Get(), &IOVXImage::get_ImageFileName), Wide(first));
    // The byte at the locked address must still be the first file's value, 0x01, so the refused
    // import did not write into the locked block.
    EXPECT_EQ(*reinterpret_cast<const std::uint8_t*>(address), 0x01) << "the locked pixels stay";
    image->ReleasePixels();
    // Once the lock is released the same import succeeds in both bindings, even though the image
    // already holds a data set.
    ExpectBothWays(image.Get(), kImportImage, second, S_OK, 1, "unlocked");
    EXPECT_EQ(Read(patient.Get(), &IOVXPatient::get_LastName), u"Second");
    EXPECT_EQ(Read(image.Get(), &IOVXImage::get_UID), u"1.2.826.0.1.3680043.2.1125.90.2");
    EXPECT_EQ(Read(image.Get(), &IOVXImage::get_ImageFileName), Wide(second));
}

// ---- UIDs, classes and files written again ----------------------------------------------
TEST_F(DicomFiles, AnExportGivesTheImageSeriesAndStudyNewUidsOfKinds543AndTheListsTheImageUid) {
    const std::vector<std::uint8_t> pixels = PatternPixels(24, 1);
    PutPixels(image.Get(), pixels.data(), LONG(pixels.size()), 6, 4, 8);
    const std::string file = FileIn("uids.dcm");
    // The fixture's image has UIDs on none of its records, so the export has to make all three.
    ExpectBothWays(image.Get(), kExportImage, file, S_OK, 1, "export");

    const std::string imageUid = Narrow(Read(image.Get(), &IOVXImage::get_UID));
    const std::string seriesUid = Narrow(Read(series.Get(), &IOVXSeries::get_UID));
    const std::string studyUid = Narrow(Read(study.Get(), &IOVXStudy::get_UID));
    EXPECT_TRUE(StartsWith(imageUid, std::string(kUidRoot) + "5.")) << imageUid;
    EXPECT_TRUE(StartsWith(seriesUid, std::string(kUidRoot) + "4.")) << seriesUid;
    EXPECT_TRUE(StartsWith(studyUid, std::string(kUidRoot) + "3.")) << studyUid;
    // The note list and the change list must both take the image's new UID, so they stay tied to
    // the image after the export.
    ComPtr<IOVXNoteList> notes;
    ComPtr<IOVXChangeList> changes;
    ASSERT_EQ(image->GetNoteList(notes.Put()), S_OK);
    ASSERT_EQ(image->GetChangeList(changes.Put()), S_OK);
    EXPECT_EQ(Read(notes.Get(), &IOVXNoteList::get_ImageUID), Wide(imageUid));
    EXPECT_EQ(Read(changes.Get(), &IOVXChangeList::get_ImageUID), Wide(imageUid));
    // The written file must carry the same three UIDs that the records now report, not a separate
    // set made for the file.
    const DicomDataSet written = ReadBack(file);
    EXPECT_EQ(written.GetString(kSopInstanceUid, VR_UI), imageUid);
    EXPECT_EQ(written.GetString(kSeriesInstanceUid, VR_UI), seriesUid);
    EXPECT_EQ(written.GetString(kStudyInstanceUid, VR_UI), studyUid);

    // UIDs that are set stay as they are.
    ComPtr<IOVXImage> named = NewImage();
    // This UID is set before export, so the export must keep it rather than make a new one.
    Write(named.Get(), &IOVXImage::put_UID, u"1.2.826.0.1.3680043.2.1125.5");
    PutPixels(named.Get(), pixels.data(), LONG(pixels.size()), 6, 4, 8);
    ExpectBothWays(named.Get(), kExportImage, FileIn("named.dcm"), S_OK, 1, "named");
    EXPECT_EQ(Read(named.Get(), &IOVXImage::get_UID), u"1.2.826.0.1.3680043.2.1125.5");
    // The series already has the UID that the first export gave it, and the second export must
    // leave it as it is.
    EXPECT_EQ(Read(series.Get(), &IOVXSeries::get_UID), Wide(seriesUid));
}

// One row per image source: the ImageSource value set on a fresh image, and the SOP class UID
// expected in the file and on the image after export.
struct KindCase {
    LONG source;
    const char* sopClass;
};
// Sources 40, 50 and -1 all expect the same class, so values outside the first three share one
// class.
const KindCase kKinds[] = {
    {0, "1.2.840.10008.5.1.4.1.1.1.3"},  {10, "1.2.840.10008.5.1.4.1.1.77.1.4"}, {30, "1.2.840.10008.5.1.4.1.1.1.1"},
    {40, "1.2.840.10008.5.1.4.1.1.7"},   {50, "1.2.840.10008.5.1.4.1.1.7"},      {-1, "1.2.840.10008.5.1.4.1.1.7"},
};

// Each row uses a new image, so no ClassUID set by an earlier export can carry over into the next
// case.
TEST_F(DicomFiles, TheSopClassFollowsTheKindUnlessTheImageHasOne) {
    const std::vector<std::uint8_t> pixels = PatternPixels(24, 2);
    for (const KindCase& kind : kKinds) {
        ComPtr<IOVXImage> made = NewImage();
        ASSERT_EQ(made->put_ImageSource(kind.source), S_OK);
        PutPixels(made.Get(), pixels.data(), LONG(pixels.size()), 6, 4, 8);
        const std::string file = FileIn("kind" + std::to_string(kind.source) + ".dcm");
        ExpectBothWays(made.Get(), kExportImage, file, S_OK, 1, std::to_string(kind.source));
        // The class is checked in both places: in the file read back, and in the ClassUID that the
        // export writes onto the image.
        EXPECT_EQ(ReadBack(file).GetString(kSopClassUid, VR_UI), kind.sopClass) << kind.source;
        EXPECT_EQ(Read(made.Get(), &IOVXImage::get_ClassUID), Wide(kind.sopClass)) << kind.source;
    }
    // Here the source 10 would choose a different class, but the image already has a ClassUID, so
    // the export must keep that class.
    ComPtr<IOVXImage> classed = NewImage();
    classed->put_ImageSource(10);
    Write(classed.Get(), &IOVXImage::put_ClassUID, u"1.2.840.10008.5.1.4.1.1.1.3");
    PutPixels(classed.Get(), pixels.data(), LONG(pixels.size()), 6, 4, 8);
    ExpectBothWays(classed.Get(), kExportImage, FileIn("classed.dcm"), S_OK, 1, "classed");
    EXPECT_EQ(ReadBack(FileIn("classed.dcm")).GetString(kSopClassUid, VR_UI), "1.2.840.10008.5.1.4.1.1.1.3");
}

// The fixture's image gets no pixels in this test. Under an "SR" series the export must still
// succeed and must write no pixel data element.
TEST_F(DicomFiles, AnImageOfAStructuredReportSeriesCountsAsLoadedWithoutPixels) {
    Write(series.Get(), &IOVXSeries::put_Modality, u"SR");
    const std::string file = FileIn("report-image.dcm");
    ExpectBothWays(image.Get(), kExportImage, file, S_OK, 1, "SR series");
    EXPECT_FALSE(ReadBack(file).Exists(kPixelDataTag));
}

// This round trip imports a file, changes one attribute and switches to RLE. It then exports to a
// second name and reads that file back, both through the library's reader and through its own
// import.
TEST_F(DicomFiles, AnImportedFileIsWrittenAgainToAnotherNameWithItsAttributesMappedAgain) {
    const std::string first = FileIn("peer.dcm"), second = FileIn("peer-rle.dcm");
    // WriteImageFile puts 4 x 6 = 24 pixels of 0x33 into the file, which is the vector that the
    // read-back image is compared with.
    WriteImageFile(first, "Peer^Made", 0x33, 4, 6);
    ExpectBothWays(image.Get(), kImportImage, first, S_OK, 1, "import");
    EXPECT_EQ(Read(image.Get(), &IOVXImage::get_ImageFileName), Wide(first));
    Write(image.Get(), &IOVXImage::put_Comments, u"written again");
    ComPtr<IOVXImage2> pixelModule;
    ASSERT_EQ(image->QueryInterface(IOVXImage2::iid, pixelModule.PutVoid()), S_OK);
    // The compression is set through IOVXImage2, the second interface on the same object, and
    // decides the transfer syntax of the next export.
    ASSERT_EQ(pixelModule->put_Compression(DICOM_RLE), S_OK);
    ExpectBothWays(image.Get(), kExportImage, second, S_OK, 1, "export");

    const DicomDataSet written = ReadBack(second);
    EXPECT_EQ(written.transferSyntax, TransferSyntax::RLELossless);
    // The file's patient history has no attribute on the records, so it can only come from the
    // data set the import kept. The export therefore starts from that data set.
    EXPECT_EQ(written.GetString(kPatientHistory, VR_LT), "kept by the data set") << "the data set read";
    // The comment was changed after the import and is found under tag (0020,4000), so the export
    // maps the records over the kept data set instead of copying it unchanged.
    EXPECT_EQ(written.GetString(MakeTag(0x0020, 0x4000), VR_LT), "written again") << "the attributes mapped again";
    EXPECT_EQ(written.GetString(kPatientName, VR_PN), "Peer^Made");
    ComPtr<IOVXImage> back = NewImage();
    ExpectBothWays(back.Get(), kImportImage, second, S_OK, 1, "read back");
    // The file is imported into a fresh image, so both the checksum and the pixels come only from
    // the RLE file.
    EXPECT_TRUE(ChecksumOf(back.Get()));
    EXPECT_EQ(Pixels(back.Get()), std::vector<std::uint8_t>(24, 0x33));
    // The skip comes after every check on the host side, so only the peer's parse is left out when
    // the tool is missing.
    if (!dicomtest::HaveTool("dcmdump")) GTEST_SKIP() << "dcmdump is not installed";
    int rc = -1;
    const std::string dump = RunPeer("dcmdump -Un", HostOf(second), &rc);
    EXPECT_EQ(rc, 0) << dump;
    // The peer must find the same transfer syntax in the file meta header that ReadBack reported.
    EXPECT_NE(dump.find("(0002,0010) UI [1.2.840.10008.1.2.5]"), std::string::npos) << dump;
}

// A file without pixels read into an image leaves it its own buffer; the
// next export writes that buffer rather than a file without pixels.
TEST_F(DicomFiles, AnImageKeepingItsOwnBufferBesideAReadDataSetWritesThatBuffer) {
    const std::vector<std::uint8_t> pixels = PatternPixels(24, 3);
    PutPixels(image.Get(), pixels.data(), LONG(pixels.size()), 6, 4, 8);
    // This data set names a class, an instance, a modality and a patient but has no pixel data
    // element.
    DicomDataSet described;
    described.SetString(kSopClassUid, VR_UI, "1.2.840.10008.5.1.4.1.1.7");
    described.SetString(kSopInstanceUid, VR_UI, "1.2.826.0.1.3680043.2.1125.61");
    described.SetString(kModality, VR_CS, "OT");
    described.SetString(kPatientName, VR_PN, "Without^Pixels");
    described.transferSyntax = TransferSyntax::ExplicitVRLittleEndian;
    const std::string header = FileIn("header-only.dcm"), out = FileIn("with-pixels.dcm");
    // WriteDicomFile takes the host form of the name, while the import below takes the Windows
    // form.
    ASSERT_TRUE(WriteDicomFile(described, HostOf(header)));
    // Once: a second import frees the pixels with the data set it replaces.
    VARIANT_BOOL result = 0;
    // The import is early bound. Because the file has no pixels, the image's own buffer must
    // survive it.
    EXPECT_EQ(CallEarly(image.Get(), kImportImage, Bstr(header), &result), S_OK);
    // The pixels put before the import are unchanged, so the import took the header's attributes
    // and left the buffer alone.
    EXPECT_EQ(Pixels(image.Get()), pixels);
    ExpectBothWays(image.Get(), kExportImage, out, S_OK, 1, "export");
    const DicomDataSet written = ReadBack(out);
    // The patient name comes from the header file, which shows that the export used the data set
    // the import read.
    EXPECT_EQ(written.GetString(kPatientName, VR_PN), "Without^Pixels");
    // The pixel data element must exist with data, and its length and bytes must match the image's
    // buffer exactly.
    const DicomValuePtr value = written.GetElement(kPixelDataTag);
    ASSERT_TRUE(value && value->data);
    EXPECT_EQ(std::vector<std::uint8_t>(value->data.get(), value->data.get() + value->length), pixels);
}

// Another host takes an image from the data factory, fills it as an
// acquisition does, with the pattern of `seed`, and writes it `times` times.
// Before the first write it says it is ready and waits for the word to go,
// where files for those are named.
int WriteAsAnotherHost(LONG depth, DICOM_COMPRESSION compression, unsigned seed, const std::string& file, int times,
                       const std::string& ready = {}, const std::string& go = {}) {
    // The image is 33 x 20, or 660 samples. Tests in the parent that read these files use the same
    // size.
    const LONG width = 33, height = 20, samples = width * height;
    // Each failure step returns its own code from 10 to 15, so the parent's Wait value shows where
    // the child stopped.
    if (CoInitialize(nullptr) != S_OK) return 10;
    int rc = 0;
    {
        CLSID clsid{};
        ComPtr<IOVXDataFactory> factory;
        ComPtr<IOVXImage> image;
        if (CLSIDFromProgID(u"OVXData.OVXDataFactory", &clsid) != S_OK ||
            CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IOVXDataFactory::iid, factory.PutVoid()) != S_OK ||
            factory->CreateUnassignedImage(image.Put()) != S_OK)
            return 11;
        // The byte count depends on the depth: 8 bits give 660 bytes of PatternPixels, 24 bits
        // give 660 x 3 = 1980, and 12 bits take TwelveBitPixels. The reading test repeats this
        // choice with the same seed, and the two must stay in step.
        const std::vector<std::uint8_t> pixels = depth == 12  ? TwelveBitPixels(std::size_t(samples), seed)
                                                 : depth == 24 ? PatternPixels(std::size_t(samples) * 3, seed)
                                                               : PatternPixels(std::size_t(samples), seed);
        LONG_PTR address = 0;
        // The block is allocated to the exact byte count, locked to get its address, filled and
        // released before any attribute is set, as an acquisition does.
        if (image->AllocPixelData(LONG(pixels.size())) != S_OK || image->LockPixels(&address) != S_OK) return 12;
        std::memcpy(reinterpret_cast<void*>(address), pixels.data(), pixels.size());
        image->ReleasePixels();
        image->put_Width(width);
        image->put_Height(height);
        image->put_Depth(depth);
        image->put_ImageSource(0);
        Write(image.Get(), &IOVXImage::put_SensorNumber, u"2004711");
        ComPtr<IOVXImage2> pixelModule;
        ComPtr<IOVXSeries> series;
        if (image->QueryInterface(IOVXImage2::iid, pixelModule.PutVoid()) != S_OK ||
            image->QueryInterface(IOVXSeries::iid, series.PutVoid()) != S_OK)
            return 13;
        pixelModule->put_Compression(compression);
        Write(series.Get(), &IOVXSeries::put_Modality, u"IO");
        // The ready file tells the parent this host is set up. The wait then holds back the first
        // export until the go file exists, for up to 60000 ms; a timeout returns 15.
        if (!ready.empty()) ovx::testing::Touch(ready);
        if (!go.empty() && !ovx::testing::WaitUntil([&] { return ovx::testing::Exists(go); }, 60000)) return 15;
        const Bstr name(file);
        // The loop stops at the first export that fails or returns a result other than 1, leaving
        // rc at 14.
        for (int i = 0; i < times && rc == 0; ++i) {
            VARIANT_BOOL result = 0;
            if (CallLate(image.Get(), kExportImage, name, &result) != S_OK || result != 1) rc = 14;
        }
    }
    CoUninitialize();
    return rc;
}

// Args: depth, compression, file.
OVX_CHILD_PROCESS(ImageWriter) {
    // The seed is fixed at 5, which is the seed the parent uses to rebuild the pixels it expects,
    // and the image is written once.
    return WriteAsAnotherHost(std::stol(args.at(0)), DICOM_COMPRESSION(std::stol(args.at(1))), 5, args.at(2), 1);
}

// Args: seed, file, times, ready file, go file.
OVX_CHILD_PROCESS(RepeatedImageWriter) {
    // The depth and compression are fixed at 8 bits and uncompressed; only the seed, the file, the
    // count and the two signal files come from the parent.
    return WriteAsAnotherHost(8, DICOM_UNCOMPRESSED, unsigned(std::stoul(args.at(0))), args.at(1), std::stoi(args.at(2)),
                              args.at(3), args.at(4));
}

// ---- Every attribute through a file, from host to host ----------------------------------
enum class Record { Patient, Study, Series, Image, Lut };

// One attribute a host sets and reads by name, late bound: a number (of
// the given type) or a text.
struct Attribute {
    // The record decides which interface RecordOf queries. The name is the dispatch name, and
    // number or text holds the value, depending on vt.
    Record record;
    const char16_t* name;
    VARTYPE vt;
    double number;
    const char* text;
};

// Values that a file carries back whole (an x-ray's display window among
// them): whole seconds, one anatomic region, the modifier lists an "IO"
// series does not write left empty, a true flip as 1 and the pixel module
// as the exported defaults of 12 bits.
const Attribute kAttributes[] = {
    {Record::Patient, u"FirstName", VT_BSTR, 0, "Kari"},
    {Record::Patient, u"LastName", VT_BSTR, 0, "Nordmann"},
    {Record::Patient, u"IDNumber", VT_BSTR, 0, "PID-4711"},
    {Record::Patient, u"Sex", VT_BSTR, 0, "F"},
    {Record::Patient, u"BirthDate", VT_DATE, 25570.0, nullptr},
    {Record::Patient, u"OtherID", VT_BSTR, 0, "OID-9"},
    {Record::Patient, u"Comments", VT_BSTR, 0, "Allergic to latex"},
    {Record::Study, u"UID", VT_BSTR, 0, "1.2.826.0.1.3680043.2.1125.3.1"},
    {Record::Study, u"Date", VT_DATE, 38425.5, nullptr},
    {Record::Study, u"StudyID", VT_BSTR, 0, "S-17"},
    {Record::Study, u"Accession", VT_BSTR, 0, "ACC-5"},
    {Record::Study, u"Description", VT_BSTR, 0, "Recall"},
    {Record::Study, u"Comments", VT_BSTR, 0, "Six months"},
    {Record::Study, u"ReferringPhysician", VT_BSTR, 0, "Berg^Ola"},
    {Record::Series, u"UID", VT_BSTR, 0, "1.2.826.0.1.3680043.2.1125.4.1"},
    {Record::Series, u"Date", VT_DATE, 38425.5, nullptr},
    {Record::Series, u"Description", VT_BSTR, 0, "Bitewings"},
    {Record::Series, u"Modality", VT_BSTR, 0, "IO"},
    {Record::Series, u"Number", VT_BSTR, 0, "3"},
    {Record::Series, u"Operator", VT_BSTR, 0, "Lie^Per"},
    {Record::Series, u"Physician", VT_BSTR, 0, "Dahl^Eva"},
    {Record::Series, u"BodyPart", VT_BSTR, 0, "JAW"},
    {Record::Image, u"ClassUID", VT_BSTR, 0, "1.2.840.10008.5.1.4.1.1.1.3"},
    {Record::Image, u"UID", VT_BSTR, 0, "1.2.826.0.1.3680043.2.1125.5.1"},
    {Record::Image, u"Number", VT_I2, 7, nullptr},
    {Record::Image, u"ImageType", VT_BSTR, 0, "ORIGINAL\\PRIMARY"},
    {Record::Image, u"ImageSource", VT_I4, 0, nullptr},
    {Record::Image, u"Width", VT_I4, 33, nullptr},
    {Record::Image, u"Height", VT_I4, 20, nullptr},
    {Record::Image, u"Depth", VT_I4, 12, nullptr},
    {Record::Image, u"SensorType", VT_BSTR, 0, "VLST size 1"},
    {Record::Image, u"SensorNumber", VT_BSTR, 0, "2004711"},
    {Record::Image, u"SensorMode", VT_BSTR, 0, "High resolution"},
    {Record::Image, u"MicronsPerPixel", VT_I2, 20, nullptr},
    {Record::Image, u"MicronsPerPixelCal", VT_I2, 40, nullptr},
    {Record::Image, u"ImageDate", VT_DATE, 38425.5, nullptr},
    {Record::Image, u"AcqDate", VT_DATE, 38425.25, nullptr},
    {Record::Image, u"CalibDate", VT_DATE, 38400.75, nullptr},
    {Record::Image, u"Rotation", VT_I2, 90, nullptr},
    {Record::Image, u"HorizontalFlip", VT_BOOL, 1, nullptr},
    {Record::Image, u"Laterality", VT_BSTR, 0, "R"},
    {Record::Image, u"AnatomicRegion", VT_BSTR, 0, "T-11170"},
    {Record::Image, u"AnatomicStructure", VT_BSTR, 0, "T-54210,T-54220"},
    {Record::Image, u"Comments", VT_BSTR, 0, "Distal caries"},
    {Record::Image, u"SamplesPerPixel", VT_I2, 1, nullptr},
    {Record::Image, u"BitsAlloc", VT_I2, 16, nullptr},
    {Record::Image, u"BitsStored", VT_I2, 12, nullptr},
    {Record::Image, u"HighBit", VT_I2, 15, nullptr},
    {Record::Image, u"PixelRep", VT_I2, 0, nullptr},
    {Record::Image, u"Photometric", VT_I4, 1, nullptr},
    {Record::Lut, u"WindowCenter", VT_I4, 1800, nullptr},
    {Record::Lut, u"WindowWidth", VT_I4, 3000, nullptr},
};

// The interface is queried from the image object itself, and then IDispatch is queried from that
// interface. If either query fails the result is null, which callers count or assert as a failure.
ComPtr<IDispatch> RecordOf(IOVXImage* image, Record record) {
    const IID& iid = record == Record::Patient ? IOVXPatient::iid
                     : record == Record::Study ? IOVXStudy::iid
                     : record == Record::Series ? IOVXSeries::iid
                     : record == Record::Lut    ? IOVXImageLUT::iid
                                                : IOVXImage2::iid;
    ComPtr<IUnknown> typed;
    ComPtr<IDispatch> d;
    if (SUCCEEDED(image->QueryInterface(iid, typed.PutVoid()))) typed->QueryInterface(IDispatch::iid, d.PutVoid());
    return d;
}

// The variant is built from the row's vt. A VT_BSTR is allocated here, so each caller must call
// VariantClear on it.
VARIANT ValueOf(const Attribute& a) {
    VARIANT v;
    VariantInit(&v);
    v.vt = a.vt;
    switch (a.vt) {
    case VT_BSTR: v.bstrVal = SysAllocString(Wide(a.text).c_str()); break;
    case VT_DATE: v.date = a.number; break;
    case VT_I4: v.lVal = LONG(a.number); break;
    // iVal and boolVal share the same short in the union, so this branch serves both VT_I2 and
    // VT_BOOL, and the flip is stored as 1.
    default: v.iVal = SHORT(a.number); break;  // VT_I2, VT_BOOL
    }
    return v;
}

// Every attribute of the table put by name; the number of puts that failed.
int PutAttributes(IOVXImage* image) {
    // An interface that is missing is counted the same way as a put that fails, so a return of 0
    // means every row of the table was set.
    int failed = 0;
    for (const Attribute& a : kAttributes) {
        ComPtr<IDispatch> d = RecordOf(image, a.record);
        VARIANT value = ValueOf(a);
        if (!d || CallByName(d.Get(), a.name, DISPATCH_PROPERTYPUT, {value}, nullptr) != S_OK) ++failed;
        // Clearing after each put frees the BSTR, whether or not the put succeeded.
        VariantClear(&value);
    }
    return failed;
}

// Another host fills an image with every attribute of the table and
// 12-bit pixels, and writes it with the compression given.
OVX_CHILD_PROCESS(AttributeWriter) {
    // The first argument is the compression and the second is the Windows name of the file to
    // write.
    const auto compression = DICOM_COMPRESSION(std::stol(args.at(0)));
    if (CoInitialize(nullptr) != S_OK) return 10;
    int rc = 0;
    {
        CLSID clsid{};
        ComPtr<IOVXDataFactory> factory;
        ComPtr<IOVXImage> image;
        if (CLSIDFromProgID(u"OVXData.OVXDataFactory", &clsid) != S_OK ||
            CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IOVXDataFactory::iid, factory.PutVoid()) != S_OK ||
            factory->CreateUnassignedImage(image.Put()) != S_OK)
            return 11;
        // The 660 samples fit the 33 x 20 width and height that the table sets, at the 12-bit
        // depth the table also gives.
        const std::vector<std::uint8_t> pixels = TwelveBitPixels(33 * 20, 8);
        LONG_PTR address = 0;
        if (image->AllocPixelData(LONG(pixels.size())) != S_OK || image->LockPixels(&address) != S_OK) return 12;
        std::memcpy(reinterpret_cast<void*>(address), pixels.data(), pixels.size());
        image->ReleasePixels();
        // Attributes are put after the pixels, and any put that fails ends the child with 13.
        if (PutAttributes(image.Get()) != 0) return 13;
        ComPtr<IOVXImage2> pixelModule;
        if (image->QueryInterface(IOVXImage2::iid, pixelModule.PutVoid()) != S_OK) return 14;
        pixelModule->put_Compression(compression);
        const Bstr name(args.at(1));
        VARIANT_BOOL result = 0;
        if (CallLate(image.Get(), kExportImage, name, &result) != S_OK || result != 1) rc = 15;
    }
    CoUninitialize();
    return rc;
}

// Only lossless compressions are used here, so both the attributes and the pixels must come back
// exactly.
TEST_F(DicomFiles, EveryAttributeComesBackFromAnotherHostsFile) {
    for (DICOM_COMPRESSION compression : {DICOM_UNCOMPRESSED, DICOM_RLE, DICOM_JPEG_2000_LOSSLESS}) {
        const std::string label = "compression " + std::to_string(compression);
        const std::string file = FileIn("attributes-" + std::to_string(compression) + ".dcm");
        auto writer = ovx::testing::StartChild("AttributeWriter", {std::to_string(compression), file});
        ASSERT_EQ(writer.Wait(), 0) << label;
        // A new patient, study, series and image chain means every value read back must come from
        // the file, not from records left by an earlier round.
        FreshChain back = NewChain();
        ExpectBothWays(back.image.Get(), kImportImage, file, S_OK, 1, label);
        for (const Attribute& a : kAttributes) {
            const std::string name = Narrow(a.name);
            ComPtr<IDispatch> d = RecordOf(back.image.Get(), a.record);
            ASSERT_TRUE(d) << name;
            VARIANT got;
            // Each attribute is read by the same dispatch name it was put under and compared
            // through SameValue, with the number or text that ValueOf builds.
            ASSERT_EQ(CallByName(d.Get(), a.name, DISPATCH_PROPERTYGET, {}, &got), S_OK) << name;
            VARIANT want = ValueOf(a);
            EXPECT_TRUE(SameValue(got, want)) << label << ": " << name;
            VariantClear(&got);
            VariantClear(&want);
        }
        DICOM_COMPRESSION read = DICOM_UNCOMPRESSED;
        ComPtr<IOVXImage2> pixelModule;
        ASSERT_EQ(back.image->QueryInterface(IOVXImage2::iid, pixelModule.PutVoid()), S_OK);
        EXPECT_EQ(pixelModule->get_Compression(&read), S_OK);
        // The import must set the image's compression to the one the file was written with.
        EXPECT_EQ(read, compression) << label;
        EXPECT_TRUE(ChecksumOf(back.image.Get())) << label;
        std::vector<std::uint8_t> pixels = Pixels(back.image.Get());
        // The same generator and seed as the child's, TwelveBitPixels(660, 8), rebuild the
        // expected bytes.
        EXPECT_EQ(pixels, TwelveBitPixels(33 * 20, 8)) << label;
    }
}

// The lossless flag decides whether pixels must match the sent bytes exactly; otherwise only the
// checksum and shape are checked.
struct WrittenCase {
    LONG depth;
    DICOM_COMPRESSION compression;
    bool lossless;
};
// DICOM_JPEG_2000 expects exact pixels at 12 bits but not at 8, and no 24-bit case uses a JPEG
// compression.
const WrittenCase kWritten[] = {
    {8, DICOM_UNCOMPRESSED, true}, {12, DICOM_UNCOMPRESSED, true}, {24, DICOM_UNCOMPRESSED, true},
    {8, DICOM_RLE, true},          {12, DICOM_RLE, true},          {24, DICOM_RLE, true},
    {8, DICOM_JPEG, false},        {12, DICOM_JPEG, false},        {8, DICOM_JPEG_2000, false},
    {12, DICOM_JPEG_2000, true},   {8, DICOM_JPEG_2000_LOSSLESS, true}, {12, DICOM_JPEG_2000_LOSSLESS, true},
};

TEST_F(DicomFiles, ImagesWrittenByAnotherHostReadBackWithTheirPixelsAndChecksum) {
    for (const WrittenCase& c : kWritten) {
        const std::string label = std::to_string(c.depth) + "-bit, compression " + std::to_string(c.compression);
        const std::string file = FileIn("host-" + std::to_string(c.depth) + "-" + std::to_string(c.compression) + ".dcm");
        // Each case starts its own child writer and waits for it, so the file is complete before
        // the import.
        auto writer = ovx::testing::StartChild("ImageWriter", {std::to_string(c.depth), std::to_string(c.compression), file});
        ASSERT_EQ(writer.Wait(), 0) << label;
        ComPtr<IOVXImage> back = NewImage();
        ExpectBothWays(back.Get(), kImportImage, file, S_OK, 1, label);
        // Width 33, height 20 and the case's depth must come back from the file as the child set
        // them.
        EXPECT_EQ(ShapeOf(back.Get()), (Shape{33, 20, c.depth})) << label;
        EXPECT_EQ(Read(back.Get(), &IOVXImage::get_SensorNumber), u"2004711") << label;
        EXPECT_TRUE(ChecksumOf(back.Get())) << label;
        const std::size_t samples = 33 * 20;
        const std::vector<std::uint8_t> sent = c.depth == 12  ? TwelveBitPixels(samples, 5)
                                               : c.depth == 24 ? PatternPixels(samples * 3, 5)
                                                               : PatternPixels(samples, 5);
        std::vector<std::uint8_t> got = Pixels(back.Get());
        // The buffer read may be longer than the bytes sent, so it is trimmed to the sent length
        // before the comparison.
        ASSERT_GE(got.size(), sent.size()) << label;
        got.resize(sent.size());
        if (c.lossless) {
            EXPECT_EQ(got, sent) << label;
        }

        // Written again from the imported image, as it is and as another compression.
        for (DICOM_COMPRESSION again : {c.compression, DICOM_RLE}) {
            ComPtr<IOVXImage2> pixelModule;
            ASSERT_EQ(back->QueryInterface(IOVXImage2::iid, pixelModule.PutVoid()), S_OK);
            pixelModule->put_Compression(again);
            const std::string copy = FileIn("again-" + std::to_string(again) + ".dcm");
            ExpectBothWays(back.Get(), kExportImage, copy, S_OK, 1, label + " again");
            ComPtr<IOVXImage> third = NewImage();
            ExpectBothWays(third.Get(), kImportImage, copy, S_OK, 1, label + " again");
            // Each copy is imported into a new image and must pass the checksum; its pixels are
            // not compared with the sent bytes.
            EXPECT_TRUE(ChecksumOf(third.Get())) << label << " again as " << again;
        }
    }
}

// Two hosts export different images to one file at the same time: each
// export that succeeds has put its file in the target's place, so one of
// the two images is the whole file in the end and nothing else is left
// beside it, though each writer's file is replaced while the other resolves
// the name.
TEST_F(DicomFiles, TwoHostsExportingToOneFileAtOnceLeaveOneWholeImageAndNothingElse) {
    namespace fs = std::filesystem;
    // A folder of its own means the listing afterwards holds only what the two writers left there.
    const std::string folder = std::string(kFolder) + "\\Shared";
    fs::create_directories(HostOf(folder));
    // The signal files live under the test root, not in the shared folder, so they do not appear
    // in the listing.
    const std::string file = folder + "\\shared.dcm", signals = ovx::testing::RootPath() + "/";
    std::vector<ovx::testing::ChildProcess> writers;
    // Two writers with seeds 1 and 2 each export 200 times to the same file name.
    for (const char* seed : {"1", "2"})
        writers.push_back(ovx::testing::StartChild(
            "RepeatedImageWriter", {seed, file, "200", signals + "ready-" + seed, signals + "go"}));
    // The go file is created only after both writers report ready, so their exports overlap rather
    // than run one after the other.
    ASSERT_TRUE(ovx::testing::WaitUntil(
        [&] { return ovx::testing::Exists(signals + "ready-1") && ovx::testing::Exists(signals + "ready-2"); }, 60000));
    ovx::testing::Touch(signals + "go");
    for (auto& writer : writers) EXPECT_EQ(writer.Wait(), 0) << "every export succeeds";

    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(HostOf(folder))) names.push_back(entry.path().filename().string());
    // The only name left must be shared.dcm; a temporary or backup file from either writer would
    // appear here.
    EXPECT_EQ(names, std::vector<std::string>{"shared.dcm"});
    ComPtr<IOVXImage> back = NewImage();
    ExpectBothWays(back.Get(), kImportImage, file, S_OK, 1, "shared");
    EXPECT_TRUE(ChecksumOf(back.Get()));
    std::vector<std::uint8_t> got = Pixels(back.Get());
    ASSERT_GE(got.size(), std::size_t(33 * 20));
    got.resize(33 * 20);
    // The first 660 pixels must be the whole pattern of one seed, not a mix of the two writers'
    // images.
    EXPECT_TRUE(got == PatternPixels(33 * 20, 1) || got == PatternPixels(33 * 20, 2));
}

// A colour picture made by ImageMagick, turned into DICOM by dcmtk's
// img2dcm, compressed by dcmcrle, dcmcjpeg (baseline, lossy) and GDCM's
// gdcmconv (JPEG 2000 lossless): each imports with ImageMagick's pixels.
TEST_F(DicomFiles, FilesMadeByPeersImportWithThePeersPixels) {
    // The whole test is skipped if any one of the five tools is missing, since every peer file
    // depends on the first two.
    for (const char* tool : {"convert", "img2dcm", "dcmcrle", "dcmcjpeg", "gdcmconv"})
        if (!dicomtest::HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
    const std::string folder = HostOf(kFolder);
    std::filesystem::create_directories(folder);
    const std::string bmp = folder + "/peer.bmp", raw = folder + "/peer.rgb", plain = folder + "/peer-plain.dcm";
    // A 40 x 24 gradient is written as a BMP, which is the source for both the reference bytes and
    // the plain DICOM file.
    ASSERT_EQ(dicomtest::RunTool("convert -size 40x24 gradient:yellow-navy BMP3:'" + bmp + "'"), 0);
    // The raw RGB dump at 8 bits per sample is the reference: 40 x 24 x 3 = 2880 bytes.
    ASSERT_EQ(dicomtest::RunTool("convert '" + bmp + "' -depth 8 rgb:'" + raw + "'"), 0);
    ASSERT_EQ(dicomtest::RunTool("img2dcm -i BMP '" + bmp + "' '" + plain + "'"), 0);
    const dicomtest::Bytes expected = dicomtest::ReadBytes(raw);
    ASSERT_EQ(expected.size(), 40u * 24u * 3u);
    // Each peer is named, given the command that turns the plain file into its own, and given the
    // largest sample difference allowed.
    const struct {
        const char* name;
        std::string command;  // makes the file from the plain one
        int tolerance;        // largest difference of a sample
    } peers[] = {
        {"img2dcm", "", 0},
        {"dcmcrle", "dcmcrle", 0},
        {"dcmcjpeg", "dcmcjpeg +eb", 24},
        {"gdcmconv", "gdcmconv --j2k", 0},
    };
    for (const auto& peer : peers) {
        std::string file = plain;
        // An empty command means the plain img2dcm file is imported as it is.
        if (!peer.command.empty()) {
            file = folder + "/peer-" + peer.name + ".dcm";
            ASSERT_EQ(dicomtest::RunTool(peer.command + " '" + plain + "' '" + file + "'"), 0) << peer.name;
        }
        ComPtr<IOVXImage> read = NewImage();
        // The peer file has a host path, and the import is given its Windows form.
        ExpectBothWays(read.Get(), kImportImage, ovx::platform::WindowsPath(file), S_OK, 1, peer.name);
        // The picture is RGB, so the depth reads as 24.
        EXPECT_EQ(ShapeOf(read.Get()), (Shape{40, 24, 24})) << peer.name;
        std::vector<std::uint8_t> got = Pixels(read.Get());
        ASSERT_GE(got.size(), expected.size()) << peer.name;
        int worst = 0;
        // The worst absolute difference is taken over all 2880 samples. It must be 0 except for
        // the lossy baseline JPEG, which may differ by up to 24.
        for (std::size_t i = 0; i < expected.size(); ++i) worst = std::max(worst, std::abs(int(got[i]) - int(expected[i])));
        EXPECT_LE(worst, peer.tolerance) << peer.name;
    }
}

// ---- The overlay's layout -----------------------------------------------------------------
using Spots = std::vector<std::pair<int, int>>;  // (row, column) of the set pixels, from the top

// The set pixels of the image's annotation (a 1-bit bitmap).
Spots AnnotationSpots(IOVXImage* image) {
    // The picture handle is read as a DIB section. If GetObjectA does not fill a whole DIBSECTION,
    // the bitmap is not one and no spots are returned.
    ComPtr<IPictureDisp> picture;
    EXPECT_EQ(image->get_Annotations(picture.Put()), S_OK);
    ComPtr<IPicture> bitmapPicture;
    if (!picture || FAILED(picture->QueryInterface(IPicture::iid, bitmapPicture.PutVoid()))) return {};
    ULONG_PTR handle = 0;
    bitmapPicture->get_Handle(&handle);
    DIBSECTION dib{};
    if (GetObjectA(reinterpret_cast<HBITMAP>(handle), sizeof dib, &dib) != int(sizeof dib)) return {};
    Spots spots;
    for (int row = 0; row < dib.dsBm.bmHeight; ++row) {
        const int stored = dib.dsBmih.biHeight < 0 ? row : dib.dsBm.bmHeight - 1 - row;
        const auto* line = static_cast<const std::uint8_t*>(dib.dsBm.bmBits) + stored * dib.dsBm.bmWidthBytes;
        for (int column = 0; column < dib.dsBm.bmWidth; ++column)
            if (line[column / 8] & (0x80 >> (column % 8))) spots.emplace_back(row, column);
    }
    return spots;
}

// An image file with a 10 x 3 overlay whose data are the bytes 80 40 00 00,
// written under the implementation class UID given.
void WriteOverlayFile(const std::string& windowsName, const char* implementationUid) {
    // The elements in group 6000 follow the DICOM overlay module: 0010 holds the rows and 0011 the
    // columns, giving 3 rows of 10, with type "G".
    DicomDataSet set;
    set.SetString(kSopClassUid, VR_UI, "1.2.840.10008.5.1.4.1.1.7");
    set.SetString(kSopInstanceUid, VR_UI, "1.2.826.0.1.3680043.2.1125.60");
    set.SetString(MakeTag(0x0020, 0x0022), VR_IS, "1");  // the overlay number the mapping looks for
    set.SetUS(MakeTag(0x6000, 0x0010), 3);
    set.SetUS(MakeTag(0x6000, 0x0011), 10);
    set.SetString(MakeTag(0x6000, 0x0040), VR_CS, "G");
    auto origin = std::make_unique<std::uint8_t[]>(4);
    // The origin is two little-endian 16-bit values, each equal to 1.
    const std::uint8_t one[4] = {1, 0, 1, 0};
    std::memcpy(origin.get(), one, 4);
    set.SetRaw(MakeTag(0x6000, 0x0050), VR_SS, 4, std::move(origin));
    // Bits allocated is 1 and bit position is 0, so the overlay data stands apart from the pixel
    // data.
    set.SetUS(MakeTag(0x6000, 0x0100), 1);
    set.SetUS(MakeTag(0x6000, 0x0102), 0);
    auto bits = std::make_unique<std::uint8_t[]>(4);
    // Four bytes hold only 32 bits, so the two layouts place the same bits at different spots, as
    // the test's table traces.
    const std::uint8_t bytes[4] = {0x80, 0x40, 0x00, 0x00};
    std::memcpy(bits.get(), bytes, 4);
    set.SetRaw(MakeTag(0x6000, 0x3000), VR_OB, 4, std::move(bits));
    DicomFileStream stream(set.GetString(kSopClassUid, VR_UI), set.GetString(kSopInstanceUid, VR_UI),
                           TransferSyntax::ExplicitVRLittleEndian);
    // The implementation class UID in the meta header is replaced by the one given, since that
    // element decides the layout the import reads.
    stream.meta.elements.SetString(MakeTag(0x0002, 0x0012), VR_UI, implementationUid);
    // The file is opened with trunc, so a file left by an earlier round is replaced.
    stream.open(HostOf(windowsName), std::ios::out | std::ios::binary | std::ios::trunc);
    ASSERT_TRUE(stream.is_open());
    ASSERT_TRUE(stream.WriteDataSet(set));
    stream.close();
}

// Earlier versions stored the annotation bitmap's own bytes (rows padded to
// 32 bits, the leftmost pixel in the most significant bit); the import
// knows them by the implementation class UID of the file it reads.
TEST_F(DicomFiles, AnImportReadsTheOverlayInTheLayoutOfTheVersionThatWroteTheFile) {
    // Each file has the same overlay bytes and differs only in its implementation class UID, so
    // any difference in spots comes from the layout chosen.
    const struct {
        const char* name;
        const char* implementationUid;
        Spots spots;
    } files[] = {
        // 80: leftmost pixel of row 0; 40: the second pixel of the next 8.
        {"earlier.dcm", "1.2.840.775533.1.2005.2", {{0, 0}, {0, 9}}},
        // Packed from the least significant bit: pixels 7 and 14.
        {"current.dcm", "1.2.840.775533.1.2005.3", {{0, 7}, {1, 4}}},
        {"peer-overlay.dcm", "1.2.276.0.7230010.3.0.3.6.7", {{0, 7}, {1, 4}}},
    };
    // With 10 columns, packed pixel 14 falls at row 1, column 4. In the padded layout, row 0 takes
    // all four bytes, so 0x40 in byte 1 is column 8 + 1 = 9.
    for (const auto& f : files) {
        const std::string file = FileIn(f.name);
        WriteOverlayFile(file, f.implementationUid);
        ComPtr<IOVXImage> read = NewImage();
        // The third file's UID is not that of the earlier version, and it reads packed, as the
        // current version's file does.
        ExpectBothWays(read.Get(), kImportImage, file, S_OK, 1, f.name);
        EXPECT_EQ(AnnotationSpots(read.Get()), f.spots) << f.name;
    }
}

// The image an acquisition leaves, with the attributes the acquisition
// control gives it, written and shown to the peers: dcmdump and gdcmdump
// parse it; dciodvfy checks it against the intra-oral image definition.
TEST_F(DicomFiles, PeersReadAWrittenIntraOralImage) {
    // The image has 64 x 48 samples of 12-bit pixels, so the checker sees a real image size and
    // depth.
    const std::vector<std::uint8_t> pixels = TwelveBitPixels(64 * 48, 9);
    PutPixels(image.Get(), pixels.data(), LONG(pixels.size()), 64, 48, 12);
    // Source 0 and the attributes that follow are those an acquisition sets on an intra-oral
    // image.
    image->put_ImageSource(0);
    Write(image.Get(), &IOVXImage::put_Laterality, u"R");
    Write(image.Get(), &IOVXImage::put_AnatomicRegion, u"T-11170");
    Write(image.Get(), &IOVXImage::put_AnatomicStructure, u"T-54210");
    image->put_MicronsPerPixel(19);
    image->put_MicronsPerPixelCal(19);
    image->put_ImageDate(38425.5);
    image->put_AcqDate(38425.5);
    ComPtr<IOVXImageLUT> lut;
    // The display window is set on the image's LUT record, a record separate from the image
    // attributes.
    ASSERT_EQ(image->GetImageLUT(lut.Put()), S_OK);
    lut->put_WindowCenter(2048);
    lut->put_WindowWidth(4096);
    Write(patient.Get(), &IOVXPatient::put_LastName, u"Nordmann");
    Write(study.Get(), &IOVXStudy::put_StudyID, u"S1");
    study->put_Date(38425.5);
    Write(series.Get(), &IOVXSeries::put_Modality, u"IO");
    Write(series.Get(), &IOVXSeries::put_Number, u"1");
    ComPtr<IOVXImage2> pixelModule;
    ASSERT_EQ(image->QueryInterface(IOVXImage2::iid, pixelModule.PutVoid()), S_OK);
    // The image is written lossless as JPEG 2000, so the peers have to decode a compressed file.
    pixelModule->put_Compression(DICOM_JPEG_2000_LOSSLESS);
    const std::string file = FileIn("intraoral.dcm");
    ExpectBothWays(image.Get(), kExportImage, file, S_OK, 1, "export");
    const std::string host = HostOf(file);
    // The export and its checks run before the skip, so only the peer checks are left out when a
    // tool is missing.
    for (const char* tool : {"dcmdump", "gdcmdump", "dciodvfy"})
        if (!dicomtest::HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
    for (const char* peer : {"dcmdump", "gdcmdump"}) {
        int rc = -1;
        const std::string dump = RunPeer(peer, host, &rc);
        EXPECT_EQ(rc, 0) << peer << "\n" << dump;
        // Each dump must contain the patient's last name, which shows the peer parsed the data set
        // as well as the header.
        EXPECT_NE(dump.find("Nordmann"), std::string::npos) << peer << "\n" << dump;
    }
    // The exit code of dciodvfy is not checked. The test relies on its report naming the
    // intra-oral definition and on ErrorLines finding no error lines in it.
    const std::string report = RunPeer("dciodvfy", host);
    EXPECT_NE(report.find("IntraoralImageForPresentation"), std::string::npos) << report;
    EXPECT_EQ(ErrorLines(report), std::vector<std::string>{}) << report;
}


}  // namespace
