// Late binding and type information of the data server's interfaces, made
// from their declarations.

#include <ovxdata/classes.h>
#include <ovxdata/typelibs.h>

OVX_DESCRIBE_INTERFACE(IOVXViewSetItem);
OVX_DESCRIBE_INTERFACE(IOVXNoteItem);
OVX_DESCRIBE_INTERFACE(IOVXChangeItem);
OVX_DESCRIBE_INTERFACE(IOVXImageLUT);
OVX_DESCRIBE_INTERFACE(IOVXNoteList);
OVX_DESCRIBE_INTERFACE(IOVXChangeList);
OVX_DESCRIBE_INTERFACE(IOVXImageList);

namespace ovxdata {

using ovx::com::Describe;

const ovx::com::TypeLibraryDesc& DataTypeLibrary() {
    static const ovx::com::TypeLibraryDesc lib = [] {
        ovx::com::TypeLibraryDesc d;
        d.name = "OVXDATALib";
        d.libid = LIBID_OVXDATALib;
        d.helpString = "OVXData 1.0 Type Library";
        d.interfaces = {&Describe<IOVXNoteList>(),   &Describe<IOVXNoteItem>(),   &Describe<IOVXChangeList>(),
                        &Describe<IOVXChangeItem>(), &Describe<IOVXImageLUT>(),   &Describe<IOVXViewSetItem>(),
                        &Describe<IOVXImageList>()};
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
        d.classes = {
            {"OVXViewSetItem", CLSID_OVXViewSetItem, {&Describe<IOVXViewSetItem>()}},
            {"OVXNoteItem", CLSID_OVXNoteItem, {&Describe<IOVXNoteItem>()}},
            {"OVXNoteList", CLSID_OVXNoteList, {&Describe<IOVXNoteList>()}},
            {"OVXChangeItem", CLSID_OVXChangeItem, {&Describe<IOVXChangeItem>()}},
            {"OVXChangeList", CLSID_OVXChangeList, {&Describe<IOVXChangeList>()}},
            {"OVXImageLUT", CLSID_OVXImageLUT, {&Describe<IOVXImageLUT>()}},
            {"OVXImageList", CLSID_OVXImageList, {&Describe<IOVXImageList>()}},
        };
        return d;
    }();
    return lib;
}

const ovx::com::TypeLibraryDesc& DefaultDataTypeLibrary() {
    static const ovx::com::TypeLibraryDesc lib = [] {
        ovx::com::TypeLibraryDesc d;
        d.name = "OVXDATADefLib";
        d.libid = LIBID_OVXDATADefLib;
        d.helpString = "OVXData Default Data Library 1.0 Type Library";
        return d;
    }();
    return lib;
}

}  // namespace ovxdata
