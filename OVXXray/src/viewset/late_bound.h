#pragma once
// The data server's view sets and items as the control reaches them: only
// through late-bound dispatch by dispid, never through their vtables, so
// that any library serving the same dispatch interfaces will do.

#include <ovx/com/object.h>
#include <win/oleauto.h>

#include <optional>
#include <string>
#include <vector>

namespace ovxxray {

// Dispids of the data server's members that the control calls.
namespace ViewSetDispid {
inline constexpr DISPID kUID = 1001;
inline constexpr DISPID kViewName = 1002;
inline constexpr DISPID kItem = 0;
inline constexpr DISPID kCount = 1003;
inline constexpr DISPID kMode = 1010;
inline constexpr DISPID kType = 1011;
inline constexpr DISPID kAdd = 1120;
inline constexpr DISPID kClear = 1123;
inline constexpr DISPID kCopyFrom = 1124;
}  // namespace ViewSetDispid

namespace ViewSetItemDispid {
inline constexpr DISPID kImageUID = 1001;
inline constexpr DISPID kNumber = 1002;
inline constexpr DISPID kOrder = 1003;
inline constexpr DISPID kType = 1004;
inline constexpr DISPID kSource = 1005;
inline constexpr DISPID kOrientation = 1006;
inline constexpr DISPID kViewRectLeft = 1007;
inline constexpr DISPID kViewRectTop = 1008;
inline constexpr DISPID kViewRectWidth = 1009;
inline constexpr DISPID kViewRectHeight = 1010;
inline constexpr DISPID kCaptionHeight = 1011;
inline constexpr DISPID kDefaultWidth = 1012;
inline constexpr DISPID kDefaultHeight = 1013;
}  // namespace ViewSetItemDispid

namespace DataFactoryDispid {
inline constexpr DISPID kCreateUnassignedViewSet = 5;
}  // namespace DataFactoryDispid

// One object of the data server behind its IDispatch.
class LateBound {
public:
    LateBound() = default;
    explicit LateBound(ovx::com::ComPtr<IDispatch> object) : object_(std::move(object)) {}

    IDispatch* Get() const { return object_.Get(); }
    explicit operator bool() const { return static_cast<bool>(object_); }

    // A property (or a method's [retval] result); the VARIANT is the caller's.
    HRESULT GetValue(DISPID id, VARIANT* value) const;
    // A number property, coerced to 32 bits; nothing when it cannot be read.
    std::optional<long> GetNumber(DISPID id) const;
    // A text property; nothing when it cannot be read.
    std::optional<std::u16string> GetText(DISPID id) const;
    // An object property (indexed when `index` is given), or a method that
    // hands one out; null when there is none.
    LateBound GetObject(DISPID id, std::optional<long> index = std::nullopt) const;

    HRESULT PutValue(DISPID id, VARIANT value) const;  // borrowed
    HRESULT PutShort(DISPID id, SHORT value) const;
    HRESULT PutLong(DISPID id, LONG value) const;
    HRESULT PutText(DISPID id, const std::u16string& text) const;

    // A method with no arguments or one object argument.
    HRESULT Call(DISPID id) const;
    HRESULT Call(DISPID id, IDispatch* argument) const;

private:
    HRESULT PutScalar(DISPID id, VARTYPE type, LONG value) const;
    HRESULT Invoke(DISPID id, WORD flags, DISPPARAMS& params, VARIANT* result) const;

    ovx::com::ComPtr<IDispatch> object_;
};

// A view set's items 1 to Count in order; an item that cannot be had is
// left out.
std::vector<LateBound> ItemsOf(const LateBound& viewSet);

// A new object of the class registered under `progId`; null when it cannot
// be made.
LateBound CreateByProgId(const char16_t* progId);
// A new object of the class `clsid`, with the failure when there is none.
HRESULT CreateByClassId(const CLSID& clsid, LateBound& object);

}  // namespace ovxxray
