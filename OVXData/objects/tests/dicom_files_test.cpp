// Images and view sets as DICOM files, as a host reads and writes them
// through the registered server: file names are Windows paths in the
// machine root, every failure has its own result, the data set an object
// keeps is written into again, a locked buffer outlives an import that
// replaces it, and the peers (dcmtk, dicom3tools) read what is written.

#include "server_test_support.h"

#include "TestSupport.h"

#include <dicom/DicomFile.h>
#include <ovx/platform/machine_root.h>
#include <ovx/testing/machine.h>
#include <win/gdi.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

using namespace ovxdata_test;

constexpr char kFolder[] = "C:\\OVX\\Images";
constexpr char kUidRoot[] = "1.2.840.775533.400.";
constexpr DicomTag kSopClassUid = MakeTag(0x0008, 0x0016);
constexpr DicomTag kSopInstanceUid = MakeTag(0x0008, 0x0018);
constexpr DicomTag kModality = MakeTag(0x0008, 0x0060);
constexpr DicomTag kPatientName = MakeTag(0x0010, 0x0010);
constexpr DicomTag kStudyInstanceUid = MakeTag(0x0020, 0x000D);
constexpr DicomTag kSeriesInstanceUid = MakeTag(0x0020, 0x000E);
// An element no mapping writes: a peer's, kept by the held data set.
constexpr DicomTag kPatientHistory = MakeTag(0x0010, 0x21B0);

std::string HostOf(const std::string& windowsName) { return ovx::platform::HostPath(windowsName); }

// A Windows file name in the images folder, which is made.
std::string FileIn(const std::string& name) {
    std::filesystem::create_directories(HostOf(kFolder));
    return std::string(kFolder) + "\\" + name;
}

bool FileExists(const std::string& windowsName) { return std::filesystem::exists(HostOf(windowsName)); }

class Bstr {
public:
    explicit Bstr(const std::string& text) : bstr_(SysAllocString(Wide(text).c_str())) {}
    ~Bstr() { SysFreeString(bstr_); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    operator BSTR() const { return bstr_; }

private:
    BSTR bstr_;
};

using FileMember = const char16_t*;
constexpr FileMember kImportImage = u"ImportDicomImage", kExportImage = u"ExportDicomImage",
                     kImportViewSet = u"ImportDicom", kExportViewSet = u"ExportDicom";

// A file member called early bound through its interface.
HRESULT CallEarly(IUnknown* object, FileMember member, BSTR name, VARIANT_BOOL* result) {
    ComPtr<IOVXImage> image;
    ComPtr<IOVXViewSet> viewSet;
    object->QueryInterface(IOVXImage::iid, image.PutVoid());
    object->QueryInterface(IOVXViewSet::iid, viewSet.PutVoid());
    const std::u16string m = member;
    if (m == kImportImage && image) return image->ImportDicomImage(name, result);
    if (m == kExportImage && image) return image->ExportDicomImage(name, result);
    if (m == kImportViewSet && viewSet) return viewSet->ImportDicom(name, result);
    if (m == kExportViewSet && viewSet) return viewSet->ExportDicom(name, result);
    ADD_FAILURE() << "no such member";
    return E_UNEXPECTED;
}

// The same member called late bound by name.
HRESULT CallLate(IUnknown* object, FileMember member, BSTR name, VARIANT_BOOL* result) {
    ComPtr<IDispatch> d;
    EXPECT_EQ(object->QueryInterface(IDispatch::iid, d.PutVoid()), S_OK);
    VARIANT nameArg;
    VariantInit(&nameArg);
    nameArg.vt = VT_BSTR;
    nameArg.bstrVal = name;  // borrowed
    VARIANT resultArg;
    VariantInit(&resultArg);
    resultArg.vt = VARTYPE(VT_BYREF | VT_BOOL);
    resultArg.pboolVal = result;
    return CallByName(d.Get(), member, DISPATCH_METHOD, {nameArg, resultArg}, nullptr);
}

// Calls the member both ways on the file, expecting `hr` and the Result.
void ExpectBothWays(IUnknown* object, FileMember member, const std::string& fileName, HRESULT hr, VARIANT_BOOL result,
                    const std::string& label) {
    const Bstr name(fileName);
    for (auto call : {&CallEarly, &CallLate}) {
        VARIANT_BOOL got = 7;
        EXPECT_EQ(call(object, member, name, &got), hr) << label;
        EXPECT_EQ(got, result) << label;
    }
}

bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

DicomDataSet ReadBack(const std::string& windowsName) {
    DicomDataSet set;
    EXPECT_TRUE(ReadDicomFile(set, HostOf(windowsName))) << windowsName;
    return set;
}

// An image file as another system writes one: secondary capture, a patient
// name, and 8-bit pixels of one value.
void WriteImageFile(const std::string& windowsName, const std::string& patientName, std::uint8_t fill,
                    std::uint16_t rows = 4, std::uint16_t columns = 6) {
    DicomDataSet set;
    set.SetString(kSopClassUid, VR_UI, "1.2.840.10008.5.1.4.1.1.7");
    set.SetString(kSopInstanceUid, VR_UI, "1.2.826.0.1.3680043.2.1125.90." + std::to_string(fill));
    set.SetString(kModality, VR_CS, "OT");
    set.SetString(kPatientName, VR_PN, patientName);
    set.SetString(kPatientHistory, VR_LT, "kept by the data set");
    dicomtest::AddTestImage(set, rows, columns, std::vector<std::uint8_t>(std::size_t(rows) * columns, fill));
    set.transferSyntax = TransferSyntax::ExplicitVRLittleEndian;
    ASSERT_TRUE(WriteDicomFile(set, HostOf(windowsName))) << windowsName;
}

// The lines of a dciodvfy report that begin with "Error".
std::vector<std::string> ErrorLines(const std::string& report) {
    std::vector<std::string> errors;
    for (std::size_t start = 0; start < report.size();) {
        const std::size_t end = std::min(report.find('\n', start), report.size());
        if (report.compare(start, 5, "Error") == 0) errors.push_back(report.substr(start, end - start));
        start = end + 1;
    }
    return errors;
}

std::string RunPeer(const std::string& command, const std::string& hostFile, int* exitCode = nullptr) {
    const std::string out = hostFile + ".out";
    const int rc = dicomtest::RunTool(command + " '" + hostFile + "'", out);
    if (exitCode) *exitCode = rc;
    return dicomtest::ToString(dicomtest::ReadBytes(out));
}

// ---- Fixture ----------------------------------------------------------------------------
struct Slot {
    const char16_t* imageUid;
    SHORT number, left, top;
    LONG source;
};
// The third slot repeats the number of the second, so the written view set
// loses it; the first one's Source of -1 comes back as 65535.
const Slot kSlots[] = {{u"1.9.1", 1, 0, 0, -1}, {u"1.9.2", 2, 100, 0, 30}, {u"1.9.3", 2, 200, 0, 0},
                       {u"1.9.4", 4, 0, 80, 10}};

class DicomFiles : public ImageOfSeries {
protected:
    ComPtr<IOVXViewSet> NewViewSet(IOVXSeries* owner) {
        ComPtr<IOVXViewSet> made;
        EXPECT_EQ(owner->CreateViewSet(made.Put()), S_OK);
        return made;
    }
    // The records and a view set of four slots, as a host fills them.
    ComPtr<IOVXViewSet> FilledViewSet() {
        Write(patient.Get(), &IOVXPatient::put_LastName, u"Nordmann");
        Write(patient.Get(), &IOVXPatient::put_FirstName, u"Kari");
        Write(patient.Get(), &IOVXPatient::put_IDNumber, u"PID-4711");
        Write(study.Get(), &IOVXStudy::put_Description, u"Recall");
        study->put_Date(38425.5);
        Write(series.Get(), &IOVXSeries::put_Number, u"3");
        ComPtr<IOVXViewSet> viewSet = NewViewSet(series.Get());
        Write(viewSet.Get(), &IOVXViewSet::put_ViewName, u"Bitewings 4");
        viewSet->put_Mode(2);
        viewSet->put_Type(5);
        for (const Slot& slot : kSlots) {
            ComPtr<IOVXViewSetItem> item = CreateAs<IOVXViewSetItem>("OVXData.OVXViewSetItem");
            Write(item.Get(), &IOVXViewSetItem::put_ImageUID, slot.imageUid);
            Write(item.Get(), &IOVXViewSetItem::put_SeriesUID, u"1.9");
            item->put_Number(slot.number);
            item->put_Order(SHORT(10 - slot.number));
            item->put_Type(3);
            item->put_Orientation(2);
            item->put_ViewRectLeft(slot.left);
            item->put_ViewRectTop(slot.top);
            item->put_ViewRectWidth(100);
            item->put_ViewRectHeight(80);
            item->put_CaptionHeight(14);
            item->put_Source(slot.source);
            item->put_DefaultWidth(640);
            item->put_DefaultHeight(480);
            EXPECT_EQ(viewSet->Add(item.Get()), S_OK);
        }
        return viewSet;
    }
    // A fresh patient, study and series with a view set below them.
    struct FreshChain {
        ComPtr<IOVXPatient> patient;
        ComPtr<IOVXStudy> study;
        ComPtr<IOVXSeries> series;
        ComPtr<IOVXViewSet> viewSet;
        ComPtr<IOVXImage> image;
    };
    FreshChain NewChain() {
        FreshChain chain;
        chain.patient = CreateAs<IOVXPatient>("OVXData.OVXPatient");
        EXPECT_EQ(chain.patient->CreateStudy(chain.study.Put()), S_OK);
        EXPECT_EQ(chain.study->CreateSeries(chain.series.Put()), S_OK);
        chain.viewSet = NewViewSet(chain.series.Get());
        EXPECT_EQ(chain.series->CreateImage(chain.image.Put()), S_OK);
        return chain;
    }
    static LONG CountOf(IOVXViewSet* viewSet) {
        LONG count = -1;
        EXPECT_EQ(viewSet->get_Count(&count), S_OK);
        return count;
    }
    static void ExpectWrittenSlots(IOVXViewSet* viewSet) {
        ASSERT_EQ(CountOf(viewSet), 3) << "the repeated slot is gone";
        const Slot* written[] = {&kSlots[0], &kSlots[1], &kSlots[3]};
        for (LONG i = 1; i <= 3; ++i) {
            const Slot& want = *written[i - 1];
            ComPtr<IOVXViewSetItem> item;
            ASSERT_EQ(viewSet->get_Item(i, item.Put()), S_OK);
            EXPECT_EQ(Read(item.Get(), &IOVXViewSetItem::get_ImageUID), want.imageUid) << i;
            EXPECT_EQ(Read(item.Get(), &IOVXViewSetItem::get_SeriesUID), u"1.9") << i;
            const struct {
                HRESULT (STDMETHODCALLTYPE IOVXViewSetItem::*get)(SHORT*);
                SHORT value;
            } shorts[] = {{&IOVXViewSetItem::get_Number, want.number},
                          {&IOVXViewSetItem::get_Order, SHORT(10 - want.number)},
                          {&IOVXViewSetItem::get_Type, 3},
                          {&IOVXViewSetItem::get_Orientation, 2},
                          {&IOVXViewSetItem::get_ViewRectLeft, want.left},
                          {&IOVXViewSetItem::get_ViewRectTop, want.top},
                          {&IOVXViewSetItem::get_ViewRectWidth, 100},
                          {&IOVXViewSetItem::get_ViewRectHeight, 80},
                          {&IOVXViewSetItem::get_CaptionHeight, 14},
                          {&IOVXViewSetItem::get_DefaultWidth, 640},
                          {&IOVXViewSetItem::get_DefaultHeight, 480}};
            for (const auto& s : shorts) {
                SHORT value = -7;
                EXPECT_EQ((item.Get()->*s.get)(&value), S_OK);
                EXPECT_EQ(value, s.value) << "item " << i;
            }
            LONG source = 0;
            EXPECT_EQ(item->get_Source(&source), S_OK);
            EXPECT_EQ(source, want.source == -1 ? 65535 : want.source) << "item " << i;
        }
    }
};

// ---- Failures -----------------------------------------------------------------------------
TEST_F(DicomFiles, EveryMemberRefusesANullResultAndAnEmptyName) {
    ComPtr<IOVXViewSet> viewSet = FilledViewSet();
    const Bstr name(FileIn("never.dcm"));
    for (IUnknown* object : {static_cast<IUnknown*>(image.Get()), static_cast<IUnknown*>(viewSet.Get())})
        for (FileMember member : {kImportImage, kExportImage, kImportViewSet, kExportViewSet}) {
            const bool ofImage = member == kImportImage || member == kExportImage;
            if (ofImage != (object == image.Get())) continue;
            EXPECT_EQ(CallEarly(object, member, name, nullptr), E_POINTER) << Narrow(member);
            ExpectBothWays(object, member, "", STG_E_FILENOTFOUND, 0, Narrow(member));
        }
    EXPECT_FALSE(FileExists(FileIn("never.dcm")));
}

TEST_F(DicomFiles, AnUnreadableFileIsAReadFaultThatLeavesTheObjectsAsTheyWere) {
    ComPtr<IOVXViewSet> viewSet = FilledViewSet();
    Write(image.Get(), &IOVXImage::put_UID, u"1.5.5");
    Write(viewSet.Get(), &IOVXViewSet::put_UID, u"1.6.6");
    Write(patient.Get(), &IOVXPatient::put_LastName, u"Before");

    const std::string good = FileIn("good.dcm");
    WriteImageFile(good, "After^Someone", 0x40);
    const dicomtest::Bytes whole = dicomtest::ReadBytes(HostOf(good));
    const std::string truncated = FileIn("truncated.dcm"), text = FileIn("notes.txt");
    dicomtest::WriteBytes(HostOf(truncated), dicomtest::Bytes(whole.begin(), whole.end() - 10));
    dicomtest::WriteBytes(HostOf(text), dicomtest::Bytes(300, 'x'));
    for (const std::string& file : {FileIn("missing.dcm"), truncated, text, std::string(kFolder)}) {
        ExpectBothWays(image.Get(), kImportImage, file, STG_E_READFAULT, 0, file);
        ExpectBothWays(viewSet.Get(), kImportViewSet, file, STG_E_READFAULT, 0, file);
    }
    EXPECT_EQ(Read(patient.Get(), &IOVXPatient::get_LastName), u"Before");
    EXPECT_EQ(Read(image.Get(), &IOVXImage::get_UID), u"1.5.5");
    EXPECT_EQ(Read(image.Get(), &IOVXImage::get_ImageFileName), u"");
    EXPECT_EQ(Read(viewSet.Get(), &IOVXViewSet::get_UID), u"1.6.6");
    EXPECT_EQ(CountOf(viewSet.Get()), LONG(std::size(kSlots)));
}

TEST_F(DicomFiles, AFolderThatCannotBeWrittenIsAWriteFaultWithNoFileLeft) {
    ComPtr<IOVXViewSet> viewSet = FilledViewSet();
    const std::string file = "C:\\No Such Folder\\set.dcm";
    ExpectBothWays(viewSet.Get(), kExportViewSet, file, STG_E_WRITEFAULT, 0, "view set");
    const std::vector<std::uint8_t> pixels(24, 0x10);
    PutPixels(image.Get(), pixels.data(), LONG(pixels.size()), 6, 4, 8);
    ExpectBothWays(image.Get(), kExportImage, "C:\\No Such Folder\\image.dcm", STG_E_WRITEFAULT, 0, "image");
    EXPECT_FALSE(std::filesystem::exists(HostOf("C:\\No Such Folder")));
}

TEST_F(DicomFiles, AnImageWithoutPixelsCannotLoadThemAndWritesNothing) {
    Write(series.Get(), &IOVXSeries::put_Modality, u"IO");
    const std::string file = FileIn("empty.dcm");
    ExpectBothWays(image.Get(), kExportImage, file, E_NOTIMPL, 0, "no pixels");
    EXPECT_FALSE(FileExists(file));
    EXPECT_EQ(Read(image.Get(), &IOVXImage::get_UID), u"") << "nothing is prepared either";
}

// ---- View sets ------------------------------------------------------------------------------
// Another host writes the view set with its records; this one reads it.
OVX_CHILD_PROCESS(ViewSetWriter) {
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
        for (SHORT number : {SHORT(1), SHORT(2)}) {
            if (CLSIDFromProgID(u"OVXData.OVXViewSetItem", &clsid) != S_OK) return 14;
            ComPtr<IOVXViewSetItem> item;
            if (CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IOVXViewSetItem::iid, item.PutVoid()) != S_OK) return 15;
            item->put_Number(number);
            item->put_ViewRectLeft(SHORT(100 * number));
            viewSet->Add(item.Get());
        }
        const Bstr name(args.at(0));
        VARIANT_BOOL result = 0;
        if (CallLate(viewSet.Get(), kExportViewSet, name, &result) != S_OK || result != 1) rc = 16;
    }
    CoUninitialize();
    return rc;
}

TEST_F(DicomFiles, AViewSetWrittenByAnotherHostReadsBackWithItsRecords) {
    const std::string file = FileIn("elsewhere.dcm");
    auto writer = ovx::testing::StartChild("ViewSetWriter", {file});
    ASSERT_EQ(writer.Wait(), 0);
    ExpectBothWays(image.Get(), kImportImage, file, S_OK, 1, "as an image");
    ComPtr<IOVXViewSet> viewSet = NewViewSet(series.Get());
    ExpectBothWays(viewSet.Get(), kImportViewSet, file, S_OK, 1, "as a view set");
    EXPECT_EQ(Read(viewSet.Get(), &IOVXViewSet::get_ViewName), u"Written elsewhere");
    EXPECT_EQ(CountOf(viewSet.Get()), 2);
    EXPECT_TRUE(StartsWith(Narrow(Read(viewSet.Get(), &IOVXViewSet::get_UID)), std::string(kUidRoot) + "6."));
    EXPECT_EQ(Read(patient.Get(), &IOVXPatient::get_LastName), u"Nordmann");
    EXPECT_EQ(Read(study.Get(), &IOVXStudy::get_Description), u"Recall");
    EXPECT_EQ(Read(series.Get(), &IOVXSeries::get_Modality), u"SR");
}

TEST_F(DicomFiles, AViewSetRoundTripsWithoutItsRepeatedSlotAndWithNewUidsOfItsKinds) {
    ComPtr<IOVXViewSet> viewSet = FilledViewSet();
    const std::string file = FileIn("bitewings.dcm");
    ExpectBothWays(viewSet.Get(), kExportViewSet, file, S_OK, 1, "export");
    EXPECT_EQ(CountOf(viewSet.Get()), 3) << "the export takes the repeated slot out of the view set too";

    const std::string viewSetUid = Narrow(Read(viewSet.Get(), &IOVXViewSet::get_UID));
    const std::string seriesUid = Narrow(Read(series.Get(), &IOVXSeries::get_UID));
    const std::string studyUid = Narrow(Read(study.Get(), &IOVXStudy::get_UID));
    EXPECT_TRUE(StartsWith(viewSetUid, std::string(kUidRoot) + "6.")) << viewSetUid;
    EXPECT_TRUE(StartsWith(seriesUid, std::string(kUidRoot) + "4.")) << seriesUid;
    EXPECT_TRUE(StartsWith(studyUid, std::string(kUidRoot) + "3.")) << studyUid;
    const DicomDataSet written = ReadBack(file);
    EXPECT_EQ(written.GetString(kSopClassUid, VR_UI), "1.2.840.10008.5.1.4.1.1.88.33");
    EXPECT_EQ(written.GetString(kSopInstanceUid, VR_UI), viewSetUid);
    EXPECT_EQ(written.GetString(kSeriesInstanceUid, VR_UI), seriesUid);
    EXPECT_EQ(written.GetString(kStudyInstanceUid, VR_UI), studyUid);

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
    EXPECT_EQ(Read(back.series.Get(), &IOVXSeries::get_Modality), u"SR");

    // An empty view set round-trips empty.
    ComPtr<IOVXViewSet> empty = NewViewSet(series.Get());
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
    for (int slot = 0x10; slot <= 0xFF; ++slot)
        other.SetString(MakeTag(0x0009, std::uint16_t(slot)), VR_LO, "OTHER CREATOR " + std::to_string(slot));
    other.transferSyntax = TransferSyntax::ExplicitVRLittleEndian;
    const std::string file = FileIn("other-report.dcm");
    ASSERT_TRUE(WriteDicomFile(other, HostOf(file)));

    ComPtr<IOVXViewSet> viewSet = NewViewSet(series.Get());
    ExpectBothWays(viewSet.Get(), kImportViewSet, file, S_FALSE, 0, "no view-set block");
    EXPECT_EQ(Read(patient.Get(), &IOVXPatient::get_LastName), u"Other") << "the records are read all the same";
    const std::string out = FileIn("no-room.dcm");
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
    peer.SetString(kPatientHistory, VR_LT, "added by a peer");
    ASSERT_TRUE(WriteDicomFile(peer, HostOf(first)));
    ExpectBothWays(viewSet.Get(), kImportViewSet, first, S_OK, 1, "import");
    Write(viewSet.Get(), &IOVXViewSet::put_ViewName, u"Renamed");
    const std::string second = FileIn("second.dcm");
    ExpectBothWays(viewSet.Get(), kExportViewSet, second, S_OK, 1, "second export");
    const DicomDataSet again = ReadBack(second);
    EXPECT_EQ(again.GetString(kPatientHistory, VR_LT), "added by a peer");
    EXPECT_EQ(again.GetString(MakeTag(0x0009, 0x1002), VR_LO), "Renamed");

    // A file cut short: the part read is not kept to be written again.
    const dicomtest::Bytes whole = dicomtest::ReadBytes(HostOf(first));
    const std::string cut = FileIn("cut.dcm");
    dicomtest::WriteBytes(HostOf(cut), dicomtest::Bytes(whole.begin(), whole.end() - 6));
    ExpectBothWays(viewSet.Get(), kImportViewSet, cut, STG_E_READFAULT, 0, "cut");
    const std::string third = FileIn("third.dcm");
    ExpectBothWays(viewSet.Get(), kExportViewSet, third, S_OK, 1, "third export");
    EXPECT_FALSE(ReadBack(third).Exists(kPatientHistory)) << "a new document was made";
}

// dcmdump, gdcmdump and dsrdump read the report; dciodvfy finds only the two type 2
// elements of the SR document module that the document does not carry.
TEST_F(DicomFiles, PeersReadTheWrittenViewSetDocument) {
    ComPtr<IOVXViewSet> viewSet = FilledViewSet();
    const std::string file = FileIn("report.dcm");
    ExpectBothWays(viewSet.Get(), kExportViewSet, file, S_OK, 1, "export");
    const std::string host = HostOf(file);
    if (dicomtest::HaveTool("dcmdump")) {
        int rc = -1;
        const std::string dump = RunPeer("dcmdump -Un", host, &rc);
        EXPECT_EQ(rc, 0) << dump;
        EXPECT_EQ(dump.find("W: "), std::string::npos) << dump;
        EXPECT_NE(dump.find("(0040,a160) UT [Bitewings 4]"), std::string::npos) << dump;
        EXPECT_NE(dump.find("(0010,0010) PN [Nordmann^Kari]"), std::string::npos) << dump;
    }
    if (dicomtest::HaveTool("gdcmdump")) {
        int rc = -1;
        const std::string dump = RunPeer("gdcmdump", host, &rc);
        EXPECT_EQ(rc, 0) << dump;
        EXPECT_NE(dump.find("Nordmann^Kari"), std::string::npos) << dump;
    }
    if (dicomtest::HaveTool("dsrdump")) {
        int rc = -1;
        const std::string report = RunPeer("dsrdump", host, &rc);
        EXPECT_EQ(rc, 0) << report;
        EXPECT_NE(report.find("Comprehensive SR"), std::string::npos) << report;
        EXPECT_NE(report.find("\"Bitewings 4\""), std::string::npos) << report;
    }
    if (dicomtest::HaveTool("dciodvfy")) {
        const std::string report = RunPeer("dciodvfy", host);
        EXPECT_NE(report.find("ComprehensiveSR"), std::string::npos) << report;
        const std::vector<std::string> errors = ErrorLines(report);
        ASSERT_EQ(errors.size(), 2u) << report;
        EXPECT_NE(errors[0].find("ReferencedPerformedProcedureStepSequence"), std::string::npos) << report;
        EXPECT_NE(errors[1].find("PerformedProcedureCodeSequence"), std::string::npos) << report;
    }
}

// ---- Images read from view-set documents ---------------------------------------------------
TEST_F(DicomFiles, AnImageReadFromAViewSetFileAnswersWithANewViewSetEachTime) {
    ComPtr<IOVXViewSet> viewSet = FilledViewSet();
    const std::string file = FileIn("Bitewings.DCM");
    ExpectBothWays(viewSet.Get(), kExportViewSet, file, S_OK, 1, "export");
    ComPtr<IOVXImage> reader = NewImage();
    ExpectBothWays(reader.Get(), kImportImage, file, S_OK, 1, "import");
    EXPECT_EQ(Read(reader.Get(), &IOVXImage::get_ImageFileName), Wide(file)) << "the name as given";

    ComPtr<IOVXViewSet> first, second;
    ASSERT_EQ(reader->QueryInterface(IOVXViewSet::iid, first.PutVoid()), S_OK);
    ASSERT_EQ(reader->QueryInterface(IOVXViewSet::iid, second.PutVoid()), S_OK);
    EXPECT_FALSE(ovx::com::SameIdentity(first.Get(), second.Get()));
    EXPECT_EQ(Read(first.Get(), &IOVXViewSet::get_UID), Read(viewSet.Get(), &IOVXViewSet::get_UID));
    ExpectWrittenSlots(first.Get());
    ExpectWrittenSlots(second.Get());

    // An image read from an image file is no view set.
    const std::string imageFile = FileIn("plain.dcm");
    WriteImageFile(imageFile, "Plain^Image", 0x22);
    ComPtr<IOVXImage> plain = NewImage();
    ExpectBothWays(plain.Get(), kImportImage, imageFile, S_OK, 1, "image");
    ComPtr<IOVXViewSet> none;
    EXPECT_EQ(plain->QueryInterface(IOVXViewSet::iid, none.PutVoid()), E_NOINTERFACE);
}

// ---- Locked pixels --------------------------------------------------------------------------
TEST_F(DicomFiles, AnImportIntoALockedImageWithoutADataSetKeepsTheOldBlockUntilTheLastLockGoes) {
    const std::vector<std::uint8_t> acquired(48, 0x5A);
    PutPixels(image.Get(), acquired.data(), LONG(acquired.size()), 8, 6, 8);
    LONG_PTR old = 0;
    ASSERT_EQ(image->LockPixels(&old), S_OK);
    ASSERT_EQ(image->LockPixels(&old), S_OK);

    const std::string file = FileIn("replacement.dcm");
    WriteImageFile(file, "Replaced^Pixels", 0xC3, 5, 7);
    // Once: a second import would find the data set this one attaches.
    VARIANT_BOOL result = 0;
    EXPECT_EQ(CallLate(image.Get(), kImportImage, Bstr(file), &result), S_OK);
    EXPECT_EQ(result, 1);
    LONG size = 0;
    EXPECT_EQ(image->get_ImageSize(&size), S_OK);
    EXPECT_EQ(size, 36) << "the file's 35 pixels and their pad byte";
    LONG_PTR now = 0;
    ASSERT_EQ(image->LockPixels(&now), S_OK);
    EXPECT_NE(now, old);
    EXPECT_EQ(std::vector<std::uint8_t>(reinterpret_cast<std::uint8_t*>(now), reinterpret_cast<std::uint8_t*>(now) + 35),
              std::vector<std::uint8_t>(35, 0xC3));
    // The caller that locked before the import still reads its block.
    const auto* held = reinterpret_cast<const std::uint8_t*>(old);
    EXPECT_EQ(std::vector<std::uint8_t>(held, held + 48), acquired);
    image->ReleasePixels();
    image->ReleasePixels();
    EXPECT_EQ(std::vector<std::uint8_t>(held, held + 48), acquired) << "one lock is still out";
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_FALSE(__asan_address_is_poisoned(held));
#endif
    image->ReleasePixels();
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_TRUE(__asan_address_is_poisoned(held)) << "freed with the last lock";
#endif
    EXPECT_EQ(image->FreePixelData(), S_OK);
}

TEST_F(DicomFiles, AnImportIntoALockedImageHoldingADataSetIsRefusedBeforeAnythingChanges) {
    const std::string first = FileIn("first-image.dcm"), second = FileIn("second-image.dcm");
    WriteImageFile(first, "First^Patient", 0x01);
    WriteImageFile(second, "Second^Patient", 0x02);
    ExpectBothWays(image.Get(), kImportImage, first, S_OK, 1, "first");
    LONG_PTR address = 0;
    ASSERT_EQ(image->LockPixels(&address), S_OK);
    ExpectBothWays(image.Get(), kImportImage, second, E_ACCESSDENIED, 0, "locked with a data set");
    EXPECT_EQ(Read(patient.Get(), &IOVXPatient::get_LastName), u"First");
    EXPECT_EQ(Read(image.Get(), &IOVXImage::get_UID), u"1.2.826.0.1.3680043.2.1125.90.1");
    EXPECT_EQ(Read(image.Get(), &IOVXImage::get_ImageFileName), Wide(first));
    EXPECT_EQ(*reinterpret_cast<const std::uint8_t*>(address), 0x01) << "the locked pixels stay";
    image->ReleasePixels();
    ExpectBothWays(image.Get(), kImportImage, second, S_OK, 1, "unlocked");
    EXPECT_EQ(Read(patient.Get(), &IOVXPatient::get_LastName), u"Second");
    EXPECT_EQ(Read(image.Get(), &IOVXImage::get_UID), u"1.2.826.0.1.3680043.2.1125.90.2");
    EXPECT_EQ(Read(image.Get(), &IOVXImage::get_ImageFileName), Wide(second));
}

// ---- Images -------------------------------------------------------------------------------
// Pixels of a test pattern: a ramp with a little of everything in it.
std::vector<std::uint8_t> PatternPixels(std::size_t bytes, unsigned seed) {
    std::vector<std::uint8_t> pixels(bytes);
    for (std::size_t i = 0; i < bytes; ++i) pixels[i] = std::uint8_t((i * 3 + seed + i / 97) & 0xFF);
    return pixels;
}

// 12-bit samples in 16-bit words, as the acquisition leaves them.
std::vector<std::uint8_t> TwelveBitPixels(std::size_t samples, unsigned seed) {
    std::vector<std::uint8_t> pixels(samples * 2);
    for (std::size_t i = 0; i < samples; ++i) {
        const unsigned value = unsigned(i * 37 + seed) & 0x0FFF;
        pixels[2 * i] = std::uint8_t(value);
        pixels[2 * i + 1] = std::uint8_t(value >> 8);
    }
    return pixels;
}

bool ChecksumOf(IOVXImage* image) {
    VARIANT_BOOL ok = 0;
    image->ChecksumOK(&ok);
    return ok == 1;
}

TEST_F(DicomFiles, AnExportGivesTheImageSeriesAndStudyNewUidsOfKinds543AndTheListsTheImageUid) {
    const std::vector<std::uint8_t> pixels = PatternPixels(24, 1);
    PutPixels(image.Get(), pixels.data(), LONG(pixels.size()), 6, 4, 8);
    const std::string file = FileIn("uids.dcm");
    ExpectBothWays(image.Get(), kExportImage, file, S_OK, 1, "export");

    const std::string imageUid = Narrow(Read(image.Get(), &IOVXImage::get_UID));
    const std::string seriesUid = Narrow(Read(series.Get(), &IOVXSeries::get_UID));
    const std::string studyUid = Narrow(Read(study.Get(), &IOVXStudy::get_UID));
    EXPECT_TRUE(StartsWith(imageUid, std::string(kUidRoot) + "5.")) << imageUid;
    EXPECT_TRUE(StartsWith(seriesUid, std::string(kUidRoot) + "4.")) << seriesUid;
    EXPECT_TRUE(StartsWith(studyUid, std::string(kUidRoot) + "3.")) << studyUid;
    ComPtr<IOVXNoteList> notes;
    ComPtr<IOVXChangeList> changes;
    ASSERT_EQ(image->GetNoteList(notes.Put()), S_OK);
    ASSERT_EQ(image->GetChangeList(changes.Put()), S_OK);
    EXPECT_EQ(Read(notes.Get(), &IOVXNoteList::get_ImageUID), Wide(imageUid));
    EXPECT_EQ(Read(changes.Get(), &IOVXChangeList::get_ImageUID), Wide(imageUid));
    const DicomDataSet written = ReadBack(file);
    EXPECT_EQ(written.GetString(kSopInstanceUid, VR_UI), imageUid);
    EXPECT_EQ(written.GetString(kSeriesInstanceUid, VR_UI), seriesUid);
    EXPECT_EQ(written.GetString(kStudyInstanceUid, VR_UI), studyUid);

    // UIDs that are set stay as they are.
    ComPtr<IOVXImage> named = NewImage();
    Write(named.Get(), &IOVXImage::put_UID, u"1.2.826.0.1.3680043.2.1125.5");
    PutPixels(named.Get(), pixels.data(), LONG(pixels.size()), 6, 4, 8);
    ExpectBothWays(named.Get(), kExportImage, FileIn("named.dcm"), S_OK, 1, "named");
    EXPECT_EQ(Read(named.Get(), &IOVXImage::get_UID), u"1.2.826.0.1.3680043.2.1125.5");
    EXPECT_EQ(Read(series.Get(), &IOVXSeries::get_UID), Wide(seriesUid));
}

struct KindCase {
    LONG source;
    const char* sopClass;
};
const KindCase kKinds[] = {
    {0, "1.2.840.10008.5.1.4.1.1.1.3"},  {10, "1.2.840.10008.5.1.4.1.1.77.1.4"}, {30, "1.2.840.10008.5.1.4.1.1.1.1"},
    {40, "1.2.840.10008.5.1.4.1.1.7"},   {50, "1.2.840.10008.5.1.4.1.1.7"},      {-1, "1.2.840.10008.5.1.4.1.1.7"},
};

TEST_F(DicomFiles, TheSopClassFollowsTheKindUnlessTheImageHasOne) {
    const std::vector<std::uint8_t> pixels = PatternPixels(24, 2);
    for (const KindCase& kind : kKinds) {
        ComPtr<IOVXImage> made = NewImage();
        ASSERT_EQ(made->put_ImageSource(kind.source), S_OK);
        PutPixels(made.Get(), pixels.data(), LONG(pixels.size()), 6, 4, 8);
        const std::string file = FileIn("kind" + std::to_string(kind.source) + ".dcm");
        ExpectBothWays(made.Get(), kExportImage, file, S_OK, 1, std::to_string(kind.source));
        EXPECT_EQ(ReadBack(file).GetString(kSopClassUid, VR_UI), kind.sopClass) << kind.source;
        EXPECT_EQ(Read(made.Get(), &IOVXImage::get_ClassUID), Wide(kind.sopClass)) << kind.source;
    }
    ComPtr<IOVXImage> classed = NewImage();
    classed->put_ImageSource(10);
    Write(classed.Get(), &IOVXImage::put_ClassUID, u"1.2.840.10008.5.1.4.1.1.1.3");
    PutPixels(classed.Get(), pixels.data(), LONG(pixels.size()), 6, 4, 8);
    ExpectBothWays(classed.Get(), kExportImage, FileIn("classed.dcm"), S_OK, 1, "classed");
    EXPECT_EQ(ReadBack(FileIn("classed.dcm")).GetString(kSopClassUid, VR_UI), "1.2.840.10008.5.1.4.1.1.1.3");
}

TEST_F(DicomFiles, AnImageOfAStructuredReportSeriesCountsAsLoadedWithoutPixels) {
    Write(series.Get(), &IOVXSeries::put_Modality, u"SR");
    const std::string file = FileIn("report-image.dcm");
    ExpectBothWays(image.Get(), kExportImage, file, S_OK, 1, "SR series");
    EXPECT_FALSE(ReadBack(file).Exists(kPixelDataTag));
}

TEST_F(DicomFiles, AnImportedFileIsWrittenAgainToAnotherNameWithItsAttributesMappedAgain) {
    const std::string first = FileIn("peer.dcm"), second = FileIn("peer-rle.dcm");
    WriteImageFile(first, "Peer^Made", 0x33, 4, 6);
    ExpectBothWays(image.Get(), kImportImage, first, S_OK, 1, "import");
    EXPECT_EQ(Read(image.Get(), &IOVXImage::get_ImageFileName), Wide(first));
    Write(image.Get(), &IOVXImage::put_Comments, u"written again");
    ComPtr<IOVXImage2> pixelModule;
    ASSERT_EQ(image->QueryInterface(IOVXImage2::iid, pixelModule.PutVoid()), S_OK);
    ASSERT_EQ(pixelModule->put_Compression(DICOM_RLE), S_OK);
    ExpectBothWays(image.Get(), kExportImage, second, S_OK, 1, "export");

    const DicomDataSet written = ReadBack(second);
    EXPECT_EQ(written.transferSyntax, TransferSyntax::RLELossless);
    EXPECT_EQ(written.GetString(kPatientHistory, VR_LT), "kept by the data set") << "the data set read";
    EXPECT_EQ(written.GetString(MakeTag(0x0020, 0x4000), VR_LT), "written again") << "the attributes mapped again";
    EXPECT_EQ(written.GetString(kPatientName, VR_PN), "Peer^Made");
    ComPtr<IOVXImage> back = NewImage();
    ExpectBothWays(back.Get(), kImportImage, second, S_OK, 1, "read back");
    EXPECT_TRUE(ChecksumOf(back.Get()));
    EXPECT_EQ(Pixels(back.Get()), std::vector<std::uint8_t>(24, 0x33));
    if (dicomtest::HaveTool("dcmdump")) {
        int rc = -1;
        const std::string dump = RunPeer("dcmdump -Un", HostOf(second), &rc);
        EXPECT_EQ(rc, 0) << dump;
        EXPECT_NE(dump.find("(0002,0010) UI [1.2.840.10008.1.2.5]"), std::string::npos) << dump;
    }
}

// A file without pixels read into an image leaves it its own buffer; the
// next export writes that buffer rather than a file without pixels.
TEST_F(DicomFiles, AnImageKeepingItsOwnBufferBesideAReadDataSetWritesThatBuffer) {
    const std::vector<std::uint8_t> pixels = PatternPixels(24, 3);
    PutPixels(image.Get(), pixels.data(), LONG(pixels.size()), 6, 4, 8);
    DicomDataSet described;
    described.SetString(kSopClassUid, VR_UI, "1.2.840.10008.5.1.4.1.1.7");
    described.SetString(kSopInstanceUid, VR_UI, "1.2.826.0.1.3680043.2.1125.61");
    described.SetString(kModality, VR_CS, "OT");
    described.SetString(kPatientName, VR_PN, "Without^Pixels");
    described.transferSyntax = TransferSyntax::ExplicitVRLittleEndian;
    const std::string header = FileIn("header-only.dcm"), out = FileIn("with-pixels.dcm");
    ASSERT_TRUE(WriteDicomFile(described, HostOf(header)));
    // Once: a second import frees the pixels with the data set it replaces.
    VARIANT_BOOL result = 0;
    EXPECT_EQ(CallEarly(image.Get(), kImportImage, Bstr(header), &result), S_OK);
    EXPECT_EQ(Pixels(image.Get()), pixels);
    ExpectBothWays(image.Get(), kExportImage, out, S_OK, 1, "export");
    const DicomDataSet written = ReadBack(out);
    EXPECT_EQ(written.GetString(kPatientName, VR_PN), "Without^Pixels");
    const DicomValuePtr value = written.GetElement(kPixelDataTag);
    ASSERT_TRUE(value && value->data);
    EXPECT_EQ(std::vector<std::uint8_t>(value->data.get(), value->data.get() + value->length), pixels);
}

// Another host takes an image from the data factory, fills it as an
// acquisition does and writes it: depth, compression, file.
OVX_CHILD_PROCESS(ImageWriter) {
    const LONG depth = std::stol(args.at(0));
    const auto compression = DICOM_COMPRESSION(std::stol(args.at(1)));
    const LONG width = 33, height = 20, samples = width * height;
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
        const std::vector<std::uint8_t> pixels = depth == 12  ? TwelveBitPixels(std::size_t(samples), 5)
                                                 : depth == 24 ? PatternPixels(std::size_t(samples) * 3, 5)
                                                               : PatternPixels(std::size_t(samples), 5);
        LONG_PTR address = 0;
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
        const Bstr name(args.at(2));
        VARIANT_BOOL result = 0;
        if (CallLate(image.Get(), kExportImage, name, &result) != S_OK || result != 1) rc = 14;
    }
    CoUninitialize();
    return rc;
}

// ---- Every attribute through a file, from host to host ----------------------------------
enum class Record { Patient, Study, Series, Image, Lut };

// One attribute a host sets and reads by name, late bound: a number (of
// the given type) or a text.
struct Attribute {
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

VARIANT ValueOf(const Attribute& a) {
    VARIANT v;
    VariantInit(&v);
    v.vt = a.vt;
    switch (a.vt) {
    case VT_BSTR: v.bstrVal = SysAllocString(Wide(a.text).c_str()); break;
    case VT_DATE: v.date = a.number; break;
    case VT_I4: v.lVal = LONG(a.number); break;
    default: v.iVal = SHORT(a.number); break;  // VT_I2, VT_BOOL
    }
    return v;
}

// Every attribute of the table put by name; the number of puts that failed.
int PutAttributes(IOVXImage* image) {
    int failed = 0;
    for (const Attribute& a : kAttributes) {
        ComPtr<IDispatch> d = RecordOf(image, a.record);
        VARIANT value = ValueOf(a);
        if (!d || CallByName(d.Get(), a.name, DISPATCH_PROPERTYPUT, {value}, nullptr) != S_OK) ++failed;
        VariantClear(&value);
    }
    return failed;
}

// Another host fills an image with every attribute of the table and
// 12-bit pixels, and writes it with the compression given.
OVX_CHILD_PROCESS(AttributeWriter) {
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
        const std::vector<std::uint8_t> pixels = TwelveBitPixels(33 * 20, 8);
        LONG_PTR address = 0;
        if (image->AllocPixelData(LONG(pixels.size())) != S_OK || image->LockPixels(&address) != S_OK) return 12;
        std::memcpy(reinterpret_cast<void*>(address), pixels.data(), pixels.size());
        image->ReleasePixels();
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

TEST_F(DicomFiles, EveryAttributeComesBackFromAnotherHostsFile) {
    for (DICOM_COMPRESSION compression : {DICOM_UNCOMPRESSED, DICOM_RLE, DICOM_JPEG_2000_LOSSLESS}) {
        const std::string label = "compression " + std::to_string(compression);
        const std::string file = FileIn("attributes-" + std::to_string(compression) + ".dcm");
        auto writer = ovx::testing::StartChild("AttributeWriter", {std::to_string(compression), file});
        ASSERT_EQ(writer.Wait(), 0) << label;
        FreshChain back = NewChain();
        ExpectBothWays(back.image.Get(), kImportImage, file, S_OK, 1, label);
        for (const Attribute& a : kAttributes) {
            const std::string name = Narrow(a.name);
            ComPtr<IDispatch> d = RecordOf(back.image.Get(), a.record);
            ASSERT_TRUE(d) << name;
            VARIANT got;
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
        EXPECT_EQ(read, compression) << label;
        EXPECT_TRUE(ChecksumOf(back.image.Get())) << label;
        std::vector<std::uint8_t> pixels = Pixels(back.image.Get());
        EXPECT_EQ(pixels, TwelveBitPixels(33 * 20, 8)) << label;
    }
}

struct WrittenCase {
    LONG depth;
    DICOM_COMPRESSION compression;
    bool lossless;
};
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
        auto writer = ovx::testing::StartChild("ImageWriter", {std::to_string(c.depth), std::to_string(c.compression), file});
        ASSERT_EQ(writer.Wait(), 0) << label;
        ComPtr<IOVXImage> back = NewImage();
        ExpectBothWays(back.Get(), kImportImage, file, S_OK, 1, label);
        LONG width = 0, height = 0, depth = 0;
        back->get_Width(&width);
        back->get_Height(&height);
        back->get_Depth(&depth);
        EXPECT_EQ(width, 33) << label;
        EXPECT_EQ(height, 20) << label;
        EXPECT_EQ(depth, c.depth) << label;
        EXPECT_EQ(Read(back.Get(), &IOVXImage::get_SensorNumber), u"2004711") << label;
        EXPECT_TRUE(ChecksumOf(back.Get())) << label;
        const std::size_t samples = 33 * 20;
        const std::vector<std::uint8_t> sent = c.depth == 12  ? TwelveBitPixels(samples, 5)
                                               : c.depth == 24 ? PatternPixels(samples * 3, 5)
                                                               : PatternPixels(samples, 5);
        std::vector<std::uint8_t> got = Pixels(back.Get());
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
            EXPECT_TRUE(ChecksumOf(third.Get())) << label << " again as " << again;
        }
    }
}

// A colour picture made by ImageMagick, turned into DICOM by dcmtk's
// img2dcm, compressed by dcmcrle, dcmcjpeg (baseline, lossy) and GDCM's
// gdcmconv (JPEG 2000 lossless): each imports with ImageMagick's pixels.
TEST_F(DicomFiles, FilesMadeByPeersImportWithThePeersPixels) {
    for (const char* tool : {"convert", "img2dcm", "dcmcrle", "dcmcjpeg", "gdcmconv"})
        if (!dicomtest::HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
    const std::string folder = HostOf(kFolder);
    std::filesystem::create_directories(folder);
    const std::string bmp = folder + "/peer.bmp", raw = folder + "/peer.rgb", plain = folder + "/peer-plain.dcm";
    ASSERT_EQ(dicomtest::RunTool("convert -size 40x24 gradient:yellow-navy BMP3:'" + bmp + "'"), 0);
    ASSERT_EQ(dicomtest::RunTool("convert '" + bmp + "' -depth 8 rgb:'" + raw + "'"), 0);
    ASSERT_EQ(dicomtest::RunTool("img2dcm -i BMP '" + bmp + "' '" + plain + "'"), 0);
    const dicomtest::Bytes expected = dicomtest::ReadBytes(raw);
    ASSERT_EQ(expected.size(), 40u * 24u * 3u);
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
        if (!peer.command.empty()) {
            file = folder + "/peer-" + peer.name + ".dcm";
            ASSERT_EQ(dicomtest::RunTool(peer.command + " '" + plain + "' '" + file + "'"), 0) << peer.name;
        }
        ComPtr<IOVXImage> read = NewImage();
        ExpectBothWays(read.Get(), kImportImage, ovx::platform::WindowsPath(file), S_OK, 1, peer.name);
        LONG width = 0, height = 0, depth = 0;
        read->get_Width(&width);
        read->get_Height(&height);
        read->get_Depth(&depth);
        EXPECT_EQ(width, 40) << peer.name;
        EXPECT_EQ(height, 24) << peer.name;
        EXPECT_EQ(depth, 24) << peer.name;
        std::vector<std::uint8_t> got = Pixels(read.Get());
        ASSERT_GE(got.size(), expected.size()) << peer.name;
        int worst = 0;
        for (std::size_t i = 0; i < expected.size(); ++i) worst = std::max(worst, std::abs(int(got[i]) - int(expected[i])));
        EXPECT_LE(worst, peer.tolerance) << peer.name;
    }
}

// ---- The overlay's layout -----------------------------------------------------------------
using Spots = std::vector<std::pair<int, int>>;  // (row, column) of the set pixels, from the top

// The set pixels of the image's annotation (a 1-bit bitmap).
Spots AnnotationSpots(IOVXImage* image) {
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
    DicomDataSet set;
    set.SetString(kSopClassUid, VR_UI, "1.2.840.10008.5.1.4.1.1.7");
    set.SetString(kSopInstanceUid, VR_UI, "1.2.826.0.1.3680043.2.1125.60");
    set.SetString(MakeTag(0x0020, 0x0022), VR_IS, "1");  // the overlay number the mapping looks for
    set.SetUS(MakeTag(0x6000, 0x0010), 3);
    set.SetUS(MakeTag(0x6000, 0x0011), 10);
    set.SetString(MakeTag(0x6000, 0x0040), VR_CS, "G");
    auto origin = std::make_unique<std::uint8_t[]>(4);
    const std::uint8_t one[4] = {1, 0, 1, 0};
    std::memcpy(origin.get(), one, 4);
    set.SetRaw(MakeTag(0x6000, 0x0050), VR_SS, 4, std::move(origin));
    set.SetUS(MakeTag(0x6000, 0x0100), 1);
    set.SetUS(MakeTag(0x6000, 0x0102), 0);
    auto bits = std::make_unique<std::uint8_t[]>(4);
    const std::uint8_t bytes[4] = {0x80, 0x40, 0x00, 0x00};
    std::memcpy(bits.get(), bytes, 4);
    set.SetRaw(MakeTag(0x6000, 0x3000), VR_OB, 4, std::move(bits));
    DicomFileStream stream(set.GetString(kSopClassUid, VR_UI), set.GetString(kSopInstanceUid, VR_UI),
                           TransferSyntax::ExplicitVRLittleEndian);
    stream.meta.elements.SetString(MakeTag(0x0002, 0x0012), VR_UI, implementationUid);
    stream.open(HostOf(windowsName), std::ios::out | std::ios::binary | std::ios::trunc);
    ASSERT_TRUE(stream.is_open());
    ASSERT_TRUE(stream.WriteDataSet(set));
    stream.close();
}

// Earlier versions stored the annotation bitmap's own bytes (rows padded to
// 32 bits, the leftmost pixel in the most significant bit); the import
// knows them by the implementation class UID of the file it reads.
TEST_F(DicomFiles, AnImportReadsTheOverlayInTheLayoutOfTheVersionThatWroteTheFile) {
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
    for (const auto& f : files) {
        const std::string file = FileIn(f.name);
        WriteOverlayFile(file, f.implementationUid);
        ComPtr<IOVXImage> read = NewImage();
        ExpectBothWays(read.Get(), kImportImage, file, S_OK, 1, f.name);
        EXPECT_EQ(AnnotationSpots(read.Get()), f.spots) << f.name;
    }
}

// The image an acquisition leaves, with the attributes the acquisition
// control gives it, written and shown to the peers: dcmdump and gdcmdump
// parse it; dciodvfy checks it against the intra-oral image definition.
TEST_F(DicomFiles, PeersReadAWrittenIntraOralImage) {
    const std::vector<std::uint8_t> pixels = TwelveBitPixels(64 * 48, 9);
    PutPixels(image.Get(), pixels.data(), LONG(pixels.size()), 64, 48, 12);
    image->put_ImageSource(0);
    Write(image.Get(), &IOVXImage::put_Laterality, u"R");
    Write(image.Get(), &IOVXImage::put_AnatomicRegion, u"T-11170");
    Write(image.Get(), &IOVXImage::put_AnatomicStructure, u"T-54210");
    image->put_MicronsPerPixel(19);
    image->put_MicronsPerPixelCal(19);
    image->put_ImageDate(38425.5);
    image->put_AcqDate(38425.5);
    ComPtr<IOVXImageLUT> lut;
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
    pixelModule->put_Compression(DICOM_JPEG_2000_LOSSLESS);
    const std::string file = FileIn("intraoral.dcm");
    ExpectBothWays(image.Get(), kExportImage, file, S_OK, 1, "export");
    const std::string host = HostOf(file);
    for (const char* peer : {"dcmdump", "gdcmdump"}) {
        if (!dicomtest::HaveTool(peer)) continue;
        int rc = -1;
        const std::string dump = RunPeer(peer, host, &rc);
        EXPECT_EQ(rc, 0) << peer << "\n" << dump;
        EXPECT_NE(dump.find("Nordmann"), std::string::npos) << peer << "\n" << dump;
    }
    if (dicomtest::HaveTool("dciodvfy")) {
        const std::string report = RunPeer("dciodvfy", host);
        EXPECT_NE(report.find("IntraoralImageForPresentation"), std::string::npos) << report;
        EXPECT_EQ(ErrorLines(report), std::vector<std::string>{}) << report;
    }
}

}  // namespace
