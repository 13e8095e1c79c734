/*
 * Fixed identifiers through which a host finds and creates the control's three classes: GUIDs made
 * at compile time by OVX_GUID from their text form, and ProgID strings, of which only AcquireCtrl
 * also has a version-independent name without the trailing .1.
 */
#pragma once
// Class identifiers, ProgIDs and the type library of the acquisition control.

#include <ovxxray/interfaces.h>

namespace ovxxray {

inline constexpr GUID LIBID_OVXXrayLib = OVX_GUID("{6C9D8963-37F2-11D5-81CB-00B0D0403E92}");
inline constexpr GUID APPID_OVXXray = OVX_GUID("{6C9D8964-37F2-11D5-81CB-00B0D0403E92}");

inline constexpr CLSID CLSID_AcquireCtrl = OVX_GUID("{6C9D8966-37F2-11D5-81CB-00B0D0403E92}");
inline constexpr CLSID CLSID_AcquireProps = OVX_GUID("{5A3A86E1-4EB8-11D5-81DE-00B0D0403E92}");
inline constexpr CLSID CLSID_CalibProps = OVX_GUID("{C504FFC3-5210-11D6-82CA-00B0D0403EBF}");

inline constexpr char kAcquireCtrlProgId[] = "OVXXray.AcquireCtrl.1";
inline constexpr char kAcquireCtrlVersionIndependentProgId[] = "OVXXray.AcquireCtrl";
inline constexpr char kAcquirePropsProgId[] = "OVXXray.AcquireProps.1";
inline constexpr char kCalibPropsProgId[] = "OVXXray.CalibProps.1";

}  // namespace ovxxray
