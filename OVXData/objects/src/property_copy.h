#pragma once
// Property-by-property copies between records: each value is read from the
// source and stored through the copying object's own setter. The macros are
// used inside a member of the copying class, with a local `source` of the
// interface: the first failing read or write ends the copy with its result
// (what was copied before stays).

#include <win/oleauto.h>

#include <type_traits>

namespace ovxdata {

// One value read from `source` and stored through `target`'s setter; the
// first result that is not S_OK (a text read is freed either way).
template <class T, class Source, class Target>
HRESULT CopyAttribute(Source* source, HRESULT (STDMETHODCALLTYPE Source::*get)(T*), Target* target,
                      HRESULT (STDMETHODCALLTYPE Target::*put)(T)) {
    T value{};
    HRESULT hr = (source->*get)(&value);
    if (hr == S_OK) hr = (target->*put)(value);
    if constexpr (std::is_same_v<T, BSTR>) SysFreeString(value);
    return hr;
}

}  // namespace ovxdata

#define OVX_COPY_VALUE(Type, Property)                \
    do {                                              \
        Type value{};                                 \
        HRESULT hr_ = source->get_##Property(&value); \
        if (FAILED(hr_)) return hr_;                  \
        hr_ = put_##Property(value);                  \
        if (FAILED(hr_)) return hr_;                  \
    } while (0)

#define OVX_COPY_TEXT(Property)                       \
    do {                                              \
        BSTR value = nullptr;                         \
        HRESULT hr_ = source->get_##Property(&value); \
        if (FAILED(hr_)) return hr_;                  \
        hr_ = put_##Property(value);                  \
        SysFreeString(value);                         \
        if (FAILED(hr_)) return hr_;                  \
    } while (0)
