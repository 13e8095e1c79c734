/*
 * Each interface is an X-macro list whose entries M(kind, dispid, name, parameters) give a
 * property getter, a property setter or a method. OVX_DUAL_INTERFACE and OVX_DISPINTERFACE expand
 * the list under the interface's IID, and describe.cpp expands the same lists again, so a member
 * changed here changes the host's view and the type information together. A getter and a setter
 * with one dispid form a single property. IAcquireCtrl builds on IOVXAcquire, while IOVXAcquire
 * and ICalibProps build on IDispatch; the events interface is a dispinterface only.
 */
#pragma once
// The acquisition control's interfaces, as a host includes them: one
// declaration per interface (members in slot order with their dispids),
// from which the control also makes its late binding and its type library.

#include <ovx/com/declare.h>
#include <win/ocidl.h>

// How the library maps its 12-bit samples to 8 bits.
enum _MAPPING_TYPE : LONG {
    // MAP_UNDEFINED is -1 so it lies outside the three real mappings 0 to 2, and the LONG base
    // keeps the enum the size of an automation long in Mapping's parameters. describe.cpp repeats
    // these four names and values by hand, so a value added here must be added there too.
    MAP_UNDEFINED = -1,
    MAP_LINEAR = 0,
    MAP_SINUSOID = 1,
    MAP_ARCSINE = 2,
};

// What every acquisition device of the imaging application offers: its
// menu, its view-set pictures and names, and taking an image.
#define IOVXAcquire_MEMBERS(M)                                                                   \
    M(PROPGET, 1001, mode, (SHORT * pVal))                                                       \
    M(PROPGET, 1002, Modality, (BSTR * pVal))                                                    \
    M(PROPGET, 1003, MenuName, (BSTR * pVal))                                                    \
    M(PROPGET, 1004, MenuTakeName, (BSTR * pVal))                                                \
    M(PROPGET, 1005, TypeName, (SHORT type, BSTR * pVal))                                        \
    M(PROPGET, 1006, ViewSetName, (BSTR * pVal))                                                 \
    M(PROPGET, 1007, Icon, (IPictureDisp * *pVal))                                               \
    M(PROPGET, 1008, ParentWindow, (OLE_HANDLE * pVal))                                          \
    M(PROPPUT, 1008, ParentWindow, (OLE_HANDLE newVal))                                          \
    M(PROPGET, 1009, AutoAcquire, (VARIANT_BOOL * pVal))                                         \
    M(PROPPUT, 1009, AutoAcquire, (VARIANT_BOOL newVal))                                         \
    M(PROPGET, 1010, ViewTypeIcon, (SHORT type, IPictureDisp * *pVal))                           \
    M(PROPGET, 1011, ShortTypeName, (SHORT type, BSTR * pVal))                                   \
    M(METHOD, 1100, IsDriverLoaded, (VARIANT_BOOL * bLoaded))                                    \
    M(METHOD, 1101, DisplayHardwareInfo, ())                                                     \
    M(METHOD, 1102, AcquireImage, (IDispatch * pImage, IDispatch * pViewSetItem))                \
    M(METHOD, 1103, GetImageStatus, (LONG * pStatus))                                            \
    M(METHOD, 1104, EditViewSet, (IDispatch * pViewSet, VARIANT_BOOL bFlipped, VARIANT_BOOL * bOK)) \
    M(METHOD, 1105, ShowPropertiesDialog, ())
// IOVXAcquire's slots start right after IDispatch's. ParentWindow and AutoAcquire are the only
// read-write properties in its list; TypeName, ViewTypeIcon and ShortTypeName take a SHORT type
// before their out value, so each is read per type.
OVX_DUAL_INTERFACE(IOVXAcquire, IDispatch, "{6F43A6F0-37FB-11D5-81CB-00B0D0403E92}");

// The x-ray control's acquisition settings and its life-cycle methods.
#define IAcquireCtrl_MEMBERS(M)                                            \
    M(PROPPUT, 2106, Calibrate, (VARIANT_BOOL newVal))                     \
    M(PROPGET, 2106, Calibrate, (VARIANT_BOOL * pVal))                     \
    M(PROPPUT, 2107, DarkSub, (VARIANT_BOOL newVal))                       \
    M(PROPGET, 2107, DarkSub, (VARIANT_BOOL * pVal))                       \
    M(PROPPUT, 2108, NonLinear, (VARIANT_BOOL newVal))                     \
    M(PROPGET, 2108, NonLinear, (VARIANT_BOOL * pVal))                     \
    M(PROPPUT, 2109, TwelveBitAcquisition, (VARIANT_BOOL newVal))          \
    M(PROPGET, 2109, TwelveBitAcquisition, (VARIANT_BOOL * pVal))          \
    M(PROPGET, 2110, AutoThresh, (SHORT * pVal))                           \
    M(PROPPUT, 2110, AutoThresh, (SHORT newVal))                           \
    M(PROPGET, 2111, AutoCount, (SHORT * pVal))                            \
    M(PROPPUT, 2111, AutoCount, (SHORT newVal))                            \
    M(PROPGET, 2112, ExposureTimeSecs, (SHORT * pVal))                     \
    M(PROPPUT, 2112, ExposureTimeSecs, (SHORT newVal))                     \
    M(PROPGET, 2113, Port, (SHORT * pVal))                                 \
    M(PROPPUT, 2113, Port, (SHORT newVal))                                 \
    M(PROPGET, 2114, IntegrateTime, (SHORT * pVal))                        \
    M(PROPPUT, 2114, IntegrateTime, (SHORT newVal))                        \
    M(PROPGET, 2116, VlstIntegrateTime, (SHORT * pVal))                    \
    M(PROPPUT, 2116, VlstIntegrateTime, (SHORT newVal))                    \
    M(PROPGET, 2115, ResetDuration, (SHORT * pVal))                        \
    M(PROPPUT, 2115, ResetDuration, (SHORT newVal))                        \
    M(PROPGET, 2120, InitRampup, (SHORT * pVal))                           \
    M(PROPPUT, 2120, InitRampup, (SHORT newVal))                           \
    M(PROPGET, 2121, RampupImg, (SHORT * pVal))                            \
    M(PROPPUT, 2121, RampupImg, (SHORT newVal))                            \
    M(PROPPUT, 2117, AutoAccept, (VARIANT_BOOL newVal))                    \
    M(PROPGET, 2117, AutoAccept, (VARIANT_BOOL * pVal))                    \
    M(PROPPUT, 2118, Equalize, (VARIANT_BOOL newVal))                      \
    M(PROPGET, 2118, Equalize, (VARIANT_BOOL * pVal))                      \
    M(PROPPUT, 2119, SpotRemover, (VARIANT_BOOL newVal))                   \
    M(PROPGET, 2119, SpotRemover, (VARIANT_BOOL * pVal))                   \
    M(PROPPUT, 2125, Device, (BSTR newVal))                                \
    M(PROPGET, 2125, Device, (BSTR * pVal))                                \
    M(PROPPUT, 2126, AutoReveal, (SHORT newVal))                           \
    M(PROPGET, 2126, AutoReveal, (SHORT * pVal))                           \
    M(PROPPUT, 2127, AutoExposure, (VARIANT_BOOL newVal))                  \
    M(PROPGET, 2127, AutoExposure, (VARIANT_BOOL * pVal))                  \
    M(PROPPUT, 2128, Mapping, (_MAPPING_TYPE newVal))                      \
    M(PROPGET, 2128, Mapping, (_MAPPING_TYPE * pVal))                      \
    M(METHOD, 2129, Initialize, (VARIANT_BOOL * bSuccess))                 \
    M(METHOD, 2130, Uninitialize, (VARIANT_BOOL * bSuccess))               \
    M(METHOD, 2131, Reinitialize, (VARIANT_BOOL * bSuccess))
// IAcquireCtrl's slots follow all of IOVXAcquire's. The list runs in slot order, not dispid order:
// VlstIntegrateTime (2116) comes before ResetDuration (2115), and InitRampup and RampupImg (2120,
// 2121) come before AutoAccept (2117), so sorting the lines by dispid would move slots. Pairs also
// differ in whether the setter or the getter comes first, and that order fixes slots as well. The
// three life-cycle methods report success through an out VARIANT_BOOL.
OVX_DUAL_INTERFACE(IAcquireCtrl, IOVXAcquire, "{6C9D8965-37F2-11D5-81CB-00B0D0403E92}");

// Calibration files and the sensor's identity, for the service programs.
#define ICalibProps_MEMBERS(M)                                               \
    M(PROPGET, 3126, SysPath, (BSTR * pVal))                                 \
    M(METHOD, 3127, IsCalibrationFileAvailable,                              \
      (LONG serialnum, OVX_OPTIONAL OVX_OUT BSTR * FullPath, VARIANT_BOOL * bResult)) \
    M(METHOD, 3128, InstallCalibrationFile, (OVX_OPTIONAL VARIANT SourcePath, VARIANT_BOOL * bResult)) \
    M(PROPPUT, 3126, SysPath, (BSTR newVal))                                 \
    M(PROPGET, 3129, SensorID, (BSTR * pVal))                                \
    M(PROPGET, 3130, SensorSize, (BSTR * pVal))
// ICalibProps builds on IDispatch rather than on IOVXAcquire. SysPath's getter and setter share
// 3126 yet sit apart, with the two methods between them, so they take non-adjacent slots. FullPath
// is optional and marked out, SourcePath is an optional VARIANT, and each method returns its
// answer in bResult.
OVX_DUAL_INTERFACE(ICalibProps, IDispatch, "{1AC3FB70-5241-11D6-82CA-00B0D0403EBF}");

// Events of the control (the connection point accepts sinks; the control
// fires none).
#define IOVXAcquireEvents_MEMBERS(M) M(METHOD, 1, OnImageStatus, (LONG mode))
// OnImageStatus is reached through IDispatch by dispid 1 alone, with one LONG argument, since a
// dispinterface has no slots of its own beyond IDispatch's.
OVX_DISPINTERFACE(IOVXAcquireEvents, "{A49A9F71-6B32-11D5-B4E2-00B0D0403EC5}");
