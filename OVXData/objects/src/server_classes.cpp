/*
 * Builds the server's class table, where each entry pairs a class's registration data with the
 * function that makes its class object. Most classes get a factory that creates a new object per
 * request, and Settings gets a singleton factory. Data classes register two ProgIDs and either the
 * main or the default type library, while the two dialog classes register only their clsid and
 * name. ServerClasses returns the array together with its element count.
 */
#include "server_classes.h"

#include "data_factory.h"
#include "data_query.h"
#include "data_settings.h"
#include "dialogs/data_list_dialog.h"
#include "dialogs/order_dialog.h"
#include "records.h"
#include "value_objects.h"

namespace ovxdata {
namespace {

template <class T>
HRESULT ClassObjectOf(REFIID riid, void** object) {
    return ovx::com::MakeClassObject<ovx::com::ClassFactory<T>>(riid, object);
}

// Every request gets the one instance of the process.
template <class T>
HRESULT SharedClassObjectOf(REFIID riid, void** object) {
    // Every client shares that one instance's state.
    return ovx::com::MakeClassObject<ovx::com::SingletonFactory<T>>(riid, object);
}

// A class registered with a versioned and a version-independent ProgID
// ("OVXData.<name>.1", "OVXData.<name>") and its type library.
#define OVX_DATA_CLASS(Class, libid)                                                      \
    ovx::com::ClassRegistration {                                                         \
        .clsid = CLSID_##Class, .name = #Class, .progId = "OVXData." #Class ".1",         \
        .versionIndependentProgId = "OVXData." #Class, .typeLib = &libid                  \
    }
// The dialog classes carry only their description, server and Programmable key.
#define OVX_DIALOG_CLASS(Class) \
    ovx::com::ClassRegistration { .clsid = CLSID_##Class, .name = #Class }

// For OVXPatient the macro yields "OVXData.OVXPatient.1" and "OVXData.OVXPatient" with the default
// library. Patient, query and Settings use the default library and the other data classes use the
// main one.
const ovx::com::ClassEntry kClasses[] = {
    {OVX_DATA_CLASS(OVXViewSetItem, LIBID_OVXDATALib), &ClassObjectOf<OVXViewSetItem>},
    {OVX_DATA_CLASS(OVXNoteItem, LIBID_OVXDATALib), &ClassObjectOf<OVXNoteItem>},
    {OVX_DATA_CLASS(OVXNoteList, LIBID_OVXDATALib), &ClassObjectOf<OVXNoteList>},
    {OVX_DATA_CLASS(OVXChangeItem, LIBID_OVXDATALib), &ClassObjectOf<OVXChangeItem>},
    {OVX_DATA_CLASS(OVXChangeList, LIBID_OVXDATALib), &ClassObjectOf<OVXChangeList>},
    {OVX_DATA_CLASS(OVXImageLUT, LIBID_OVXDATALib), &ClassObjectOf<OVXImageLUT>},
    {OVX_DIALOG_CLASS(OVXDataListDlg), &ClassObjectOf<OVXDataListDlg>},
    {OVX_DATA_CLASS(OVXDataFactory, LIBID_OVXDATALib), &ClassObjectOf<OVXDataFactory>},
    {OVX_DIALOG_CLASS(OVXOrderDlg), &ClassObjectOf<OVXOrderDlg>},
    {OVX_DATA_CLASS(OVXPatient, LIBID_OVXDATADefLib), &ClassObjectOf<OVXPatient>},
    {OVX_DATA_CLASS(OVXDataQuery, LIBID_OVXDATADefLib), &ClassObjectOf<OVXDataQuery>},
    {OVX_DATA_CLASS(Settings, LIBID_OVXDATADefLib), &SharedClassObjectOf<Settings>},
    {OVX_DATA_CLASS(OVXImageList, LIBID_OVXDATALib), &ClassObjectOf<OVXImageList>},
};

#undef OVX_DATA_CLASS
#undef OVX_DIALOG_CLASS

}  // namespace

// The count comes from sizeof, so a new entry needs no other change: the thirteen entries give a
// count of 13.
ServerClassTable ServerClasses() { return {kClasses, sizeof kClasses / sizeof kClasses[0]}; }

}  // namespace ovxdata
