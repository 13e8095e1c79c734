// The data server's interface declarations against the member tables of the
// system's design: member counts, first vtable slots, dispids, and the two
// type libraries made from them.

#include <ovxdata/classes.h>
#include <ovxdata/typelibs.h>
#include <ovx/com/object.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using ovx::com::ComPtr;
using ovx::com::Describe;
using ovx::com::InterfaceDesc;

// One expected row: the interface's description, its member count, and the vtable slot where its
// own members start.
struct Shape {
    const InterfaceDesc* desc;
    std::size_t members;  // get and put counted apart
    int firstSlot;
};

// Counted by hand from the member tables (properties with get and put give
// two members each).
TEST(Declarations, MemberCountsAndSlotsFollowTheTables) {
    // Slot 7 follows IUnknown's 3 and IDispatch's 4 methods. The other figures follow a chain: 7 +
    // 11 = 18 and 18 + 68 = 86, matching IDispatchPixels's 11 members before IOVXImage and
    // IOVXImage's 68 before IOVXImage2.
    const Shape shapes[] = {
        {&Describe<IOVXViewSetItem>(), 29, 7}, {&Describe<IOVXNoteItem>(), 11, 7},
        {&Describe<IOVXChangeItem>(), 12, 7},  {&Describe<IOVXImageLUT>(), 16, 7},
        {&Describe<IOVXNoteList>(), 10, 7},    {&Describe<IOVXChangeList>(), 10, 7},
        {&Describe<IOVXImageList>(), 7, 7},    {&Describe<IDispatchPixels>(), 11, 7},
        {&Describe<IOVXImage>(), 68, 18},      {&Describe<IOVXImage2>(), 19, 86},
        {&Describe<IOVXPatient>(), 22, 7},     {&Describe<IOVXStudy>(), 23, 7},
        {&Describe<IOVXSeries>(), 24, 7},      {&Describe<IOVXViewSet>(), 23, 7},
        {&Describe<IOVXDataFactory>(), 7, 7},  {&Describe<IOVXDataQuery>(), 68, 7},
        {&Describe<IOVXDataSettings>(), 3, 7}, {&Describe<IOVXDataListDlg>(), 3, 7},
        {&Describe<IOVXOrderDlg>(), 3, 7},
    };
    // Example: the nineteen rows add up to 369. Checking the total catches a row edited on its
    // own, even if that row's own checks are changed to match.
    std::size_t total = 0;
    for (const Shape& s : shapes) {
        // The interface name is streamed after a failure so the failing row can be identified.
        EXPECT_EQ(s.desc->members.size(), s.members) << s.desc->name;
        EXPECT_EQ(s.desc->firstSlot, s.firstSlot) << s.desc->name;
        total += s.members;
    }
    EXPECT_EQ(total, 369u);
}

// A member to look up by name, with the invoke flags it must answer to and its expected dispid.
struct Member {
    const InterfaceDesc* desc;
    const char16_t* name;
    WORD flags;
    DISPID dispid;
};

TEST(Declarations, DispidsAreReachableByName) {
    // The rows on IOVXImage2 check that a lookup on a derived description reaches members of its
    // bases.
    const Member members[] = {
        {&Describe<IOVXImage2>(), u"width", DISPATCH_PROPERTYPUT, 1015},  // inherited from IOVXImage
        {&Describe<IOVXImage2>(), u"LockPixels", DISPATCH_METHOD, 5},     // inherited from IDispatchPixels
        {&Describe<IOVXImage2>(), u"Compression", DISPATCH_PROPERTYGET, 2320},
        {&Describe<IOVXImage>(), u"GetImageLUT", DISPATCH_METHOD, 1132},
        {&Describe<IOVXImage>(), u"AnatomicStructureMod", DISPATCH_PROPERTYGET, 1035},
        {&Describe<IOVXDataFactory>(), u"CreateUnassignedImage", DISPATCH_METHOD, 4},
        {&Describe<IOVXDataQuery>(), u"Patient_Comments", DISPATCH_PROPERTYPUT, 1007},
        {&Describe<IOVXDataQuery>(), u"LastSearchLevel", DISPATCH_PROPERTYGET, 1080},
        {&Describe<IOVXViewSet>(), u"ShowOrderDialog", DISPATCH_METHOD, 1125},
        {&Describe<IOVXSeries>(), u"CreateViewSet", DISPATCH_METHOD, 1117},
        {&Describe<IOVXViewSetItem>(), u"SeriesUID", DISPATCH_PROPERTYGET, 1014},
        {&Describe<DIOVXDataQueryEvents>(), u"processmatch", DISPATCH_METHOD, 1},
    };
    for (const Member& m : members) {
        const ovx::com::MemberDesc* found = m.desc->FindName(m.name);
        // ASSERT stops the test at a missing name, because found is dereferenced on the next
        // lines.
        ASSERT_NE(found, nullptr) << m.desc->name;
        EXPECT_EQ(found->dispid, m.dispid) << found->name;
        // Also looks up by the dispid and flags pair, so a property declared only as get would
        // fail a put row.
        EXPECT_NE(m.desc->Find(m.dispid, m.flags), nullptr) << found->name;
    }
    // The query's search returns its total; the image's copy style is optional with default 0.
    const ovx::com::MemberDesc* doQuery = Describe<IOVXDataQuery>().FindName(u"DoQuery");
    ASSERT_NE(doQuery, nullptr);
    EXPECT_EQ(doQuery->retval, 1);
    EXPECT_TRUE(doQuery->params[0].optional);
    const ovx::com::MemberDesc* copy = Describe<IOVXImage>().FindName(u"CopyFrom");
    ASSERT_NE(copy, nullptr);
    // params[1] is CopyFrom's second parameter.
    EXPECT_TRUE(copy->params[1].hasDefault);
    EXPECT_EQ(copy->params[1].defaultValue.lVal, 0);
    // The LUT's window is a long, its flag a VARIANT_BOOL.
    EXPECT_EQ(Describe<IOVXImageLUT>().FindName(u"UseLUT")->params[0].vt, VT_BOOL);
    EXPECT_EQ(Describe<IOVXImageLUT>().FindName(u"WindowCenter")->params[0].vt, VT_I4);
}

TEST(TypeLibraries, HoldTheInterfacesEnumerationsAndClasses) {
    ComPtr<ITypeLib> lib;
    ASSERT_EQ(ovx::com::CreateTypeLib(ovxdata::DataTypeLibrary(), lib.Put()), S_OK);
    // The 19 equals the number of rows in the shapes table; DIOVXDataQueryEvents is not among
    // those rows.
    EXPECT_EQ(lib->GetTypeInfoCount(), 19u + 1u + 3u + 10u);
    // Every attribute and name the library hands out is released or freed once it has been
    // checked.
    TLIBATTR* attr = nullptr;
    ASSERT_EQ(lib->GetLibAttr(&attr), S_OK);
    EXPECT_TRUE(attr->guid == ovxdata::LIBID_OVXDATALib);
    EXPECT_EQ(attr->wMajorVerNum, 1);
    EXPECT_EQ(attr->wMinorVerNum, 0);
    lib->ReleaseTLibAttr(attr);
    BSTR name = nullptr;
    // Index -1 asks for the library's own name rather than a type's.
    lib->GetDocumentation(-1, &name, nullptr, nullptr, nullptr);
    EXPECT_EQ(std::u16string(name), u"OVXDATALib");
    SysFreeString(name);
    for (const GUID& iid : {IOVXImage2::iid, IOVXOrderDlg::iid, DIOVXDataQueryEvents::iid, IOVXViewSetItem::iid}) {
        ComPtr<ITypeInfo> info;
        // Each GUID must resolve to a type info in this library.
        EXPECT_EQ(lib->GetTypeInfoOfGuid(iid, info.Put()), S_OK);
    }
    // The enumerations carry their values: PHOTOMETRIC_REPRESENTATION runs from -1 to 9.
    for (UINT i = 0; i < lib->GetTypeInfoCount(); ++i) {
        TYPEKIND kind;
        // Only enumerations are opened, and the one to check is found by name.
        lib->GetTypeInfoType(i, &kind);
        if (kind != TKIND_ENUM) continue;
        ComPtr<ITypeInfo> info;
        lib->GetTypeInfo(i, info.Put());
        BSTR enumName = nullptr;
        // DISPID_UNKNOWN as the member id asks for the type's own name.
        info->GetDocumentation(DISPID_UNKNOWN, &enumName, nullptr, nullptr, nullptr);
        if (std::u16string(enumName) == u"PHOTOMETRIC_REPRESENTATION") {
            TYPEATTR* ta = nullptr;
            info->GetTypeAttr(&ta);
            // Values -1 through 9 are 11 constants, so index 10 is the last and must hold 9.
            EXPECT_EQ(ta->cVars, 11);
            info->ReleaseTypeAttr(ta);
            VARDESC* v = nullptr;
            ASSERT_EQ(info->GetVarDesc(10, &v), S_OK);
            EXPECT_EQ(v->lpvarValue->lVal, 9);
            info->ReleaseVarDesc(v);
        }
        SysFreeString(enumName);
    }
    ComPtr<ITypeLib> second;
    // A second library, built from the default description, must also describe the image class.
    ASSERT_EQ(ovx::com::CreateTypeLib(ovxdata::DefaultDataTypeLibrary(), second.Put()), S_OK);
    ComPtr<ITypeInfo> image;
    ASSERT_EQ(second->GetTypeInfoOfGuid(ovxdata::CLSID_OVXImage, image.Put()), S_OK);
    TYPEATTR* ta = nullptr;
    image->GetTypeAttr(&ta);
    EXPECT_EQ(ta->typekind, TKIND_COCLASS);
    // A clear TYPEFLAG_FCANCREATE marks the coclass as not creatable by clients.
    EXPECT_EQ(ta->wTypeFlags & TYPEFLAG_FCANCREATE, 0);  // only a series makes images
    image->ReleaseTypeAttr(ta);
}

}  // namespace
