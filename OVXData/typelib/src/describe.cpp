// Late binding and type information of the data server's interfaces, made
// from their declarations.

#include <ovxdata/classes.h>
#include <ovxdata/typelibs.h>

// Each interface named here appears once in OVXDATALib's interface list below, and Describe<T>()
// for it returns a reference whose address the libraries store.
OVX_DESCRIBE_INTERFACE(IOVXViewSetItem);
OVX_DESCRIBE_INTERFACE(IOVXNoteItem);
OVX_DESCRIBE_INTERFACE(IOVXChangeItem);
OVX_DESCRIBE_INTERFACE(IOVXImageLUT);
OVX_DESCRIBE_INTERFACE(IOVXNoteList);
OVX_DESCRIBE_INTERFACE(IOVXChangeList);
OVX_DESCRIBE_INTERFACE(IOVXImageList);
OVX_DESCRIBE_INTERFACE(IDispatchPixels);
OVX_DESCRIBE_INTERFACE(IOVXImage);
OVX_DESCRIBE_INTERFACE(IOVXImage2);
OVX_DESCRIBE_INTERFACE(IOVXPatient);
OVX_DESCRIBE_INTERFACE(IOVXStudy);
OVX_DESCRIBE_INTERFACE(IOVXSeries);
OVX_DESCRIBE_INTERFACE(IOVXViewSet);
OVX_DESCRIBE_INTERFACE(IOVXDataFactory);
OVX_DESCRIBE_INTERFACE(IOVXDataQuery);
OVX_DESCRIBE_INTERFACE(IOVXDataSettings);
OVX_DESCRIBE_INTERFACE(IOVXDataListDlg);
OVX_DESCRIBE_INTERFACE(IOVXOrderDlg);
// The only event dispinterface has its own macro and goes into the dispinterfaces field rather
// than interfaces.
OVX_DESCRIBE_DISPINTERFACE(DIOVXDataQueryEvents);

namespace ovxdata {

using ovx::com::Describe;

const ovx::com::TypeLibraryDesc& DataTypeLibrary() {
    // A function-local static is set from an immediately invoked lambda, so C++ runs the lambda
    // once, even with concurrent first calls, and every later call returns the same object.
    static const ovx::com::TypeLibraryDesc lib = [] {
        ovx::com::TypeLibraryDesc d;
        d.name = "OVXDATALib";
        d.libid = LIBID_OVXDATALib;
        d.helpString = "OVXData 1.0 Type Library";
        // The entries are pointers to what Describe returns, so those descriptions must live at
        // least as long as this library. The order here does not follow the macro order above.
        d.interfaces = {&Describe<IOVXDataFactory>(), &Describe<IOVXPatient>(),      &Describe<IOVXStudy>(),
                        &Describe<IOVXSeries>(),      &Describe<IOVXImage>(),        &Describe<IDispatchPixels>(),
                        &Describe<IOVXNoteList>(),    &Describe<IOVXNoteItem>(),     &Describe<IOVXChangeList>(),
                        &Describe<IOVXChangeItem>(),  &Describe<IOVXImageLUT>(),     &Describe<IOVXViewSet>(),
                        &Describe<IOVXViewSetItem>(), &Describe<IOVXDataQuery>(),    &Describe<IOVXDataSettings>(),
                        &Describe<IOVXImage2>(),      &Describe<IOVXDataListDlg>(),  &Describe<IOVXOrderDlg>(),
                        &Describe<IOVXImageList>()};
        d.dispinterfaces = {&Describe<DIOVXDataQueryEvents>()};
        // Each enumeration is a name with name/value pairs. SEARCH_LEVEL and
        // PHOTOMETRIC_REPRESENTATION start with an undefined member at -1 and then count up from
        // 0. DICOM_COMPRESSION starts at 0 and has no undefined member.
        d.enums = {
            {"SEARCH_LEVEL",
             {{"UNDEFINED_LEVEL", -1}, {"PATIENT_LEVEL", 0}, {"STUDY_LEVEL", 1}, {"SERIES_LEVEL", 2}, {"IMAGE_LEVEL", 3}}},
            {"PHOTOMETRIC_REPRESENTATION",
             {{"PHOTO_REP_UNDEFINED", -1}, {"PHOTO_REP_MONOCHROME1", 0}, {"PHOTO_REP_MONOCHROME2", 1},
              {"PHOTO_REP_PALETTE_COLOR", 2}, {"PHOTO_REP_RGB", 3}, {"PHOTO_REP_HSV", 4}, {"PHOTO_REP_ARGB", 5},
              {"PHOTO_REP_CMYK", 6}, {"PHOTO_REP_YBR_FULL", 7}, {"PHOTO_REP_YBR_FULL_422", 8},
              {"PHOTO_REP_YBR_PARTIAL_422", 9}}},
            {"DICOM_COMPRESSION",
             {{"DICOM_UNCOMPRESSED", 0}, {"DICOM_RLE", 1}, {"DICOM_JPEG", 2}, {"DICOM_JPEG_2000", 3},
              {"DICOM_JPEG_2000_LOSSLESS", 4}}},
        };
        // Each class entry gives a name, its CLSID and the interfaces it lists. All ten here name
        // exactly one interface.
        d.classes = {
            {"OVXViewSetItem", CLSID_OVXViewSetItem, {&Describe<IOVXViewSetItem>()}},
            {"OVXNoteItem", CLSID_OVXNoteItem, {&Describe<IOVXNoteItem>()}},
            {"OVXNoteList", CLSID_OVXNoteList, {&Describe<IOVXNoteList>()}},
            {"OVXChangeItem", CLSID_OVXChangeItem, {&Describe<IOVXChangeItem>()}},
            {"OVXChangeList", CLSID_OVXChangeList, {&Describe<IOVXChangeList>()}},
            {"OVXImageLUT", CLSID_OVXImageLUT, {&Describe<IOVXImageLUT>()}},
            {"OVXDataListDlg", CLSID_OVXDataListDlg, {&Describe<IOVXDataListDlg>()}},
            {"OVXDataFactory", CLSID_OVXDataFactory, {&Describe<IOVXDataFactory>()}},
            {"OVXOrderDlg", CLSID_OVXOrderDlg, {&Describe<IOVXOrderDlg>()}},
            {"OVXImageList", CLSID_OVXImageList, {&Describe<IOVXImageList>()}},
        };
        return d;
    }();
    // Callers get a reference to the static, which stays valid for the rest of the program.
    return lib;
}

// The same once-only build is used for the default data library. It sets no enumerations or
// dispinterfaces, so those keep whatever a default-constructed TypeLibraryDesc holds.
const ovx::com::TypeLibraryDesc& DefaultDataTypeLibrary() {
    static const ovx::com::TypeLibraryDesc lib = [] {
        ovx::com::TypeLibraryDesc d;
        d.name = "OVXDATADefLib";
        d.libid = LIBID_OVXDATADefLib;
        d.helpString = "OVXData Default Data Library 1.0 Type Library";
        // These are exactly the nine interfaces that this library's classes list below, all of
        // them also in OVXDATALib.
        d.interfaces = {&Describe<IOVXPatient>(),     &Describe<IOVXStudy>(),  &Describe<IOVXSeries>(),
                        &Describe<IDispatchPixels>(), &Describe<IOVXImage>(),  &Describe<IOVXImage2>(),
                        &Describe<IOVXViewSet>(),     &Describe<IOVXDataQuery>(), &Describe<IOVXDataSettings>()};
        // The last four entries pass two extra fields, nullptr and false, which the first three
        // leave at their defaults. OVXImage is the only class here that names more than one
        // interface; it names three, with IOVXImage2 first.
        d.classes = {
            {"OVXPatient", CLSID_OVXPatient, {&Describe<IOVXPatient>()}},
            {"OVXDataQuery", CLSID_OVXDataQuery, {&Describe<IOVXDataQuery>()}},
            {"Settings", CLSID_Settings, {&Describe<IOVXDataSettings>()}},
            {"OVXStudy", CLSID_OVXStudy, {&Describe<IOVXStudy>()}, nullptr, false},
            {"OVXSeries", CLSID_OVXSeries, {&Describe<IOVXSeries>()}, nullptr, false},
            {"OVXImage", CLSID_OVXImage, {&Describe<IOVXImage2>(), &Describe<IOVXImage>(), &Describe<IDispatchPixels>()},
             nullptr, false},
            {"OVXViewSet", CLSID_OVXViewSet, {&Describe<IOVXViewSet>()}, nullptr, false},
        };
        return d;
    }();
    // As with DataTypeLibrary, every call returns a reference to this one static object.
    return lib;
}

}  // namespace ovxdata
