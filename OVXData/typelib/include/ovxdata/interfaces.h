#pragma once
// The data server's interfaces, as a client includes them: one declaration
// per interface (members in slot order with their dispids), from which the
// server also makes its late binding and its type libraries.

#include <ovx/com/declare.h>
#include <win/ocidl.h>

// ---- Enumerations of the first type library -----------------------------------------
enum SEARCH_LEVEL : LONG {
    UNDEFINED_LEVEL = -1,
    PATIENT_LEVEL = 0,
    STUDY_LEVEL = 1,
    SERIES_LEVEL = 2,
    IMAGE_LEVEL = 3,
};

enum PHOTOMETRIC_REPRESENTATION : LONG {
    PHOTO_REP_UNDEFINED = -1,
    PHOTO_REP_MONOCHROME1 = 0,
    PHOTO_REP_MONOCHROME2 = 1,
    PHOTO_REP_PALETTE_COLOR = 2,
    PHOTO_REP_RGB = 3,
    PHOTO_REP_HSV = 4,
    PHOTO_REP_ARGB = 5,
    PHOTO_REP_CMYK = 6,
    PHOTO_REP_YBR_FULL = 7,
    PHOTO_REP_YBR_FULL_422 = 8,
    PHOTO_REP_YBR_PARTIAL_422 = 9,
};

enum DICOM_COMPRESSION : LONG {
    DICOM_UNCOMPRESSED = 0,
    DICOM_RLE = 1,
    DICOM_JPEG = 2,
    DICOM_JPEG_2000 = 3,
    DICOM_JPEG_2000_LOSSLESS = 4,
};

struct IOVXSeries;

// ---- Value objects ----------------------------------------------------------------------
#define IOVXViewSetItem_MEMBERS(M)                                \
    M(PROPGET, 1001, ImageUID, (BSTR * pVal))                     \
    M(PROPPUT, 1001, ImageUID, (BSTR newVal))                     \
    M(PROPGET, 1002, Number, (SHORT * pVal))                      \
    M(PROPPUT, 1002, Number, (SHORT newVal))                      \
    M(PROPGET, 1003, Order, (SHORT * pVal))                       \
    M(PROPPUT, 1003, Order, (SHORT newVal))                       \
    M(PROPGET, 1004, Type, (SHORT * pVal))                        \
    M(PROPPUT, 1004, Type, (SHORT newVal))                        \
    M(PROPGET, 1005, Source, (LONG * pVal))                       \
    M(PROPPUT, 1005, Source, (LONG newVal))                       \
    M(PROPGET, 1006, Orientation, (SHORT * pVal))                 \
    M(PROPPUT, 1006, Orientation, (SHORT newVal))                 \
    M(PROPGET, 1007, ViewRectLeft, (SHORT * pVal))                \
    M(PROPPUT, 1007, ViewRectLeft, (SHORT newVal))                \
    M(PROPGET, 1008, ViewRectTop, (SHORT * pVal))                 \
    M(PROPPUT, 1008, ViewRectTop, (SHORT newVal))                 \
    M(PROPGET, 1009, ViewRectWidth, (SHORT * pVal))               \
    M(PROPPUT, 1009, ViewRectWidth, (SHORT newVal))               \
    M(PROPGET, 1010, ViewRectHeight, (SHORT * pVal))              \
    M(PROPPUT, 1010, ViewRectHeight, (SHORT newVal))              \
    M(PROPGET, 1011, CaptionHeight, (SHORT * pVal))               \
    M(PROPPUT, 1011, CaptionHeight, (SHORT newVal))               \
    M(PROPGET, 1012, DefaultWidth, (SHORT * pVal))                \
    M(PROPPUT, 1012, DefaultWidth, (SHORT newVal))                \
    M(PROPGET, 1013, DefaultHeight, (SHORT * pVal))               \
    M(PROPPUT, 1013, DefaultHeight, (SHORT newVal))               \
    M(PROPGET, 1014, SeriesUID, (BSTR * pVal))                    \
    M(PROPPUT, 1014, SeriesUID, (BSTR newVal))                    \
    M(METHOD, 1100, CopyFrom, (IOVXViewSetItem * pItem))
OVX_DUAL_INTERFACE(IOVXViewSetItem, IDispatch, "{46E4ACBA-6946-4E7F-BC40-63CDE045F2A5}");

#define IOVXNoteItem_MEMBERS(M)                  \
    M(PROPGET, 1001, NoteDate, (DATE * pVal))    \
    M(PROPPUT, 1001, NoteDate, (DATE newVal))    \
    M(PROPGET, 1002, UserName, (BSTR * pVal))    \
    M(PROPPUT, 1002, UserName, (BSTR newVal))    \
    M(PROPGET, 1003, NoteText, (BSTR * pVal))    \
    M(PROPPUT, 1003, NoteText, (BSTR newVal))    \
    M(PROPGET, 1004, XCoord, (SHORT * pVal))     \
    M(PROPPUT, 1004, XCoord, (SHORT newVal))     \
    M(PROPGET, 1005, YCoord, (SHORT * pVal))     \
    M(PROPPUT, 1005, YCoord, (SHORT newVal))     \
    M(METHOD, 1100, CopyFrom, (IOVXNoteItem * pItem))
OVX_DUAL_INTERFACE(IOVXNoteItem, IDispatch, "{1A751EA1-C6F4-4395-9888-AD9042685F00}");

#define IOVXChangeItem_MEMBERS(M)                          \
    M(PROPGET, 1001, ChangeUID, (BSTR * pVal))             \
    M(PROPPUT, 1001, ChangeUID, (BSTR newVal))             \
    M(PROPGET, 1002, ChangeDate, (DATE * pVal))            \
    M(PROPPUT, 1002, ChangeDate, (DATE newVal))            \
    M(PROPGET, 1003, UserName, (BSTR * pVal))              \
    M(PROPPUT, 1003, UserName, (BSTR newVal))              \
    M(PROPGET, 1004, ChangeOp, (SHORT * pVal))             \
    M(PROPPUT, 1004, ChangeOp, (SHORT newVal))             \
    M(PROPGET, 1005, DataLength, (LONG * pVal))            \
    M(METHOD, 1100, GetData, (VARIANT * pData))            \
    M(METHOD, 1101, SetData, (VARIANT Data, LONG Length))  \
    M(METHOD, 1102, CopyFrom, (IOVXChangeItem * pItem))
OVX_DUAL_INTERFACE(IOVXChangeItem, IDispatch, "{03D1EA74-53FA-4842-BB9F-7A46732B7F64}");

#define IOVXImageLUT_MEMBERS(M)                        \
    M(PROPGET, 1001, UseLUT, (VARIANT_BOOL * pVal))    \
    M(PROPPUT, 1001, UseLUT, (VARIANT_BOOL newVal))    \
    M(PROPGET, 1002, WindowCenter, (LONG * pVal))      \
    M(PROPPUT, 1002, WindowCenter, (LONG newVal))      \
    M(PROPGET, 1003, WindowWidth, (LONG * pVal))       \
    M(PROPPUT, 1003, WindowWidth, (LONG newVal))       \
    M(PROPGET, 1004, NumEntries, (SHORT * pVal))       \
    M(PROPPUT, 1004, NumEntries, (SHORT newVal))       \
    M(PROPGET, 1005, LutBase, (SHORT * pVal))          \
    M(PROPPUT, 1005, LutBase, (SHORT newVal))          \
    M(PROPGET, 1006, LutBits, (SHORT * pVal))          \
    M(PROPPUT, 1006, LutBits, (SHORT newVal))          \
    M(PROPGET, 1007, LutData, (VARIANT * pVal))        \
    M(PROPPUT, 1007, LutData, (VARIANT newVal))        \
    M(METHOD, 1100, CopyFrom, (IOVXImageLUT * pLUT))   \
    M(METHOD, 1101, Clear, ())
OVX_DUAL_INTERFACE(IOVXImageLUT, IDispatch, "{B49733F9-2A94-11D5-81C0-00B0D0403E92}");

// The two lists of an image share one shape.
#define OVX_ITEM_LIST_MEMBERS(M, ListInterface, ItemInterface)     \
    M(PROPGET, 1001, ImageUID, (BSTR * pVal))                      \
    M(PROPPUT, 1001, ImageUID, (BSTR newVal))                      \
    M(PROPGET, -4, _NewEnum, (IUnknown * *pVal))                   \
    M(PROPGET, 0, Item, (LONG Index, ItemInterface * *pVal))       \
    M(PROPPUT, 0, Item, (LONG Index, ItemInterface * newVal))      \
    M(PROPGET, 1002, Count, (LONG * pVal))                         \
    M(METHOD, 1120, Add, (ItemInterface * pItem))                  \
    M(METHOD, 1121, Remove, (LONG Index))                          \
    M(METHOD, 1123, Clear, ())                                     \
    M(METHOD, 1124, CopyFrom, (ListInterface * pList))

struct IOVXNoteList;
#define IOVXNoteList_MEMBERS(M) OVX_ITEM_LIST_MEMBERS(M, IOVXNoteList, IOVXNoteItem)
OVX_DUAL_INTERFACE(IOVXNoteList, IDispatch, "{8FB66F6E-9326-4F4B-B661-8981FDC16D80}");

struct IOVXChangeList;
#define IOVXChangeList_MEMBERS(M) OVX_ITEM_LIST_MEMBERS(M, IOVXChangeList, IOVXChangeItem)
OVX_DUAL_INTERFACE(IOVXChangeList, IDispatch, "{AB5B3503-C573-48AA-AA65-82022BEEC885}");

// ---- The image (its members; its behaviour belongs to the image object) ----------
// The pixel buffer's address is carried pointer-sized (a 32-bit long on
// the original platform).
#define IDispatchPixels_MEMBERS(M)                                                                  \
    M(PROPGET, 10, Picture, (IPictureDisp * *Picture))                                            \
    M(METHOD, 8, FreePixelData, ())                                                                \
    M(METHOD, 9, CopyPixelsFrom, (IDispatchPixels * Pixels))                                       \
    M(METHOD, 1, GetPixelsSingleDim, (OVX_OUT LONG * pWidth, OVX_OUT SHORT * pBitDepth, VARIANT * pVar)) \
    M(METHOD, 3, GetPixelsTwoDims, (OVX_OUT SHORT * pBitDepth, VARIANT * pVar))                   \
    M(METHOD, 2, PutPixelsSingleDim, (LONG Width, SHORT bitDepth, OVX_OUT VARIANT * pVar))        \
    M(METHOD, 4, PutPixelsTwoDims, (SHORT bitDepth, OVX_OUT VARIANT * pVar))                      \
    M(METHOD, 5, LockPixels, (LONG_PTR * pixelsAddress))                                           \
    M(METHOD, 6, ReleasePixels, ())                                                                \
    M(METHOD, 7, AllocPixelData, (LONG nBytes))                                                    \
    M(PROPGET, 11, ImageSize, (LONG * szBytes))
struct IDispatchPixels;
OVX_DUAL_INTERFACE(IDispatchPixels, IDispatch, "{EBE6CDF6-7F31-44FB-8BB2-693A43247162}");

struct IOVXImage;
#define IOVXImage_MEMBERS(M)                                                          \
    M(PROPGET, 1011, UID, (BSTR * pVal))                                              \
    M(PROPPUT, 1011, UID, (BSTR newVal))                                              \
    M(PROPGET, 1012, Number, (SHORT * pVal))                                          \
    M(PROPPUT, 1012, Number, (SHORT newVal))                                          \
    M(PROPGET, 1013, ImageType, (BSTR * pVal))                                        \
    M(PROPPUT, 1013, ImageType, (BSTR newVal))                                        \
    M(PROPGET, 1014, ImageSource, (LONG * pVal))                                      \
    M(PROPPUT, 1014, ImageSource, (LONG newVal))                                      \
    M(PROPGET, 1015, Width, (LONG * pVal))                                            \
    M(PROPPUT, 1015, Width, (LONG newVal))                                            \
    M(PROPGET, 1016, Height, (LONG * pVal))                                           \
    M(PROPPUT, 1016, Height, (LONG newVal))                                           \
    M(PROPGET, 1017, Depth, (LONG * pVal))                                            \
    M(PROPPUT, 1017, Depth, (LONG newVal))                                            \
    M(PROPGET, 1018, SensorType, (BSTR * pVal))                                       \
    M(PROPPUT, 1018, SensorType, (BSTR newVal))                                       \
    M(PROPGET, 1019, SensorNumber, (BSTR * pVal))                                     \
    M(PROPPUT, 1019, SensorNumber, (BSTR newVal))                                     \
    M(PROPGET, 1020, SensorMode, (BSTR * pVal))                                       \
    M(PROPPUT, 1020, SensorMode, (BSTR newVal))                                       \
    M(PROPGET, 1021, MicronsPerPixel, (SHORT * pVal))                                 \
    M(PROPPUT, 1021, MicronsPerPixel, (SHORT newVal))                                 \
    M(PROPGET, 1022, MicronsPerPixelCal, (SHORT * pVal))                              \
    M(PROPPUT, 1022, MicronsPerPixelCal, (SHORT newVal))                              \
    M(PROPGET, 1023, ImageDate, (DATE * pVal))                                        \
    M(PROPPUT, 1023, ImageDate, (DATE newVal))                                        \
    M(PROPGET, 1024, AcqDate, (DATE * pVal))                                          \
    M(PROPPUT, 1024, AcqDate, (DATE newVal))                                          \
    M(PROPGET, 1025, CalibDate, (DATE * pVal))                                        \
    M(PROPPUT, 1025, CalibDate, (DATE newVal))                                        \
    M(PROPGET, 1026, Rotation, (SHORT * pVal))                                        \
    M(PROPPUT, 1026, Rotation, (SHORT newVal))                                        \
    M(PROPGET, 1027, HorizontalFlip, (VARIANT_BOOL * pVal))                           \
    M(PROPPUT, 1027, HorizontalFlip, (VARIANT_BOOL newVal))                           \
    M(PROPGET, 1028, Laterality, (BSTR * pVal))                                       \
    M(PROPPUT, 1028, Laterality, (BSTR newVal))                                       \
    M(PROPGET, 1029, AnatomicRegion, (BSTR * pVal))                                   \
    M(PROPPUT, 1029, AnatomicRegion, (BSTR newVal))                                   \
    M(PROPGET, 1030, AnatomicRegionMod, (BSTR * pVal))                                \
    M(PROPPUT, 1030, AnatomicRegionMod, (BSTR newVal))                                \
    M(PROPGET, 1031, AnatomicStructure, (BSTR * pVal))                                \
    M(PROPPUT, 1031, AnatomicStructure, (BSTR newVal))                                \
    M(PROPGET, 1035, AnatomicStructureMod, (BSTR * pVal))                             \
    M(PROPPUT, 1035, AnatomicStructureMod, (BSTR newVal))                             \
    M(PROPGET, 1032, Comments, (BSTR * pVal))                                         \
    M(PROPPUT, 1032, Comments, (BSTR newVal))                                         \
    M(PROPGET, 1033, ModifiedDate, (DATE * pVal))                                     \
    M(PROPPUT, 1033, ModifiedDate, (DATE newVal))                                     \
    M(PROPGET, 1034, ImageFileName, (BSTR * pVal))                                    \
    M(PROPGET, 1036, ClassUID, (BSTR * pVal))                                         \
    M(PROPPUT, 1036, ClassUID, (BSTR newVal))                                         \
    M(PROPGET, 1037, Annotations, (IPictureDisp * *pVal))                             \
    M(PROPPUT, 1037, Annotations, (IPictureDisp * newVal))                            \
    M(METHOD, 1110, GetSeries, (IOVXSeries * *ppSeries))                              \
    M(METHOD, 1111, AddNew, (VARIANT_BOOL * Result))                                  \
    M(METHOD, 1112, Update, (VARIANT_BOOL * Result))                                  \
    M(METHOD, 1124, CopyFrom, (IOVXImage * pImage, OVX_DEFAULT(0) INT Style))         \
    M(METHOD, 1125, IsSameAs, (IOVXImage * pImage, VARIANT_BOOL * Result))            \
    M(METHOD, 1126, Clear, ())                                                        \
    M(METHOD, 1130, GetNoteList, (IOVXNoteList * *ppNoteList))                        \
    M(METHOD, 1131, GetChangeList, (IOVXChangeList * *ppChangeList))                  \
    M(METHOD, 1132, GetImageLUT, (IOVXImageLUT * *ppImageLUT))                        \
    M(METHOD, 1210, LoadImageData, (VARIANT_BOOL * Result))                           \
    M(METHOD, 1211, SaveImageData, (VARIANT_BOOL * Result))                           \
    M(METHOD, 1212, ImportDicomImage, (BSTR FileName, VARIANT_BOOL * Result))         \
    M(METHOD, 1213, ExportDicomImage, (BSTR FileName, VARIANT_BOOL * Result))         \
    M(METHOD, 1214, ChecksumOK, (VARIANT_BOOL * ImageOK))                             \
    M(METHOD, 1215, IsLoaded, (VARIANT_BOOL * Result))
OVX_DUAL_INTERFACE(IOVXImage, IDispatchPixels, "{5DAFC314-673A-415E-81CB-C4ABD9F2394C}");

#define IOVXImage2_MEMBERS(M)                                           \
    M(PROPGET, 2216, SamplesPerPixel, (SHORT * pVal))                   \
    M(PROPPUT, 2216, SamplesPerPixel, (SHORT newVal))                   \
    M(PROPGET, 2217, Photometric, (PHOTOMETRIC_REPRESENTATION * pVal))  \
    M(PROPPUT, 2217, Photometric, (PHOTOMETRIC_REPRESENTATION newVal))  \
    M(PROPGET, 2218, BitsAlloc, (SHORT * pVal))                         \
    M(PROPPUT, 2218, BitsAlloc, (SHORT newVal))                         \
    M(PROPGET, 2219, BitsStored, (SHORT * pVal))                        \
    M(PROPPUT, 2219, BitsStored, (SHORT newVal))                        \
    M(PROPGET, 2220, HighBit, (SHORT * pVal))                           \
    M(PROPPUT, 2220, HighBit, (SHORT newVal))                           \
    M(PROPGET, 2221, PixelRep, (SHORT * pVal))                          \
    M(PROPPUT, 2221, PixelRep, (SHORT newVal))                          \
    M(PROPGET, 2222, PlanarConfig, (SHORT * pVal))                      \
    M(PROPPUT, 2222, PlanarConfig, (SHORT newVal))                      \
    M(METHOD, 2317, GetRedLUT, (IOVXImageLUT * *ppImageLUT))            \
    M(METHOD, 2318, GetGreenLUT, (IOVXImageLUT * *ppImageLUT))          \
    M(METHOD, 2319, GetBlueLUT, (IOVXImageLUT * *ppImageLUT))           \
    M(PROPGET, 2320, Compression, (DICOM_COMPRESSION * pVal))           \
    M(PROPPUT, 2320, Compression, (DICOM_COMPRESSION newVal))
OVX_DUAL_INTERFACE(IOVXImage2, IOVXImage, "{95458B50-3A47-11D5-81CE-00B0D0403E92}");

#define IOVXImageList_MEMBERS(M)                                \
    M(PROPGET, -4, _NewEnum, (IUnknown * *pVal))                \
    M(PROPGET, 0, Item, (LONG Index, IOVXImage * *pVal))        \
    M(PROPPUT, 0, Item, (LONG Index, IOVXImage * newVal))       \
    M(PROPGET, 1002, Count, (LONG * pVal))                      \
    M(METHOD, 1120, Add, (IOVXImage * pItem))                   \
    M(METHOD, 1121, Remove, (LONG Index))                       \
    M(METHOD, 1123, Clear, ())
OVX_DUAL_INTERFACE(IOVXImageList, IDispatch, "{5ABB8546-1F29-436A-84B1-00B6EC1A3EAA}");
