// Late binding and type information of the control's interfaces, made from
// their declarations.

#include <ovxxray/classes.h>
#include <ovxxray/typelib.h>

OVX_DESCRIBE_INTERFACE(IOVXAcquire);
OVX_DESCRIBE_INTERFACE(IAcquireCtrl);
OVX_DESCRIBE_INTERFACE(ICalibProps);
OVX_DESCRIBE_DISPINTERFACE(IOVXAcquireEvents);

namespace ovxxray {

using ovx::com::Describe;

const ovx::com::TypeLibraryDesc& XrayTypeLibrary() {
    // Built once, on the first call, by a lambda in a function-local static, whose initialisation
    // C++ runs once even when threads race; every call returns that same object.
    static const ovx::com::TypeLibraryDesc lib = [] {
        ovx::com::TypeLibraryDesc d;
        d.name = "OVXXrayLib";
        d.libid = LIBID_OVXXrayLib;
        d.helpString = "OVXXray 1.0 Type Library";
        d.interfaces = {&Describe<IOVXAcquire>(), &Describe<IAcquireCtrl>(), &Describe<ICalibProps>()};
        d.dispinterfaces = {&Describe<IOVXAcquireEvents>()};
        // Names and values copy the _MAPPING_TYPE enum in interfaces.h and must be kept in step
        // with it.
        d.enums = {{"_MAPPING_TYPE",
                    {{"MAP_UNDEFINED", -1}, {"MAP_LINEAR", 0}, {"MAP_SINUSOID", 1}, {"MAP_ARCSINE", 2}}}};
        // Only AcquireCtrl exposes interfaces, IAcquireCtrl and ICalibProps, with
        // IOVXAcquireEvents as its event source; the two property classes list neither interfaces
        // nor a source.
        d.classes = {
            {"AcquireCtrl", CLSID_AcquireCtrl, {&Describe<IAcquireCtrl>(), &Describe<ICalibProps>()},
             &Describe<IOVXAcquireEvents>(), true, true},
            {"AcquireProps", CLSID_AcquireProps, {}, nullptr, true, false},
            {"CalibProps", CLSID_CalibProps, {}, nullptr, true, false},
        };
        return d;
    }();
    return lib;
}

}  // namespace ovxxray
