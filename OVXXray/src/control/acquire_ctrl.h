#pragma once
// AcquireCtrl: the x-ray acquisition control as a COM object. A windowless
// ActiveX control (drawn by its container at design time, invisible at run
// time) whose properties configure the acquisition library, and whose
// methods bind, re-initialise and query it.
//
// The class is spread over files by concern: acquire_ctrl.cpp (life cycle,
// image status, automatic acquisition), acquire_properties.cpp (the
// acquisition properties and the descriptive members),
// calibration_interface.cpp (ICalibProps), ole_embedding.cpp
// (the OLE interfaces through which a container hosts it),
// control_persistence.cpp (its properties in streams and storages),
// view_set_editing.cpp (EditViewSet), acquire_image.cpp and
// ../acquisition/capture.cpp (taking an image) and
// ../dialogs/sensor_info_dialog.cpp (DisplayHardwareInfo).

#include "app/acquisition_settings.h"
#include "control/reinit_window.h"
#include "device/device_library.h"

#include <ovx/com/connection.h>
#include <ovx/com/object.h>
#include <ovxxray/classes.h>
#include <win/oleidl.h>

#include <functional>
#include <vector>

namespace ovxxray {

// What AcquireImage answers besides COM failures and a bare AcquireError.
enum AcquireResult : LONG {
    kAccepted = 0,
    kFirstKept = 0x40001,   // retake compared: the first take kept
    kSecondKept = 0x40002,  // retake compared: the second take kept
    kRejected = LONG(0x80040001u),  // rejected, or the take failed and its message was shown
};

class AcquireCtrl
    : public ovx::com::Object<AcquireCtrl, ovx::com::Dual<IAcquireCtrl>, IViewObjectEx, IOleInPlaceObjectWindowless,
                              IOleInPlaceActiveObject, IOleControl, IOleObject, IPersistStreamInit, ISupportErrorInfo,
                              ISpecifyPropertyPages, IQuickActivate, IPersistStorage, IDataObject, IProvideClassInfo2,
                              IConnectionPointContainer, ovx::com::Dual<ICalibProps>> {
public:
    // Flags the control reports to containers (invisible at run time,
    // activate when visible, set client site first, ...).
    static constexpr DWORD kMiscStatus = 132497;
    static constexpr DISPID kDeviceDispid = 2125;

    AcquireCtrl();
    ~AcquireCtrl() override;

    // The interface of the description alone is not handed out: hosts reach
    // its members through IAcquireCtrl or IDispatch.
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override;

    // Runs on the control's thread when its window is asked to.
    void Reinitialise();
    // The calibration gate of automatic acquisition and image status.
    bool IsCalibrationAvailable();
    // The setting that lets a sensor take without its calibration file.
    bool CalibrationOverridden() const;

    // ---- IOVXAcquire
    STDMETHODIMP get_mode(SHORT* pVal) override;
    STDMETHODIMP get_Modality(BSTR* pVal) override;
    STDMETHODIMP get_MenuName(BSTR* pVal) override;
    STDMETHODIMP get_MenuTakeName(BSTR* pVal) override;
    STDMETHODIMP get_TypeName(SHORT type, BSTR* pVal) override;
    STDMETHODIMP get_ViewSetName(BSTR* pVal) override;
    STDMETHODIMP get_Icon(IPictureDisp** pVal) override;
    STDMETHODIMP get_ParentWindow(OLE_HANDLE* pVal) override;
    STDMETHODIMP put_ParentWindow(OLE_HANDLE newVal) override;
    STDMETHODIMP get_AutoAcquire(VARIANT_BOOL* pVal) override;
    STDMETHODIMP put_AutoAcquire(VARIANT_BOOL newVal) override;
    STDMETHODIMP get_ViewTypeIcon(SHORT type, IPictureDisp** pVal) override;
    STDMETHODIMP get_ShortTypeName(SHORT type, BSTR* pVal) override;
    STDMETHODIMP IsDriverLoaded(VARIANT_BOOL* bLoaded) override;
    STDMETHODIMP DisplayHardwareInfo() override;
    STDMETHODIMP AcquireImage(IDispatch* pImage, IDispatch* pViewSetItem) override;
    STDMETHODIMP GetImageStatus(LONG* pStatus) override;
    STDMETHODIMP EditViewSet(IDispatch* pViewSet, VARIANT_BOOL bFlipped, VARIANT_BOOL* bOK) override;
    STDMETHODIMP ShowPropertiesDialog() override;

    // ---- IAcquireCtrl
    STDMETHODIMP put_Calibrate(VARIANT_BOOL newVal) override;
    STDMETHODIMP get_Calibrate(VARIANT_BOOL* pVal) override;
    STDMETHODIMP put_DarkSub(VARIANT_BOOL newVal) override;
    STDMETHODIMP get_DarkSub(VARIANT_BOOL* pVal) override;
    STDMETHODIMP put_NonLinear(VARIANT_BOOL newVal) override;
    STDMETHODIMP get_NonLinear(VARIANT_BOOL* pVal) override;
    STDMETHODIMP put_TwelveBitAcquisition(VARIANT_BOOL newVal) override;
    STDMETHODIMP get_TwelveBitAcquisition(VARIANT_BOOL* pVal) override;
    STDMETHODIMP get_AutoThresh(SHORT* pVal) override;
    STDMETHODIMP put_AutoThresh(SHORT newVal) override;
    STDMETHODIMP get_AutoCount(SHORT* pVal) override;
    STDMETHODIMP put_AutoCount(SHORT newVal) override;
    STDMETHODIMP get_ExposureTimeSecs(SHORT* pVal) override;
    STDMETHODIMP put_ExposureTimeSecs(SHORT newVal) override;
    STDMETHODIMP get_Port(SHORT* pVal) override;
    STDMETHODIMP put_Port(SHORT newVal) override;
    STDMETHODIMP get_IntegrateTime(SHORT* pVal) override;
    STDMETHODIMP put_IntegrateTime(SHORT newVal) override;
    STDMETHODIMP get_VlstIntegrateTime(SHORT* pVal) override;
    STDMETHODIMP put_VlstIntegrateTime(SHORT newVal) override;
    STDMETHODIMP get_ResetDuration(SHORT* pVal) override;
    STDMETHODIMP put_ResetDuration(SHORT newVal) override;
    STDMETHODIMP get_InitRampup(SHORT* pVal) override;
    STDMETHODIMP put_InitRampup(SHORT newVal) override;
    STDMETHODIMP get_RampupImg(SHORT* pVal) override;
    STDMETHODIMP put_RampupImg(SHORT newVal) override;
    STDMETHODIMP put_AutoAccept(VARIANT_BOOL newVal) override;
    STDMETHODIMP get_AutoAccept(VARIANT_BOOL* pVal) override;
    STDMETHODIMP put_Equalize(VARIANT_BOOL newVal) override;
    STDMETHODIMP get_Equalize(VARIANT_BOOL* pVal) override;
    STDMETHODIMP put_SpotRemover(VARIANT_BOOL newVal) override;
    STDMETHODIMP get_SpotRemover(VARIANT_BOOL* pVal) override;
    STDMETHODIMP put_Device(BSTR newVal) override;
    STDMETHODIMP get_Device(BSTR* pVal) override;
    STDMETHODIMP put_AutoReveal(SHORT newVal) override;
    STDMETHODIMP get_AutoReveal(SHORT* pVal) override;
    STDMETHODIMP put_AutoExposure(VARIANT_BOOL newVal) override;
    STDMETHODIMP get_AutoExposure(VARIANT_BOOL* pVal) override;
    STDMETHODIMP put_Mapping(_MAPPING_TYPE newVal) override;
    STDMETHODIMP get_Mapping(_MAPPING_TYPE* pVal) override;
    STDMETHODIMP Initialize(VARIANT_BOOL* bSuccess) override;
    STDMETHODIMP Uninitialize(VARIANT_BOOL* bSuccess) override;
    STDMETHODIMP Reinitialize(VARIANT_BOOL* bSuccess) override;

    // ---- ICalibProps
    STDMETHODIMP get_SysPath(BSTR* pVal) override;
    STDMETHODIMP IsCalibrationFileAvailable(LONG serialnum, BSTR* FullPath, VARIANT_BOOL* bResult) override;
    STDMETHODIMP InstallCalibrationFile(VARIANT SourcePath, VARIANT_BOOL* bResult) override;
    STDMETHODIMP put_SysPath(BSTR newVal) override;
    STDMETHODIMP get_SensorID(BSTR* pVal) override;
    STDMETHODIMP get_SensorSize(BSTR* pVal) override;

    // ---- IViewObjectEx
    STDMETHODIMP Draw(DWORD aspect, LONG index, void* aspectInfo, DVTARGETDEVICE* target, HDC targetDc, HDC drawDc,
                      LPCRECTL bounds, LPCRECTL windowBounds, ContinueDrawing proceed, ULONG_PTR proceedArg) override;
    STDMETHODIMP GetColorSet(DWORD aspect, LONG index, void* aspectInfo, DVTARGETDEVICE* target, HDC targetDc,
                             LOGPALETTE** colors) override;
    STDMETHODIMP Freeze(DWORD aspect, LONG index, void* aspectInfo, DWORD* freeze) override;
    STDMETHODIMP Unfreeze(DWORD freeze) override;
    STDMETHODIMP SetAdvise(DWORD aspects, DWORD advf, IAdviseSink* sink) override;
    STDMETHODIMP GetAdvise(DWORD* aspects, DWORD* advf, IAdviseSink** sink) override;
    STDMETHODIMP GetExtent(DWORD aspect, LONG index, DVTARGETDEVICE* target, LPSIZEL size) override;
    STDMETHODIMP GetRect(DWORD aspect, LPRECTL rect) override;
    STDMETHODIMP GetViewStatus(DWORD* status) override;
    STDMETHODIMP QueryHitPoint(DWORD aspect, LPCRECT bounds, POINT location, LONG closeHint, DWORD* hit) override;
    STDMETHODIMP QueryHitRect(DWORD aspect, LPCRECT bounds, LPCRECT location, LONG closeHint, DWORD* hit) override;
    STDMETHODIMP GetNaturalExtent(DWORD aspect, LONG index, DVTARGETDEVICE* target, HDC targetDc,
                                  DVEXTENTINFO* extentInfo, LPSIZEL size) override;

    // ---- IOleInPlaceObjectWindowless, IOleInPlaceActiveObject
    STDMETHODIMP GetWindow(HWND* hwnd) override;
    STDMETHODIMP ContextSensitiveHelp(BOOL enterMode) override;
    STDMETHODIMP InPlaceDeactivate() override;
    STDMETHODIMP UIDeactivate() override;
    STDMETHODIMP SetObjectRects(LPCRECT position, LPCRECT clip) override;
    STDMETHODIMP ReactivateAndUndo() override;
    STDMETHODIMP OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    STDMETHODIMP GetDropTarget(IDropTarget** target) override;
    STDMETHODIMP TranslateAccelerator(LPMSG message) override;
    STDMETHODIMP OnFrameWindowActivate(BOOL activate) override;
    STDMETHODIMP OnDocWindowActivate(BOOL activate) override;
    STDMETHODIMP ResizeBorder(LPCRECT border, IOleInPlaceUIWindow* window, BOOL frameWindow) override;
    STDMETHODIMP EnableModeless(BOOL enable) override;

    // ---- IOleControl
    STDMETHODIMP GetControlInfo(CONTROLINFO* info) override;
    STDMETHODIMP OnMnemonic(MSG* message) override;
    STDMETHODIMP OnAmbientPropertyChange(DISPID id) override;
    STDMETHODIMP FreezeEvents(BOOL freeze) override;

    // ---- IOleObject
    STDMETHODIMP SetClientSite(IOleClientSite* site) override;
    STDMETHODIMP GetClientSite(IOleClientSite** site) override;
    STDMETHODIMP SetHostNames(LPCOLESTR containerApp, LPCOLESTR containerObject) override;
    STDMETHODIMP Close(DWORD saveOption) override;
    STDMETHODIMP SetMoniker(DWORD which, IMoniker* moniker) override;
    STDMETHODIMP GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) override;
    STDMETHODIMP InitFromData(IDataObject* data, BOOL creation, DWORD reserved) override;
    STDMETHODIMP GetClipboardData(DWORD reserved, IDataObject** data) override;
    STDMETHODIMP DoVerb(LONG verb, LPMSG message, IOleClientSite* site, LONG index, HWND parent,
                        LPCRECT position) override;
    STDMETHODIMP EnumVerbs(IEnumOLEVERB** verbs) override;
    STDMETHODIMP Update() override;
    STDMETHODIMP IsUpToDate() override;
    STDMETHODIMP GetUserClassID(CLSID* clsid) override;
    STDMETHODIMP GetUserType(DWORD form, LPOLESTR* userType) override;
    STDMETHODIMP SetExtent(DWORD aspect, SIZEL* size) override;
    STDMETHODIMP GetExtent(DWORD aspect, SIZEL* size) override;
    STDMETHODIMP Advise(IAdviseSink* sink, DWORD* connection) override;
    STDMETHODIMP Unadvise(DWORD connection) override;
    STDMETHODIMP EnumAdvise(IEnumSTATDATA** advises) override;
    STDMETHODIMP GetMiscStatus(DWORD aspect, DWORD* status) override;
    STDMETHODIMP SetColorScheme(LOGPALETTE* palette) override;

    // ---- IPersistStreamInit, IPersistStorage
    STDMETHODIMP GetClassID(CLSID* clsid) override;
    STDMETHODIMP IsDirty() override;
    STDMETHODIMP Load(IStream* stream) override;
    STDMETHODIMP Save(IStream* stream, BOOL clearDirty) override;
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override;
    STDMETHODIMP InitNew() override;
    STDMETHODIMP InitNew(IStorage* storage) override;
    STDMETHODIMP Load(IStorage* storage) override;
    STDMETHODIMP Save(IStorage* storage, BOOL sameAsLoad) override;
    STDMETHODIMP SaveCompleted(IStorage* storage) override;
    STDMETHODIMP HandsOffStorage() override;

    // ---- ISupportErrorInfo, ISpecifyPropertyPages, IQuickActivate
    STDMETHODIMP InterfaceSupportsErrorInfo(REFIID riid) override;
    STDMETHODIMP GetPages(CAUUID* pages) override;
    STDMETHODIMP QuickActivate(QACONTAINER* container, QACONTROL* control) override;
    STDMETHODIMP SetContentExtent(LPSIZEL size) override;
    STDMETHODIMP GetContentExtent(LPSIZEL size) override;

    // ---- IDataObject
    STDMETHODIMP GetData(FORMATETC* format, STGMEDIUM* medium) override;
    STDMETHODIMP GetDataHere(FORMATETC* format, STGMEDIUM* medium) override;
    STDMETHODIMP QueryGetData(FORMATETC* format) override;
    STDMETHODIMP GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) override;
    STDMETHODIMP SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) override;
    STDMETHODIMP EnumFormatEtc(DWORD direction, IEnumFORMATETC** formats) override;
    STDMETHODIMP DAdvise(FORMATETC* format, DWORD advf, IAdviseSink* sink, DWORD* connection) override;
    STDMETHODIMP DUnadvise(DWORD connection) override;
    STDMETHODIMP EnumDAdvise(IEnumSTATDATA** advises) override;

    // ---- IProvideClassInfo2, IConnectionPointContainer
    STDMETHODIMP GetClassInfo(ITypeInfo** info) override;
    STDMETHODIMP GetGUID(DWORD kind, GUID* guid) override;
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** points) override;
    STDMETHODIMP FindConnectionPoint(REFIID riid, IConnectionPoint** point) override;

    // The control's own AcquireError: no calibration file for the sensor.
    static constexpr int kNoCalibrationFile = -9;

private:
    // Taking an image: one take into a fresh image object (0, an
    // AcquireError or a COM failure), and the copy of a kept image into the
    // host's, whose failure is shown and answered with kRejected.
    HRESULT CaptureImage(IDispatch* image, IDispatch* item);
    HRESULT CopyIntoHost(IDispatch* host, IDispatch* kept);

    // Life cycle: take or drop this control's one hold on the library.
    bool TakeHold();
    void DropHold();
    void InitialiseStep();
    void UninitialiseStep();
    HWND OwnerWindow() const;

    // Property protocol.
    HRESULT BooleanGet(bool& field, int woption, VARIANT_BOOL* value);
    HRESULT BooleanPut(bool& field, std::initializer_list<int> woptions, VARIANT_BOOL value);
    HRESULT NumberGet(int& field, int woption, SHORT* value);
    HRESULT NotifyingPut(DISPID id, const std::function<void()>& store);
    HRESULT RequestEdit(DISPID id);
    void PropertyChanged(DISPID id);

    // Drawing and persistence.
    void DrawDesignTime(HDC dc, const RECT& bounds);
    HRESULT SaveProperties(IStream* stream);
    HRESULT LoadProperties(IStream* stream);

    AcquisitionSettings& settings_;
    DeviceLibrary& library_;
    bool holdsLibrary_ = false;
    ReinitWindow reinitWindow_;
    HWND parentWindow_ = nullptr;
    SHORT autoAcquire_ = 0;

    // OLE state.
    ovx::com::ConnectionPoints points_;
    ovx::com::ComPtr<IOleClientSite> site_;
    ovx::com::ComPtr<IAdviseSink> viewSink_;
    DWORD viewAspects_ = 0;
    DWORD viewAdvf_ = 0;
    struct AdviseEntry {
        DWORD cookie;
        ovx::com::ComPtr<IAdviseSink> sink;
        FORMATETC format;
        DWORD advf;
    };
    std::vector<AdviseEntry> oleAdvises_;
    std::vector<AdviseEntry> dataAdvises_;
    DWORD nextCookie_ = 1;
    SIZEL extent_{5080, 5080};  // HIMETRIC
    RECT position_{};
    bool inPlaceActive_ = false;
    int frozenEvents_ = 0;
    bool dirty_ = false;
};

}  // namespace ovxxray
