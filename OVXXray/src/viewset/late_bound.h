#pragma once
// The data server's objects as the control holds them (the view-set
// editor's view sets and items, the images and LUTs of a take): an object
// reached only through late-bound dispatch by dispid (the calls and dispids
// of the view-set window's dispatch access), never through its vtable, so
// that any library serving the same dispatch interfaces will do.

#include <ovx/com/object.h>
#include <ovxdata/dispatch_access.h>

#include <optional>
#include <string>
#include <vector>

namespace ovxxray {

namespace dispid = ovxdata::dispatch;

class LateBound {
public:
    LateBound() = default;
    explicit LateBound(ovx::com::ComPtr<IDispatch> object) : object_(std::move(object)) {}

    IDispatch* Get() const { return object_.Get(); }
    explicit operator bool() const { return static_cast<bool>(object_); }

    // A number property, coerced to 32 bits; nothing when it cannot be read.
    std::optional<long> GetNumber(DISPID id) const;
    // A text property in the ANSI code page; nothing when it cannot be read.
    std::optional<std::string> GetText(DISPID id) const;
    // The object a property or method hands out, with the failure in
    // *result when asked for.
    LateBound GetObject(DISPID id, HRESULT* result = nullptr) const;
    // The view set's item `index` (from 1).
    LateBound Item(long index) const;

    bool PutShort(DISPID id, SHORT value) const;
    bool PutLong(DISPID id, LONG value) const;
    bool PutText(DISPID id, const std::string& text) const;
    // True is written as 1, as the data server writes its own booleans.
    bool PutBool(DISPID id, bool value) const;
    bool PutDate(DISPID id, DATE value) const;
    // Any value (an array); the value stays the caller's.
    bool Put(DISPID id, VARIANT value) const;

    // A number or boolean property as a number, `fallback` when it cannot be read.
    LONG NumberOr(DISPID id, LONG fallback = 0) const { return static_cast<LONG>(GetNumber(id).value_or(fallback)); }
    // A method that answers a boolean out-parameter; false when it fails.
    bool CallBool(DISPID id) const;

    // A method with no arguments, with one object argument, or with one
    // argument of any kind (a number, a by-reference out-parameter).
    HRESULT Call(DISPID id) const;
    HRESULT Call(DISPID id, IDispatch* argument) const;
    HRESULT CallWith(DISPID id, VARIANT argument) const;

private:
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
