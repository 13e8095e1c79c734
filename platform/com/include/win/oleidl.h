/*
 * Declares the interfaces through which a container and a hosted control work with each other,
 * with their structures, flags and result codes. The container supplies the sites (IOleClientSite,
 * IOleInPlaceSite, IOleControlSite), and the control supplies IOleObject, the in-place object
 * interfaces, IViewObjectEx and IOleControl. A typical start sets the client site, loads state,
 * and activates through IOleObject::DoVerb, during which the object asks its in-place site for
 * permission and a window context. IQuickActivate bundles the site, sinks and ambient values into
 * one call. Data moves as FORMATETC and STGMEDIUM pairs, and change notifications return through
 * IAdviseSink.
 */
#pragma once
// OLE embedding: the interfaces through which a container hosts a control
// (object and client site, in-place activation, drawing, quick activation,
// data transfer, error information), with their structures and codes.

#include <win/ocidl.h>

// Only pointers to these types appear below, so forward declarations are enough for this header to
// compile.
struct LOGPALETTE;
struct IMoniker;
struct IBindCtx;
struct IDropTarget;
struct IOleContainer;
struct IOleInPlaceUIWindow;
struct IOleInPlaceFrame;
struct IFont;
struct IOleUndoManager;
struct IBindHost;
struct IServiceProvider;
using HACCEL = HANDLE;
using CLIPFORMAT = WORD;
using SIZEL = SIZE;
using LPSIZEL = SIZEL*;
using RECTL = RECT;
using LPRECTL = RECTL*;
using LPCRECTL = const RECTL*;
using LPMSG = MSG*;
// Integer point used for HIMETRIC positions in IOleControlSite::TransformCoords; POINTF below
// carries the container's own coordinates there.
struct POINTL {
    LONG x;
    LONG y;
};
struct POINTF {
    FLOAT x;
    FLOAT y;
};

// ---- Result codes -------------------------------------------------------------
#define OLE_E_ADVISENOTSUPPORTED static_cast<HRESULT>(0x80040003u)
#define OLE_E_NOTRUNNING static_cast<HRESULT>(0x80040005u)
#define OLE_E_NOT_INPLACEACTIVE static_cast<HRESULT>(0x80040010u)
#define OLE_E_CANT_BINDTOSOURCE static_cast<HRESULT>(0x8004000Au)
// These success codes carry extra meaning. OLE_S_USEREG tells the caller to take verbs, user type
// or misc status from the registry instead, and OLEOBJ_S_INVALIDVERB reports a verb the object did
// not recognise but answered by showing itself.
#define OLE_S_USEREG static_cast<HRESULT>(0x00040000u)
#define OLEOBJ_E_NOVERBS static_cast<HRESULT>(0x80040180u)
#define OLEOBJ_E_INVALIDVERB static_cast<HRESULT>(0x80040181u)
#define OLEOBJ_S_INVALIDVERB static_cast<HRESULT>(0x00040180u)
#define DV_E_FORMATETC static_cast<HRESULT>(0x80040064u)
#define DV_E_DVASPECT static_cast<HRESULT>(0x8004006Bu)
#define DV_E_LINDEX static_cast<HRESULT>(0x80040068u)
#define VIEW_E_DRAW static_cast<HRESULT>(0x80040140u)
#define VIEW_S_ALREADY_FROZEN static_cast<HRESULT>(0x00040140u)

// ---- Constants --------------------------------------------------------------------
enum DVASPECT : DWORD { DVASPECT_CONTENT = 1, DVASPECT_THUMBNAIL = 2, DVASPECT_ICON = 4, DVASPECT_DOCPRINT = 8 };
// Bit values, so FORMATETC.tymed can accept several media at once (TYMED_HGLOBAL | TYMED_ISTREAM
// is 5), while STGMEDIUM.tymed holds the single medium actually used.
enum TYMED : DWORD {
    TYMED_NULL = 0,
    TYMED_HGLOBAL = 1,
    TYMED_FILE = 2,
    TYMED_ISTREAM = 4,
    TYMED_ISTORAGE = 8,
    TYMED_GDI = 16,
    TYMED_MFPICT = 32,
    TYMED_ENHMF = 64,
};
// The saveOption of IOleObject::Close: save when dirty, discard changes, or ask the user.
enum OLECLOSE : DWORD { OLECLOSE_SAVEIFDIRTY = 0, OLECLOSE_NOSAVE = 1, OLECLOSE_PROMPTSAVE = 2 };
enum USERCLASSTYPE : DWORD { USERCLASSTYPE_FULL = 1, USERCLASSTYPE_SHORT = 2, USERCLASSTYPE_APPNAME = 3 };
enum OLEGETMONIKER : DWORD { OLEGETMONIKER_ONLYIFTHERE = 1, OLEGETMONIKER_FORCEASSIGN = 2 };
enum OLEWHICHMK : DWORD { OLEWHICHMK_CONTAINER = 1, OLEWHICHMK_OBJREL = 2, OLEWHICHMK_OBJFULL = 3 };
// Negative numbers are the standard verbs. Numbers of 0 and above are the object's own verbs,
// counted from the primary verb.
#define OLEIVERB_PRIMARY 0L
#define OLEIVERB_SHOW (-1L)
#define OLEIVERB_OPEN (-2L)
#define OLEIVERB_HIDE (-3L)
#define OLEIVERB_UIACTIVATE (-4L)
#define OLEIVERB_INPLACEACTIVATE (-5L)
#define OLEIVERB_DISCARDUNDOSTATE (-6L)
#define OLEIVERB_PROPERTIES (-7L)
// Bits returned by IOleObject::GetMiscStatus, which the container reads to decide how to create,
// load and activate the object.
#define OLEMISC_RECOMPOSEONRESIZE 0x1
#define OLEMISC_ONLYICONIC 0x2
#define OLEMISC_INSERTNOTREPLACE 0x4
#define OLEMISC_STATIC 0x8
#define OLEMISC_CANTLINKINSIDE 0x10
#define OLEMISC_CANLINKBYOLE1 0x20
#define OLEMISC_ISLINKOBJECT 0x40
#define OLEMISC_INSIDEOUT 0x80
#define OLEMISC_ACTIVATEWHENVISIBLE 0x100
#define OLEMISC_RENDERINGISDEVICEINDEPENDENT 0x200
#define OLEMISC_INVISIBLEATRUNTIME 0x400
#define OLEMISC_ALWAYSRUN 0x800
#define OLEMISC_ACTSLIKEBUTTON 0x1000
#define OLEMISC_ACTSLIKELABEL 0x2000
#define OLEMISC_NOUIACTIVATE 0x4000
#define OLEMISC_ALIGNABLE 0x8000
#define OLEMISC_SIMPLEFRAME 0x10000
// The container calls SetClientSite before loading or initialising the object's state, so ambient
// properties are reachable during the load.
#define OLEMISC_SETCLIENTSITEFIRST 0x20000
#define OLEMISC_IMEMODE 0x40000
#define OLEMISC_IGNOREACTIVATEWHENVISIBLE 0x80000
#define OLEMISC_WANTSTOMENUMERGE 0x100000
#define OLEMISC_SUPPORTSMULTILEVELUNDO 0x200000
// Returned by IViewObjectEx::GetViewStatus to say whether the view fills its rectangle and which
// aspects are opaque or transparent.
#define VIEWSTATUS_OPAQUE 1
#define VIEWSTATUS_SOLIDBKGND 2
#define VIEWSTATUS_DVASPECTOPAQUE 4
#define VIEWSTATUS_DVASPECTTRANSPARENT 8
// Results of QueryHitPoint and QueryHitRect. HITRESULT_CLOSE means within closeHint of the drawn
// parts without touching them.
#define HITRESULT_OUTSIDE 0
#define HITRESULT_TRANSPARENT 1
#define HITRESULT_CLOSE 2
#define HITRESULT_HIT 3
// ADVF_NODATA sends notifications without the data, ADVF_PRIMEFIRST sends one at once when
// connecting, and ADVF_ONLYONCE drops the connection after the first notification.
#define ADVF_NODATA 1
#define ADVF_PRIMEFIRST 2
#define ADVF_ONLYONCE 4
// Direction argument of EnumFormatEtc: the formats GetData offers, or the formats SetData accepts.
#define DATADIR_GET 1
#define DATADIR_SET 2
// Bits of QACONTAINER.dwAmbientFlags; when QACONTAINER_USERMODE is clear, the container is in
// design mode.
#define QACONTAINER_SHOWHATCHING 0x1
#define QACONTAINER_SHOWGRABHANDLES 0x2
#define QACONTAINER_USERMODE 0x4
#define QACONTAINER_DISPLAYASDEFAULT 0x8
#define QACONTAINER_UIDEAD 0x10
#define QACONTAINER_AUTOCLIP 0x20
#define QACONTAINER_MESSAGEREFLECT 0x40
#define QACONTAINER_SUPPORTSMNEMONICS 0x80
// Flags of CONTROLINFO.dwFlags: the control handles Return or Escape itself instead of leaving
// them to the container's default and cancel buttons.
#define CTRLINFO_EATS_RETURN 1
#define CTRLINFO_EATS_ESCAPE 2

// ---- Structures ---------------------------------------------------------------------
struct DVTARGETDEVICE {
    // Variable length. Each offset counts bytes from the start of this structure to data stored in
    // tdData, and tdSize covers the whole block.
    DWORD tdSize;
    WORD tdDriverNameOffset;
    WORD tdDeviceNameOffset;
    WORD tdPortNameOffset;
    WORD tdExtDevmodeOffset;
    BYTE tdData[1];
};
// A null ptd means the screen, lindex -1 means the whole content, and tymed is a mask of the media
// the caller accepts.
struct FORMATETC {
    CLIPFORMAT cfFormat;
    DVTARGETDEVICE* ptd;
    DWORD dwAspect;
    LONG lindex;
    DWORD tymed;
};
// tymed names the live union member. When pUnkForRelease is null the receiver frees the medium
// itself; otherwise releasing that object frees it.
struct STGMEDIUM {
    DWORD tymed;
    union {
        HBITMAP hBitmap;
        HANDLE hMetaFilePict;
        HANDLE hEnhMetaFile;
        HGLOBAL hGlobal;
        LPOLESTR lpszFileName;
        IStream* pstm;
        IStorage* pstg;
    };
    IUnknown* pUnkForRelease;
};
struct IAdviseSink;
// One advise connection as listed by IEnumSTATDATA; dwConnection is the value DUnadvise takes.
struct STATDATA {
    FORMATETC formatetc;
    DWORD advf;
    IAdviseSink* pAdvSink;
    DWORD dwConnection;
};
// An entry of IEnumOLEVERB; lVerb is the number passed to DoVerb.
struct OLEVERB {
    LONG lVerb;
    LPOLESTR lpszVerbName;
    DWORD fuFlags;
    DWORD grfAttribs;
};
// Filled by IOleControl::GetControlInfo after the container sets cb. It holds an accelerator table
// of cAccel entries with the mnemonics that the container routes to OnMnemonic.
struct CONTROLINFO {
    ULONG cb;
    HACCEL hAccel;
    USHORT cAccel;
    DWORD dwFlags;
};
// Input to GetNaturalExtent: cb is set by the caller, and sizelProposed is the size the container
// suggests.
struct DVEXTENTINFO {
    ULONG cb;
    DWORD dwExtentMode;
    SIZEL sizelProposed;
};
// cb is set by the object before it calls GetWindowContext, which fills in the remaining fields.
struct OLEINPLACEFRAMEINFO {
    UINT cb;
    BOOL fMDIApp;
    HWND hwndFrame;
    HACCEL haccel;
    UINT cAccelEntries;
};
using LPOLEINPLACEFRAMEINFO = OLEINPLACEFRAMEINFO*;

// ---- Interfaces ---------------------------------------------------------------------
struct IAdviseSink : IUnknown {
    // Each method returns void, so notifications flow one way and the sink cannot report failure
    // to the sender.
    static constexpr GUID iid = OVX_GUID("{0000010F-0000-0000-C000-000000000046}");
    STDMETHOD_(void, OnDataChange)(FORMATETC* format, STGMEDIUM* medium) PURE;
    STDMETHOD_(void, OnViewChange)(DWORD aspect, LONG index) PURE;
    STDMETHOD_(void, OnRename)(IMoniker* moniker) PURE;
    STDMETHOD_(void, OnSave)() PURE;
    STDMETHOD_(void, OnClose)() PURE;
};

// Next returns S_FALSE when fewer than count items remain, with fetched set to the number copied;
// the same holds for the other enumerators below.
struct IEnumFORMATETC : IUnknown {
    static constexpr GUID iid = OVX_GUID("{00000103-0000-0000-C000-000000000046}");
    STDMETHOD(Next)(ULONG count, FORMATETC* items, ULONG* fetched) PURE;
    STDMETHOD(Skip)(ULONG count) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IEnumFORMATETC** clone) PURE;
};

struct IEnumOLEVERB : IUnknown {
    static constexpr GUID iid = OVX_GUID("{00000104-0000-0000-C000-000000000046}");
    STDMETHOD(Next)(ULONG count, OLEVERB* items, ULONG* fetched) PURE;
    STDMETHOD(Skip)(ULONG count) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IEnumOLEVERB** clone) PURE;
};

struct IEnumSTATDATA : IUnknown {
    static constexpr GUID iid = OVX_GUID("{00000105-0000-0000-C000-000000000046}");
    STDMETHOD(Next)(ULONG count, STATDATA* items, ULONG* fetched) PURE;
    STDMETHOD(Skip)(ULONG count) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IEnumSTATDATA** clone) PURE;
};

struct IDataObject : IUnknown {
    static constexpr GUID iid = OVX_GUID("{0000010E-0000-0000-C000-000000000046}");
    // GetData allocates a medium that the caller then owns, while GetDataHere writes into a medium
    // the caller already allocated.
    STDMETHOD(GetData)(FORMATETC* format, STGMEDIUM* medium) PURE;
    STDMETHOD(GetDataHere)(FORMATETC* format, STGMEDIUM* medium) PURE;
    STDMETHOD(QueryGetData)(FORMATETC* format) PURE;
    STDMETHOD(GetCanonicalFormatEtc)(FORMATETC* in, FORMATETC* out) PURE;
    // With release TRUE the object takes ownership of medium; with FALSE the caller keeps it.
    STDMETHOD(SetData)(FORMATETC* format, STGMEDIUM* medium, BOOL release) PURE;
    STDMETHOD(EnumFormatEtc)(DWORD direction, IEnumFORMATETC** formats) PURE;
    // advf takes ADVF_ bits, and the connection returned identifies the link for DUnadvise.
    STDMETHOD(DAdvise)(FORMATETC* format, DWORD advf, IAdviseSink* sink, DWORD* connection) PURE;
    STDMETHOD(DUnadvise)(DWORD connection) PURE;
    STDMETHOD(EnumDAdvise)(IEnumSTATDATA** advises) PURE;
};

struct IOleWindow : IUnknown {
    static constexpr GUID iid = OVX_GUID("{00000114-0000-0000-C000-000000000046}");
    STDMETHOD(GetWindow)(HWND* hwnd) PURE;
    STDMETHOD(ContextSensitiveHelp)(BOOL enterMode) PURE;
};

struct IOleInPlaceObject : IOleWindow {
    using Parent = IOleWindow;
    static constexpr GUID iid = OVX_GUID("{00000113-0000-0000-C000-000000000046}");
    // UI deactivation comes before in-place deactivation, and InPlaceDeactivate performs the UI
    // deactivation first when the UI is still active.
    STDMETHOD(InPlaceDeactivate)() PURE;
    STDMETHOD(UIDeactivate)() PURE;
    // position is where the object lies in the container window and clip is the visible part, so
    // position may extend beyond clip.
    STDMETHOD(SetObjectRects)(LPCRECT position, LPCRECT clip) PURE;
    STDMETHOD(ReactivateAndUndo)() PURE;
};

struct IOleInPlaceObjectWindowless : IOleInPlaceObject {
    using Parent = IOleInPlaceObject;
    static constexpr GUID iid = OVX_GUID("{1C2056CC-5EF4-101B-8BC8-00AA003E3B29}");
    // The container forwards window messages to a windowless control here. S_FALSE means the
    // control did not handle the message, and the container does the default processing.
    STDMETHOD(OnWindowMessage)(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) PURE;
    STDMETHOD(GetDropTarget)(IDropTarget** target) PURE;
};

struct IOleInPlaceActiveObject : IOleWindow {
    using Parent = IOleWindow;
    static constexpr GUID iid = OVX_GUID("{00000117-0000-0000-C000-000000000046}");
    // S_OK means the message was consumed as an accelerator, while S_FALSE passes it on to the
    // container.
    STDMETHOD(TranslateAccelerator)(LPMSG message) PURE;
    STDMETHOD(OnFrameWindowActivate)(BOOL activate) PURE;
    STDMETHOD(OnDocWindowActivate)(BOOL activate) PURE;
    STDMETHOD(ResizeBorder)(LPCRECT border, IOleInPlaceUIWindow* window, BOOL frameWindow) PURE;
    STDMETHOD(EnableModeless)(BOOL enable) PURE;
};

struct IOleInPlaceSite : IOleWindow {
    using Parent = IOleWindow;
    static constexpr GUID iid = OVX_GUID("{00000119-0000-0000-C000-000000000046}");
    // S_OK grants in-place activation, and S_FALSE refuses it.
    STDMETHOD(CanInPlaceActivate)() PURE;
    STDMETHOD(OnInPlaceActivate)() PURE;
    STDMETHOD(OnUIActivate)() PURE;
    // Returns referenced frame and document windows, where document may be null when it is the
    // frame itself. The position and clip rectangles are in the container window's coordinates.
    STDMETHOD(GetWindowContext)(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, LPRECT position,
                                LPRECT clip, LPOLEINPLACEFRAMEINFO frameInfo) PURE;
    STDMETHOD(Scroll)(SIZE extent) PURE;
    STDMETHOD(OnUIDeactivate)(BOOL undoable) PURE;
    STDMETHOD(OnInPlaceDeactivate)() PURE;
    STDMETHOD(DiscardUndoState)() PURE;
    STDMETHOD(DeactivateAndUndo)() PURE;
    // The object asks to move or resize, and the container answers through
    // IOleInPlaceObject::SetObjectRects.
    STDMETHOD(OnPosRectChange)(LPCRECT position) PURE;
};

struct IOleClientSite : IUnknown {
    static constexpr GUID iid = OVX_GUID("{00000118-0000-0000-C000-000000000046}");
    STDMETHOD(SaveObject)() PURE;
    STDMETHOD(GetMoniker)(DWORD assign, DWORD which, IMoniker** moniker) PURE;
    STDMETHOD(GetContainer)(IOleContainer** container) PURE;
    STDMETHOD(ShowObject)() PURE;
    STDMETHOD(OnShowWindow)(BOOL show) PURE;
    STDMETHOD(RequestNewObjectLayout)() PURE;
};

struct IOleObject : IUnknown {
    static constexpr GUID iid = OVX_GUID("{00000112-0000-0000-C000-000000000046}");
    // Passing null drops the object's reference to the site, which a container does before
    // releasing the object.
    STDMETHOD(SetClientSite)(IOleClientSite* site) PURE;
    STDMETHOD(GetClientSite)(IOleClientSite** site) PURE;
    STDMETHOD(SetHostNames)(LPCOLESTR containerApp, LPCOLESTR containerObject) PURE;
    STDMETHOD(Close)(DWORD saveOption) PURE;
    STDMETHOD(SetMoniker)(DWORD which, IMoniker* moniker) PURE;
    STDMETHOD(GetMoniker)(DWORD assign, DWORD which, IMoniker** moniker) PURE;
    STDMETHOD(InitFromData)(IDataObject* data, BOOL creation, DWORD reserved) PURE;
    STDMETHOD(GetClipboardData)(DWORD reserved, IDataObject** data) PURE;
    // verb is an OLEIVERB_ value or one of the object's own verbs. site, parent and position give
    // the activation context, and message carries the event that triggered it.
    STDMETHOD(DoVerb)(LONG verb, LPMSG message, IOleClientSite* site, LONG index, HWND parent,
                      LPCRECT position) PURE;
    STDMETHOD(EnumVerbs)(IEnumOLEVERB** verbs) PURE;
    STDMETHOD(Update)() PURE;
    STDMETHOD(IsUpToDate)() PURE;
    STDMETHOD(GetUserClassID)(CLSID* clsid) PURE;
    STDMETHOD(GetUserType)(DWORD form, LPOLESTR* userType) PURE;
    // Sizes are in HIMETRIC units for the given aspect.
    STDMETHOD(SetExtent)(DWORD aspect, SIZEL* size) PURE;
    STDMETHOD(GetExtent)(DWORD aspect, SIZEL* size) PURE;
    STDMETHOD(Advise)(IAdviseSink* sink, DWORD* connection) PURE;
    STDMETHOD(Unadvise)(DWORD connection) PURE;
    STDMETHOD(EnumAdvise)(IEnumSTATDATA** advises) PURE;
    // aspect selects the DVASPECT whose OLEMISC bits are reported.
    STDMETHOD(GetMiscStatus)(DWORD aspect, DWORD* status) PURE;
    STDMETHOD(SetColorScheme)(LOGPALETTE* palette) PURE;
};

struct IOleControl : IUnknown {
    static constexpr GUID iid = OVX_GUID("{B196B288-BAB4-101A-B69C-00AA00341D07}");
    STDMETHOD(GetControlInfo)(CONTROLINFO* info) PURE;
    STDMETHOD(OnMnemonic)(MSG* message) PURE;
    STDMETHOD(OnAmbientPropertyChange)(DISPID id) PURE;
    // TRUE asks the control to hold back firing events, and FALSE lets them resume.
    STDMETHOD(FreezeEvents)(BOOL freeze) PURE;
};

struct IOleControlSite : IUnknown {
    static constexpr GUID iid = OVX_GUID("{B196B289-BAB4-101A-B69C-00AA00341D07}");
    STDMETHOD(OnControlInfoChanged)() PURE;
    // TRUE keeps the control in-place active, so the container does not deactivate it, until a
    // matching call with FALSE.
    STDMETHOD(LockInPlaceActive)(BOOL lock) PURE;
    STDMETHOD(GetExtendedControl)(IDispatch** control) PURE;
    // Converts between the HIMETRIC point in himetric and the container units in container, in the
    // direction that flags selects.
    STDMETHOD(TransformCoords)(POINTL* himetric, POINTF* container, DWORD flags) PURE;
    // modifiers carries the shift, control and alt state of the keystroke.
    STDMETHOD(TranslateAccelerator)(MSG* message, DWORD modifiers) PURE;
    STDMETHOD(OnFocus)(BOOL gotFocus) PURE;
    STDMETHOD(ShowPropertyFrame)() PURE;
};

using ContinueDrawing = BOOL (*)(ULONG_PTR);

struct IViewObject : IUnknown {
    static constexpr GUID iid = OVX_GUID("{0000010D-0000-0000-C000-000000000046}");
    // proceed, when given, is called with proceedArg during long drawing, and a FALSE return asks
    // Draw to stop. bounds is in the units of drawDc, and windowBounds applies when drawDc is a
    // metafile.
    STDMETHOD(Draw)(DWORD aspect, LONG index, void* aspectInfo, DVTARGETDEVICE* target, HDC targetDc, HDC drawDc,
                    LPCRECTL bounds, LPCRECTL windowBounds, ContinueDrawing proceed, ULONG_PTR proceedArg) PURE;
    STDMETHOD(GetColorSet)(DWORD aspect, LONG index, void* aspectInfo, DVTARGETDEVICE* target, HDC targetDc,
                           LOGPALETTE** colors) PURE;
    // freeze receives a key that Unfreeze takes to end this freeze; VIEW_S_ALREADY_FROZEN reports
    // an aspect that was already frozen.
    STDMETHOD(Freeze)(DWORD aspect, LONG index, void* aspectInfo, DWORD* freeze) PURE;
    STDMETHOD(Unfreeze)(DWORD freeze) PURE;
    // Each view holds one sink, so a new call replaces the previous sink and null drops it.
    STDMETHOD(SetAdvise)(DWORD aspects, DWORD advf, IAdviseSink* sink) PURE;
    STDMETHOD(GetAdvise)(DWORD* aspects, DWORD* advf, IAdviseSink** sink) PURE;
};

struct IViewObject2 : IViewObject {
    using Parent = IViewObject;
    static constexpr GUID iid = OVX_GUID("{00000127-0000-0000-C000-000000000046}");
    // Size of the drawn aspect in HIMETRIC units.
    STDMETHOD(GetExtent)(DWORD aspect, LONG index, DVTARGETDEVICE* target, LPSIZEL size) PURE;
};

struct IViewObjectEx : IViewObject2 {
    using Parent = IViewObject2;
    static constexpr GUID iid = OVX_GUID("{3AF24292-0C96-11CE-A0CF-00AA00600AB8}");
    STDMETHOD(GetRect)(DWORD aspect, LPRECTL rect) PURE;
    STDMETHOD(GetViewStatus)(DWORD* status) PURE;
    // location uses the same coordinates as bounds, and closeHint sets how near counts as
    // HITRESULT_CLOSE.
    STDMETHOD(QueryHitPoint)(DWORD aspect, LPCRECT bounds, POINT location, LONG closeHint, DWORD* hit) PURE;
    STDMETHOD(QueryHitRect)(DWORD aspect, LPCRECT bounds, LPCRECT location, LONG closeHint, DWORD* hit) PURE;
    // The control's preferred size, taking into account the proposal in extentInfo.
    STDMETHOD(GetNaturalExtent)(DWORD aspect, LONG index, DVTARGETDEVICE* target, HDC targetDc,
                                DVEXTENTINFO* extentInfo, LPSIZEL size) PURE;
};

// cbSize lets the control tell which trailing fields the container filled; fields past cbSize are
// not read.
struct QACONTAINER {
    ULONG cbSize;
    IOleClientSite* pClientSite;
    IAdviseSink* pAdviseSink;
    IPropertyNotifySink* pPropertyNotifySink;
    // The control connects pUnkEventSink and pPropertyNotifySink itself and reports the resulting
    // cookies in QACONTROL.
    IUnknown* pUnkEventSink;
    DWORD dwAmbientFlags;
    DWORD colorFore;  // OLE_COLOR
    DWORD colorBack;
    IFont* pFont;
    IOleUndoManager* pUndoMgr;
    DWORD dwAppearance;
    LONG lcid;
    HPALETTE hpal;
    IBindHost* pBindHost;
    IOleControlSite* pOleControlSite;
    IServiceProvider* pServiceProvider;
};

// Filled by the control during QuickActivate with its OLEMISC and VIEWSTATUS bits and the
// connection cookies, which the container later uses to disconnect.
struct QACONTROL {
    ULONG cbSize;
    DWORD dwMiscStatus;
    DWORD dwViewStatus;
    DWORD dwEventCookie;
    DWORD dwPropNotifyCookie;
    DWORD dwPointerActivationPolicy;
};

struct IQuickActivate : IUnknown {
    static constexpr GUID iid = OVX_GUID("{CF51ED10-62FE-11CF-BF86-00A0C9034836}");
    // One call standing in for setting the client site, connecting the event and property sinks,
    // and reading the misc and view status.
    STDMETHOD(QuickActivate)(QACONTAINER* container, QACONTROL* control) PURE;
    // The content extent is in HIMETRIC units.
    STDMETHOD(SetContentExtent)(LPSIZEL size) PURE;
    STDMETHOD(GetContentExtent)(LPSIZEL size) PURE;
};

struct IErrorInfo : IUnknown {
    static constexpr GUID iid = OVX_GUID("{1CF2B120-547D-101B-8E65-08002B2BD119}");
    STDMETHOD(GetGUID)(GUID* guid) PURE;
    STDMETHOD(GetSource)(BSTR* source) PURE;
    STDMETHOD(GetDescription)(BSTR* description) PURE;
    STDMETHOD(GetHelpFile)(BSTR* helpFile) PURE;
    STDMETHOD(GetHelpContext)(DWORD* helpContext) PURE;
};

// An object fills one of these, queries it for IErrorInfo, and hands that interface to
// SetErrorInfo.
struct ICreateErrorInfo : IUnknown {
    static constexpr GUID iid = OVX_GUID("{22F03340-547D-101B-8E65-08002B2BD119}");
    STDMETHOD(SetGUID)(REFGUID guid) PURE;
    STDMETHOD(SetSource)(LPOLESTR source) PURE;
    STDMETHOD(SetDescription)(LPOLESTR description) PURE;
    STDMETHOD(SetHelpFile)(LPOLESTR helpFile) PURE;
    STDMETHOD(SetHelpContext)(DWORD helpContext) PURE;
};

// The error information of the calling thread: set by an object that fails
// a call, taken (and cleared) by the caller; late binding copies it into
// the caller's EXCEPINFO.
HRESULT CreateErrorInfo(ICreateErrorInfo** info);
// reserved is 0, and a null info clears the thread's error information.
HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info);
// With S_FALSE, *info is set to null; otherwise the caller releases the interface it receives.
HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info);  // S_FALSE when there is none
