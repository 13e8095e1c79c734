#pragma once
// OLE controls: connection points for events, persistence of a control's
// properties, property pages and the property frame, pictures, object
// safety.

#include <ovx/com/declare.h>
#include <win/oleauto.h>

struct IConnectionPointContainer;

struct CONNECTDATA {
    IUnknown* pUnk;
    DWORD dwCookie;
};

struct IEnumConnections : IUnknown {
    static constexpr GUID iid = OVX_GUID("{B196B287-BAB4-101A-B69C-00AA00341D07}");
    STDMETHOD(Next)(ULONG count, CONNECTDATA* items, ULONG* fetched) PURE;
    STDMETHOD(Skip)(ULONG count) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IEnumConnections** clone) PURE;
};

struct IConnectionPoint : IUnknown {
    static constexpr GUID iid = OVX_GUID("{B196B286-BAB4-101A-B69C-00AA00341D07}");
    STDMETHOD(GetConnectionInterface)(IID* iid) PURE;
    STDMETHOD(GetConnectionPointContainer)(IConnectionPointContainer** container) PURE;
    STDMETHOD(Advise)(IUnknown* sink, DWORD* cookie) PURE;
    STDMETHOD(Unadvise)(DWORD cookie) PURE;
    STDMETHOD(EnumConnections)(IEnumConnections** connections) PURE;
};

struct IEnumConnectionPoints : IUnknown {
    static constexpr GUID iid = OVX_GUID("{B196B285-BAB4-101A-B69C-00AA00341D07}");
    STDMETHOD(Next)(ULONG count, IConnectionPoint** items, ULONG* fetched) PURE;
    STDMETHOD(Skip)(ULONG count) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IEnumConnectionPoints** clone) PURE;
};

struct IConnectionPointContainer : IUnknown {
    static constexpr GUID iid = OVX_GUID("{B196B284-BAB4-101A-B69C-00AA00341D07}");
    STDMETHOD(EnumConnectionPoints)(IEnumConnectionPoints** points) PURE;
    STDMETHOD(FindConnectionPoint)(REFIID riid, IConnectionPoint** point) PURE;
};

struct IPropertyNotifySink : IUnknown {
    static constexpr GUID iid = OVX_GUID("{9BFBBC02-EFF1-101A-84ED-00AA00341D07}");
    STDMETHOD(OnChanged)(DISPID id) PURE;
    STDMETHOD(OnRequestEdit)(DISPID id) PURE;
};

struct IPersistStreamInit : IPersist {
    static constexpr GUID iid = OVX_GUID("{7FD52380-4E07-101B-AE2D-08002B2EC713}");
    STDMETHOD(IsDirty)() PURE;
    STDMETHOD(Load)(IStream* stream) PURE;
    STDMETHOD(Save)(IStream* stream, BOOL clearDirty) PURE;
    STDMETHOD(GetSizeMax)(ULARGE_INTEGER* size) PURE;
    STDMETHOD(InitNew)() PURE;
};

struct IProvideClassInfo2 : IProvideClassInfo {
    static constexpr GUID iid = OVX_GUID("{A6BC3AC0-DBAA-11CE-9DE3-00AA004BB851}");
    STDMETHOD(GetGUID)(DWORD kind, GUID* guid) PURE;
};
#define GUIDKIND_DEFAULT_SOURCE_DISP_IID 1

// Object safety for scripting hosts.
#define INTERFACESAFE_FOR_UNTRUSTED_CALLER 0x00000001
#define INTERFACESAFE_FOR_UNTRUSTED_DATA 0x00000002
struct IObjectSafety : IUnknown {
    static constexpr GUID iid = OVX_GUID("{CB5BDC81-93C1-11CF-8F20-00805F2CD064}");
    STDMETHOD(GetInterfaceSafetyOptions)(REFIID riid, DWORD* supported, DWORD* enabled) PURE;
    STDMETHOD(SetInterfaceSafetyOptions)(REFIID riid, DWORD mask, DWORD enabled) PURE;
};

// ---- Property pages -----------------------------------------------------------
struct CAUUID {
    ULONG cElems;
    GUID* pElems;  // task memory, freed by the caller
};

struct PROPPAGEINFO {
    ULONG cb;
    LPOLESTR pszTitle;
    SIZE size;
    LPOLESTR pszDocString;
    LPOLESTR pszHelpFile;
    DWORD dwHelpContext;
};

struct MSG;

struct ISpecifyPropertyPages : IUnknown {
    static constexpr GUID iid = OVX_GUID("{B196B28B-BAB4-101A-B69C-00AA00341D07}");
    STDMETHOD(GetPages)(CAUUID* pages) PURE;
};

struct IPropertyPageSite : IUnknown {
    static constexpr GUID iid = OVX_GUID("{B196B28C-BAB4-101A-B69C-00AA00341D07}");
    STDMETHOD(OnStatusChange)(DWORD flags) PURE;
    STDMETHOD(GetLocaleID)(LCID* lcid) PURE;
    STDMETHOD(GetPageContainer)(IUnknown** container) PURE;
    STDMETHOD(TranslateAccelerator)(MSG* message) PURE;
};
#define PROPPAGESTATUS_DIRTY 0x1
#define PROPPAGESTATUS_VALIDATE 0x2
#define PROPPAGESTATUS_CLEAN 0x4

struct IPropertyPage : IUnknown {
    static constexpr GUID iid = OVX_GUID("{B196B28D-BAB4-101A-B69C-00AA00341D07}");
    STDMETHOD(SetPageSite)(IPropertyPageSite* site) PURE;
    STDMETHOD(Activate)(HWND parent, LPCRECT rect, BOOL modal) PURE;
    STDMETHOD(Deactivate)() PURE;
    STDMETHOD(GetPageInfo)(PROPPAGEINFO* info) PURE;
    STDMETHOD(SetObjects)(ULONG count, IUnknown** objects) PURE;
    STDMETHOD(Show)(UINT command) PURE;
    STDMETHOD(Move)(LPCRECT rect) PURE;
    STDMETHOD(IsPageDirty)() PURE;
    STDMETHOD(Apply)() PURE;
    STDMETHOD(Help)(LPCOLESTR helpDir) PURE;
    STDMETHOD(TranslateAccelerator)(MSG* message) PURE;
};

// A page that can put the focus on the control of one property.
struct IPropertyPage2 : IPropertyPage {
    static constexpr GUID iid = OVX_GUID("{01E44665-24AC-101B-84ED-08002B2EC713}");
    using Parent = IPropertyPage;
    STDMETHOD(EditProperty)(DISPID id) PURE;
};

// ---- Pictures -------------------------------------------------------------
using OLE_HANDLE = UINT;
using OLE_XPOS_HIMETRIC = LONG;
using OLE_YPOS_HIMETRIC = LONG;
using OLE_XSIZE_HIMETRIC = LONG;
using OLE_YSIZE_HIMETRIC = LONG;
#define PICTYPE_UNINITIALIZED (-1)
#define PICTYPE_NONE 0
#define PICTYPE_BITMAP 1
#define PICTYPE_METAFILE 2
#define PICTYPE_ICON 3
#define PICTYPE_ENHMETAFILE 4

struct PICTDESC {
    UINT cbSizeofstruct;
    UINT picType;
    union {
        struct {
            HBITMAP hbitmap;
            HPALETTE hpal;
        } bmp;
        struct {
            HICON hicon;
        } icon;
    };
};

struct IPicture : IUnknown {
    static constexpr GUID iid = OVX_GUID("{7BF80980-BF32-101A-8BBB-00AA00300CAB}");
    // The handle of a picture is a 32-bit value on Windows; here it is the
    // handle itself, carried pointer-sized.
    STDMETHOD(get_Handle)(ULONG_PTR* handle) PURE;
    STDMETHOD(get_hPal)(ULONG_PTR* palette) PURE;
    STDMETHOD(get_Type)(SHORT* type) PURE;
    STDMETHOD(get_Width)(OLE_XSIZE_HIMETRIC* width) PURE;
    STDMETHOD(get_Height)(OLE_YSIZE_HIMETRIC* height) PURE;
    STDMETHOD(Render)(HDC dc, LONG x, LONG y, LONG cx, LONG cy, OLE_XPOS_HIMETRIC xSrc, OLE_YPOS_HIMETRIC ySrc,
                      OLE_XSIZE_HIMETRIC cxSrc, OLE_YSIZE_HIMETRIC cySrc, LPCRECT bounds) PURE;
    STDMETHOD(set_hPal)(ULONG_PTR palette) PURE;
    STDMETHOD(get_CurDC)(HDC* dc) PURE;
    STDMETHOD(SelectPicture)(HDC dcIn, HDC* dcOut, ULONG_PTR* bitmapOut) PURE;
    STDMETHOD(get_KeepOriginalFormat)(BOOL* keep) PURE;
    STDMETHOD(put_KeepOriginalFormat)(BOOL keep) PURE;
    STDMETHOD(PictureChanged)() PURE;
    STDMETHOD(SaveAsFile)(IStream* stream, BOOL saveMemCopy, LONG* size) PURE;
    STDMETHOD(get_Attributes)(DWORD* attributes) PURE;
};

// The picture's automation view: its properties by dispid (Handle is the
// default member).
#define IPictureDisp_MEMBERS(M)                         \
    M(PROPGET, 0, Handle, (ULONG_PTR * handle))         \
    M(PROPGET, 2, hPal, (ULONG_PTR * palette))          \
    M(PROPGET, 3, Type, (SHORT * type))                 \
    M(PROPGET, 4, Width, (OLE_XSIZE_HIMETRIC * width))  \
    M(PROPGET, 5, Height, (OLE_YSIZE_HIMETRIC * height))
OVX_DISPINTERFACE(IPictureDisp, "{7BF80981-BF32-101A-8BBB-00AA00300CAB}");

#define PICTURE_SCALABLE 0x1
#define PICTURE_TRANSPARENT 0x2

// A picture object over a bitmap or an icon; with `own` it destroys the
// handle when it goes. Needs the window system.
HRESULT OleCreatePictureIndirect(PICTDESC* desc, REFIID riid, BOOL own, LPVOID* picture);

// The property frame: a modal dialog with one tab per property page, each
// page made by its class identifier and given the objects; OK applies the
// pages that are dirty and closes, Apply applies, Cancel closes. Needs the
// window system.
HRESULT OleCreatePropertyFrame(HWND owner, UINT x, UINT y, LPCOLESTR caption, ULONG objectCount,
                               IUnknown** objects, ULONG pageCount, const CLSID* pages, LCID lcid,
                               DWORD reserved, LPVOID reserved2);
