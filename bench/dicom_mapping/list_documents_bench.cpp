// Documents with many items through the mapping and the toolkit's files: a
// view-set document of 65,535 slots (as many as a slot's Number tells
// apart) and an image carrying a note list of 100,000 notes, each exported
// into a new data set and written, then read and imported (the view set
// into one that holds the slots of the previous round, as a reload does).
//
// The larger sizes, a document of 200,000 slots written by another writer
// and a flood of 300,000 notes, are there for the peak memory of an import
// against the file's size (counters peak_rss_MB and file_MB). Run one
// benchmark per process (--benchmark_filter) for the peak to be that one's;
// an import's input file is built from few distinct items, shared, so that
// building it needs far less memory than reading it.

#include "image_object.h"
#include "in_process_classes.h"
#include "scratch_folder.h"

#include <dicom/DicomFile.h>
#include <mapping/ImageMapping.h>
#include <mapping/PrivateBlocks.h>
#include <mapping/ViewSetDocument.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <sys/resource.h>

namespace {

using ovx::com::ComPtr;
using ovxdata::OVXImage;
using ovxdata_test::InProcessClasses;

constexpr LONG kDistinctNumbers = 65535;

class Bstr {
public:
    explicit Bstr(const std::string& text) : bstr_(SysAllocStringLen(nullptr, UINT(text.size())))
    {
        for (std::size_t i = 0; i < text.size(); ++i)
            bstr_[i] = static_cast<char16_t>(static_cast<unsigned char>(text[i]));
    }
    ~Bstr() { SysFreeString(bstr_); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    operator BSTR() const { return bstr_; }

private:
    BSTR bstr_;
};

// The record chain a view set and an image belong to.
struct Records {
    ComPtr<IOVXPatient> patient;
    ComPtr<IOVXStudy> study;
    ComPtr<IOVXSeries> series;

    Records()
    {
        CoCreateInstance(ovxdata::CLSID_OVXPatient, nullptr, CLSCTX_ALL, IOVXPatient::iid, patient.PutVoid());
        patient->CreateStudy(study.Put());
        study->CreateSeries(series.Put());
    }
};

// A full layout of `count` slots, all told apart by Number and rectangle.
ComPtr<IOVXViewSet> LargeViewSet(IOVXSeries* series, LONG count)
{
    ComPtr<IOVXViewSet> viewSet;
    series->CreateViewSet(viewSet.Put());
    viewSet->put_ViewName(Bstr("Full mouth, many slots"));
    for (LONG i = 1; i <= count; ++i) {
        ComPtr<IOVXViewSetItem> item;
        CoCreateInstance(ovxdata::CLSID_OVXViewSetItem, nullptr, CLSCTX_ALL, IOVXViewSetItem::iid, item.PutVoid());
        item->put_ImageUID(Bstr("1.2.826.0.1.3680043.2.1125.7." + std::to_string(i)));
        item->put_SeriesUID(Bstr("1.2.826.0.1.3680043.2.1125.6.1"));
        item->put_Number(static_cast<SHORT>(i));
        item->put_Order(static_cast<SHORT>(i));
        item->put_Type(static_cast<SHORT>(1 + i % 8));
        item->put_ViewRectLeft(static_cast<SHORT>(i % 256 * 100));
        item->put_ViewRectTop(static_cast<SHORT>(i / 256 * 80));
        item->put_ViewRectWidth(100);
        item->put_ViewRectHeight(80);
        item->put_CaptionHeight(14);
        item->put_Source(0);
        item->put_DefaultWidth(640);
        item->put_DefaultHeight(480);
        viewSet->Add(item.Get());
    }
    return viewSet;
}

// Each item set of the list repeated, shared, until the list holds `count`.
void RepeatItems(DicomDataSet& set, DicomTag itemsTag, std::size_t count)
{
    DicomItemList* items = nullptr;
    if (!set.FindItems(itemsTag, items) || !items || items->empty())
        return;
    const std::size_t distinct = items->size();
    items->reserve(count);
    for (std::size_t i = distinct; i < count; ++i)
        items->push_back((*items)[i % distinct]);
}

// The document of `count` slots in a file. Past 65,535 slots the Numbers
// repeat, as another writer's document may have them: the import keeps the
// first slot of each Number.
void WriteViewSetDocument(IOVXSeries* series, LONG count, const std::string& file)
{
    DicomDataSet set;
    ExportViewSet(LargeViewSet(series, std::min(count, kDistinctNumbers)).Get(), set, false);
    const int block = set.FindPrivateBlock(kViewSetGroup, kViewSetCreator);
    RepeatItems(set, PrivateTag(kViewSetGroup, block, 0x03), std::size_t(count));
    WriteDicomFile(set, file);
}

void ReportSizes(benchmark::State& state, const std::string& file)
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(file)) / (1024.0 * 1024.0);
}

void ViewSetExport(benchmark::State& state)
{
    InProcessClasses served;
    Records records;
    ScratchFolder scratch("bench_lists_");
    const ComPtr<IOVXViewSet> viewSet = LargeViewSet(records.series.Get(), LONG(state.range(0)));
    const std::string file = scratch.File("viewset.dcm");
    for (auto _ : state) {
        DicomDataSet set;
        if (!ExportViewSet(viewSet.Get(), set, false) || !WriteDicomFile(set, file))
            state.SkipWithError("the document was not written");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    ReportSizes(state, file);
}

void ViewSetImport(benchmark::State& state)
{
    InProcessClasses served;
    Records records;
    ScratchFolder scratch("bench_lists_");
    const std::string file = scratch.File("viewset.dcm");
    WriteViewSetDocument(records.series.Get(), LONG(state.range(0)), file);
    ComPtr<IOVXViewSet> target;
    records.series->CreateViewSet(target.Put());
    for (auto _ : state) {
        DicomDataSet set;
        if (!ReadDicomFile(set, file) || !ImportViewSet(set, target.Get(), false))
            state.SkipWithError("the document was not read");
    }
    LONG slots = 0;
    target->get_Count(&slots);
    state.SetItemsProcessed(state.iterations() * state.range(0));
    ReportSizes(state, file);
    state.counters["slots_kept"] = double(slots);
}

// A small image whose note list holds `count` notes.
ComPtr<OVXImage> AnnotatedImage(IOVXSeries* series, LONG count)
{
    ComPtr<OVXImage> image;
    OVXImage::Create(&image);
    image->SetParent(series);
    constexpr LONG kSide = 64;
    image->AllocPixelData(kSide * kSide * 2);
    image->put_Width(kSide);
    image->put_Height(kSide);
    image->put_Depth(12);
    image->put_ImageSource(0);
    image->put_ClassUID(Bstr("1.2.840.10008.5.1.4.1.1.1.3"));
    image->put_UID(Bstr("1.2.826.0.1.3680043.2.1125.8.1"));
    ComPtr<IOVXNoteList> notes;
    image->GetNoteList(notes.Put());
    for (LONG i = 1; i <= count; ++i) {
        ComPtr<IOVXNoteItem> note;
        CoCreateInstance(ovxdata::CLSID_OVXNoteItem, nullptr, CLSCTX_ALL, IOVXNoteItem::iid, note.PutVoid());
        note->put_NoteText(Bstr("Caries distal " + std::to_string(i)));
        note->put_UserName(Bstr("Hansen^Ingrid"));
        note->put_NoteDate(38425.5 + i / 86400.0);
        note->put_XCoord(static_cast<SHORT>(i % 64));
        note->put_YCoord(static_cast<SHORT>(i / 64 % 64));
        notes->Add(note.Get());
    }
    return image;
}

void NoteListExport(benchmark::State& state)
{
    InProcessClasses served;
    Records records;
    ScratchFolder scratch("bench_lists_");
    const ComPtr<OVXImage> image = AnnotatedImage(records.series.Get(), LONG(state.range(0)));
    const std::string file = scratch.File("notes.dcm");
    for (auto _ : state) {
        DicomDataSet set;
        if (!ExportImage(image.Get(), set, true) || !WriteDicomFile(set, file))
            state.SkipWithError("the image was not written");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    ReportSizes(state, file);
}

void NoteListImport(benchmark::State& state)
{
    InProcessClasses served;
    Records records;
    ScratchFolder scratch("bench_lists_");
    const std::string file = scratch.File("notes.dcm");
    {
        constexpr LONG kDistinctNotes = 1000;
        DicomDataSet set;
        ExportImage(AnnotatedImage(records.series.Get(), std::min(LONG(state.range(0)), kDistinctNotes)).Get(), set,
                    true);
        const int block = set.FindPrivateBlock(kImageListGroup, kNoteListCreator);
        RepeatItems(set, PrivateTag(kImageListGroup, block, 0x02), std::size_t(state.range(0)));
        WriteDicomFile(set, file);
    }
    ComPtr<OVXImage> target;
    OVXImage::Create(&target);
    target->SetParent(records.series.Get());
    for (auto _ : state) {
        DicomDataSet set;
        if (!ReadDicomFile(set, file) || !ImportImage(set, target.Get()))
            state.SkipWithError("the image was not read");
    }
    ComPtr<IOVXNoteList> notes;
    target->GetNoteList(notes.Put());
    LONG read = 0;
    notes->get_Count(&read);
    state.SetItemsProcessed(state.iterations() * state.range(0));
    ReportSizes(state, file);
    state.counters["notes_read"] = double(read);
}

BENCHMARK(ViewSetExport)->Arg(kDistinctNumbers)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ViewSetImport)->Arg(kDistinctNumbers)->Arg(200000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(NoteListExport)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(NoteListImport)->Arg(100000)->Arg(300000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
