#pragma once
// Property-by-property copies between records of one interface: each value
// is read from `source` and stored through this object's own setter, and the
// first failing read or write ends the copy with its result (what was copied
// before stays). Used inside a member of the copying class, with a local
// `source` of the interface.

#include <win/oleauto.h>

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
