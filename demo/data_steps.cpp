// The data step: the exposure kept as a patient's image. The data server is
// registered as an installation registers it; a host takes a new image from
// its data factory, fills it with the exposure as the acquisition control
// does (allocate, lock, copy, release, then the shape), names the patient
// and saves the image as a DICOM file, which another image reads back and
// checks against its stored checksum.

#include "demo_step.h"

#include <ovx/com/object.h>
#include <ovx/platform/machine_root.h>
#include <ovxdata/classes.h>
#include <win/kernel.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

using ovx::com::ComPtr;

constexpr const char* kDicomFile = "C:\\OVX\\Images\\exposure.dcm";

class Text {
public:
    explicit Text(const char* text) {
        const std::string narrow(text);
        bstr_ = SysAllocString(std::u16string(narrow.begin(), narrow.end()).c_str());
    }
    ~Text() { SysFreeString(bstr_); }
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    operator BSTR() const { return bstr_; }

private:
    BSTR bstr_;
};

bool RegisterDataServer() {
    HMODULE server = LoadLibraryA("OVXData.DLL");
    if (server == nullptr) return false;
    auto reg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(server, "DllRegisterServer"));
    const bool registered = reg != nullptr && reg() == S_OK;
    FreeLibrary(server);
    return registered;
}

ComPtr<IOVXImage> NewImage(IOVXDataFactory* factory) {
    ComPtr<IOVXImage> image;
    if (FAILED(factory->CreateUnassignedImage(image.Put()))) image.Reset();
    return image;
}

// The exposure into a new image of a patient's intra-oral series.
bool FillImage(IOVXImage* image, const DemoExposure& exposure) {
    const LONG bytes = static_cast<LONG>(exposure.pixels.size());
    LONG_PTR address = 0;
    if (image->AllocPixelData(bytes) != S_OK || image->LockPixels(&address) != S_OK || address == 0) return false;
    std::memcpy(reinterpret_cast<void*>(address), exposure.pixels.data(), exposure.pixels.size());
    image->ReleasePixels();
    image->put_Width(exposure.width);
    image->put_Height(exposure.height);
    image->put_Depth(exposure.bits);
    image->put_ImageSource(0);
    ComPtr<IOVXImage2> pixelModule;
    ComPtr<IOVXSeries> series;
    ComPtr<IOVXPatient> patient;
    if (FAILED(image->QueryInterface(IOVXImage2::iid, pixelModule.PutVoid())) ||
        FAILED(image->QueryInterface(IOVXSeries::iid, series.PutVoid())) ||
        FAILED(image->QueryInterface(IOVXPatient::iid, patient.PutVoid())))
        return false;
    // Compressed losslessly, so the checksum covers the compressed bytes.
    pixelModule->put_Compression(DICOM_RLE);
    series->put_Modality(Text("IO"));
    patient->put_LastName(Text("Demo"));
    patient->put_FirstName(Text("Patient"));
    patient->put_IDNumber(Text("OVX-0001"));
    return true;
}

// The pixels a read image holds, as the host gets them.
std::vector<std::uint8_t> PixelsOf(IOVXImage* image) {
    VARIANT array;
    VariantInit(&array);
    std::vector<std::uint8_t> bytes;
    if (image->GetPixelsSingleDim(nullptr, nullptr, &array) == S_OK && array.vt == (VT_ARRAY | VT_UI1)) {
        const auto* data = static_cast<const std::uint8_t*>(array.parray->pvData);
        bytes.assign(data, data + array.parray->rgsabound[0].cElements);
    }
    VariantClear(&array);
    return bytes;
}

StepResult SaveExposure() {
    const DemoExposure& exposure = LastExposure();
    if (exposure.pixels.empty()) return {false, "there is no exposure to keep"};
    if (!RegisterDataServer()) return {false, "the data server could not be registered"};
    if (CoInitialize(nullptr) != S_OK) return {false, "COM could not be initialised"};
    StepResult result;
    {
        CLSID clsid{};
        ComPtr<IOVXDataFactory> factory;
        ComPtr<IOVXImage> image, readBack;
        VARIANT_BOOL saved = 0, read = 0, checksumOk = 0;
        const Text fileName(kDicomFile);
        if (CLSIDFromProgID(u"OVXData.OVXDataFactory", &clsid) != S_OK ||
            CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IOVXDataFactory::iid, factory.PutVoid()) != S_OK) {
            result = {false, "the data factory could not be created"};
        } else if (!(image = NewImage(factory.Get())) || !FillImage(image.Get(), exposure)) {
            result = {false, "the exposure could not be put into an image"};
        } else if (const HRESULT hr = image->ExportDicomImage(fileName, &saved); hr != S_OK || !saved) {
            result = {false, "ExportDicomImage failed with " + std::to_string(hr)};
        } else if (!(readBack = NewImage(factory.Get())) || readBack->ImportDicomImage(fileName, &read) != S_OK ||
                   !read) {
            result = {false, "the saved file could not be read back"};
        } else {
            readBack->ChecksumOK(&checksumOk);
            // The file holds an even number of bytes: an odd count gains a pad byte.
            const std::vector<std::uint8_t> pixels = PixelsOf(readBack.Get());
            const bool samePixels = pixels.size() >= exposure.pixels.size() &&
                                    std::equal(exposure.pixels.begin(), exposure.pixels.end(), pixels.begin());
            const std::string host = ovx::platform::HostPath(kDicomFile);
            result = {checksumOk == 1 && samePixels,
                      std::string("saved as ") + kDicomFile + " (" + host + "), RLE; read back: checksum " +
                          (checksumOk == 1 ? "OK" : "WRONG") + ", pixels " + (samePixels ? "the same" : "DIFFERENT")};
        }
    }
    CoUninitialize();
    return result;
}

}  // namespace

void AddDataSteps(std::vector<DemoStep>& steps) {
    steps.push_back({"The exposure kept as a patient's DICOM image", SaveExposure});
}
