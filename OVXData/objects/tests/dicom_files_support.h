#pragma once
// What the tests of images and view sets as DICOM files share: Windows file
// names in the machine root, the import and export members called early and
// late bound, files written as another system writes them, the peers' word,
// and a record chain with an image and a view set of four slots.

#include "server_test_support.h"

#include "TestSupport.h"

#include <dicom/DicomFile.h>
#include <ovx/platform/machine_root.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace dicomfiles_test {

using namespace ovxdata_test;

inline constexpr char kFolder[] = "C:\\OVX\\Images";
inline constexpr char kUidRoot[] = "1.2.840.775533.400.";
inline constexpr DicomTag kSopClassUid = MakeTag(0x0008, 0x0016);
inline constexpr DicomTag kSopInstanceUid = MakeTag(0x0008, 0x0018);
inline constexpr DicomTag kModality = MakeTag(0x0008, 0x0060);
inline constexpr DicomTag kPatientName = MakeTag(0x0010, 0x0010);
inline constexpr DicomTag kStudyInstanceUid = MakeTag(0x0020, 0x000D);
inline constexpr DicomTag kSeriesInstanceUid = MakeTag(0x0020, 0x000E);
// An element no mapping writes: a peer's, kept by the held data set.
inline constexpr DicomTag kPatientHistory = MakeTag(0x0010, 0x21B0);

inline std::string HostOf(const std::string& windowsName) { return ovx::platform::HostPath(windowsName); }

// A Windows file name in the images folder, which is made.
inline std::string FileIn(const std::string& name) {
    std::filesystem::create_directories(HostOf(kFolder));
    return std::string(kFolder) + "\\" + name;
}

inline bool FileExists(const std::string& windowsName) { return std::filesystem::exists(HostOf(windowsName)); }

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
inline constexpr FileMember kImportImage = u"ImportDicomImage", kExportImage = u"ExportDicomImage",
                     kImportViewSet = u"ImportDicom", kExportViewSet = u"ExportDicom";

// A file member called early bound through its interface.
inline HRESULT CallEarly(IUnknown* object, FileMember member, BSTR name, VARIANT_BOOL* result) {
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
inline HRESULT CallLate(IUnknown* object, FileMember member, BSTR name, VARIANT_BOOL* result) {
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
inline void ExpectBothWays(IUnknown* object, FileMember member, const std::string& fileName, HRESULT hr, VARIANT_BOOL result,
                    const std::string& label) {
    const Bstr name(fileName);
    for (auto call : {&CallEarly, &CallLate}) {
        VARIANT_BOOL got = 7;
        EXPECT_EQ(call(object, member, name, &got), hr) << label;
        EXPECT_EQ(got, result) << label;
    }
}

inline bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

inline std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

inline DicomDataSet ReadBack(const std::string& windowsName) {
    DicomDataSet set;
    EXPECT_TRUE(ReadDicomFile(set, HostOf(windowsName))) << windowsName;
    return set;
}

// An image file as another system writes one: secondary capture, a patient
// name, and 8-bit pixels of one value.
inline void WriteImageFile(const std::string& windowsName, const std::string& patientName, std::uint8_t fill,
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
inline std::vector<std::string> ErrorLines(const std::string& report) {
    std::vector<std::string> errors;
    for (std::size_t start = 0; start < report.size();) {
        const std::size_t end = std::min(report.find('\n', start), report.size());
        if (report.compare(start, 5, "Error") == 0) errors.push_back(report.substr(start, end - start));
        start = end + 1;
    }
    return errors;
}

inline std::string RunPeer(const std::string& command, const std::string& hostFile, int* exitCode = nullptr) {
    const std::string out = hostFile + ".out";
    const int rc = dicomtest::RunTool(command + " '" + hostFile + "'", out);
    if (exitCode) *exitCode = rc;
    return dicomtest::ToString(dicomtest::ReadBytes(out));
}

// ---- Pixels -----------------------------------------------------------------------------
// Pixels of a test pattern: a ramp with a little of everything in it.
inline std::vector<std::uint8_t> PatternPixels(std::size_t bytes, unsigned seed) {
    std::vector<std::uint8_t> pixels(bytes);
    for (std::size_t i = 0; i < bytes; ++i) pixels[i] = std::uint8_t((i * 3 + seed + i / 97) & 0xFF);
    return pixels;
}

// 12-bit samples in 16-bit words, as the acquisition leaves them.
inline std::vector<std::uint8_t> TwelveBitPixels(std::size_t samples, unsigned seed) {
    std::vector<std::uint8_t> pixels(samples * 2);
    for (std::size_t i = 0; i < samples; ++i) {
        const unsigned value = unsigned(i * 37 + seed) & 0x0FFF;
        pixels[2 * i] = std::uint8_t(value);
        pixels[2 * i + 1] = std::uint8_t(value >> 8);
    }
    return pixels;
}

// Width, height and depth.
using Shape = std::array<LONG, 3>;
inline Shape ShapeOf(IOVXImage* image) {
    Shape shape{};
    image->get_Width(&shape[0]);
    image->get_Height(&shape[1]);
    image->get_Depth(&shape[2]);
    return shape;
}

// Whether the image's stored checksum is that of its pixels.
inline bool ChecksumOf(IOVXImage* image) {
    VARIANT_BOOL ok = 0;
    image->ChecksumOK(&ok);
    return ok == 1;
}

// ---- Fixture ----------------------------------------------------------------------------
struct Slot {
    const char16_t* imageUid;
    SHORT number, left, top;
    LONG source;
};
// The third slot repeats the number of the second, so the written view set
// loses it; the first one's Source of -1 comes back as 65535.
inline const Slot kSlots[] = {{u"1.9.1", 1, 0, 0, -1}, {u"1.9.2", 2, 100, 0, 30}, {u"1.9.3", 2, 200, 0, 0},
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


}  // namespace dicomfiles_test
