// The image object as a host meets it: made by a series or the factory,
// its attributes and lists, its routing of interface requests, the pixel
// buffer with its counted locks and its array forms, and its copies.

#include "server_test_support.h"

#include <ovx/testing/machine.h>
#include <win/gdi.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace ovxdata_test;

// Dispids of the pixel members and attributes a late-bound caller uses.
constexpr DISPID kGetPixelsSingleDim = 1, kPutPixelsSingleDim = 2, kLockPixels = 5, kReleasePixels = 6,
                 kAllocPixelData = 7, kFreePixelData = 8, kImageSize = 11;
// Width, Height and Depth are property dispids of the image, while kCreateUnassignedImage is
// invoked on the factory object, not on the image.
constexpr DISPID kWidth = 1015, kHeight = 1016, kDepth = 1017, kCreateUnassignedImage = 4;

// The VT_BYREF bit is OR-ed onto the element type, so the callee writes through byref into target
// instead of into the VARIANT. Nothing is owned here: the result must not be cleared, and target
// must outlive the call.
VARIANT ByRef(VARTYPE vt, void* target) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VARTYPE(VT_BYREF | vt);
    v.byref = target;
    return v;
}

// Calls by dispid with arguments given first to last.
HRESULT Call(IDispatch* d, DISPID id, WORD flags, std::vector<VARIANT> args, VARIANT* result = nullptr,
             UINT* argErr = nullptr) {
    // Invoke expects rgvarg from last argument to first, so the list is reversed: {a, b} is handed
    // over as {b, a}.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    // putId is a local whose address goes into DISPPARAMS, so it must live until Invoke returns.
    DISPID putId = DISPID_PROPERTYPUT;
    // A property put must name its single value DISPID_PROPERTYPUT. Methods and gets pass no named
    // arguments.
    const bool put = flags & DISPATCH_PROPERTYPUT;
    // An empty list passes a null array with a count of 0, not the data pointer of an empty
    // vector.
    DISPPARAMS p{reversed.empty() ? nullptr : reversed.data(), put ? &putId : nullptr, UINT(reversed.size()),
                 put ? 1u : 0u};
    // A caller may read result->vt even when Invoke fails without writing it, because it starts as
    // VT_EMPTY.
    if (result) VariantInit(result);
    // No EXCEPINFO is asked for. When argErr is given, it gets the index Invoke blames, counted in
    // the reversed order; with one argument that index is 0.
    return d->Invoke(id, IID_NULL, 0, flags, &p, result, nullptr, argErr);
}

LONG ImageSizeOf(IOVXImage* image) {
    // The -1 start makes a failed get show as -1 rather than as a plausible size of 0.
    LONG size = -1;
    EXPECT_EQ(image->get_ImageSize(&size), S_OK);
    return size;
}

// A lock is taken and given back at once, so the address is sampled without leaving the lock count
// raised.
LONG_PTR AddressOf(IOVXImage* image) {
    LONG_PTR address = 0;
    EXPECT_EQ(image->LockPixels(&address), S_OK);
    image->ReleasePixels();
    return address;
}

// A one-dimensional byte array of the given bytes.
VARIANT ByteArray(const std::vector<std::uint8_t>& bytes) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ARRAY | VT_UI1;
    // Lower bound 0 with one VT_UI1 element per byte, so an n-byte vector becomes an array of n
    // elements.
    v.parray = SafeArrayCreateVector(VT_UI1, 0, ULONG(bytes.size()));
    void* data = nullptr;
    SafeArrayAccessData(v.parray, &data);
    // The copy is skipped for zero bytes, where the array has no element storage to write.
    if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
    SafeArrayUnaccessData(v.parray);
    return v;
}

std::vector<std::uint8_t> Pattern(std::size_t n, unsigned seed) {
    std::vector<std::uint8_t> bytes(n);
    // Byte i is (7i + 13·seed + i/251) mod 256. For seed 1, byte 0 is 13 and byte 1 is 20. The
    // i/251 term shifts the values, so byte 256 is 14, not 13 again; different seeds give
    // different frames.
    for (std::size_t i = 0; i < n; ++i) bytes[i] = std::uint8_t((i * 7 + seed * 13 + i / 251) & 0xFF);
    return bytes;
}

// The fixture inherits image, its series, study and patient, and the helpers NewImage, Read,
// Write, PutPixels and Pixels from ImageOfSeries.
class Image : public ImageOfSeries {
protected:
    // Passes the vector's byte count together with the shape, so a test sets the pixels and the
    // dimensions in one call.
    void Fill(IOVXImage* target, LONG width, LONG height, LONG depth, const std::vector<std::uint8_t>& bytes) {
        PutPixels(target, bytes.data(), LONG(bytes.size()), width, height, depth);
    }
    // The second interface is reached by QueryInterface on the same object. When the query fails,
    // the returned pointer is empty and the failure is recorded by EXPECT.
    ComPtr<IOVXImage2> As2(IOVXImage* i) {
        ComPtr<IOVXImage2> two;
        EXPECT_EQ(i->QueryInterface(IOVXImage2::iid, two.PutVoid()), S_OK);
        return two;
    }
};

// A fresh image reports -1 for its source and pixel-module values, an undefined photometric, no
// compression, a zero date and size, and it is not loaded.
TEST_F(Image, ANewImageHoldsTheClearedValuesAndItsOwnListsAndLut) {
    EXPECT_EQ(Read(image.Get(), &IOVXImage::get_ImageType), u"ORIGINAL\\PRIMARY");
    LONG source = 0;
    EXPECT_EQ(image->get_ImageSource(&source), S_OK);
    EXPECT_EQ(source, -1);
    ComPtr<IOVXImage2> two = As2(image.Get());
    // Pointers to members of one signature let a single loop check each of the six getters for -1
    // and for refusing a null output.
    for (auto get : {&IOVXImage2::get_SamplesPerPixel, &IOVXImage2::get_BitsAlloc, &IOVXImage2::get_BitsStored,
                     &IOVXImage2::get_HighBit, &IOVXImage2::get_PixelRep, &IOVXImage2::get_PlanarConfig}) {
        SHORT value = 0;
        EXPECT_EQ((two.Get()->*get)(&value), S_OK);
        EXPECT_EQ(value, -1);
        EXPECT_EQ((two.Get()->*get)(nullptr), E_POINTER);
    }
    // Each output starts at a value other than the expected one, so the check proves the getter
    // wrote it.
    PHOTOMETRIC_REPRESENTATION photometric = PHOTO_REP_RGB;
    EXPECT_EQ(two->get_Photometric(&photometric), S_OK);
    EXPECT_EQ(photometric, PHOTO_REP_UNDEFINED);
    DICOM_COMPRESSION compression = DICOM_JPEG;
    EXPECT_EQ(two->get_Compression(&compression), S_OK);
    EXPECT_EQ(compression, DICOM_UNCOMPRESSED);
    DATE date = 5;
    EXPECT_EQ(image->get_AcqDate(&date), S_OK);
    EXPECT_EQ(date, 0.0);
    EXPECT_EQ(ImageSizeOf(image.Get()), 0);
    VARIANT_BOOL flag = 7;
    EXPECT_EQ(image->IsLoaded(&flag), S_OK);
    EXPECT_EQ(flag, 0);

    // Members that need storage or a data set.
    EXPECT_EQ(image->AddNew(&flag), E_NOTIMPL);
    EXPECT_EQ(image->Update(&flag), E_NOTIMPL);
    EXPECT_EQ(image->LoadImageData(&flag), E_NOTIMPL);
    EXPECT_EQ(image->SaveImageData(&flag), E_NOTIMPL);
    flag = 7;
    // With nothing to check, ChecksumOK answers S_FALSE with a false flag rather than an error,
    // and it still writes the flag.
    EXPECT_EQ(image->ChecksumOK(&flag), S_FALSE);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(image->ChecksumOK(nullptr), E_POINTER);

    // Each image has lists and a LUT of its own.
    ComPtr<IOVXImage> other = NewImage();
    ComPtr<IOVXNoteList> notes, otherNotes;
    ASSERT_EQ(image->GetNoteList(notes.Put()), S_OK);
    ASSERT_EQ(other->GetNoteList(otherNotes.Put()), S_OK);
    EXPECT_FALSE(ovx::com::SameIdentity(notes.Get(), otherNotes.Get()));
    // A null out-pointer on the list and parent getters gives E_NOINTERFACE, not the E_POINTER
    // that the value getters return.
    EXPECT_EQ(image->GetNoteList(nullptr), E_NOINTERFACE);
    EXPECT_EQ(image->GetChangeList(nullptr), E_NOINTERFACE);
    EXPECT_EQ(image->GetImageLUT(nullptr), E_NOINTERFACE);
    EXPECT_EQ(image->GetSeries(nullptr), E_NOINTERFACE);
}

// Lookup ignores case: "PICTURE" and "lockpixels" resolve like their mixed-case members. The
// sample mixes names from the pixel, image and second interfaces.
TEST_F(Image, EveryMemberOfTheThreeInterfacesIsNamedByTheImagesTypeInformation) {
    ComPtr<IDispatch> d;
    ASSERT_EQ(image->QueryInterface(IDispatch::iid, d.PutVoid()), S_OK);
    const std::pair<const char16_t*, DISPID> members[] = {
        {u"PICTURE", 10},         {u"lockpixels", 5},    {u"GetPixelsTwoDims", 3}, {u"ImageSize", 11},
        {u"AnatomicStructureMod", 1035}, {u"IsLoaded", 1215}, {u"GetSeries", 1110},     {u"CopyFrom", 1124},
        {u"GetBlueLUT", 2319},    {u"Compression", 2320}, {u"PlanarConfig", 2222}};
    for (const auto& [name, dispid] : members) {
        LPOLESTR names[1] = {const_cast<LPOLESTR>(name)};
        DISPID id = 0;
        EXPECT_EQ(d->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
        EXPECT_EQ(id, dispid);
    }
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(d->GetTypeInfo(0, 0, info.Put()), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    // A single type description, that of IOVXImage2, carries all three interfaces. Its function
    // count adds up as 11 + (48 + 1 + 2 + 2 + 15) + 19 = 11 + 68 + 19 = 98, with each read-write
    // attribute counted once for its get and once for its put.
    EXPECT_TRUE(attr->guid == IOVXImage2::iid);
    // 11 of the pixels; of the image 24 attributes read and written,
    // ImageFileName, ClassUID, Annotations and 15 methods; 19 of the second.
    EXPECT_EQ(attr->cFuncs, 11 + (24 * 2 + 1 + 2 + 2 + 15) + 19);
    info->ReleaseTypeAttr(attr);
}

// Queries for the parent chain are answered by the objects the fixture built, and queries for
// lists by the image's own member objects.
TEST_F(Image, RequestsForAncestorsGoToTheSeriesAndForListsToTheImagesOwnObjects) {
    ComPtr<IOVXSeries> parent;
    ASSERT_EQ(image->GetSeries(parent.Put()), S_OK);
    EXPECT_TRUE(ovx::com::SameIdentity(parent.Get(), series.Get()));
    // Pairs an interface id with the object that must answer it, so one loop checks every
    // delegated query.
    struct Routed {
        IID iid;
        IUnknown* owner;
    };
    ComPtr<IOVXNoteList> notes;
    ComPtr<IOVXChangeList> changes;
    ComPtr<IOVXImageLUT> lut;
    ASSERT_EQ(image->GetNoteList(notes.Put()), S_OK);
    ASSERT_EQ(image->GetChangeList(changes.Put()), S_OK);
    ASSERT_EQ(image->GetImageLUT(lut.Put()), S_OK);
    // Ancestor interfaces go to the series, study and patient. Note, change and LUT interfaces go
    // to the objects the image's own getters returned above.
    const Routed routes[] = {{IOVXSeries::iid, series.Get()},   {IOVXStudy::iid, study.Get()},
                             {IOVXPatient::iid, patient.Get()}, {IOVXNoteList::iid, notes.Get()},
                             {IOVXChangeList::iid, changes.Get()}, {IOVXImageLUT::iid, lut.Get()}};
    for (const Routed& r : routes) {
        ComPtr<IUnknown> answer;
        ASSERT_EQ(image->QueryInterface(r.iid, answer.PutVoid()), S_OK);
        EXPECT_TRUE(ovx::com::SameIdentity(answer.Get(), r.owner));
        // A delegated answer never has the image's identity, so it cannot be used to reach the
        // image's own interfaces.
        EXPECT_FALSE(ovx::com::SameIdentity(answer.Get(), image.Get()));
    }
    // The image's own interfaces share one identity.
    for (const IID& own : {IDispatchPixels::iid, IOVXImage2::iid, IDispatch::iid}) {
        // The image's own interfaces, IDispatch among them, share its identity.
        ComPtr<IUnknown> answer;
        ASSERT_EQ(image->QueryInterface(own, answer.PutVoid()), S_OK);
        EXPECT_TRUE(ovx::com::SameIdentity(answer.Get(), image.Get()));
    }
    ComPtr<IUnknown> none;
    // Interfaces that neither the image nor its route knows are refused with E_NOINTERFACE.
    EXPECT_EQ(image->QueryInterface(IOVXViewSet::iid, none.PutVoid()), E_NOINTERFACE);
    EXPECT_EQ(image->QueryInterface(IOVXDataFactory::iid, none.PutVoid()), E_NOINTERFACE);
}

// The lock count guards the buffer against free and realloc, and while raised it holds a reference
// to the image.
TEST_F(Image, LocksAreCountedHoldAReferenceAndKeepThePixels) {
    ASSERT_EQ(image->AllocPixelData(100), S_OK);
    EXPECT_EQ(ImageSizeOf(image.Get()), 100);
    // A release without a lock changes nothing.
    EXPECT_EQ(image->ReleasePixels(), S_OK);
    // The earlier unmatched release left the count at zero, so the free goes through.
    EXPECT_EQ(image->FreePixelData(), S_OK);
    EXPECT_EQ(ImageSizeOf(image.Get()), 0);

    ASSERT_EQ(image->AllocPixelData(64), S_OK);
    LONG_PTR first = 0, second = 0;
    EXPECT_EQ(image->LockPixels(&first), S_OK);
    // A second lock returns the same address and raises the count to two.
    EXPECT_EQ(image->LockPixels(&second), S_OK);
    EXPECT_NE(first, 0);
    EXPECT_EQ(first, second);
    // A null output is refused, yet the count still rises, to three.
    EXPECT_EQ(image->LockPixels(nullptr), E_POINTER) << "counted all the same";
    EXPECT_EQ(image->FreePixelData(), E_ACCESSDENIED);
    // While any lock is held, both freeing and reallocating are refused with E_ACCESSDENIED.
    EXPECT_EQ(image->AllocPixelData(8), E_ACCESSDENIED);
    EXPECT_EQ(image->Clear(), S_OK);
    EXPECT_EQ(ImageSizeOf(image.Get()), 64) << "a locked image keeps its pixels through Clear";
    // Three locks were taken, one with a null output, so the free is refused before each of three
    // releases and succeeds only after the third.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(image->FreePixelData(), E_ACCESSDENIED) << i;
        image->ReleasePixels();
    }
    EXPECT_EQ(image->FreePixelData(), S_OK);

    // A negative size cannot be had.
    EXPECT_EQ(image->AllocPixelData(-1), E_OUTOFMEMORY);
    // The failed allocation leaves no buffer at all, not the old one.
    EXPECT_EQ(ImageSizeOf(image.Get()), 0);

    // A locked image outlives the host's last reference.
    ASSERT_EQ(image->AllocPixelData(16), S_OK);
    LONG_PTR address = 0;
    // raw is a plain pointer. Once every ComPtr is reset, only the reference held by the lock
    // keeps the object alive.
    IOVXImage* raw = image.Get();
    ASSERT_EQ(raw->LockPixels(&address), S_OK);
    image.Reset();
    series.Reset();
    study.Reset();
    patient.Reset();
    // S_FALSE means the server still has a live object: the locked image.
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    // Writing 16 bytes through the address shows that it still points at the live 16-byte buffer.
    std::memset(reinterpret_cast<void*>(address), 0x5A, 16);  // still the image's buffer
    EXPECT_EQ(ImageSizeOf(raw), 16);
    raw->ReleasePixels();
    // Releasing the last lock drops the lock's reference, after which no object is left and the
    // server may unload.
    EXPECT_EQ(DllCanUnloadNow(), S_OK) << "the last release of the lock ends the image";
}

// ---- The acquisition control's late-bound sequence ---------------------------------------
struct AcquisitionCase {
    // One row for each pixel layout that the parameterised acquisition test runs.
    const char* name;
    LONG width, height, depth;
    // Sets the buffer size as width·height·bytesPerPixel and how many bytes of each array element
    // are compared.
    int bytesPerPixel;
    SHORT bitsStored, highBit, samplesPerPixel;
    PHOTOMETRIC_REPRESENTATION photometric;
    VARTYPE arrayType;  // of GetPixelsTwoDims
};

// 8-bit pixels take 1 byte and come back as VT_UI1. 12-bit pixels take 2 bytes and VT_I2. RGB is
// three 8-bit samples in 3 bytes, read back as VT_I4.
const AcquisitionCase kAcquisitionCases[] = {
    {"8-bit", 12, 5, 8, 1, 8, 7, 1, PHOTO_REP_MONOCHROME2, VT_UI1},
    {"12-bit", 10, 6, 12, 2, 12, 11, 1, PHOTO_REP_MONOCHROME2, VT_I2},
    {"RGB", 7, 4, 24, 3, 8, 7, 3, PHOTO_REP_RGB, VT_I4},
};

// Lets googletest print a case by its name instead of its raw bytes.
void PrintTo(const AcquisitionCase& c, std::ostream* out) { *out << c.name; }

// Reuses the Image fixture, so each case also has a series-owned image, though the test works on a
// factory-made one.
class Acquisition : public Image, public testing::WithParamInterface<AcquisitionCase> {};

// Follows the late-bound order: allocate, lock, write, release, then set the shape and
// pixel-module values, then read the frame back in each form.
TEST_P(Acquisition, TheControlsCallSequenceByDispidFillsTheImage) {
    const AcquisitionCase& c = GetParam();
    ComPtr<IDispatch> factory = Create("OVXData.OVXDataFactory");
    ASSERT_TRUE(factory);
    VARIANT made;
    ASSERT_EQ(Call(factory.Get(), kCreateUnassignedImage, DISPATCH_METHOD, {}, &made), S_OK);
    ASSERT_EQ(made.vt, VT_DISPATCH);
    // Adopt takes over the reference the factory returned in made, so made is not cleared
    // separately.
    ComPtr<IDispatch> d = ComPtr<IDispatch>::Adopt(made.pdispVal);
    // 8-bit is 12·5·1 = 60 bytes, 12-bit is 10·6·2 = 120, and RGB is 7·4·3 = 84.
    const LONG bytes = c.width * c.height * c.bytesPerPixel;
    ASSERT_EQ(Call(d.Get(), kAllocPixelData, DISPATCH_METHOD, {Long(bytes)}), S_OK);

    // The address crosses whole in a by-reference 64-bit integer.
    LONGLONG address = 0;
    // A VT_I8 by-reference output receives the whole pointer, whatever the process's pointer
    // width.
    ASSERT_EQ(Call(d.Get(), kLockPixels, DISPATCH_METHOD, {ByRef(VT_I8, &address)}), S_OK);
    ASSERT_NE(address, 0);
    // The depth is the seed, so each case gets its own frame.
    const std::vector<std::uint8_t> frame = Pattern(std::size_t(bytes), unsigned(c.depth));
    std::memcpy(reinterpret_cast<void*>(address), frame.data(), frame.size());
    // The lock is released before the shape is set. The puts that follow must not move or drop the
    // written buffer.
    ASSERT_EQ(Call(d.Get(), kReleasePixels, DISPATCH_METHOD, {}), S_OK);
    // Each put goes through Call, so its value is passed as the named DISPID_PROPERTYPUT argument.
    for (auto [id, value] : {std::pair{kWidth, c.width}, {kHeight, c.height}, {kDepth, c.depth}})
        ASSERT_EQ(Call(d.Get(), id, DISPATCH_PROPERTYPUT, {Long(value)}), S_OK);
    ComPtr<IOVXImage2> two;
    ASSERT_EQ(d->QueryInterface(IOVXImage2::iid, two.PutVoid()), S_OK);
    EXPECT_EQ(two->put_BitsStored(c.bitsStored), S_OK);
    EXPECT_EQ(two->put_HighBit(c.highBit), S_OK);
    // BitsAlloc is 16 only for two-byte pixels. RGB has 3 bytes per pixel but 8 bits per sample.
    EXPECT_EQ(two->put_BitsAlloc(SHORT(c.bytesPerPixel == 2 ? 16 : 8)), S_OK);
    EXPECT_EQ(two->put_SamplesPerPixel(c.samplesPerPixel), S_OK);
    EXPECT_EQ(two->put_Photometric(c.photometric), S_OK);

    // The vtable gives the same address; the bytes are the frame.
    EXPECT_EQ(AddressOf(two.Get()), LONG_PTR(address));
    // The frame read back after the attribute puts equals the frame written through the address.
    EXPECT_EQ(Pixels(two.Get()), frame);
    VARIANT size;
    ASSERT_EQ(Call(d.Get(), kImageSize, DISPATCH_PROPERTYGET, {}, &size), S_OK);
    // Only lVal is read: the size comes back as a 32-bit integer.
    EXPECT_EQ(size.lVal, bytes);
    // The bytes late-bound: the array is the call's result.
    VARIANT line;
    // Called late-bound with no arguments, the method returns the whole buffer as its result.
    ASSERT_EQ(Call(d.Get(), kGetPixelsSingleDim, DISPATCH_METHOD, {}, &line), S_OK);
    ASSERT_EQ(line.vt, VT_ARRAY | VT_UI1);
    EXPECT_EQ(line.parray->rgsabound[0].cElements, ULONG(bytes));
    VariantClear(&line);

    // The two-dimensional array: Width by Height elements, pixel x of row y
    // at (x, y), its bytes at the start of the element.
    SHORT depth = 0;
    // The grid is initialised here, before being handed to GetPixelsTwoDims.
    VARIANT grid;
    VariantInit(&grid);
    ASSERT_EQ(two->GetPixelsTwoDims(&depth, &grid), S_OK);
    EXPECT_EQ(depth, c.depth);
    ASSERT_EQ(grid.vt, VT_ARRAY | c.arrayType);
    LONG upper = 0;
    // Dimension 1 spans x up to width−1, and dimension 2 spans y up to height−1.
    SafeArrayGetUBound(grid.parray, 1, &upper);
    EXPECT_EQ(upper, c.width - 1);
    SafeArrayGetUBound(grid.parray, 2, &upper);
    EXPECT_EQ(upper, c.height - 1);
    // Every element is checked against the frame, row by row.
    for (LONG y = 0; y < c.height; ++y)
        for (LONG x = 0; x < c.width; ++x) {
            LONG at[2] = {x, y};
            std::uint8_t element[4] = {};
            ASSERT_EQ(SafeArrayGetElement(grid.parray, at, element), S_OK);
            // Pixel (x, y) starts at (y·width + x)·bytesPerPixel; for RGB, x=2 and y=1 gives (7 +
            // 2)·3 = 27.
            const std::size_t pixel = std::size_t((y * c.width + x) * c.bytesPerPixel);
            for (int b = 0; b < 4; ++b) {
                // Bytes past the pixel's own width are expected to be 0, such as the fourth byte
                // of an RGB VT_I4 element.
                const std::uint8_t expected = b < c.bytesPerPixel ? frame[pixel + std::size_t(b)] : 0;
                // Only as many bytes as the element holds are compared: one for VT_UI1, two for
                // VT_I2, four for VT_I4.
                if (b < int(SafeArrayGetElemsize(grid.parray))) {
                    ASSERT_EQ(element[b], expected) << x << "," << y;
                }
            }
        }
    // The array put back into another image gives the same bytes.
    ComPtr<IOVXImage> copy = NewImage();
    // PutPixelsTwoDims is given the depth that GetPixelsTwoDims returned.
    EXPECT_EQ(copy->PutPixelsTwoDims(depth, &grid), S_OK);
    EXPECT_EQ(Pixels(copy.Get()), frame);
    VariantClear(&grid);
}

// The suffix comes from the first character of the case name: '8' gives Gray8, '1' gives Gray12,
// anything else gives Rgb.
INSTANTIATE_TEST_SUITE_P(Depths, Acquisition, testing::ValuesIn(kAcquisitionCases),
                         [](const auto& info) { return std::string(info.param.name[0] == '8' ? "Gray8"
                                                                   : info.param.name[0] == '1' ? "Gray12"
                                                                                               : "Rgb"); });

// The same sequence from a host process of its own, which knows the server
// only through the registry: each step that goes wrong gives its own code.
OVX_CHILD_PROCESS(AcquisitionHost) {
    // Bytes per pixel round the depth up: 8 gives 1, 12 gives 2, 24 gives 3. The 9·4 pixels make
    // 36, 72 or 108 bytes.
    const LONG depth = std::stol(args.at(0)), bytesPerPixel = (depth + 7) / 8, width = 9, height = 4;
    const LONG bytes = width * height * bytesPerPixel;
    // Codes 10 to 18 name the setup step that failed and end the host at once. Later checks only
    // set rc, so every check still runs and COM is uninitialised.
    if (CoInitialize(nullptr) != S_OK) return 10;
    int rc = 0;
    {
        CLSID clsid{};
        // The host knows the server only by its registered ProgID.
        if (CLSIDFromProgID(u"OVXData.OVXDataFactory", &clsid) != S_OK) return 11;
        ComPtr<IDispatch> factory;
        // With CLSCTX_ALL, COM may serve the factory in-process or from another process.
        if (CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IDispatch::iid, factory.PutVoid()) != S_OK) return 12;
        VARIANT made;
        if (Call(factory.Get(), kCreateUnassignedImage, DISPATCH_METHOD, {}, &made) != S_OK || made.vt != VT_DISPATCH)
            return 13;
        ComPtr<IDispatch> d = ComPtr<IDispatch>::Adopt(made.pdispVal);
        if (Call(d.Get(), kAllocPixelData, DISPATCH_METHOD, {Long(bytes)}) != S_OK) return 14;
        LONGLONG address = 0;
        if (Call(d.Get(), kLockPixels, DISPATCH_METHOD, {ByRef(VT_I8, &address)}) != S_OK || !address) return 15;
        const std::vector<std::uint8_t> frame = Pattern(std::size_t(bytes), unsigned(depth));
        std::memcpy(reinterpret_cast<void*>(address), frame.data(), frame.size());
        if (Call(d.Get(), kReleasePixels, DISPATCH_METHOD, {}) != S_OK) return 16;
        for (auto [id, value] : {std::pair{kWidth, width}, {kHeight, height}, {kDepth, depth}})
            if (Call(d.Get(), id, DISPATCH_PROPERTYPUT, {Long(value)}) != S_OK) return 17;
        ComPtr<IOVXImage2> two;
        if (d->QueryInterface(IOVXImage2::iid, two.PutVoid()) != S_OK) return 18;
        // Depth 24 is described as three 8-bit samples; other depths as one sample of that many
        // bits.
        two->put_BitsStored(SHORT(depth == 24 ? 8 : depth));
        two->put_SamplesPerPixel(SHORT(depth == 24 ? 3 : 1));
        LONG_PTR vtableAddress = 0;
        // The return value is not checked. A failed lock leaves 0, and the comparison below then
        // yields 19.
        two->LockPixels(&vtableAddress);
        two->ReleasePixels();
        if (vtableAddress != LONG_PTR(address)) rc = 19;
        VARIANT line;
        VariantInit(&line);
        // The null width and depth outputs are passed on purpose; the call must still succeed and
        // fill line with the frame's bytes.
        if (two->GetPixelsSingleDim(nullptr, nullptr, &line) != S_OK || line.vt != (VT_ARRAY | VT_UI1) ||
            line.parray->rgsabound[0].cElements != ULONG(bytes) ||
            std::memcmp(line.parray->pvData, frame.data(), frame.size()) != 0)
            rc = 20;
        VariantClear(&line);
        SHORT bitsStored = 0;
        // Reading BitsStored back shows the vtable put reached the same object the host created
        // late-bound.
        if (two->get_BitsStored(&bitsStored) != S_OK || bitsStored != (depth == 24 ? 8 : depth)) rc = 21;
    }
    // Follows the inner block, so no interface pointer is left to release after COM is gone.
    CoUninitialize();
    return rc;
}

// Each depth runs in a fresh process.
TEST_F(Image, TheAcquisitionSequenceWorksFromAHostProcessOfItsOwn) {
    // Wait returns the child's exit code: 0 on success, otherwise the number of the failed step.
    for (const char* depth : {"8", "12", "24"}) {
        auto host = ovx::testing::StartChild("AcquisitionHost", {depth});
        EXPECT_EQ(host.Wait(), 0) << depth << "-bit";
    }
}

TEST_F(Image, ANarrowOrVariantAddressOutputGetsTheWholeAddressOrAnOverflowAndTheLockCounts) {
    ASSERT_EQ(image->AllocPixelData(32), S_OK);
    // The address is taken through the vtable, with its lock already given back.
    const LONG_PTR address = AddressOf(image.Get());
    ComPtr<IDispatch> d;
    ASSERT_EQ(image->QueryInterface(IDispatch::iid, d.PutVoid()), S_OK);

    // A VARIANT by reference receives the address as a 64-bit integer.
    VARIANT holder;
    // The holder starts as VT_EMPTY, so its VT_I8 type afterwards comes from the call.
    VariantInit(&holder);
    // A VARIANT reached by reference is filled with VT_I8, so no pointer width can cut the
    // address.
    ASSERT_EQ(Call(d.Get(), kLockPixels, DISPATCH_METHOD, {ByRef(VT_VARIANT, &holder)}), S_OK);
    EXPECT_EQ(holder.vt, VT_I8);
    EXPECT_EQ(holder.llVal, address);
    EXPECT_EQ(Call(d.Get(), kReleasePixels, DISPATCH_METHOD, {}), S_OK);

    // A 32-bit long gets the address only when it fits, never a cut one.
    const LONG untouched = 0x13579BD;
    // The sentinel shows whether the call wrote the long at all.
    LONG narrow = untouched;
    UINT argErr = 99;
    // The null result makes the call pass no result VARIANT. argErr is asked for, so the overflow
    // can name its argument.
    const HRESULT hr = Call(d.Get(), kLockPixels, DISPATCH_METHOD, {ByRef(VT_I4, &narrow)}, nullptr, &argErr);
    // The address fits when it survives truncation to LONG and back. In a 32-bit process this
    // always holds, since LONG_PTR there is 32 bits.
    const bool fits = address == LONG_PTR(LONG(address));
    EXPECT_EQ(hr, fits ? S_OK : DISP_E_OVERFLOW);
    EXPECT_EQ(narrow, fits ? LONG(address) : untouched);
    if (!fits) {
        // Index 0 is the only argument, the address output.
        EXPECT_EQ(argErr, 0u) << "the address argument is named";
    }
    // Either way the lock counts until its release.
    EXPECT_EQ(Call(d.Get(), kFreePixelData, DISPATCH_METHOD, {}), E_ACCESSDENIED);
    // A lock that answered DISP_E_OVERFLOW is still counted, so one release is needed before the
    // free goes through.
    EXPECT_EQ(Call(d.Get(), kReleasePixels, DISPATCH_METHOD, {}), S_OK);
    EXPECT_EQ(Call(d.Get(), kFreePixelData, DISPATCH_METHOD, {}), S_OK);
}

// ---- Array forms ----------------------------------------------------------------------------
TEST_F(Image, TheOneDimensionalPutTakesItsHeightFromTheByteCount) {
    // The image starts with 4×4 8-bit pixels, 16 bytes, which the put replaces.
    Fill(image.Get(), 4, 4, 8, Pattern(16, 1));
    VARIANT bytes = ByteArray(Pattern(25, 2));
    // Width 10 at depth 8 with 25 bytes sets the height to 25/(10·1) = 2 by integer division, yet
    // the buffer keeps all 25 bytes.
    EXPECT_EQ(image->PutPixelsSingleDim(10, 8, &bytes), S_OK);
    VariantClear(&bytes);
    LONG height = 0, width = 0, depth = 0;
    image->get_Height(&height);
    EXPECT_EQ(height, 2);
    EXPECT_EQ(ImageSizeOf(image.Get()), 25);
    EXPECT_EQ(Pixels(image.Get()), Pattern(25, 2)) << "all 25 bytes are copied";

    VARIANT few = ByteArray(Pattern(9, 3));
    // 9 bytes at width 5 and 16 bits give 9/(5·2) = 0 rows, so the put fails. Width and depth are
    // stored and the old pixels freed all the same.
    EXPECT_EQ(image->PutPixelsSingleDim(5, 16, &few), E_FAIL);
    VariantClear(&few);
    EXPECT_EQ(ImageSizeOf(image.Get()), 0) << "the old pixels were freed";
    image->get_Width(&width);
    image->get_Depth(&depth);
    EXPECT_EQ(width, 5);
    EXPECT_EQ(depth, 16);

    // What is not an array of bytes.
    VARIANT none;
    // A VARIANT that holds no array is refused with E_FAIL, not E_INVALIDARG.
    VariantInit(&none);
    EXPECT_EQ(image->PutPixelsSingleDim(4, 8, &none), E_FAIL);
    EXPECT_EQ(image->PutPixelsSingleDim(4, 8, nullptr), E_POINTER);
    VARIANT shorts;
    VariantInit(&shorts);
    shorts.vt = VT_ARRAY | VT_I2;
    shorts.parray = SafeArrayCreateVector(VT_I2, 0, 8);
    // An array of any element type other than VT_UI1 is refused with E_INVALIDARG.
    EXPECT_EQ(image->PutPixelsSingleDim(4, 8, &shorts), E_INVALIDARG);
    VariantClear(&shorts);
    VARIANT good = ByteArray(Pattern(8, 4));
    // A zero width or a zero depth is refused with E_INVALIDARG, even with a valid byte array.
    EXPECT_EQ(image->PutPixelsSingleDim(0, 8, &good), E_INVALIDARG);
    EXPECT_EQ(image->PutPixelsSingleDim(4, 0, &good), E_INVALIDARG);
    // Taken through one level of reference.
    VARIANT byRef = ByRef(VT_ARRAY | VT_UI1, &good.parray);
    // byRef only points at good.parray and owns nothing. good keeps the array and clears it, so
    // byRef is never cleared.
    EXPECT_EQ(image->PutPixelsSingleDim(4, 8, &byRef), S_OK);
    EXPECT_EQ(Pixels(image.Get()), Pattern(8, 4));
    VariantClear(&good);
}

TEST_F(Image, TheTwoDimensionalGetGivesElementsOfTheSampleWidth) {
    // 3 × 2 RGB pixels: VT_I4 elements whose fourth byte is 0.
    const std::vector<std::uint8_t> rgb = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    // 3×2 pixels at 24 bits need 3·2·3 = 18 bytes.
    Fill(image.Get(), 3, 2, 24, rgb);
    VARIANT grid;
    SHORT depth = 0;
    ASSERT_EQ(image->GetPixelsTwoDims(&depth, &grid), S_OK);
    ASSERT_EQ(grid.vt, VT_ARRAY | VT_I4);
    // Pixel x=2, y=1 starts at byte (1·3 + 2)·3 = 15, which holds 16, 17 and 18. They land in the
    // element's low three bytes.
    LONG at[2] = {2, 1};
    LONG element = 0;
    ASSERT_EQ(SafeArrayGetElement(grid.parray, at, &element), S_OK);
    EXPECT_EQ(element, 16 | 17 << 8 | 18 << 16);
    VariantClear(&grid);

    // A size that is no whole number of rows gives no array.
    image->put_Height(4);
    // Height 4 needs 3·4·3 = 36 bytes, but only 18 are held.
    EXPECT_EQ(image->GetPixelsTwoDims(&depth, &grid), S_FALSE);
    // grid was cleared above, so VT_EMPTY shows nothing was written into it.
    EXPECT_EQ(grid.vt, VT_EMPTY);
    // Attributes that promise more pixels than the buffer holds give none either.
    image->put_Height(2);
    // Width 9 with height 2 needs 54 bytes of the 18.
    image->put_Width(9);
    EXPECT_EQ(image->GetPixelsTwoDims(&depth, &grid), S_FALSE);
    // A zero height, with the width still 9, is refused the same way.
    image->put_Height(0);
    EXPECT_EQ(image->GetPixelsTwoDims(&depth, &grid), S_FALSE);
    // A depth past 32 bits makes byte elements, one byte each.
    Fill(image.Get(), 2, 2, 40, Pattern(4, 5));
    // The fill gives four bytes for 2×2 pixels of a 40-bit depth.
    ASSERT_EQ(image->GetPixelsTwoDims(&depth, &grid), S_OK);
    EXPECT_EQ(grid.vt, VT_ARRAY | VT_UI1);
    VariantClear(&grid);
    // Without pixels: pending, and an empty single-dimension array.
    EXPECT_EQ(image->FreePixelData(), S_OK);
    // With no buffer, the two-dimensional get answers E_PENDING.
    EXPECT_EQ(image->GetPixelsTwoDims(&depth, &grid), E_PENDING);
    LONG width = 77;
    // The single-dimension get succeeds with an empty variant and leaves the width output as it
    // was.
    EXPECT_EQ(image->GetPixelsSingleDim(&width, &depth, &grid), S_OK);
    EXPECT_EQ(grid.vt, VT_EMPTY);
    EXPECT_EQ(width, 77);
}

TEST_F(Image, TheTwoDimensionalPutTakesTheLowBytesOfWiderElements) {
    // 16-bit elements for 8-bit pixels: element by element, the first byte of each.
    SAFEARRAYBOUND bounds[2] = {{3, 0}, {2, 0}};
    // Element (x, y) is at index {x, y}, with x counting 3 columns and y 2 rows.
    VARIANT grid;
    VariantInit(&grid);
    grid.vt = VT_ARRAY | VT_I2;
    grid.parray = SafeArrayCreate(VT_I2, 2, bounds);
    for (LONG y = 0; y < 2; ++y)
        for (LONG x = 0; x < 3; ++x) {
            LONG at[2] = {x, y};
            // Every value carries 0x11 in its high byte and y·3 + x in its low byte, so the
            // expected pixels 0 to 5 prove that only the low byte is kept.
            SHORT value = SHORT(0x1100 + y * 3 + x);
            SafeArrayPutElement(grid.parray, at, &value);
        }
    // At depth 8 the six elements become six one-byte pixels, copied in x-then-y order.
    EXPECT_EQ(image->PutPixelsTwoDims(8, &grid), S_OK);
    EXPECT_EQ(Pixels(image.Get()), (std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5}));
    // 1-byte elements for 16-bit pixels: the missing byte is 0.
    VARIANT bytes;
    // The byte array reuses bounds: 3 by 2 single-byte elements.
    VariantInit(&bytes);
    bytes.vt = VT_ARRAY | VT_UI1;
    bytes.parray = SafeArrayCreate(VT_UI1, 2, bounds);
    void* data = nullptr;
    SafeArrayAccessData(bytes.parray, &data);
    // Memory order runs x fastest, so bytes 9, 8, 7 form row 0 and bytes 6, 5, 4 form row 1.
    std::memcpy(data, "\x09\x08\x07\x06\x05\x04", 6);
    SafeArrayUnaccessData(bytes.parray);
    // At depth 16 each one-byte element is widened to a two-byte pixel with 0 as its second byte,
    // giving 12 bytes.
    EXPECT_EQ(image->PutPixelsTwoDims(16, &bytes), S_OK);
    // The shape is taken from the array's bounds: 3 wide and 2 high.
    EXPECT_EQ(Pixels(image.Get()), (std::vector<std::uint8_t>{9, 0, 8, 0, 7, 0, 6, 0, 5, 0, 4, 0}));
    LONG width = 0, height = 0;
    image->get_Width(&width);
    image->get_Height(&height);
    EXPECT_EQ(width, 3);
    EXPECT_EQ(height, 2);
    // Not two-dimensional, or no array.
    VARIANT line = ByteArray(Pattern(4, 1));
    // A one-dimensional array is refused by the two-dimensional put.
    EXPECT_EQ(image->PutPixelsTwoDims(8, &line), E_INVALIDARG);
    // A zero depth is refused even with a valid two-dimensional array.
    EXPECT_EQ(image->PutPixelsTwoDims(0, &grid), E_INVALIDARG);
    EXPECT_EQ(image->PutPixelsTwoDims(8, nullptr), E_POINTER);
    VariantClear(&line);
    // A locked image refuses after the new shape is stored.
    LONG_PTR address = 0;
    // A lock is held while the put is tried.
    image->LockPixels(&address);
    // The refusal comes after the shape is stored. The 12-byte buffer from the 16-bit put stays.
    EXPECT_EQ(image->PutPixelsTwoDims(8, &grid), E_ACCESSDENIED);
    EXPECT_EQ(ImageSizeOf(image.Get()), 12);
    image->ReleasePixels();
    VariantClear(&grid);
    VariantClear(&bytes);
}

// Arrays whose element counts no 32-bit buffer size can hold, described
// without their data (which is never reached).
struct OversizedCase {
    // first counts the first, leftmost dimension, and second the second. A one-dimensional case
    // uses first only.
    const char* name;
    UINT dimensions;
    ULONG first, second;
    SHORT bitDepth;
};

// 65536·65536 = 2^32 wraps to 0 in 32 bits; 40000·40000·2 bytes = 3.2·10^9 passes 2^31; 0xFFFFFFFF
// columns overflow for any height; one line of 2^31 bytes passes the signed 32-bit range.
const OversizedCase kOversized[] = {
    {"65536 x 65536 bytes wraps to 0", 2, 65536, 65536, 8},
    {"40000 x 40000 16-bit passes 2^31", 2, 40000, 40000, 16},
    {"4 billion columns", 2, 0xFFFFFFFFu, 1, 8},
    {"2^31 bytes in one line", 1, 0x80000000u, 0, 8},
};

// Each array has its bounds set directly on a bare descriptor, so the overflowing counts need no
// real allocation.
TEST_F(Image, ArraysWhoseSizesOverflowAreRefusedAndLeaveTheImageAsItWas) {
    Fill(image.Get(), 4, 2, 8, Pattern(8, 6));
    std::uint8_t small[16] = {};
    for (const OversizedCase& c : kOversized) {
        SAFEARRAY* array = nullptr;
        ASSERT_EQ(SafeArrayAllocDescriptorEx(VT_UI1, c.dimensions, &array), S_OK);
        // rgsabound holds the last dimension first.
        array->rgsabound[c.dimensions - 1] = {c.first, 0};
        if (c.dimensions == 2) array->rgsabound[0] = {c.second, 0};
        // A small local buffer makes the array look populated without backing its counts.
        array->pvData = small;
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_ARRAY | VT_UI1;
        v.parray = array;
        const HRESULT hr = c.dimensions == 2 ? image->PutPixelsTwoDims(c.bitDepth, &v)
                                             : image->PutPixelsSingleDim(4, c.bitDepth, &v);
        EXPECT_EQ(hr, E_INVALIDARG) << c.name;
        // pvData is detached from the stack buffer before the descriptor is destroyed.
        array->pvData = nullptr;
        SafeArrayDestroyDescriptor(array);
        // After each refusal, the shape and the bytes must be exactly those set by the Fill above.
        LONG width = 0, height = 0, depth = 0;
        image->get_Width(&width);
        image->get_Height(&height);
        image->get_Depth(&depth);
        EXPECT_EQ(width, 4) << c.name;
        EXPECT_EQ(height, 2) << c.name;
        EXPECT_EQ(depth, 8) << c.name;
        EXPECT_EQ(Pixels(image.Get()), Pattern(8, 6)) << c.name;
    }
}

TEST_F(Image, CopyPixelsFromCarriesThePixelsAndTheSourcesFailure) {
    // 5×3 pixels at 12 bits take 2 bytes each, 30 bytes.
    Fill(image.Get(), 5, 3, 12, Pattern(30, 7));
    ComPtr<IOVXImage> target = NewImage();
    // The pixels and the depth both come from the source.
    EXPECT_EQ(target->CopyPixelsFrom(image.Get()), S_OK);
    EXPECT_EQ(Pixels(target.Get()), Pattern(30, 7));
    LONG depth = 0;
    target->get_Depth(&depth);
    EXPECT_EQ(depth, 12);
    // A source with no pixels passes its E_PENDING on as the result.
    EXPECT_EQ(target->CopyPixelsFrom(NewImage().Get()), E_PENDING);
    EXPECT_EQ(target->CopyPixelsFrom(nullptr), E_POINTER);
}

// ---- Copy, clear, compare ----------------------------------------------------------------------
class Copies : public Image {
protected:
    // A source with attributes, a note, pixels, a window and pixel-module values.
    ComPtr<IOVXImage> Source() {
        // The source carries a UID, comments, rotation and date, 4×3 12-bit pixels (24 bytes),
        // pixel-module values, a window on its LUT, a 256-entry red palette and one note.
        ComPtr<IOVXImage> source = NewImage();
        Write(source.Get(), &IOVXImage::put_UID, u"1.2.3.4");
        Write(source.Get(), &IOVXImage::put_Comments, u"upper left");
        source->put_Rotation(90);
        // The date has a fractional part, so an exact comparison shows it is copied without
        // rounding.
        source->put_AcqDate(45000.25);
        Fill(source.Get(), 4, 3, 12, Pattern(24, 8));
        ComPtr<IOVXImage2> two = As2(source.Get());
        two->put_BitsStored(12);
        two->put_HighBit(11);
        two->put_Photometric(PHOTO_REP_MONOCHROME2);
        two->put_Compression(DICOM_RLE);
        ComPtr<IOVXImageLUT> lut;
        source->GetImageLUT(lut.Put());
        // The window is set on the image LUT, which is separate from the red palette below.
        lut->put_WindowCenter(2048);
        lut->put_WindowWidth(400);
        ComPtr<IOVXImageLUT> red;
        two->GetRedLUT(red.Put());
        // A palette with a non-zero entry count lets a copy show whether it was carried over.
        red->put_NumEntries(256);
        ComPtr<IOVXNoteList> notes;
        source->GetNoteList(notes.Put());
        ComPtr<IOVXNoteItem> note = CreateAs<IOVXNoteItem>("OVXData.OVXNoteItem");
        Write(note.Get(), &IOVXNoteItem::put_NoteText, u"caries");
        notes->Add(note.Get());
        return source;
    }
    // Returns -1 when the LUT's get fails to write.
    LONG WindowWidthOf(IOVXImage* i) {
        ComPtr<IOVXImageLUT> lut;
        i->GetImageLUT(lut.Put());
        LONG width = -1;
        lut->get_WindowWidth(&width);
        return width;
    }
    // Returns -1 when the list's get fails to write.
    LONG NoteCount(IOVXImage* i) {
        ComPtr<IOVXNoteList> notes;
        i->GetNoteList(notes.Put());
        LONG count = -1;
        notes->get_Count(&count);
        return count;
    }
};

TEST_F(Copies, AFullCopyTakesAttributesListsPixelsLutAndPixelModule) {
    ComPtr<IOVXImage> source = Source();
    // Style 0 copies everything checked below.
    ASSERT_EQ(image->CopyFrom(source.Get(), 0), S_OK);
    EXPECT_EQ(Read(image.Get(), &IOVXImage::get_Comments), u"upper left");
    SHORT rotation = 0;
    image->get_Rotation(&rotation);
    EXPECT_EQ(rotation, 90);
    DATE date = 0;
    image->get_AcqDate(&date);
    EXPECT_EQ(date, 45000.25);
    EXPECT_EQ(NoteCount(image.Get()), 1);
    EXPECT_EQ(Pixels(image.Get()), Pattern(24, 8));
    EXPECT_EQ(WindowWidthOf(image.Get()), 400);
    ComPtr<IOVXImage2> two = As2(image.Get());
    SHORT bits = 0;
    two->get_BitsStored(&bits);
    EXPECT_EQ(bits, 12);
    DICOM_COMPRESSION compression = DICOM_UNCOMPRESSED;
    two->get_Compression(&compression);
    EXPECT_EQ(compression, DICOM_RLE);
    ComPtr<IOVXImageLUT> red, sourceRed;
    ASSERT_EQ(two->GetRedLUT(red.Put()), S_OK);
    ASSERT_EQ(As2(source.Get())->GetRedLUT(sourceRed.Put()), S_OK);
    // The copy has a red palette of its own with the same 256 entries, not the source's palette
    // object.
    EXPECT_FALSE(ovx::com::SameIdentity(red.Get(), sourceRed.Get())) << "a palette of its own";
    SHORT entries = 0;
    red->get_NumEntries(&entries);
    EXPECT_EQ(entries, 256);
    // A copy from itself does nothing.
    EXPECT_EQ(image->CopyFrom(image.Get(), 0), S_OK);
    // Copying from itself answers S_OK; a null source answers E_POINTER.
    EXPECT_EQ(image->CopyFrom(nullptr, 0), E_POINTER);
}

// Style 2 takes the UID and the notes but keeps this image's pixels, its untouched window of 0 and
// its BitsStored of 8.
TEST_F(Copies, StyleTwoKeepsThePixelsLutAndPixelModule) {
    Fill(image.Get(), 2, 2, 8, Pattern(4, 9));
    ComPtr<IOVXImage2> two = As2(image.Get());
    two->put_BitsStored(8);
    ComPtr<IOVXImage> source = Source();
    // Style 2 is applied to an image that already has its own pixels and BitsStored.
    ASSERT_EQ(image->CopyFrom(source.Get(), 2), S_OK);
    EXPECT_EQ(Read(image.Get(), &IOVXImage::get_UID), u"1.2.3.4");
    EXPECT_EQ(NoteCount(image.Get()), 1);
    EXPECT_EQ(Pixels(image.Get()), Pattern(4, 9));
    // The window stays 0, its value on a fresh image, not the source's 400.
    EXPECT_EQ(WindowWidthOf(image.Get()), 0);
    SHORT bits = 0;
    two->get_BitsStored(&bits);
    EXPECT_EQ(bits, 8);
}

TEST_F(Copies, APixellessSourceIsNoFailureAndAFailingPixelCopyIsReported) {
    // A source without pixels: S_OK, and this image is left without pixels.
    Fill(image.Get(), 2, 2, 8, Pattern(4, 10));
    // The pixelless source still carries a UID, which the copy takes.
    ComPtr<IOVXImage> empty = NewImage();
    Write(empty.Get(), &IOVXImage::put_UID, u"9.9");
    // A source without pixels is no failure: the copy frees this image's pixels and takes the UID.
    EXPECT_EQ(image->CopyFrom(empty.Get(), 0), S_OK);
    EXPECT_EQ(ImageSizeOf(image.Get()), 0);
    EXPECT_EQ(Read(image.Get(), &IOVXImage::get_UID), u"9.9");

    // A locked target cannot take the pixels: that failure is the result,
    // though the LUT and the pixel-module values are still copied.
    ComPtr<IOVXImage> source = Source();
    // A two-byte buffer is allocated and then locked, so the copy cannot replace the pixels.
    ASSERT_EQ(image->AllocPixelData(2), S_OK);
    LONG_PTR address = 0;
    image->LockPixels(&address);
    // The copy's result is the pixel failure, E_ACCESSDENIED, while the window of 400 is still
    // copied.
    EXPECT_EQ(image->CopyFrom(source.Get(), 0), E_ACCESSDENIED);
    EXPECT_EQ(WindowWidthOf(image.Get()), 400);
    image->ReleasePixels();
}

// Clear returns the fields, notes and pixels to their fresh values, but keeps the LUT window and
// the link to the series.
TEST_F(Copies, ClearResetsTheRecordButKeepsTheLutAndTheParent) {
    ComPtr<IOVXImage> source = Source();
    ASSERT_EQ(image->CopyFrom(source.Get(), 0), S_OK);
    ComPtr<IOVXImageLUT> redBefore;
    As2(image.Get())->GetRedLUT(redBefore.Put());
    // The red palette taken just before is compared with the one obtained after Clear.
    ASSERT_EQ(image->Clear(), S_OK);
    EXPECT_EQ(Read(image.Get(), &IOVXImage::get_UID), u"");
    EXPECT_EQ(Read(image.Get(), &IOVXImage::get_ImageType), u"ORIGINAL\\PRIMARY");
    EXPECT_EQ(NoteCount(image.Get()), 0);
    EXPECT_EQ(ImageSizeOf(image.Get()), 0);
    // The window of 400 survives Clear, unlike the UID, notes and pixels.
    EXPECT_EQ(WindowWidthOf(image.Get()), 400) << "the display window stays";
    ComPtr<IOVXSeries> parent;
    EXPECT_EQ(image->GetSeries(parent.Put()), S_OK);
    ComPtr<IOVXImageLUT> redAfter;
    As2(image.Get())->GetRedLUT(redAfter.Put());
    // The red palette after Clear is a new object with 0 entries, so the copied one was dropped.
    EXPECT_FALSE(ovx::com::SameIdentity(redBefore.Get(), redAfter.Get())) << "the palettes were released";
    SHORT entries = -1;
    redAfter->get_NumEntries(&entries);
    EXPECT_EQ(entries, 0);
}

TEST_F(Copies, SamenessAndLoadedState) {
    ComPtr<IOVXImage> other = NewImage();
    VARIANT_BOOL same = 7;
    // Two different images with empty UIDs are not the same.
    EXPECT_EQ(image->IsSameAs(other.Get(), &same), S_FALSE) << "empty UIDs";
    EXPECT_EQ(same, 0);
    // An image compared with itself is the same even though its UID is empty.
    EXPECT_EQ(image->IsSameAs(image.Get(), &same), S_OK);
    EXPECT_EQ(same, 1);
    Write(image.Get(), &IOVXImage::put_UID, u"1.2.840.5");
    Write(other.Get(), &IOVXImage::put_UID, u"1.2.840.5");
    EXPECT_EQ(image->IsSameAs(other.Get(), &same), S_OK);
    EXPECT_EQ(same, 1);
    // UIDs are compared whole: one extra character makes them differ.
    Write(other.Get(), &IOVXImage::put_UID, u"1.2.840.50");
    EXPECT_EQ(image->IsSameAs(other.Get(), &same), S_FALSE);
    EXPECT_EQ(image->IsSameAs(nullptr, &same), E_POINTER);
    EXPECT_EQ(image->IsSameAs(other.Get(), nullptr), E_POINTER);

    VARIANT_BOOL loaded = 7;
    EXPECT_EQ(image->IsLoaded(&loaded), S_OK);
    EXPECT_EQ(loaded, 0);
    // IsLoaded looks at the parent series' modality; only exactly "SR" counts as loaded without
    // pixels.
    Write(series.Get(), &IOVXSeries::put_Modality, u"sr");
    image->IsLoaded(&loaded);
    EXPECT_EQ(loaded, 0) << "the modality is compared exactly";
    Write(series.Get(), &IOVXSeries::put_Modality, u"SR");
    image->IsLoaded(&loaded);
    EXPECT_EQ(loaded, 1) << "a structured report needs no pixels";
    Write(series.Get(), &IOVXSeries::put_Modality, u"IO");
    // With any other modality, one byte of pixels is enough to count as loaded.
    image->AllocPixelData(1);
    image->IsLoaded(&loaded);
    EXPECT_EQ(loaded, 1);
    EXPECT_EQ(image->IsLoaded(nullptr), E_POINTER);
}

// ---- Pictures ---------------------------------------------------------------------------------
TEST_F(Image, ThePictureIsABitmapOfTheImageAndTheAnnotationIsKept) {
    // picture starts as a non-null value, its own address, so the null result proves the getter
    // wrote it.
    IPictureDisp* picture = reinterpret_cast<IPictureDisp*>(&picture);
    EXPECT_EQ(image->get_Picture(&picture), S_OK);
    EXPECT_EQ(picture, nullptr) << "no pixels, no picture";
    EXPECT_EQ(image->get_Picture(nullptr), E_POINTER);

    Fill(image.Get(), 8, 4, 8, Pattern(32, 11));
    ASSERT_EQ(image->get_Picture(&picture), S_OK);
    ASSERT_NE(picture, nullptr);
    ComPtr<IPicture> rendered;
    ASSERT_EQ(picture->QueryInterface(IPicture::iid, rendered.PutVoid()), S_OK);
    // This releases the IPictureDisp reference; rendered holds a reference of its own.
    picture->Release();
    SHORT type = 0;
    rendered->get_Type(&type);
    EXPECT_EQ(type, SHORT(PICTYPE_BITMAP));
    ULONG_PTR handle = 0;
    rendered->get_Handle(&handle);
    BITMAP bm{};
    // GetObjectA returns 0 for a handle that names no bitmap, so a non-zero result shows a live
    // 8×4 bitmap.
    ASSERT_NE(GetObjectA(reinterpret_cast<HBITMAP>(handle), sizeof bm, &bm), 0);
    EXPECT_EQ(bm.bmWidth, 8);
    EXPECT_EQ(bm.bmHeight, 4);
    EXPECT_EQ(ImageSizeOf(image.Get()), 32) << "a loaded image keeps its pixels";

    // The annotation holder takes any picture and gives it back.
    ComPtr<IPictureDisp> annotation;
    ASSERT_EQ(rendered->QueryInterface(IPictureDisp::iid, annotation.PutVoid()), S_OK);
    // The getter returns the very pointer that was put, not a copy.
    EXPECT_EQ(image->put_Annotations(annotation.Get()), S_OK);
    ComPtr<IPictureDisp> back;
    EXPECT_EQ(image->get_Annotations(back.Put()), S_OK);
    EXPECT_EQ(back.Get(), annotation.Get());
    // Putting null empties the holder, and the getter then returns an empty pointer.
    EXPECT_EQ(image->put_Annotations(nullptr), S_OK);
    EXPECT_EQ(image->get_Annotations(back.Put()), S_OK);
    EXPECT_FALSE(back);
    EXPECT_EQ(image->get_Annotations(nullptr), E_POINTER);

    // The picture owns its bitmap: the next request lets the old one go.
    annotation.Reset();
    // With the host's references gone, the image holds the last one on the picture until the next
    // request.
    rendered.Reset();
    // Freeing the pixels means the next request returns no picture.
    ASSERT_EQ(image->FreePixelData(), S_OK);
    ASSERT_EQ(image->get_Picture(&picture), S_OK);
    EXPECT_EQ(picture, nullptr);
    // The old picture was released on that request, and with it the bitmap handle.
    EXPECT_EQ(GetObjectA(reinterpret_cast<HBITMAP>(handle), sizeof bm, &bm), 0) << "the bitmap went with its picture";
}

// Each palette is made on its first request and returned again on later ones. Red and green are
// distinct objects.
TEST_F(Image, PaletteLutsAreMadeOnFirstRequest) {
    ComPtr<IOVXImage2> two = As2(image.Get());
    ComPtr<IOVXImageLUT> red, again, green;
    ASSERT_EQ(two->GetRedLUT(red.Put()), S_OK);
    ASSERT_EQ(two->GetRedLUT(again.Put()), S_OK);
    ASSERT_EQ(two->GetGreenLUT(green.Put()), S_OK);
    EXPECT_TRUE(ovx::com::SameIdentity(red.Get(), again.Get()));
    EXPECT_FALSE(ovx::com::SameIdentity(red.Get(), green.Get()));
    // A null output here gives E_POINTER, unlike GetImageLUT's E_NOINTERFACE.
    EXPECT_EQ(two->GetBlueLUT(nullptr), E_POINTER);
}

}  // namespace
