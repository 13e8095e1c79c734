// The control's acquisition properties, which mirror the library's word
// options while it is bound, and its descriptive members.

#include "control/acquire_ctrl.h"
#include "control/bstr_text.h"
#include "control/view_type_name.h"

#include "resource_ids.h"

#include <ovx/settings/module_state.h>
#include <ovx/settings/ui_strings.h>
#include <win/kernel.h>
#include <win/resources.h>
#include <win/user.h>

#include <cstdio>
#include <string>
#include <vector>

namespace ovxxray {
namespace {

// A property with this value has no library word option: its get reports the stored field alone,
// and its put never reaches the library.
constexpr int kNoWoption = -1;
// One below MAX_PATH leaves room for the terminator that snprintf writes into the MAX_PATH buffers
// filled by put_Device.
constexpr int kLongestName = MAX_PATH - 1;  // what a name field holds

std::string UiString(UINT id, const char* fallback) { return ovx::settings::LoadUiString(id, fallback); }

// Position and area strings of a view type (1 to 8): ids and fallbacks.
struct ViewNames {
    UINT position;
    const char* positionFallback;
    UINT area;
    const char* areaFallback;
    UINT shortPosition;  // 0: the short name is the short area alone
    const char* shortPositionFallback;
    UINT shortArea;
    const char* shortAreaFallback;
    UINT icon;
};
// Indexed by view type minus one. The two center views (types 2 and 7) have shortPosition 0, so
// their short name is the area alone: with the fallbacks, type 2 gives "MAX" while type 1 gives
// "L. MAX".
constexpr ViewNames kViews[8] = {
    {IDS_POSITION_LEFT, "LEFT", IDS_AREA_MAXILLARY, "MAXILLARY", IDS_SHORT_LEFT, "L.", IDS_SHORT_MAXILLARY, "MAX",
     IDI_VIEW_LEFT_MAXILLARY},
    {IDS_POSITION_CENTER, "CENTER", IDS_AREA_MAXILLARY, "MAXILLARY", 0, nullptr, IDS_AREA_MAXILLARY, "MAX",
     IDI_VIEW_CENTER_MAXILLARY},
    {IDS_POSITION_RIGHT, "RIGHT", IDS_AREA_MAXILLARY, "MAXILLARY", IDS_SHORT_RIGHT, "R.", IDS_SHORT_MAXILLARY, "MAX",
     IDI_VIEW_RIGHT_MAXILLARY},
    {IDS_POSITION_LEFT, "LEFT", IDS_AREA_BITEWING, "BITEWING", IDS_SHORT_LEFT, "L.", IDS_SHORT_BITEWING, "BW",
     IDI_VIEW_LEFT_BITEWING},
    {IDS_POSITION_RIGHT, "RIGHT", IDS_AREA_BITEWING, "BITEWING", IDS_SHORT_RIGHT, "R.", IDS_SHORT_BITEWING, "BW",
     IDI_VIEW_RIGHT_BITEWING},
    {IDS_POSITION_LEFT, "LEFT", IDS_AREA_MANDIBULAR, "MANDIBULAR", IDS_SHORT_LEFT, "L.", IDS_SHORT_MANDIBULAR, "MAND",
     IDI_VIEW_LEFT_MANDIBULAR},
    {IDS_POSITION_CENTER, "CENTER", IDS_AREA_MANDIBULAR, "MANDIBULAR", 0, nullptr, IDS_AREA_MANDIBULAR, "MAND",
     IDI_VIEW_CENTER_MANDIBULAR},
    {IDS_POSITION_RIGHT, "RIGHT", IDS_AREA_MANDIBULAR, "MANDIBULAR", IDS_SHORT_RIGHT, "R.", IDS_SHORT_MANDIBULAR, "MAND",
     IDI_VIEW_RIGHT_MANDIBULAR},
};

// Any type outside 1 to 8 yields null. Callers then return an empty text or the control's own
// icon.
const ViewNames* View(SHORT type) { return type >= 1 && type <= 8 ? &kViews[type - 1] : nullptr; }

}  // namespace

// The long name is the position and the area joined by a space, for example "LEFT BITEWING" for
// type 4 with the fallbacks. An unknown type gives an empty string.
std::string ViewTypeName(SHORT type) {
    const ViewNames* v = View(type);
    if (!v) return "";
    return UiString(v->position, v->positionFallback) + " " + UiString(v->area, v->areaFallback);
}

namespace {

// An icon of the control's modules (its language library first) as a
// picture that owns the icon.
HRESULT IconPicture(UINT id, IPictureDisp** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    HICON icon = nullptr;
    // The current resource handle is tried before the module instance. A null handle, or a module
    // without the group icon, is passed over.
    for (HMODULE module : {ovx::settings::CurrentResourceHandle(), ovx::settings::ModuleInstance()}) {
        // LoadIconA runs only on a module whose group-icon resource was found. A module without
        // that resource leaves icon null, and the loop moves on.
        if (module && FindResourceA(module, MAKEINTRESOURCEA(id), RT_GROUP_ICON))
            icon = LoadIconA(module, MAKEINTRESOURCEA(id));
        if (icon) break;
    }
    if (!icon) return E_FAIL;
    PICTDESC desc{};
    desc.cbSizeofstruct = sizeof desc;
    desc.picType = PICTYPE_ICON;
    desc.icon.hicon = icon;
    // TRUE hands the icon to the picture, which destroys it on release. On failure nothing owns
    // the icon, so it is destroyed here.
    const HRESULT hr = OleCreatePictureIndirect(&desc, IPictureDisp::iid, TRUE, reinterpret_cast<void**>(out));
    if (FAILED(hr)) DestroyIcon(icon);
    return hr;
}

}  // namespace

// ---- The property protocol -----------------------------------------------------------
HRESULT AcquireCtrl::BooleanGet(bool& field, int woption, VARIANT_BOOL* value) {
    // Reading a property needs a place to store it. The bound check below comes after this pointer
    // check.
    if (!value) return E_POINTER;
    int current = field ? 1 : 0;
    // While the library is bound and an option exists, the library's value replaces the field.
    // Only 1 counts as true, so a returned -1 reads as false and also clears the field.
    if (woption != kNoWoption && library_.IsBound()) {
        // What the library really uses; the copy follows it.
        current = library_.GetWoption(woption);
        field = current == 1;
    }
    *value = current == 1 ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// Every listed option gets the same value, so Calibrate sets both WOPT_CALIBRATE and
// WOPT_REPLACE_BAD. With an empty list (AutoAccept, SpotRemover) only the field changes. Unlike
// the numeric puts, no sink is asked or told.
HRESULT AcquireCtrl::BooleanPut(bool& field, std::initializer_list<int> woptions, VARIANT_BOOL value) {
    if (library_.IsBound())
        for (int index : woptions) library_.SetWoption(index, value != 0);
    field = value != 0;
    return S_OK;
}

// A bound library's value overwrites the field before the value is narrowed to SHORT for the
// caller.
HRESULT AcquireCtrl::NumberGet(int& field, int woption, SHORT* value) {
    if (!value) return E_POINTER;
    if (woption != kNoWoption && library_.IsBound()) field = library_.GetWoption(woption);
    *value = static_cast<SHORT>(field);
    return S_OK;
}

// While frozenEvents_ is above zero, every edit is allowed without asking any sink.
HRESULT AcquireCtrl::RequestEdit(DISPID id) {
    if (frozenEvents_ > 0) return S_OK;
    // Connections that do not give out IPropertyNotifySink are skipped, not treated as refusals.
    for (const auto& unknown : points_.Get(IPropertyNotifySink::iid)->Sinks()) {
        ovx::com::ComPtr<IPropertyNotifySink> sink;
        if (FAILED(unknown->QueryInterface(IPropertyNotifySink::iid, sink.PutVoid()))) continue;
        // A sink's refusal (S_FALSE) does not stop the change; a failure does.
        const HRESULT hr = sink->OnRequestEdit(id);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

void AcquireCtrl::PropertyChanged(DISPID id) {
    // The control is marked dirty even while events are frozen, so IsDirty reports a change that
    // no sink was told of.
    dirty_ = true;
    if (frozenEvents_ == 0) {
        for (const auto& unknown : points_.Get(IPropertyNotifySink::iid)->Sinks()) {
            ovx::com::ComPtr<IPropertyNotifySink> sink;
            if (SUCCEEDED(unknown->QueryInterface(IPropertyNotifySink::iid, sink.PutVoid()))) sink->OnChanged(id);
        }
    }
    // The view sink and the data advises are notified whether or not events are frozen.
    if (viewSink_) viewSink_->OnViewChange(DVASPECT_CONTENT, -1);
    // The loop walks a copy of dataAdvises_, so a sink that advises or unadvises inside
    // OnDataChange does not alter the list being walked.
    for (const AdviseEntry& advise : std::vector<AdviseEntry>(dataAdvises_)) {
        FORMATETC format = advise.format;
        STGMEDIUM medium{};
        // A TYMED_NULL medium carries no data: sinks learn only that the data changed.
        medium.tymed = TYMED_NULL;
        advise.sink->OnDataChange(&format, &medium);
    }
}

// The order is ask, store, notify. A failing RequestEdit leaves the field as it was and notifies
// nobody.
HRESULT AcquireCtrl::NotifyingPut(DISPID id, const std::function<void()>& store) {
    const HRESULT hr = RequestEdit(id);
    if (FAILED(hr)) return hr;
    store();
    PropertyChanged(id);
    return S_OK;
}

// ---- Boolean properties ----------------------------------------------------------------
STDMETHODIMP AcquireCtrl::put_Calibrate(VARIANT_BOOL v) {
    // Setting Calibrate also sets the replace-bad option, but the get reads only WOPT_CALIBRATE.
    return BooleanPut(settings_.Calibrate, {WOPT_CALIBRATE, WOPT_REPLACE_BAD}, v);
}
STDMETHODIMP AcquireCtrl::get_Calibrate(VARIANT_BOOL* v) { return BooleanGet(settings_.Calibrate, WOPT_CALIBRATE, v); }
STDMETHODIMP AcquireCtrl::put_DarkSub(VARIANT_BOOL v) { return BooleanPut(settings_.DarkSub, {WOPT_DARK_SUB}, v); }
STDMETHODIMP AcquireCtrl::get_DarkSub(VARIANT_BOOL* v) { return BooleanGet(settings_.DarkSub, WOPT_DARK_SUB, v); }
STDMETHODIMP AcquireCtrl::put_NonLinear(VARIANT_BOOL v) { return BooleanPut(settings_.NonLinear, {WOPT_NON_LINEAR}, v); }
STDMETHODIMP AcquireCtrl::get_NonLinear(VARIANT_BOOL* v) { return BooleanGet(settings_.NonLinear, WOPT_NON_LINEAR, v); }
STDMETHODIMP AcquireCtrl::put_TwelveBitAcquisition(VARIANT_BOOL v) {
    return BooleanPut(settings_.Acquire12Bits, {WOPT_ACQUIRE_12BITS}, v);
}
STDMETHODIMP AcquireCtrl::get_TwelveBitAcquisition(VARIANT_BOOL* v) {
    return BooleanGet(settings_.Acquire12Bits, WOPT_ACQUIRE_12BITS, v);
}
STDMETHODIMP AcquireCtrl::put_Equalize(VARIANT_BOOL v) { return BooleanPut(settings_.Equalize, {WOPT_EQUALIZE}, v); }
STDMETHODIMP AcquireCtrl::get_Equalize(VARIANT_BOOL* v) { return BooleanGet(settings_.Equalize, WOPT_EQUALIZE, v); }
// AutoAccept never reaches the library. AcquireImage reads settings_.AutoAccept directly to skip
// the accept/reject dialog.
STDMETHODIMP AcquireCtrl::put_AutoAccept(VARIANT_BOOL v) { return BooleanPut(settings_.AutoAccept, {}, v); }
STDMETHODIMP AcquireCtrl::get_AutoAccept(VARIANT_BOOL* v) { return BooleanGet(settings_.AutoAccept, kNoWoption, v); }
STDMETHODIMP AcquireCtrl::put_SpotRemover(VARIANT_BOOL v) { return BooleanPut(settings_.SpotRemover, {}, v); }
STDMETHODIMP AcquireCtrl::get_SpotRemover(VARIANT_BOOL* v) { return BooleanGet(settings_.SpotRemover, kNoWoption, v); }

// ---- Numeric properties ----------------------------------------------------------------
#define OVXXRAY_NUMBER_PROPERTY(Name, dispid, field, woption)                                 \
    STDMETHODIMP AcquireCtrl::get_##Name(SHORT* v) { return NumberGet(settings_.field, woption, v); } \
    STDMETHODIMP AcquireCtrl::put_##Name(SHORT v) {                                           \
        return NotifyingPut(dispid, [&] {                                                     \
            settings_.field = v;                                                              \
            if (woption != kNoWoption && library_.IsBound()) library_.SetWoption(woption, v); \
        });                                                                                   \
    }
// Each numeric get goes through NumberGet, and each put goes through NotifyingPut with the given
// dispid. The value always lands in the settings field, and it reaches the library only for Port,
// IntegrateTime and ResetDuration. The dispids here match those in the persistence property map.
OVXXRAY_NUMBER_PROPERTY(AutoThresh, 2110, AutoThresh, kNoWoption)
OVXXRAY_NUMBER_PROPERTY(AutoCount, 2111, AutoCount, kNoWoption)
OVXXRAY_NUMBER_PROPERTY(ExposureTimeSecs, 2112, ExposureTime, kNoWoption)
OVXXRAY_NUMBER_PROPERTY(Port, 2113, Port, WOPT_PORT)
OVXXRAY_NUMBER_PROPERTY(IntegrateTime, 2114, IntegrateTime, WOPT_INTEGRATE_TIME)
OVXXRAY_NUMBER_PROPERTY(ResetDuration, 2115, ResetDuration, WOPT_RESET_DURATION)
OVXXRAY_NUMBER_PROPERTY(VlstIntegrateTime, 2116, VelstraIntegrateTime, kNoWoption)
OVXXRAY_NUMBER_PROPERTY(InitRampup, 2120, Rampup, kNoWoption)
OVXXRAY_NUMBER_PROPERTY(RampupImg, 2121, RampupImg, kNoWoption)
OVXXRAY_NUMBER_PROPERTY(AutoReveal, 2126, ClearTakeLevel, kNoWoption)
#undef OVXXRAY_NUMBER_PROPERTY

STDMETHODIMP AcquireCtrl::get_Mapping(_MAPPING_TYPE* v) {
    if (!v) return E_POINTER;
    SHORT value = 0;
    // The result is not checked: with a non-null pointer, NumberGet always returns S_OK.
    NumberGet(settings_.Mapping, WOPT_MAPPING, &value);
    *v = static_cast<_MAPPING_TYPE>(value);
    return S_OK;
}
STDMETHODIMP AcquireCtrl::put_Mapping(_MAPPING_TYPE v) {
    // 2128 is Mapping's dispid in the persistence property map. The put also sends the value to a
    // bound library.
    return NotifyingPut(2128, [&] {
        settings_.Mapping = v;
        if (library_.IsBound()) library_.SetWoption(WOPT_MAPPING, v);
    });
}

STDMETHODIMP AcquireCtrl::get_AutoExposure(VARIANT_BOOL* v) {
    if (!v) return E_POINTER;
    // Any positive option value reads as true here, unlike BooleanGet, which accepts only 1.
    if (library_.IsBound()) settings_.MapAutoThresh = library_.GetWoption(WOPT_MAP_AUTO_THRESH) > 0;
    *v = settings_.MapAutoThresh ? 1 : 0;
    return S_OK;
}
STDMETHODIMP AcquireCtrl::put_AutoExposure(VARIANT_BOOL v) {
    return NotifyingPut(2127, [&] {
        settings_.MapAutoThresh = v != 0;
        if (library_.IsBound()) library_.SetWoption(WOPT_MAP_AUTO_THRESH, v != 0);
    });
}

// ---- Device: the driver name, optionally "|" and the library's name ------------------------
STDMETHODIMP AcquireCtrl::put_Device(BSTR newVal) {
    // A null BSTR narrows to an empty text. That stores an empty device name with the default
    // library name.
    const std::string value = Narrow(newVal);
    // The name fields hold 259 characters; a longer value would not fit
    // (every part of it is at most as long as the whole).
    if (value.size() > static_cast<std::size_t>(kLongestName)) return E_INVALIDARG;
    // The edit is asked for only after the length check, so a value that is too long never reaches
    // a sink.
    HRESULT hr = RequestEdit(kDeviceDispid);
    if (FAILED(hr)) return hr;
    // The value is split at every "|". "A|B" gives {"A","B"}, "A" gives {"A"}, and "" gives {""},
    // so parts[0] always exists. Parts after the second are ignored.
    std::vector<std::string> parts;
    for (std::size_t start = 0;;) {
        const std::size_t bar = value.find('|', start);
        parts.push_back(value.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    std::snprintf(settings_.Device, MAX_PATH, "%s", parts[0].c_str());
    // With no "|", the library name defaults to OVXGRAB.DLL. "A|" yields an empty second part, so
    // DeviceDll becomes empty rather than the default.
    std::snprintf(settings_.DeviceDll, MAX_PATH, "%s", parts.size() >= 2 ? parts[1].c_str() : "OVXGRAB.DLL");
    // The settings are saved before sinks hear of the change.
    settings_.Save();
    PropertyChanged(kDeviceDispid);
    return S_OK;
}

// Only the driver name comes back; the library name is not appended.
STDMETHODIMP AcquireCtrl::get_Device(BSTR* pVal) { return ReturnText(settings_.Device, pVal); }

// ---- Sensor identity -------------------------------------------------------------------
STDMETHODIMP AcquireCtrl::get_SensorID(BSTR* pVal) {
    if (!pVal) return E_POINTER;
    // Sixteen characters hold any 32-bit long in decimal, including the sign and terminator. An
    // unbound library or an invalid serial leaves the text empty.
    char text[16] = {};
    if (library_.IsBound()) {
        const int serial = library_.GetSerialNum();
        if (IsValidSerialNumber(serial)) std::snprintf(text, sizeof text, "%ld", static_cast<long>(serial));
    }
    return ReturnText(text, pVal);
}

STDMETHODIMP AcquireCtrl::get_SensorSize(BSTR* pVal) {
    if (!pVal) return E_POINTER;
    char text[16] = {};
    // The sensor type is reported only when the serial number is valid; otherwise the text is
    // empty.
    if (library_.IsBound() && IsValidSerialNumber(library_.GetSerialNum()))
        std::snprintf(text, sizeof text, "%ld", static_cast<long>(library_.GetSensorType()));
    return ReturnText(text, pVal);
}

// ---- Descriptive members -----------------------------------------------------------------
STDMETHODIMP AcquireCtrl::get_mode(SHORT* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = 0;
    return S_OK;
}
STDMETHODIMP AcquireCtrl::get_Modality(BSTR* pVal) { return ReturnText("IO", pVal); }
STDMETHODIMP AcquireCtrl::get_MenuName(BSTR* pVal) { return ReturnText(UiString(IDS_MENU_NAME, "&Xray"), pVal); }
STDMETHODIMP AcquireCtrl::get_MenuTakeName(BSTR* pVal) {
    return ReturnText(UiString(IDS_TAKE_MENU, "&Take Xray..."), pVal);
}
STDMETHODIMP AcquireCtrl::get_ViewSetName(BSTR* pVal) {
    return ReturnText(UiString(IDS_VIEW_SET_NAME, "Intra-oral Series"), pVal);
}

STDMETHODIMP AcquireCtrl::get_TypeName(SHORT type, BSTR* pVal) { return ReturnText(ViewTypeName(type), pVal); }

STDMETHODIMP AcquireCtrl::get_ShortTypeName(SHORT type, BSTR* pVal) {
    const ViewNames* v = View(type);
    if (!v) return ReturnText("", pVal);
    const std::string area = UiString(v->shortArea, v->shortAreaFallback);
    // A center view has no short position, so only its short area is returned.
    if (!v->shortPosition) return ReturnText(area, pVal);
    return ReturnText(UiString(v->shortPosition, v->shortPositionFallback) + " " + area, pVal);
}

STDMETHODIMP AcquireCtrl::get_Icon(IPictureDisp** pVal) { return IconPicture(IDI_ACQUIRE, pVal); }

STDMETHODIMP AcquireCtrl::get_ViewTypeIcon(SHORT type, IPictureDisp** pVal) {
    const ViewNames* v = View(type);
    // An out-of-range view type falls back to the control's own icon.
    return IconPicture(v ? v->icon : IDI_ACQUIRE, pVal);
}

// ---- Dialogs -------------------------------------------------------------------------------
STDMETHODIMP AcquireCtrl::ShowPropertiesDialog() {
    const std::u16string wideCaption =
        ovx::platform::AnsiToWide(UiString(IDS_PROPERTY_FRAME_CAPTION, "Xray Acquisition Control"));
    // pages starts zeroed. CoTaskMemFree at the end releases whatever array GetPages put there,
    // and it accepts null.
    CAUUID pages{};
    GetPages(&pages);
    ovx::com::ComPtr<IUnknown> self;
    HRESULT hr = QueryInterface(IUnknown::iid, self.PutVoid());
    if (SUCCEEDED(hr)) {
        IUnknown* objects[] = {self.Get()};
        // The frame is modal over the owner window and edits one object, the control's own
        // IUnknown.
        hr = OleCreatePropertyFrame(OwnerWindow(), 0, 0, wideCaption.c_str(), 1, objects, pages.cElems, pages.pElems,
                                    LOCALE_USER_DEFAULT, 0, nullptr);
    }
    // The pages may have changed the settings through the properties.
    settings_.Save();
    CoTaskMemFree(pages.pElems);
    return hr;
}

}  // namespace ovxxray
