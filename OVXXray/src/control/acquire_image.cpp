// AcquireImage: the road from an exposure to an image the user accepted,
// in the host's image object. The take lands in a fresh image of the data
// factory; only a kept image is copied into the host's. A retake runs the
// road again with the first take as host image, so the user compares the
// two and the outer call copies the one kept.

#include "acquisition/image_members.h"
#include "app/resource_scope.h"
#include "control/acquire_ctrl.h"
#include "dialogs/acquisition_dialogs.h"

#include "acquisition_ids.h"
#include "resource_ids.h"

#include <ovx/settings/ui_strings.h>
#include <ovxdata/classes.h>

#include <string>

namespace ovxxray {
namespace {

// Set while a retake runs inside an accept/reject decision; cleared at the
// end of every AcquireImage.
bool g_retaking = false;

constexpr int kUnboundBoardType = 255;

std::string UiString(UINT id, const char* fallback) { return ovx::settings::LoadUiString(id, fallback); }

// The first "%d" of a message replaced by the number: a translated text
// never reaches a format function.
std::string WithNumber(std::string text, long value) {
    const std::size_t at = text.find("%d");
    if (at != std::string::npos) text.replace(at, 2, std::to_string(value));
    return text;
}

// The message of a failed take; empty when none can be built.
std::string TakeFailureText(int result, DeviceLibrary& library) {
    switch (result) {
        case AcquireCtrl::kNoCalibrationFile: {
            const int serial = library.GetSerialNum();
            if (!IsValidSerialNumber(serial)) return {};
            return WithNumber(UiString(IDS_NO_CALIBRATION_FILE,
                                       "Cannot acquire x-ray image because no calibration file was for this sensor "
                                       "(Serial Number %d.)\n\nPlease install the appropriate calibration file to "
                                       "take images with this sensor on this computer."),
                              serial);
        }
        case OVX_ERR_FIRMWARE:
            return UiString(IDS_NO_SENSOR_SOFTWARE, "Unable to take xray: could not download sensor software.");
        case OVX_ERR_NO_REMOTE:
            return UiString(IDS_NO_INTERFACE, "Unable to take xray: no OVX Kestrel Interface attached.");
        case OVX_ERR_NO_SENSOR:
        case OVX_ERR_DRIVER: return UiString(IDS_NO_SENSOR, "Unable to take xray: no sensor attached.");
        case OVX_ERR_TIMEOUT:
            return UiString(IDS_EXPOSURE_TIMED_OUT, "Unable to take xray; timed out waiting for exposure.");
        case OVX_ERR_NOT_INITIALIZED:
            return UiString(IDS_NOT_INITIALIZED, "Unable to take xray; OVXGRAB.DLL not initialized.");
        case OVX_ERR_BUFFER: return UiString(IDS_OUT_OF_MEMORY, "Unable to take xray; out of memory.");
        case OVX_ERR_SIZE: return UiString(IDS_SIZES_TOO_SMALL, "Unable to take xray; sizes too small.");
        default:
            if (result < AcquireCtrl::kNoCalibrationFile)
                return WithNumber(UiString(IDS_UNKNOWN_ERROR, "Unable to take xray; unknown error %d"), result);
            return {};
    }
}

void ShowFailure(HWND owner, const std::string& text) {
    MessageBoxA(owner, text.c_str(), UiString(IDS_APP_NAME, "OVXXray").c_str(), MB_OK | MB_ICONERROR);
}

// Whether the host image already holds an image.
bool HoldsImage(const LateBound& host) {
    return !host.GetText(image_dispid::kUID).value_or("").empty() || host.CallBool(image_dispid::kIsLoaded);
}

}  // namespace

HRESULT AcquireCtrl::CopyIntoHost(IDispatch* host, IDispatch* kept) {
    const HRESULT hr = LateBound(host).Call(image_dispid::kCopyFrom, kept);  // style 0
    if (SUCCEEDED(hr)) return hr;
    // A failed copy must not pass for an accepted image.
    ShowFailure(OwnerWindow(), WithNumber(UiString(IDS_UNKNOWN_ERROR, "Unable to take xray; unknown error %d"), hr));
    return kRejected;
}

STDMETHODIMP AcquireCtrl::AcquireImage(IDispatch* pImage, IDispatch* pViewSetItem) {
    if (!pImage || !pViewSetItem) return E_POINTER;
    ovx::com::ComPtr<IOVXImage> hostImage;
    ovx::com::ComPtr<IOVXViewSetItem> item;
    HRESULT hr = pImage->QueryInterface(IOVXImage::iid, hostImage.PutVoid());
    if (SUCCEEDED(hr)) hr = pViewSetItem->QueryInterface(IOVXViewSetItem::iid, item.PutVoid());
    if (FAILED(hr)) return hr;

    const LanguageResourceScope resources;
    struct EndOfCall {
        AcquireCtrl* control;
        ~EndOfCall() {
            if (control->viewSink_) control->viewSink_->OnViewChange(DVASPECT_CONTENT, -1);
            g_retaking = false;
        }
    } end{this};

    // 1: automatic acquisition armed; -1: no library. Only 0 waits visibly.
    const int automatic = library_.GetWoption(WOPT_AUTO_ACQUIRE);
    WaitingDialog waiting;
    if (automatic == 0) waiting.Show(OwnerWindow());

    LateBound factory;
    LateBound fresh;
    if (SUCCEEDED(CreateByClassId(ovxdata::CLSID_OVXDataFactory, factory)))
        fresh = factory.GetObject(kCreateUnassignedImageDispid);
    if (!fresh) return E_FAIL;

    HRESULT result = CaptureImage(fresh.Get(), pViewSetItem);
    waiting.Destroy();
    const LateBound host(pImage);

    if (result < 0) {
        const int board = library_.IsBound() ? library_.GetBoardType() : kUnboundBoardType;
        if ((board == 1 || board == 2) && result == OVX_ERR_SIZE) result = kNoCalibrationFile;
        const std::string text = TakeFailureText(int(result), library_);
        if (!text.empty()) {
            ShowFailure(OwnerWindow(), text);
            result = kRejected;
        }
        if (!g_retaking) return result;
        // A failed retake offers the first take again.
        fresh.Call(image_dispid::kCopyFrom, pImage);
    }

    if (HoldsImage(host) && result >= 0) {
        const INT_PTR choice = RetakeComparisonDialog::Run(pImage, fresh.Get(), OwnerWindow());
        if (choice == RetakeComparisonDialog::kSecond) {
            result = CopyIntoHost(pImage, fresh.Get());
            if (SUCCEEDED(result)) result = kSecondKept;
        } else if (choice == RetakeComparisonDialog::kFirst || choice == IDOK || choice == IDCANCEL) {
            // Closing the comparison keeps the first take, as "First" does.
            result = kFirstKept;
        }
        return result;
    }

    result = S_OK;
    if (automatic == 1 || settings_.AutoAccept) return CopyIntoHost(pImage, fresh.Get());
    switch (AcceptRejectDialog::Run(fresh.Get(), OwnerWindow())) {
        case AcceptRejectDialog::kAccept:
        case IDOK: return CopyIntoHost(pImage, fresh.Get());
        case AcceptRejectDialog::kReject:
        case IDCANCEL: return kRejected;
        case AcceptRejectDialog::kRetake: {
            g_retaking = true;
            // Through the control's own interface, as a host would call it.
            IOVXAcquire* self = this;
            result = self->AcquireImage(fresh.Get(), pViewSetItem);
            if (result == S_OK || result == kFirstKept || result == kSecondKept) {
                const HRESULT copied = CopyIntoHost(pImage, fresh.Get());
                if (FAILED(copied)) result = copied;
            }
            return result;
        }
        default: return S_OK;
    }
}

}  // namespace ovxxray
