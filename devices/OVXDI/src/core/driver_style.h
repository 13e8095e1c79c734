#pragma once
// The back end a driver path selects.

#include <string>

namespace ovxdi {

enum DriverStyle : int {
    STYLE_NONE = 100,         // nothing fits: initialisation fails
    STYLE_VXD = 101,          // "\OVX...VXD"
    STYLE_NT = 102,           // "\OVX" with no '.' after it
    STYLE_USB = 103,          // "\USB...SYS": USB sensor or wireless
    STYLE_OVX_WIRELESS = 104, // "\OVX...W.SYS": no back end
    STYLE_DLL = 105,          // a plug-in device library
};

// The style of an upper-cased driver path, first rule that matches.
DriverStyle DriverStyleOf(const std::string& upperPath);

}  // namespace ovxdi
