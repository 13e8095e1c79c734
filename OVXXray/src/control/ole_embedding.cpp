// The OLE side of the control: how a container sites, activates, sizes and
// draws it, and the interfaces that describe it (class information, error
// information, property pages, connection points). The control is
// windowless and draws only at design time.

#include "control/acquire_ctrl.h"

#include <ovxxray/typelib.h>
#include <win/gdi.h>
#include <win/user.h>

#include <algorithm>

namespace ovxxray {
namespace {

// Drops the advise connection with this cookie from a list.
template <class List>
HRESULT RemoveAdvise(List& advises, DWORD cookie) {
    // Only the first entry with a matching cookie is removed. An unknown cookie gives
    // OLE_E_NOCONNECTION, and so does a cookie that belongs to the other advise list.
    const auto it = std::find_if(advises.begin(), advises.end(), [&](const auto& a) { return a.cookie == cookie; });
    if (it == advises.end()) return OLE_E_NOCONNECTION;
    advises.erase(it);
    return S_OK;
}

}  // namespace

// ---- Drawing ---------------------------------------------------------------------------------
void AcquireCtrl::DrawDesignTime(HDC dc, const RECT& bounds) {
    // Outlines with the DC's current pen and fills with its current brush. This fill is what backs
    // the opaque, solid-background view status reported below.
    Rectangle(dc, bounds.left, bounds.top, bounds.right, bounds.bottom);
    const UINT previous = SetTextAlign(dc, TA_CENTER | TA_BASELINE);
    static constexpr char kText[] = "OVXXray Acq Control";
    // The length excludes the terminating NUL. For bounds (0,0)-(200,100) the text is centred on x
    // 100 with its baseline at y 50.
    TextOutA(dc, (bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2, kText, sizeof kText - 1);
    // The DC belongs to the container, so its previous text alignment is restored.
    SetTextAlign(dc, previous);
}

STDMETHODIMP AcquireCtrl::Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC drawDc, LPCRECTL bounds, LPCRECTL,
                               ContinueDrawing, ULONG_PTR) {
    if (!drawDc) return E_INVALIDARG;
    // Print requests are drawn exactly like screen content.
    if (aspect != DVASPECT_CONTENT && aspect != DVASPECT_DOCPRINT) return DV_E_DVASPECT;
    // Without bounds, an in-place active control draws at its position.
    if (!bounds && !inPlaceActive_) return E_INVALIDARG;
    // Explicit bounds win over position_. Example: bounds null and in-place active, so the
    // rectangle last set by DoVerb or SetObjectRects is used.
    DrawDesignTime(drawDc, bounds ? RECT{bounds->left, bounds->top, bounds->right, bounds->bottom} : position_);
    return S_OK;
}

STDMETHODIMP AcquireCtrl::GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE** colors) {
    if (colors) *colors = nullptr;
    return E_NOTIMPL;
}
STDMETHODIMP AcquireCtrl::Freeze(DWORD, LONG, void*, DWORD*) { return E_NOTIMPL; }
STDMETHODIMP AcquireCtrl::Unfreeze(DWORD) { return E_NOTIMPL; }

// A null sink clears the registration. Only one view sink is held; a new call replaces the
// previous one.
STDMETHODIMP AcquireCtrl::SetAdvise(DWORD aspects, DWORD advf, IAdviseSink* sink) {
    viewSink_ = sink;
    viewAspects_ = aspects;
    viewAdvf_ = advf;
    return S_OK;
}

STDMETHODIMP AcquireCtrl::GetAdvise(DWORD* aspects, DWORD* advf, IAdviseSink** sink) {
    if (aspects) *aspects = viewAspects_;
    if (advf) *advf = viewAdvf_;
    if (sink) {
        *sink = viewSink_.Get();
        // The out pointer gets its own reference, as COM out parameters require; the caller
        // releases it.
        if (*sink) (*sink)->AddRef();
    }
    return S_OK;
}

STDMETHODIMP AcquireCtrl::GetExtent(DWORD aspect, LONG, DVTARGETDEVICE*, LPSIZEL size) {
    return GetExtent(aspect, size);
}
STDMETHODIMP AcquireCtrl::GetRect(DWORD, LPRECTL) { return E_NOTIMPL; }
STDMETHODIMP AcquireCtrl::GetViewStatus(DWORD* status) {
    if (!status) return E_POINTER;
    *status = VIEWSTATUS_SOLIDBKGND | VIEWSTATUS_OPAQUE;
    return S_OK;
}
STDMETHODIMP AcquireCtrl::QueryHitPoint(DWORD aspect, LPCRECT bounds, POINT p, LONG, DWORD* hit) {
    if (!bounds || !hit) return E_POINTER;
    if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    // The test is half-open: for bounds 0..100 a point at x 99 hits, but x 100 is outside.
    const bool inside = p.x >= bounds->left && p.x < bounds->right && p.y >= bounds->top && p.y < bounds->bottom;
    *hit = inside ? HITRESULT_HIT : HITRESULT_OUTSIDE;
    return S_OK;
}
STDMETHODIMP AcquireCtrl::QueryHitRect(DWORD aspect, LPCRECT bounds, LPCRECT location, LONG, DWORD* hit) {
    if (!bounds || !location || !hit) return E_POINTER;
    if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    // Edges that only touch do not count. A location whose right edge is 0 against bounds starting
    // at 0 is outside.
    const bool overlaps = location->left < bounds->right && location->right > bounds->left &&
                          location->top < bounds->bottom && location->bottom > bounds->top;
    *hit = overlaps ? HITRESULT_HIT : HITRESULT_OUTSIDE;
    return S_OK;
}
STDMETHODIMP AcquireCtrl::GetNaturalExtent(DWORD, LONG, DVTARGETDEVICE*, HDC, DVEXTENTINFO*, LPSIZEL) {
    return E_NOTIMPL;
}

// ---- In-place activation (windowless) -----------------------------------------------------------
STDMETHODIMP AcquireCtrl::GetWindow(HWND* hwnd) {
    if (!hwnd) return E_POINTER;
    *hwnd = nullptr;
    // A windowless control has no HWND to give, so the out value is nulled and the call fails.
    return E_FAIL;  // windowless
}
STDMETHODIMP AcquireCtrl::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }
STDMETHODIMP AcquireCtrl::InPlaceDeactivate() {
    inPlaceActive_ = false;
    return S_OK;
}
STDMETHODIMP AcquireCtrl::UIDeactivate() { return S_OK; }
STDMETHODIMP AcquireCtrl::SetObjectRects(LPCRECT position, LPCRECT) {
    if (!position) return E_POINTER;
    position_ = *position;
    return S_OK;
}
STDMETHODIMP AcquireCtrl::ReactivateAndUndo() { return E_NOTIMPL; }
STDMETHODIMP AcquireCtrl::OnWindowMessage(UINT, WPARAM, LPARAM, LRESULT* result) {
    if (result) *result = 0;
    // S_FALSE tells the container to give the message its default processing.
    return S_FALSE;  // not handled
}
STDMETHODIMP AcquireCtrl::GetDropTarget(IDropTarget** target) {
    if (target) *target = nullptr;
    return E_NOTIMPL;
}
STDMETHODIMP AcquireCtrl::TranslateAccelerator(LPMSG) { return S_FALSE; }
STDMETHODIMP AcquireCtrl::OnFrameWindowActivate(BOOL) { return S_OK; }
STDMETHODIMP AcquireCtrl::OnDocWindowActivate(BOOL) { return S_OK; }
STDMETHODIMP AcquireCtrl::ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) { return S_OK; }
STDMETHODIMP AcquireCtrl::EnableModeless(BOOL) { return S_OK; }

// ---- IOleControl ---------------------------------------------------------------------------------
STDMETHODIMP AcquireCtrl::GetControlInfo(CONTROLINFO*) { return E_NOTIMPL; }
STDMETHODIMP AcquireCtrl::OnMnemonic(MSG*) { return E_NOTIMPL; }
STDMETHODIMP AcquireCtrl::OnAmbientPropertyChange(DISPID) { return S_OK; }
STDMETHODIMP AcquireCtrl::FreezeEvents(BOOL freeze) {
    // This is a nesting count. An unmatched unfreeze is clamped at 0, so one later freeze still
    // counts as frozen.
    frozenEvents_ = freeze ? frozenEvents_ + 1 : std::max(0, frozenEvents_ - 1);
    return S_OK;
}

// ---- IOleObject ----------------------------------------------------------------------------------
STDMETHODIMP AcquireCtrl::SetClientSite(IOleClientSite* site) {
    site_ = site;
    return S_OK;
}
STDMETHODIMP AcquireCtrl::GetClientSite(IOleClientSite** site) {
    if (!site) return E_POINTER;
    *site = site_.Get();
    if (*site) (*site)->AddRef();
    return S_OK;
}
STDMETHODIMP AcquireCtrl::SetHostNames(LPCOLESTR, LPCOLESTR) { return S_OK; }
STDMETHODIMP AcquireCtrl::Close(DWORD saveOption) {
    // dirty_ is set by SetExtent when the size changes. A close without saving, or without a site,
    // skips the save.
    if (dirty_ && site_ && (saveOption == OLECLOSE_SAVEIFDIRTY || saveOption == OLECLOSE_PROMPTSAVE))
        site_->SaveObject();
    inPlaceActive_ = false;
    // The sinks are called over a copy of the list, so a sink that calls Unadvise from OnClose
    // does not invalidate the loop.
    for (const AdviseEntry& advise : std::vector<AdviseEntry>(oleAdvises_)) advise.sink->OnClose();
    return S_OK;
}
STDMETHODIMP AcquireCtrl::SetMoniker(DWORD, IMoniker*) { return E_NOTIMPL; }
STDMETHODIMP AcquireCtrl::GetMoniker(DWORD, DWORD, IMoniker** moniker) {
    if (moniker) *moniker = nullptr;
    return E_NOTIMPL;
}
STDMETHODIMP AcquireCtrl::InitFromData(IDataObject*, BOOL, DWORD) { return E_NOTIMPL; }
STDMETHODIMP AcquireCtrl::GetClipboardData(DWORD, IDataObject** data) {
    if (data) *data = nullptr;
    return E_NOTIMPL;
}
STDMETHODIMP AcquireCtrl::DoVerb(LONG verb, LPMSG, IOleClientSite* site, LONG, HWND, LPCRECT position) {
    switch (verb) {
        case OLEIVERB_PRIMARY:
        case OLEIVERB_SHOW:
        case OLEIVERB_INPLACEACTIVATE:
        case OLEIVERB_UIACTIVATE:
            // A site already set by SetClientSite or QuickActivate is kept; the verb's site is
            // taken only when none is held.
            if (site && !site_) site_ = site;
            if (position) position_ = *position;
            inPlaceActive_ = true;
            return S_OK;
        case OLEIVERB_HIDE:
            inPlaceActive_ = false;
            return S_OK;
        case OLEIVERB_PROPERTIES:
            return ShowPropertiesDialog();
        default:
            // Unknown positive verbs report OLEOBJ_S_INVALIDVERB, which is a success code (verb 1
            // gives it). Unknown negative verbs give E_NOTIMPL.
            return verb > 0 ? OLEOBJ_S_INVALIDVERB : E_NOTIMPL;
    }
}
STDMETHODIMP AcquireCtrl::EnumVerbs(IEnumOLEVERB** verbs) {
    if (verbs) *verbs = nullptr;
    // OLE_S_USEREG tells the caller to read the verbs from the registry under the class's key.
    return OLE_S_USEREG;
}
STDMETHODIMP AcquireCtrl::Update() { return S_OK; }
STDMETHODIMP AcquireCtrl::IsUpToDate() { return S_OK; }
STDMETHODIMP AcquireCtrl::GetUserClassID(CLSID* clsid) { return GetClassID(clsid); }
STDMETHODIMP AcquireCtrl::GetUserType(DWORD, LPOLESTR* userType) {
    if (userType) *userType = nullptr;
    return OLE_S_USEREG;
}
STDMETHODIMP AcquireCtrl::SetExtent(DWORD aspect, SIZEL* size) {
    if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    if (!size) return E_POINTER;
    // Only a real change marks the control dirty; setting the same size again leaves dirty_ as it
    // was.
    if (size->cx != extent_.cx || size->cy != extent_.cy) dirty_ = true;
    extent_ = *size;
    return S_OK;
}
STDMETHODIMP AcquireCtrl::GetExtent(DWORD aspect, SIZEL* size) {
    if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    if (!size) return E_POINTER;
    *size = extent_;
    return S_OK;
}
STDMETHODIMP AcquireCtrl::Advise(IAdviseSink* sink, DWORD* connection) {
    if (!sink || !connection) return E_POINTER;
    *connection = nextCookie_++;
    oleAdvises_.push_back({*connection, sink, FORMATETC{}, 0});
    return S_OK;
}
STDMETHODIMP AcquireCtrl::Unadvise(DWORD connection) { return RemoveAdvise(oleAdvises_, connection); }
STDMETHODIMP AcquireCtrl::EnumAdvise(IEnumSTATDATA** advises) {
    if (advises) *advises = nullptr;
    return E_NOTIMPL;
}
STDMETHODIMP AcquireCtrl::GetMiscStatus(DWORD, DWORD* status) {
    if (!status) return E_POINTER;
    *status = kMiscStatus;
    return S_OK;
}
STDMETHODIMP AcquireCtrl::SetColorScheme(LOGPALETTE*) { return E_NOTIMPL; }

// ---- Error information, property pages, quick activation -------------------------------------------
STDMETHODIMP AcquireCtrl::InterfaceSupportsErrorInfo(REFIID riid) {
    // Only failures of IAcquireCtrl methods carry rich error information.
    return riid == IAcquireCtrl::iid ? S_OK : S_FALSE;
}

STDMETHODIMP AcquireCtrl::GetPages(CAUUID* pages) {
    if (!pages) return E_POINTER;
    // The count is zeroed before allocating, so an out-of-memory return leaves an empty page list.
    // The caller frees pElems with CoTaskMemFree.
    pages->cElems = 0;
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(2 * sizeof(GUID)));
    if (!pages->pElems) return E_OUTOFMEMORY;
    pages->pElems[0] = CLSID_AcquireProps;
    pages->pElems[1] = CLSID_CalibProps;
    pages->cElems = 2;
    return S_OK;
}

STDMETHODIMP AcquireCtrl::QuickActivate(QACONTAINER* container, QACONTROL* control) {
    if (!container || !control) return E_POINTER;
    SetClientSite(container->pClientSite);
    // The container's sink is registered for content only, with no advise flags.
    if (container->pAdviseSink) SetAdvise(DVASPECT_CONTENT, 0, container->pAdviseSink);
    control->dwMiscStatus = kMiscStatus;
    control->dwViewStatus = VIEWSTATUS_SOLIDBKGND | VIEWSTATUS_OPAQUE;
    // The cookies start at 0 and stay 0 when the container offers no matching sink.
    control->dwEventCookie = 0;
    control->dwPropNotifyCookie = 0;
    control->dwPointerActivationPolicy = 0;
    if (container->pUnkEventSink)
        points_.Get(IOVXAcquireEvents::iid)->Advise(container->pUnkEventSink, &control->dwEventCookie);
    if (container->pPropertyNotifySink)
        points_.Get(IPropertyNotifySink::iid)->Advise(container->pPropertyNotifySink, &control->dwPropNotifyCookie);
    return S_OK;
}

STDMETHODIMP AcquireCtrl::SetContentExtent(LPSIZEL size) { return SetExtent(DVASPECT_CONTENT, size); }
STDMETHODIMP AcquireCtrl::GetContentExtent(LPSIZEL size) { return GetExtent(DVASPECT_CONTENT, size); }

// ---- IDataObject: only the advise holder is real ------------------------------------------------------
STDMETHODIMP AcquireCtrl::GetData(FORMATETC*, STGMEDIUM*) { return DV_E_FORMATETC; }
STDMETHODIMP AcquireCtrl::GetDataHere(FORMATETC*, STGMEDIUM*) { return DV_E_FORMATETC; }
STDMETHODIMP AcquireCtrl::QueryGetData(FORMATETC*) { return DV_E_FORMATETC; }
STDMETHODIMP AcquireCtrl::GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) {
    if (out) out->ptd = nullptr;
    return E_NOTIMPL;
}
STDMETHODIMP AcquireCtrl::SetData(FORMATETC*, STGMEDIUM*, BOOL) { return E_NOTIMPL; }
STDMETHODIMP AcquireCtrl::EnumFormatEtc(DWORD, IEnumFORMATETC** formats) {
    if (formats) *formats = nullptr;
    return OLE_S_USEREG;
}
STDMETHODIMP AcquireCtrl::DAdvise(FORMATETC* format, DWORD advf, IAdviseSink* sink, DWORD* connection) {
    if (!format || !sink || !connection) return E_POINTER;
    *connection = nextCookie_++;
    FORMATETC copy = *format;
    // The stored copy does not keep the caller's target-device pointer, which the caller owns.
    copy.ptd = nullptr;
    dataAdvises_.push_back({*connection, sink, copy, advf});
    return S_OK;
}
STDMETHODIMP AcquireCtrl::DUnadvise(DWORD connection) { return RemoveAdvise(dataAdvises_, connection); }
STDMETHODIMP AcquireCtrl::EnumDAdvise(IEnumSTATDATA** advises) {
    if (advises) *advises = nullptr;
    return E_NOTIMPL;
}

// ---- Class information and connection points ---------------------------------------------------------
STDMETHODIMP AcquireCtrl::GetClassInfo(ITypeInfo** info) {
    if (!info) return E_POINTER;
    *info = nullptr;
    ovx::com::ComPtr<ITypeLib> lib;
    // The type library is built afresh from XrayTypeLibrary on every call; nothing is cached.
    const HRESULT hr = ovx::com::CreateTypeLib(XrayTypeLibrary(), lib.Put());
    if (FAILED(hr)) return hr;
    return lib->GetTypeInfoOfGuid(CLSID_AcquireCtrl, info);
}

STDMETHODIMP AcquireCtrl::GetGUID(DWORD kind, GUID* guid) {
    if (!guid) return E_POINTER;
    if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) {
        *guid = GUID{};
        return E_INVALIDARG;
    }
    *guid = IOVXAcquireEvents::iid;
    return S_OK;
}

STDMETHODIMP AcquireCtrl::EnumConnectionPoints(IEnumConnectionPoints** points) {
    // Identity() is handed to the enumerator so its connection points can name the control as
    // their container.
    return points_.Enumerate(Identity(), points);
}
STDMETHODIMP AcquireCtrl::FindConnectionPoint(REFIID riid, IConnectionPoint** point) {
    return points_.Find(riid, point);
}

}  // namespace ovxxray
