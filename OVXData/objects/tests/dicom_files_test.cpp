// View sets as DICOM files, and what every import and export refuses, as a
// host meets them through the registered server, early and late bound:
// every failure has its own result, a view set goes from host to host with
// its records, loses its repeated slot and gains UIDs of its kinds, the
// document it keeps is written into again, the peers (dcmtk, GDCM,
// dicom3tools) read the report, and an image read from it answers for a
// view set.

#include "dicom_files_support.h"

#include <ovx/testing/fifo.h>
#include <ovx/testing/machine.h>

namespace {

using namespace ovxdata_test;
using namespace dicomfiles_test;

// ---- Failures -----------------------------------------------------------------------------
TEST_F(DicomFiles, EveryMemberRefusesANullResultAndAnEmptyName) {
    // FilledViewSet also fills the fixture's patient, study and series, so every member below has
    // records to read or write; FileIn creates the images folder but not the file.
    ComPtr<IOVXViewSet> viewSet = FilledViewSet();
    const Bstr name(FileIn("never.dcm"));
    // The outer loop takes the image and the view set, and the inner loop takes all four members,
    // so sixteen pairs come up before the skip below.
    for (IUnknown* object : {static_cast<IUnknown*>(image.Get()), static_cast<IUnknown*>(viewSet.Get())})
        for (FileMember member : {kImportImage, kExportImage, kImportViewSet, kExportViewSet}) {
            const bool ofImage = member == kImportImage || member == kExportImage;
            // Image members are called only on the image and view-set members only on the view
            // set, which leaves four pairs; CallEarly would otherwise report "no such member".
            if (ofImage != (object == image.Get())) continue;
            // The null result is tried only early bound; ExpectBothWays always passes its own
            // VARIANT_BOOL, and the dispatch path is given a by-reference VT_BOOL built from the
            // pointer.
            EXPECT_EQ(CallEarly(object, member, name, nullptr), E_POINTER) << Narrow(member);
            // ExpectBothWays starts `got` at 7, so seeing 0 proves the member wrote its Result
            // even when it refuses the empty name.
            ExpectBothWays(object, member, "", STG_E_FILENOTFOUND, 0, Narrow(member));
        }
    // Neither the null-result exports nor the empty-name exports may have made never.dcm.
    EXPECT_FALSE(FileExists(FileIn("never.dcm")));
}

TEST_F(DicomFiles, AnUnreadableFileIsAReadFaultThatLeavesTheObjectsAsTheyWere) {
    ComPtr<IOVXViewSet> viewSet = FilledViewSet();
    // These marks are checked after the failed imports to show that none of them got through to
    // the objects.
    Write(image.Get(), &IOVXImage::put_UID, u"1.5.5");
    Write(viewSet.Get(), &IOVXViewSet::put_UID, u"1.6.6");
    Write(patient.Get(), &IOVXPatient::put_LastName, u"Before");

    const std::string good = FileIn("good.dcm");
    // The truncated copy is this good file with its last 10 bytes removed, so it begins as valid
    // DICOM and fails only partway through the read.
    WriteImageFile(good, "After^Someone", 0x40);
    const dicomtest::Bytes whole = dicomtest::ReadBytes(HostOf(good));
    const std::string truncated = FileIn("truncated.dcm"), text = FileIn("notes.txt");
    dicomtest::WriteBytes(HostOf(truncated), dicomtest::Bytes(whole.begin(), whole.end() - 10));
    // The text file is 300 bytes of 'x' and carries no DICOM header.
    dicomtest::WriteBytes(HostOf(text), dicomtest::Bytes(300, 'x'));
    // Four ways to fail a read: a missing file, a cut file, a file that is not DICOM, and the
    // folder itself. Each must give STG_E_READFAULT with Result 0, both early and late bound, for
    // both importers.
    for (const std::string& file : {FileIn("missing.dcm"), truncated, text, std::string(kFolder)}) {
        ExpectBothWays(image.Get(), kImportImage, file, STG_E_READFAULT, 0, file);
        ExpectBothWays(viewSet.Get(), kImportViewSet, file, STG_E_READFAULT, 0, file);
    }
    EXPECT_EQ(Read(patient.Get(), &IOVXPatient::get_LastName), u"Before");
    EXPECT_EQ(Read(image.Get(), &IOVXImage::get_UID), u"1.5.5");
    EXPECT_EQ(Read(image.Get(), &IOVXImage::get_ImageFileName), u"");
    EXPECT_EQ(Read(viewSet.Get(), &IOVXViewSet::get_UID), u"1.6.6");
    // The view set still holds all four slots, so a failed import has not even emptied it.
    EXPECT_EQ(CountOf(viewSet.Get()), LONG(std::size(kSlots)));
}

TEST_F(DicomFiles, AFifoNamedAsAFileToImportIsAReadFaultAtOnce) {
    ComPtr<IOVXViewSet> viewSet = FilledViewSet();
    Write(image.Get(), &IOVXImage::put_UID, u"1.5.5");
    const std::string file = FileIn("waiting.dcm");
    // Opening a FIFO for reading blocks until a writer opens it, so an importer that simply opened
    // the name would hang; ReturnsWithin bounds both calls to 1000 ms.
    ASSERT_TRUE(ovx::testing::MakeFifo(HostOf(file)));
    EXPECT_TRUE(ovx::testing::ReturnsWithin(1000, {HostOf(file)}, [&] {
        ExpectBothWays(image.Get(), kImportImage, file, STG_E_READFAULT, 0, "image");
        ExpectBothWays(viewSet.Get(), kImportViewSet, file, STG_E_READFAULT, 0, "view set");
    }));
    EXPECT_EQ(Read(image.Get(), &IOVXImage::get_UID), u"1.5.5");
    // As with an unreadable file, the image UID and the four slots survive the refused import.
    EXPECT_EQ(CountOf(viewSet.Get()), LONG(std::size(kSlots)));
}

TEST_F(DicomFiles, AFolderThatCannotBeWrittenIsAWriteFaultWithNoFileLeft) {
    ComPtr<IOVXViewSet> viewSet = FilledViewSet();
    // Neither the folder nor anything below it exists, so the exports must fail at the write
    // without creating the path.
    const std::string file = "C:\\No Such Folder\\set.dcm";
    ExpectBothWays(viewSet.Get(), kExportViewSet, file, STG_E_WRITEFAULT, 0, "view set");
    const std::vector<std::uint8_t> pixels(24, 0x10);
    // The image is given 24 bytes of pixels to match the 6 and 4 passed. Without them the export
    // stops at E_NOTIMPL, as the test of an image without pixels shows, and never reaches the
    // write.
    PutPixels(image.Get(), pixels.data(), LONG(pixels.size()), 6, 4, 8);
    ExpectBothWays(image.Get(), kExportImage, "C:\\No Such Folder\\image.dcm", STG_E_WRITEFAULT, 0, "image");
    // A folder created on the way would be a trace of the failed write.
    EXPECT_FALSE(std::filesystem::exists(HostOf("C:\\No Such Folder")));
}

// A read-only file is refused as the system refuses to open it for writing
// (tests run as root, whom the host lets write anything); a link leads to
// the file it names, which is written and stays a link's file.
TEST_F(DicomFiles, AReadOnlyFileIsAWriteFaultAndALinkLeadsToTheFileItNames) {
    namespace fs = std::filesystem;
    ComPtr<IOVXViewSet> viewSet = FilledViewSet();
    const std::vector<std::uint8_t> pixels(24, 0x10);
    PutPixels(image.Get(), pixels.data(), LONG(pixels.size()), 6, 4, 8);
    // Every class gets read permission and none gets write, which the last check compares against
    // under fs::perms::mask.
    const fs::perms readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    const struct {
        IUnknown* object;
        FileMember member;
        const char* name;
    } exports[] = {{image.Get(), kExportImage, "image"}, {viewSet.Get(), kExportViewSet, "view-set"}};
    for (const auto& e : exports) {
        const std::string kept = FileIn(std::string(e.name) + "-kept.dcm");
        // The kept file starts as a valid image file, so a refused export that had overwritten it
        // would show in the bytes.
        WriteImageFile(kept, "Kept^As^It^Was", 0x20);
        fs::permissions(HostOf(kept), readOnly);
        const dicomtest::Bytes before = dicomtest::ReadBytes(HostOf(kept));
        ExpectBothWays(e.object, e.member, kept, STG_E_WRITEFAULT, 0, e.name);
        // Both the bytes and the permissions must come back untouched; an export that replaced the
        // file would change at least one of them.
        EXPECT_EQ(dicomtest::ReadBytes(HostOf(kept)), before) << e.name;
        EXPECT_EQ(fs::status(HostOf(kept)).permissions() & fs::perms::mask, readOnly) << e.name;

        const std::string real = FileIn(std::string(e.name) + "-real.dcm"),
                          link = FileIn(std::string(e.name) + "-link.dcm");
        WriteImageFile(real, "Replaced^Through^Link", 0x30);
        // The link names the real file by its host path; the export is given the link's Windows
        // name.
        fs::create_symlink(HostOf(real), HostOf(link));
        ExpectBothWays(e.object, e.member, link, S_OK, 1, e.name);
        // Writing through the link must not swap it for a regular file.
        EXPECT_TRUE(fs::is_symlink(HostOf(link))) << e.name;
        // The real file now holds the fixture's patient name from FilledViewSet instead of
        // "Replaced^Through^Link", for the image export as well as the view-set export.
        EXPECT_EQ(ReadBack(real).GetString(kPatientName, VR_PN), "Nordmann^Kari") << e.name;
    }
}

TEST_F(DicomFiles, AnImageWithoutPixelsCannotLoadThemAndWritesNothing) {
    // A modality is set but no pixels are put, so the only thing missing is the pixels.
    Write(series.Get(), &IOVXSeries::put_Modality, u"IO");
    const std::string file = FileIn("empty.dcm");
    ExpectBothWays(image.Get(), kExportImage, file, E_NOTIMPL, 0, "no pixels");
    EXPECT_FALSE(FileExists(file));
    // The image UID stays empty, so a refused export assigns none either.
    EXPECT_EQ(Read(image.Get(), &IOVXImage::get_UID), u"") << "nothing is prepared either";
}

// ---- View sets ------------------------------------------------------------------------------
// Another host writes the view set with its records; this one reads it.
OVX_CHILD_PROCESS(ViewSetWriter) {
    // Each failing step returns its own code from 10 to 16, so the parent's Wait value shows where
    // the child stopped.
    if (CoInitialize(nullptr) != S_OK) return 10;
    int rc = 0;
    {
        CLSID clsid{};
        if (CLSIDFromProgID(u"OVXData.OVXPatient", &clsid) != S_OK) return 11;
        ComPtr<IOVXPatient> patient;
        if (CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IOVXPatient::iid, patient.PutVoid()) != S_OK) return 12;
        ComPtr<IOVXStudy> study;
        ComPtr<IOVXSeries> series;
        ComPtr<IOVXViewSet> viewSet;
        if (patient->CreateStudy(study.Put()) != S_OK || study->CreateSeries(series.Put()) != S_OK ||
            series->CreateViewSet(viewSet.Put()) != S_OK)
            return 13;
        Write(patient.Get(), &IOVXPatient::put_LastName, u"Nordmann");
        Write(study.Get(), &IOVXStudy::put_Description, u"Recall");
        Write(viewSet.Get(), &IOVXViewSet::put_ViewName, u"Written elsewhere");
        // Two slots, numbered 1 and 2 and placed at left 100 and 200; the parent checks only that
        // the count is 2.
        for (SHORT number : {SHORT(1), SHORT(2)}) {
            if (CLSIDFromProgID(u"OVXData.OVXViewSetItem", &clsid) != S_OK) return 14;
            ComPtr<IOVXViewSetItem> item;
            if (CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IOVXViewSetItem::iid, item.PutVoid()) != S_OK) return 15;
            item->put_Number(number);
            item->put_ViewRectLeft(SHORT(100 * number));
            viewSet->Add(item.Get());
        }
        // The file name is the single argument that StartChild passed in.
        const Bstr name(args.at(0));
        VARIANT_BOOL result = 0;
        // A failed export sets rc instead of returning, so the inner block's ComPtrs are released
        // before CoUninitialize runs.
        if (CallLate(viewSet.Get(), kExportViewSet, name, &result) != S_OK || result != 1) rc = 16;
    }
    CoUninitialize();
    return rc;
}

TEST_F(DicomFiles, AViewSetWrittenByAnotherHostReadsBackWithItsRecords) {
    const std::string file = FileIn("elsewhere.dcm");
    auto writer = ovx::testing::StartChild("ViewSetWriter", {file});
    ASSERT_EQ(writer.Wait(), 0);
    // The same file must also import as an image.
    ExpectBothWays(image.Get(), kImportImage, file, S_OK, 1, "as an image");
    ComPtr<IOVXViewSet> viewSet = NewViewSet(series.Get());
    ExpectBothWays(viewSet.Get(), kImportViewSet, file, S_OK, 1, "as a view set");
    EXPECT_EQ(Read(viewSet.Get(), &IOVXViewSet::get_ViewName), u"Written elsewhere");
    EXPECT_EQ(CountOf(viewSet.Get()), 2);
    // The view set takes a generated UID under kUidRoot with 6 after it; the child never set one
    // itself.
    EXPECT_TRUE(StartsWith(Narrow(Read(viewSet.Get(), &IOVXViewSet::get_UID)), std::string(kUidRoot) + "6."));
    EXPECT_EQ(Read(patient.Get(), &IOVXPatient::get_LastName), u"Nordmann");
    EXPECT_EQ(Read(study.Get(), &IOVXStudy::get_Description), u"Recall");
    // The records come from the file into the fixture's own patient, study and series, which had
    // none of these values; the modality SR is one the child never set.
    EXPECT_EQ(Read(series.Get(), &IOVXSeries::get_Modality), u"SR");
}

TEST_F(DicomFiles, AViewSetRoundTripsWithoutItsRepeatedSlotAndWithNewUidsOfItsKinds) {
    ComPtr<IOVXViewSet> viewSet = FilledViewSet();
    const std::string file = FileIn("bitewings.dcm");
    ExpectBothWays(viewSet.Get(), kExportViewSet, file, S_OK, 1, "export");
    // Slot 3 repeats number 2, so the export drops it from the live view set as well as from the
    // file.
    EXPECT_EQ(CountOf(viewSet.Get()), 3) << "the export takes the repeated slot out of the view set too";

    const std::string viewSetUid = Narrow(Read(viewSet.Get(), &IOVXViewSet::get_UID));
    const std::string seriesUid = Narrow(Read(series.Get(), &IOVXSeries::get_UID));
    const std::string studyUid = Narrow(Read(study.Get(), &IOVXStudy::get_UID));
    // Generated UIDs carry a kind after the root: 6 for the view set, 4 for the series and 3 for
    // the study.
    EXPECT_TRUE(StartsWith(viewSetUid, std::string(kUidRoot) + "6.")) << viewSetUid;
    EXPECT_TRUE(StartsWith(seriesUid, std::string(kUidRoot) + "4.")) << seriesUid;
    EXPECT_TRUE(StartsWith(studyUid, std::string(kUidRoot) + "3.")) << studyUid;
    const DicomDataSet written = ReadBack(file);
    // The class is Comprehensive SR Storage, the name the peers' test looks for.
    EXPECT_EQ(written.GetString(kSopClassUid, VR_UI), "1.2.840.10008.5.1.4.1.1.88.33");
    EXPECT_EQ(written.GetString(kSopInstanceUid, VR_UI), viewSetUid);
    EXPECT_EQ(written.GetString(kSeriesInstanceUid, VR_UI), seriesUid);
    EXPECT_EQ(written.GetString(kStudyInstanceUid, VR_UI), studyUid);

    // The import goes into a new chain so that nothing the fixture already holds can make the
    // checks pass.
    FreshChain back = NewChain();
    ExpectBothWays(back.viewSet.Get(), kImportViewSet, file, S_OK, 1, "import");
    EXPECT_EQ(Read(back.viewSet.Get(), &IOVXViewSet::get_UID), Wide(viewSetUid));
    EXPECT_EQ(Read(back.viewSet.Get(), &IOVXViewSet::get_ViewName), u"Bitewings 4");
    LONG value = 0;
    EXPECT_EQ(back.viewSet->get_Mode(&value), S_OK);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(back.viewSet->get_Type(&value), S_OK);
    EXPECT_EQ(value, 5);
    EXPECT_EQ(Read(back.viewSet.Get(), &IOVXViewSet::get_ViewSetFileName), u"") << "nothing sets the name";
    // Three slots come back, and the first slot's Source of -1 reads as 65535.
    ExpectWrittenSlots(back.viewSet.Get());
    EXPECT_EQ(Read(back.patient.Get(), &IOVXPatient::get_LastName), u"Nordmann");
    EXPECT_EQ(Read(back.patient.Get(), &IOVXPatient::get_FirstName), u"Kari");
    EXPECT_EQ(Read(back.patient.Get(), &IOVXPatient::get_IDNumber), u"PID-4711");
    EXPECT_EQ(Read(back.study.Get(), &IOVXStudy::get_UID), Wide(studyUid));
    EXPECT_EQ(Read(back.study.Get(), &IOVXStudy::get_Description), u"Recall");
    DATE date = 0;
    EXPECT_EQ(back.study->get_Date(&date), S_OK);
    EXPECT_EQ(date, 38425.5);
    EXPECT_EQ(Read(back.series.Get(), &IOVXSeries::get_UID), Wide(seriesUid));
    EXPECT_EQ(Read(back.series.Get(), &IOVXSeries::get_Number), u"3");
    // The series reads back SR even though FilledViewSet never set a modality.
    EXPECT_EQ(Read(back.series.Get(), &IOVXSeries::get_Modality), u"SR");

    // An empty view set round-trips empty.
    ComPtr<IOVXViewSet> empty = NewViewSet(series.Get());
    // The view set being imported into still holds three slots, so a count of 0 afterwards shows
    // that an import replaces the slots rather than adding to them.
    const std::string emptyFile = FileIn("empty-set.dcm");
    ExpectBothWays(empty.Get(), kExportViewSet, emptyFile, S_OK, 1, "empty export");
    ExpectBothWays(back.viewSet.Get(), kImportViewSet, emptyFile, S_OK, 1, "empty import");
    EXPECT_EQ(CountOf(back.viewSet.Get()), 0);
}

TEST_F(DicomFiles, AMappingThatFailsGivesSFalseAndWritesNothing) {
    // An SR document of another system: no view-set block, and every
    // creator slot of the view set's private group taken.
    DicomDataSet other;
    other.SetString(kSopClassUid, VR_UI, "1.2.840.10008.5.1.4.1.1.88.33");
    other.SetString(kSopInstanceUid, VR_UI, "1.2.826.0.1.3680043.2.1125.77");
    other.SetString(kModality, VR_CS, "SR");
    other.SetString(kPatientName, VR_PN, "Other^System");
    // The creator elements (0009,0010) through (0009,00FF), 240 in all, are each given another
    // system's name, so no private block is left free for the view set.
    for (int slot = 0x10; slot <= 0xFF; ++slot)
        other.SetString(MakeTag(0x0009, std::uint16_t(slot)), VR_LO, "OTHER CREATOR " + std::to_string(slot));
    other.transferSyntax = TransferSyntax::ExplicitVRLittleEndian;
    const std::string file = FileIn("other-report.dcm");
    ASSERT_TRUE(WriteDicomFile(other, HostOf(file)));

    ComPtr<IOVXViewSet> viewSet = NewViewSet(series.Get());
    // No view-set block gives S_FALSE and Result 0, a result distinct from a read fault.
    ExpectBothWays(viewSet.Get(), kImportViewSet, file, S_FALSE, 0, "no view-set block");
    // The PN value "Other^System" yields the last name "Other", so the records were mapped even
    // though the view set was not.
    EXPECT_EQ(Read(patient.Get(), &IOVXPatient::get_LastName), u"Other") << "the records are read all the same";
    const std::string out = FileIn("no-room.dcm");
    // The view set now holds the other system's document, which has no free creator slot, so the
    // export fails its mapping and writes nothing.
    ExpectBothWays(viewSet.Get(), kExportViewSet, out, S_FALSE, 0, "no room for the block");
    EXPECT_FALSE(FileExists(out));
}

TEST_F(DicomFiles, TheHeldDocumentIsWrittenIntoAgainAndAFailedReadKeepsNoneOfIt) {
    ComPtr<IOVXViewSet> viewSet = FilledViewSet();
    const std::string first = FileIn("first.dcm");
    ExpectBothWays(viewSet.Get(), kExportViewSet, first, S_OK, 1, "first export");
    // A peer adds an element; the view set reads the file and writes it out
    // again under another name with a new name of its own.
    DicomDataSet peer = ReadBack(first);
    // An element that no mapping writes, so it can only reach a later file by way of the document
    // held from the import.
    peer.SetString(kPatientHistory, VR_LT, "added by a peer");
    ASSERT_TRUE(WriteDicomFile(peer, HostOf(first)));
    ExpectBothWays(viewSet.Get(), kImportViewSet, first, S_OK, 1, "import");
    Write(viewSet.Get(), &IOVXViewSet::put_ViewName, u"Renamed");
    const std::string second = FileIn("second.dcm");
    ExpectBothWays(viewSet.Get(), kExportViewSet, second, S_OK, 1, "second export");
    const DicomDataSet again = ReadBack(second);
    EXPECT_EQ(again.GetString(kPatientHistory, VR_LT), "added by a peer");
    // The element (0009,1002) of the written file carries the view name set after the import.
    EXPECT_EQ(again.GetString(MakeTag(0x0009, 0x1002), VR_LO), "Renamed");

    // A file cut short: the part read is not kept to be written again.
    const dicomtest::Bytes whole = dicomtest::ReadBytes(HostOf(first));
    const std::string cut = FileIn("cut.dcm");
    // Cutting 6 bytes from the valid file makes the read fail after part of the document has been
    // parsed.
    dicomtest::WriteBytes(HostOf(cut), dicomtest::Bytes(whole.begin(), whole.end() - 6));
    ExpectBothWays(viewSet.Get(), kImportViewSet, cut, STG_E_READFAULT, 0, "cut");
    const std::string third = FileIn("third.dcm");
    ExpectBothWays(viewSet.Get(), kExportViewSet, third, S_OK, 1, "third export");
    // The third file lacks the peer's element, so the failed read dropped the document held from
    // the earlier import and the export built a new one.
    EXPECT_FALSE(ReadBack(third).Exists(kPatientHistory)) << "a new document was made";
}

// dcmdump, gdcmdump and dsrdump read the report; dciodvfy finds only the two type 2
// elements of the SR document module that the document does not carry.
TEST_F(DicomFiles, PeersReadTheWrittenViewSetDocument) {
    ComPtr<IOVXViewSet> viewSet = FilledViewSet();
    const std::string file = FileIn("report.dcm");
    ExpectBothWays(viewSet.Get(), kExportViewSet, file, S_OK, 1, "export");
    const std::string host = HostOf(file);
    // The test is skipped unless all four tools are installed.
    for (const char* tool : {"dcmdump", "gdcmdump", "dsrdump", "dciodvfy"})
        if (!dicomtest::HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
    {
        int rc = -1;
        const std::string dump = RunPeer("dcmdump -Un", host, &rc);
        EXPECT_EQ(rc, 0) << dump;
        // dcmdump prefixes its warnings with "W: ", and none may appear.
        EXPECT_EQ(dump.find("W: "), std::string::npos) << dump;
        // The view name goes into the text value element (0040,A160).
        EXPECT_NE(dump.find("(0040,a160) UT [Bitewings 4]"), std::string::npos) << dump;
        EXPECT_NE(dump.find("(0010,0010) PN [Nordmann^Kari]"), std::string::npos) << dump;
    }
    {
        int rc = -1;
        const std::string dump = RunPeer("gdcmdump", host, &rc);
        EXPECT_EQ(rc, 0) << dump;
        EXPECT_NE(dump.find("Nordmann^Kari"), std::string::npos) << dump;
    }
    {
        int rc = -1;
        const std::string report = RunPeer("dsrdump", host, &rc);
        EXPECT_EQ(rc, 0) << report;
        EXPECT_NE(report.find("Comprehensive SR"), std::string::npos) << report;
        EXPECT_NE(report.find("\"Bitewings 4\""), std::string::npos) << report;
    }
    // The exit code of dciodvfy is not checked; only its error lines are counted.
    const std::string report = RunPeer("dciodvfy", host);
    EXPECT_NE(report.find("ComprehensiveSR"), std::string::npos) << report;
    const std::vector<std::string> errors = ErrorLines(report);
    // Exactly two errors, in order: the two type 2 elements named in the comment above the test.
    ASSERT_EQ(errors.size(), 2u) << report;
    EXPECT_NE(errors[0].find("ReferencedPerformedProcedureStepSequence"), std::string::npos) << report;
    EXPECT_NE(errors[1].find("PerformedProcedureCodeSequence"), std::string::npos) << report;
}

// ---- Images read from view-set documents ---------------------------------------------------
TEST_F(DicomFiles, AnImageReadFromAViewSetFileAnswersWithANewViewSetEachTime) {
    ComPtr<IOVXViewSet> viewSet = FilledViewSet();
    // The upper-case extension tests the file name as given, not a case-folded one.
    const std::string file = FileIn("Bitewings.DCM");
    ExpectBothWays(viewSet.Get(), kExportViewSet, file, S_OK, 1, "export");
    ComPtr<IOVXImage> reader = NewImage();
    ExpectBothWays(reader.Get(), kImportImage, file, S_OK, 1, "import");
    EXPECT_EQ(Read(reader.Get(), &IOVXImage::get_ImageFileName), Wide(file)) << "the name as given";

    ComPtr<IOVXViewSet> first, second;
    ASSERT_EQ(reader->QueryInterface(IOVXViewSet::iid, first.PutVoid()), S_OK);
    ASSERT_EQ(reader->QueryInterface(IOVXViewSet::iid, second.PutVoid()), S_OK);
    // Each query for IOVXViewSet yields a new view set, not a second reference to one object.
    EXPECT_FALSE(ovx::com::SameIdentity(first.Get(), second.Get()));
    EXPECT_EQ(Read(first.Get(), &IOVXViewSet::get_UID), Read(viewSet.Get(), &IOVXViewSet::get_UID));
    ExpectWrittenSlots(first.Get());
    // Each of the two answers carries the three written slots of its own.
    ExpectWrittenSlots(second.Get());

    // An image read from an image file is no view set.
    const std::string imageFile = FileIn("plain.dcm");
    WriteImageFile(imageFile, "Plain^Image", 0x22);
    ComPtr<IOVXImage> plain = NewImage();
    ExpectBothWays(plain.Get(), kImportImage, imageFile, S_OK, 1, "image");
    ComPtr<IOVXViewSet> none;
    // An image imported from an ordinary image file does not answer for IOVXViewSet.
    EXPECT_EQ(plain->QueryInterface(IOVXViewSet::iid, none.PutVoid()), E_NOINTERFACE);
}

}  // namespace
