#pragma once
// The data server's view sets and items as the view-set editor holds them:
// an object reached only through late-bound dispatch by dispid (the calls
// and dispids of the view-set window's dispatch access), never through its
// vtable, so that any library serving the same dispatch interfaces will do.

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

    // A method with no arguments, or with one object argument.
    HRESULT Call(DISPID id) const;
    HRESULT Call(DISPID id, IDispatch* argument) const;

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
