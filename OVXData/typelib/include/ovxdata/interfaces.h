/*
 * Declares the data server's client interfaces as member lists. Each NAME_MEMBERS macro gives
 * every member its kind (property get, property put or method), its dispid and its parameters, and
 * OVX_DUAL_INTERFACE or OVX_DISPINTERFACE then takes the interface, its base and its GUID. Three
 * LONG-based enumerations come first and serve as typed parameters. Then come the value objects,
 * the shared list shape and the image on its pixel interface. After them are the patient, study,
 * series and view-set records, linked by Create and Get methods, and last the factory, query,
 * settings and two dialog objects.
 */
#pragma once
// The data server's interfaces, as a client includes them: one declaration
// per interface (members in slot order with their dispids), from which the
// server also makes its late binding and its type libraries.

#include <ovx/com/declare.h>
#include <win/ocidl.h>

// ---- Enumerations of the first type library -----------------------------------------
enum SEARCH_LEVEL : LONG {
    // The fixed LONG base keeps LastSearchLevel (1080) LONG-sized, and every value is written out,
    // so the numbers do not shift if names are added. -1 stands apart from the four levels, which
    // run from patient 0 to image 3 in the same order as the records' Create chain.
    UNDEFINED_LEVEL = -1,
    PATIENT_LEVEL = 0,
    STUDY_LEVEL = 1,
    SERIES_LEVEL = 2,
    IMAGE_LEVEL = 3,
};

// Photometric (2217 on IOVXImage2) is typed with this enumeration. -1 is the undefined value and 0
// to 9 are the ten named ones. Each number is given explicitly, because late-bound callers see
// only the numbers.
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

// Compression (2320 on IOVXImage2) uses these values. There is no undefined member, so 0,
// DICOM_UNCOMPRESSED, is also what an all-zero field reads as.
enum DICOM_COMPRESSION : LONG {
    DICOM_UNCOMPRESSED = 0,
    DICOM_RLE = 1,
    DICOM_JPEG = 2,
    DICOM_JPEG_2000 = 3,
    DICOM_JPEG_2000_LOSSLESS = 4,
};

// Some of these names appear as parameters before their own declarations: IOVXSeries in the
// image's GetSeries, IOVXStudy in the patient's CreateStudy, IOVXViewSet in the series'
// CreateViewSet, and IOVXDataQuery and IOVXDataSettings in the factory.
struct IOVXPatient;
struct IOVXStudy;
struct IOVXSeries;
struct IOVXImage;
struct IOVXViewSet;
struct IOVXDataQuery;
struct IOVXDataSettings;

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
// Has fourteen read-write properties, each getter and setter sharing one dispid from 1001 to 1014,
// plus CopyFrom at 1100, which takes another item. Source is the only LONG among the numeric ones;
// the rest are SHORT. View sets hold these objects as their slots. Items are made by ProgID, and a
// view set's CopyFrom makes a new item for each slot it copies, so changing a copy leaves the
// source's item as it was.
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
// A note carries a date, a user name, a text and a point given as two SHORT coordinates, each
// read-write on dispids 1001 to 1005, plus CopyFrom at 1100, which takes another note.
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
// DataLength (1005) has a getter and no setter, so a change's length moves only through SetData,
// which takes the data as a VARIANT together with its length. GetData reads the data back as a
// VARIANT, and CopyFrom sits at 1102 because 1100 and 1101 are taken by the data methods.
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
// WindowCenter and WindowWidth are LONG, while NumEntries, LutBase and LutBits are SHORT, and
// LutData carries the table as a VARIANT. Unlike the other value objects it has Clear (1101) next
// to CopyFrom (1100). An image hands one out through GetImageLUT, and IOVXImage2 hands out three
// more through GetRedLUT, GetGreenLUT and GetBlueLUT.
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

// Named ahead of its list, because the shared shape's CopyFrom takes the list type itself.
struct IOVXNoteList;
// Expands the shared shape with IOVXNoteItem as the item. The members are ImageUID at 1001, Item
// at 0, _NewEnum at -4, Count at 1002, then Add 1120, Remove 1121, Clear 1123 and CopyFrom 1124.
// Dispid 0 makes Item the default member, so Invoke on DISPID_VALUE with an index reaches it. -4
// is DISPID_NEWENUM, the enumerator that For Each walks.
#define IOVXNoteList_MEMBERS(M) OVX_ITEM_LIST_MEMBERS(M, IOVXNoteList, IOVXNoteItem)
OVX_DUAL_INTERFACE(IOVXNoteList, IDispatch, "{8FB66F6E-9326-4F4B-B661-8981FDC16D80}");

struct IOVXChangeList;
// Same shape for changes, with only the item type different. A dispid changed in
// OVX_ITEM_LIST_MEMBERS therefore changes in both lists at once.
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
// Named before its list expands, because CopyPixelsFrom takes another IDispatchPixels.
struct IDispatchPixels;
// The lines run in slot order while their dispids run 10, 8, 9, 1, 3, 2, 4, 5, 6, 7, 11. Vtable
// callers depend on the line order and late-bound callers on the numbers, so sorting the lines by
// dispid would move every slot. IOVXImage builds on this interface, so these eleven slots come
// before all of the image's own.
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
// Its own dispids run from 1011 to 1215. AnatomicStructureMod (1035) sits between
// AnatomicStructure (1031) and Comments (1032), so here too slot order is line order, not number
// order. ImageFileName (1034) is read-only. GetSeries leads back up to the owning series, and
// GetNoteList, GetChangeList and GetImageLUT reach the value objects declared above. AddNew,
// Update and the methods from 1210 report through a VARIANT_BOOL out-parameter.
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
// Extends IOVXImage, so a caller holding IOVXImage2 also reaches every image and pixel member
// through the earlier slots. Its own dispids start at 2216, clear of the image's 1011 to 1215 and
// the pixel interface's 1 to 11. Photometric and Compression are typed by the enumerations at the
// top of the file.
OVX_DUAL_INTERFACE(IOVXImage2, IOVXImage, "{95458B50-3A47-11D5-81CE-00B0D0403E92}");

#define IOVXImageList_MEMBERS(M)                                \
    M(PROPGET, -4, _NewEnum, (IUnknown * *pVal))                \
    M(PROPGET, 0, Item, (LONG Index, IOVXImage * *pVal))        \
    M(PROPPUT, 0, Item, (LONG Index, IOVXImage * newVal))       \
    M(PROPGET, 1002, Count, (LONG * pVal))                      \
    M(METHOD, 1120, Add, (IOVXImage * pItem))                   \
    M(METHOD, 1121, Remove, (LONG Index))                       \
    M(METHOD, 1123, Clear, ())
// Has the same collection members and dispids as OVX_ITEM_LIST_MEMBERS, written out with IOVXImage
// as the item and without ImageUID or CopyFrom.
OVX_DUAL_INTERFACE(IOVXImageList, IDispatch, "{5ABB8546-1F29-436A-84B1-00B6EC1A3EAA}");

// ---- Records ------------------------------------------------------------------------------
#define IOVXPatient_MEMBERS(M)                                                       \
    M(PROPGET, 1001, FirstName, (BSTR * pVal))                                       \
    M(PROPPUT, 1001, FirstName, (BSTR newVal))                                       \
    M(PROPGET, 1002, LastName, (BSTR * pVal))                                        \
    M(PROPPUT, 1002, LastName, (BSTR newVal))                                        \
    M(PROPGET, 1003, IDNumber, (BSTR * pVal))                                        \
    M(PROPPUT, 1003, IDNumber, (BSTR newVal))                                        \
    M(PROPGET, 1004, Sex, (BSTR * pVal))                                             \
    M(PROPPUT, 1004, Sex, (BSTR newVal))                                             \
    M(PROPGET, 1005, BirthDate, (DATE * pVal))                                       \
    M(PROPPUT, 1005, BirthDate, (DATE newVal))                                       \
    M(PROPGET, 1006, OtherID, (BSTR * pVal))                                         \
    M(PROPPUT, 1006, OtherID, (BSTR newVal))                                         \
    M(PROPGET, 1007, Comments, (BSTR * pVal))                                        \
    M(PROPPUT, 1007, Comments, (BSTR newVal))                                        \
    M(PROPGET, 1008, UID, (BSTR * pVal))                                             \
    M(PROPPUT, 1008, UID, (BSTR newVal))                                             \
    M(METHOD, 1100, AddNew, (VARIANT_BOOL * Result))                                 \
    M(METHOD, 1101, Update, (VARIANT_BOOL * Result))                                 \
    M(METHOD, 1112, CreateStudy, (IOVXStudy * *ppStudy))                             \
    M(METHOD, 1114, CopyFrom, (IOVXPatient * pPatient))                              \
    M(METHOD, 1115, IsSameAs, (IOVXPatient * pPatient, VARIANT_BOOL * Result))       \
    M(METHOD, 1116, Clear, ())
// Patient, study and series share one pattern. AddNew (1100) and Update (1101) report through a
// VARIANT_BOOL. CopyFrom (1114), IsSameAs (1115) and Clear (1116) work on another record of the
// same kind, and a Create method at 1112 makes the record below. The patient is the top of the
// chain: it has CreateStudy but no method leading upward.
OVX_DUAL_INTERFACE(IOVXPatient, IDispatch, "{4484E2D5-BC91-4C57-844A-9B2ACC2E7AA1}");

#define IOVXStudy_MEMBERS(M)                                                         \
    M(PROPGET, 1001, UID, (BSTR * pVal))                                             \
    M(PROPPUT, 1001, UID, (BSTR newVal))                                             \
    M(PROPGET, 1002, Date, (DATE * pVal))                                            \
    M(PROPPUT, 1002, Date, (DATE newVal))                                            \
    M(PROPGET, 1003, StudyID, (BSTR * pVal))                                         \
    M(PROPPUT, 1003, StudyID, (BSTR newVal))                                         \
    M(PROPGET, 1004, Accession, (BSTR * pVal))                                       \
    M(PROPPUT, 1004, Accession, (BSTR newVal))                                       \
    M(PROPGET, 1005, Description, (BSTR * pVal))                                     \
    M(PROPPUT, 1005, Description, (BSTR newVal))                                     \
    M(PROPGET, 1006, Comments, (BSTR * pVal))                                        \
    M(PROPPUT, 1006, Comments, (BSTR newVal))                                        \
    M(PROPGET, 1007, ViewSetUID, (BSTR * pVal))                                      \
    M(PROPPUT, 1007, ViewSetUID, (BSTR newVal))                                      \
    M(PROPGET, 1008, ReferringPhysician, (BSTR * pVal))                              \
    M(PROPPUT, 1008, ReferringPhysician, (BSTR newVal))                              \
    M(METHOD, 1010, GetPatient, (IOVXPatient * *ppPatient))                          \
    M(METHOD, 1100, AddNew, (VARIANT_BOOL * Result))                                 \
    M(METHOD, 1101, Update, (VARIANT_BOOL * Result))                                 \
    M(METHOD, 1112, CreateSeries, (IOVXSeries * *ppSeries))                          \
    M(METHOD, 1114, CopyFrom, (IOVXStudy * pStudy))                                  \
    M(METHOD, 1115, IsSameAs, (IOVXStudy * pStudy, VARIANT_BOOL * Result))           \
    M(METHOD, 1116, Clear, ())
// GetPatient (1010) leads back to the patient above, and CreateSeries (1112) makes a series below.
// ViewSetUID (1007) is a plain string property, not a view set object.
OVX_DUAL_INTERFACE(IOVXStudy, IDispatch, "{10F972B4-4235-4609-8B20-9A1806C02FDD}");

#define IOVXSeries_MEMBERS(M)                                                        \
    M(PROPGET, 1001, UID, (BSTR * pVal))                                             \
    M(PROPPUT, 1001, UID, (BSTR newVal))                                             \
    M(PROPGET, 1002, Date, (DATE * pVal))                                            \
    M(PROPPUT, 1002, Date, (DATE newVal))                                            \
    M(PROPGET, 1003, Description, (BSTR * pVal))                                     \
    M(PROPPUT, 1003, Description, (BSTR newVal))                                     \
    M(PROPGET, 1004, Modality, (BSTR * pVal))                                        \
    M(PROPPUT, 1004, Modality, (BSTR newVal))                                        \
    M(PROPGET, 1005, Number, (BSTR * pVal))                                          \
    M(PROPPUT, 1005, Number, (BSTR newVal))                                          \
    M(PROPGET, 1006, Operator, (BSTR * pVal))                                        \
    M(PROPPUT, 1006, Operator, (BSTR newVal))                                        \
    M(PROPGET, 1007, Physician, (BSTR * pVal))                                       \
    M(PROPPUT, 1007, Physician, (BSTR newVal))                                       \
    M(PROPGET, 1008, BodyPart, (BSTR * pVal))                                        \
    M(PROPPUT, 1008, BodyPart, (BSTR newVal))                                        \
    M(METHOD, 1010, GetStudy, (IOVXStudy * *ppStudy))                                \
    M(METHOD, 1100, AddNew, (VARIANT_BOOL * Result))                                 \
    M(METHOD, 1101, Update, (VARIANT_BOOL * Result))                                 \
    M(METHOD, 1112, CreateImage, (IOVXImage * *ppImage))                             \
    M(METHOD, 1114, CopyFrom, (IOVXSeries * pSeries))                                \
    M(METHOD, 1115, IsSameAs, (IOVXSeries * pSeries, VARIANT_BOOL * Result))         \
    M(METHOD, 1116, Clear, ())                                                       \
    M(METHOD, 1117, CreateViewSet, (IOVXViewSet * *ppViewSet))
// GetStudy (1010) leads up, and CreateImage (1112) and CreateViewSet (1117) make the two kinds of
// child. A view set has no class object of its own, so CreateViewSet and the factory's
// CreateUnassignedViewSet are the two ways to make one. Each call makes a new view set that
// belongs to this series and answers for it.
OVX_DUAL_INTERFACE(IOVXSeries, IDispatch, "{E38632A5-BEC0-499A-9CB5-37B3EC6C7404}");

#define IOVXViewSet_MEMBERS(M)                                                       \
    M(PROPGET, 1001, UID, (BSTR * pVal))                                             \
    M(PROPPUT, 1001, UID, (BSTR newVal))                                             \
    M(PROPGET, 1002, ViewName, (BSTR * pVal))                                        \
    M(PROPPUT, 1002, ViewName, (BSTR newVal))                                        \
    M(PROPGET, -4, _NewEnum, (IUnknown * *ppUnk))                                    \
    M(PROPGET, 0, Item, (LONG Index, IOVXViewSetItem * *pVal))                       \
    M(PROPPUT, 0, Item, (LONG Index, IOVXViewSetItem * newVal))                      \
    M(PROPGET, 1003, Count, (LONG * pVal))                                           \
    M(PROPGET, 1010, Mode, (LONG * pVal))                                            \
    M(PROPPUT, 1010, Mode, (LONG newVal))                                            \
    M(PROPGET, 1011, Type, (LONG * pVal))                                            \
    M(PROPPUT, 1011, Type, (LONG newVal))                                            \
    M(PROPGET, 1020, ViewSetFileName, (BSTR * pVal))                                 \
    M(METHOD, 1100, GetSeries, (IOVXSeries * *ppSeries))                             \
    M(METHOD, 1120, Add, (IOVXViewSetItem * pItem))                                  \
    M(METHOD, 1121, Remove, (LONG Index))                                            \
    M(METHOD, 1123, Clear, ())                                                       \
    M(METHOD, 1124, CopyFrom, (IOVXViewSet * pViewSet))                              \
    M(METHOD, 1125, ShowOrderDialog, (VARIANT_BOOL bFlip, VARIANT_BOOL * bModified)) \
    M(METHOD, 1126, Load, (BSTR UID, VARIANT_BOOL * Result))                         \
    M(METHOD, 1127, Save, (VARIANT_BOOL * Result))                                   \
    M(METHOD, 1128, ImportDicom, (BSTR FileName, VARIANT_BOOL * Result))             \
    M(METHOD, 1129, ExportDicom, (BSTR FileName, VARIANT_BOOL * Result))
// Count is 1003 here, not the 1002 of the list shape, while Item (0) and _NewEnum (-4) follow the
// collection convention. Late-bound callers reach Remove, Clear and GetSeries by the numbers 1121,
// 1123 and 1100, so these dispids must not move. Items are numbered from 1, and an index of 0, a
// negative index or one past Count fails with E_FAIL. ViewSetFileName (1020) is read-only and
// reads empty, Load and Save answer E_NOTIMPL, and a late-bound ShowOrderDialog returns bModified
// as its result.
OVX_DUAL_INTERFACE(IOVXViewSet, IDispatch, "{EA6FB9D5-4316-43C6-AB39-423DAAC24CFF}");

// ---- Factory, query, settings ---------------------------------------------------------------
#define IOVXDataFactory_MEMBERS(M)                                         \
    M(METHOD, 1, CreatePatient, (IOVXPatient * *ppPatient))                \
    M(METHOD, 2, CreateDataQuery, (IOVXDataQuery * *ppQuery))              \
    M(METHOD, 3, CreateDataSettings, (IOVXDataSettings * *ppSettings))     \
    M(METHOD, 4, CreateUnassignedImage, (IOVXImage * *ppImage))            \
    M(METHOD, 5, CreateUnassignedViewSet, (IOVXViewSet * *ppViewSet))      \
    M(PROPGET, 6, LibraryName, (BSTR * pVal))                              \
    M(PROPPUT, 6, LibraryName, (BSTR newVal))
// Its dispids are 1 to 6, unlike the 1001 and up of the objects it makes. CreateUnassignedViewSet
// gives a cleared view set under a new series and patient of its own. These stay alive through the
// view set after the factory is released. LibraryName is the factory's only read-write property.
OVX_DUAL_INTERFACE(IOVXDataFactory, IDispatch, "{169591B6-5A92-11D5-81EA-00B0D0403E92}");

// Each expands to a getter and setter pair on one dispid. For example, OVX_QUERY_TEXT(M, 1001,
// Patient_FirstName) gives PROPGET and PROPPUT 1001 on a BSTR, and OVX_QUERY_DATE gives the same
// pair on a DATE.
#define OVX_QUERY_TEXT(M, id, Name) M(PROPGET, id, Name, (BSTR * pVal)) M(PROPPUT, id, Name, (BSTR newVal))
#define OVX_QUERY_DATE(M, id, Name) M(PROPGET, id, Name, (DATE * pVal)) M(PROPPUT, id, Name, (DATE newVal))
// The criteria are grouped by level: patient from 1001, study from 1020, series from 1040 and
// image from 1060, with each date criterion split into a start and an end. The lines are not in
// dispid order (Patient_Comments 1007 comes before Patient_BirthDateStart 1004), so slot order
// follows the lines. Results are read through Count 1081, the default Item 0, _NewEnum -4 and
// GetData. The search methods take an optional VARIANT level and write a total.
#define IOVXDataQuery_MEMBERS(M)                                                                      \
    OVX_QUERY_TEXT(M, 1001, Patient_FirstName)                                                        \
    OVX_QUERY_TEXT(M, 1002, Patient_LastName)                                                         \
    OVX_QUERY_TEXT(M, 1003, Patient_IDNumber)                                                         \
    OVX_QUERY_TEXT(M, 1007, Patient_Comments)                                                         \
    OVX_QUERY_DATE(M, 1004, Patient_BirthDateStart)                                                   \
    OVX_QUERY_DATE(M, 1005, Patient_BirthDateEnd)                                                     \
    OVX_QUERY_TEXT(M, 1006, Patient_UID)                                                              \
    OVX_QUERY_TEXT(M, 1020, Study_UID)                                                                \
    OVX_QUERY_TEXT(M, 1021, Study_IDNumber)                                                           \
    OVX_QUERY_TEXT(M, 1022, Study_Accession)                                                          \
    OVX_QUERY_TEXT(M, 1023, Study_Description)                                                        \
    OVX_QUERY_TEXT(M, 1024, Study_Comments)                                                           \
    OVX_QUERY_DATE(M, 1025, Study_DateStart)                                                          \
    OVX_QUERY_DATE(M, 1026, Study_DateEnd)                                                            \
    OVX_QUERY_TEXT(M, 1040, Series_UID)                                                               \
    OVX_QUERY_TEXT(M, 1041, Series_IDNumber)                                                          \
    OVX_QUERY_TEXT(M, 1042, Series_Modality)                                                          \
    OVX_QUERY_DATE(M, 1043, Series_DateStart)                                                         \
    OVX_QUERY_DATE(M, 1044, Series_DateEnd)                                                           \
    OVX_QUERY_TEXT(M, 1060, Image_UID)                                                                \
    OVX_QUERY_DATE(M, 1061, Image_AcqDateStart)                                                       \
    OVX_QUERY_DATE(M, 1062, Image_AcqDateEnd)                                                         \
    OVX_QUERY_TEXT(M, 1063, Image_Type)                                                               \
    OVX_QUERY_TEXT(M, 1064, Image_Comments)                                                           \
    OVX_QUERY_TEXT(M, 1065, Image_Number)                                                             \
    OVX_QUERY_TEXT(M, 1066, Image_SensorNumber)                                                       \
    OVX_QUERY_TEXT(M, 1067, Image_SensorType)                                                         \
    M(PROPGET, 1080, LastSearchLevel, (SEARCH_LEVEL * pVal))                                          \
    M(PROPGET, 1081, Count, (LONG * pVal))                                                            \
    M(PROPGET, 0, Item, (LONG Index, IDispatch * *pVal))                                              \
    M(PROPGET, -4, _NewEnum, (IUnknown * *ppUnk))                                                     \
    M(METHOD, 1100, Clear, ())                                                                        \
    M(METHOD, 1101, DoQuery, (OVX_OPTIONAL VARIANT SearchLevel, LONG * Total))                        \
    M(METHOD, 1102, GetData, (LONG Index, IDispatch * *pData))                                        \
    M(METHOD, 1103, ShowDialog, (IDispatch * *pData))                                                 \
    M(METHOD, 1104, DoRetrieval, (OVX_OPTIONAL VARIANT SearchLevel, LONG * Total))                    \
    M(METHOD, 1105, DoWorklist, (OVX_OPTIONAL VARIANT SearchLevel, LONG * Total))                     \
    M(METHOD, 1106, ShowWorklist, (IDispatch * *pData))                                               \
    M(METHOD, 1107, DoQueryWithPatient, (IDispatch * pRecord, OVX_OPTIONAL VARIANT SearchLevel, LONG * Total)) \
    M(METHOD, 1108, DoQueryWithStudy, (IDispatch * pRecord, OVX_OPTIONAL VARIANT SearchLevel, LONG * Total))   \
    M(METHOD, 1109, DoQueryWithSeries, (IDispatch * pRecord, OVX_OPTIONAL VARIANT SearchLevel, LONG * Total))
// DoQueryWithPatient, DoQueryWithStudy and DoQueryWithSeries take their record as a plain
// IDispatch rather than as a record interface, so any automation object can be passed there.
OVX_DUAL_INTERFACE(IOVXDataQuery, IDispatch, "{3281EBF1-FB86-11D4-819A-00B0D0403E92}");

// A data library's query reports each match while it searches; the sink
// writes whether the search goes on.
#define DIOVXDataQueryEvents_MEMBERS(M) \
    M(METHOD, 1, ProcessMatch, (IDispatch * pRecord, OVX_OUT VARIANT_BOOL * Continue))
// A dispinterface has no vtable. ProcessMatch is reached only through Invoke with dispid 1, so
// that number is the sink's whole contract, and Continue returns through an out-parameter of the
// call.
OVX_DISPINTERFACE(DIOVXDataQueryEvents, "{3281EBF3-FB86-11D4-819A-00B0D0403E92}");

#define IOVXDataSettings_MEMBERS(M)        \
    M(METHOD, 1001, ShowDialog, ())        \
    M(METHOD, 1002, LoadSettings, ())      \
    M(METHOD, 1003, SaveSettings, ())
// Three methods, dispids 1001 to 1003, that take no parameters and return nothing beyond their
// HRESULT.
OVX_DUAL_INTERFACE(IOVXDataSettings, IDispatch, "{EF04CA4C-DC3F-4288-9A48-9CECCDD47AF4}");

// ---- Dialog objects -------------------------------------------------------------------------
// The parent window is a 32-bit window handle; the initial parameter may
// carry an address (a title text), so it is pointer-sized here.
#define IOVXDataListDlg_MEMBERS(M)                                                                       \
    M(METHOD, 1001, SetData, (IUnknown * pDataQuery))                                                    \
    M(METHOD, 1002, ShowDialog, (OVX_OPTIONAL LONG hParent, OVX_OPTIONAL LONG_PTR dwInitParam, INT * nDlgResult)) \
    M(METHOD, 1003, GetSelection, (IDispatch * *pData))
// SetData takes the query as a plain IUnknown. ShowDialog writes the dialog's ending into
// nDlgResult, and GetSelection returns an IDispatch afterwards.
OVX_DUAL_INTERFACE(IOVXDataListDlg, IDispatch, "{26713A80-5AA6-11D5-81EA-00B0D0403E92}");

#define IOVXOrderDlg_MEMBERS(M)                                                                          \
    M(METHOD, 1001, SetData, (IUnknown * pViewSet))                                                      \
    M(METHOD, 1002, ShowDialog, (OVX_OPTIONAL LONG hParent, OVX_OPTIONAL LONG_PTR dwInitParam, INT * nDlgResult)) \
    M(METHOD, 1003, GetData, (IDispatch * *pViewSet))
// Same three-member shape as the list dialog. A view set uses it in order: it passes itself to
// SetData and does not show the dialog if that fails. It then calls ShowDialog with hParent 0, its
// flip as dwInitParam 0 or 1, and *nDlgResult preset to 2. Only an ending of 1 counts as a change,
// and a failing HRESULT from either call is passed back unchanged.
OVX_DUAL_INTERFACE(IOVXOrderDlg, IDispatch, "{789F0060-AE84-11D5-B008-005004B5B696}");
