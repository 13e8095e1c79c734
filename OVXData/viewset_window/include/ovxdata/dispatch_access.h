#pragma once
// Late-bound reads and writes of view sets, their items and images by
// dispid: what the view-set window knows of them, so that a deliverable
// without any binding to the data server (the acquisition control) can show
// another library's view set. Every call is an IDispatch::Invoke; a member
// that fails or answers with a value that does not convert reads as false.

#include <ovx/com/object.h>
#include <ovxdata/interfaces.h>

#include <string>

namespace ovxdata::dispatch {

// The dispids of the members the window uses.
inline constexpr DISPID kItemImageUid = 1001;
inline constexpr DISPID kItemNumber = 1002;
inline constexpr DISPID kItemOrder = 1003;
inline constexpr DISPID kItemViewRectLeft = 1007;
inline constexpr DISPID kItemViewRectTop = 1008;
inline constexpr DISPID kItemViewRectWidth = 1009;
inline constexpr DISPID kItemViewRectHeight = 1010;
inline constexpr DISPID kItemCaptionHeight = 1011;
inline constexpr DISPID kItemCopyFrom = 1100;
inline constexpr DISPID kViewSetViewName = 1002;
inline constexpr DISPID kViewSetItem = 0;
inline constexpr DISPID kViewSetCount = 1003;
inline constexpr DISPID kImageAcqDate = 1024;
inline constexpr DISPID kImageIsLoaded = 1215;
// What the acquisition control's view-set editor also writes and calls.
inline constexpr DISPID kItemType = 1004;
inline constexpr DISPID kItemSource = 1005;
inline constexpr DISPID kItemOrientation = 1006;
inline constexpr DISPID kItemDefaultWidth = 1012;
inline constexpr DISPID kItemDefaultHeight = 1013;
inline constexpr DISPID kViewSetUid = 1001;
inline constexpr DISPID kViewSetMode = 1010;
inline constexpr DISPID kViewSetType = 1011;
inline constexpr DISPID kViewSetAdd = 1120;
inline constexpr DISPID kViewSetClear = 1123;
inline constexpr DISPID kViewSetCopyFrom = 1124;
inline constexpr DISPID kFactoryCreateUnassignedViewSet = 5;

bool GetShort(IDispatch* object, DISPID id, SHORT* value);
bool PutShort(IDispatch* object, DISPID id, SHORT value);
bool GetLong(IDispatch* object, DISPID id, LONG* value);
bool GetDate(IDispatch* object, DISPID id, DATE* value);
// A text property, converted to the ANSI code page.
bool GetText(IDispatch* object, DISPID id, std::string* value);
// A method without arguments that answers a boolean out-parameter.
bool CallBool(IDispatch* object, DISPID id, bool* value);
// A method with one object argument; its HRESULT.
HRESULT CallWithObject(IDispatch* object, DISPID id, IDispatch* argument);
bool PutLong(IDispatch* object, DISPID id, LONG value);
// A text property, given in the ANSI code page.
bool PutText(IDispatch* object, DISPID id, const std::string& value);
// A method without arguments; its HRESULT.
HRESULT Call(IDispatch* object, DISPID id);
// A property put of any value, or a method with one argument of any kind
// (a number, an array, a by-reference out-parameter); the value stays the
// caller's. Its HRESULT.
HRESULT PutValue(IDispatch* object, DISPID id, VARIANT value);
HRESULT CallWithValue(IDispatch* object, DISPID id, VARIANT argument);
// The object a property or a method hands out; null when there is none, with
// the failure in *result when asked for.
ovx::com::ComPtr<IDispatch> GetObject(IDispatch* object, DISPID id, HRESULT* result = nullptr);
// The view set's item `index` (1-based), null when there is none.
ovx::com::ComPtr<IDispatch> GetViewSetItem(IDispatch* viewSet, LONG index);

// Where an item sits in the logical screen, all 16-bit values as it keeps them.
struct ItemGeometry {
    int left = 0, top = 0, width = 0, height = 0, caption = 0;
    int Right() const { return left + width - 1; }
    int Bottom() const { return top + height - 1; }
};
bool GetItemGeometry(IDispatch* item, ItemGeometry* geometry);

}  // namespace ovxdata::dispatch
