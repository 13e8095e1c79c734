#pragma once
// The property routines behind every simple property of the data classes:
// text kept as 8-bit ANSI text, short and long integers, and dates with a
// validity flag, with one behaviour for null pointers, conversions and
// dates out of range; plus the COM identity test.

#include <win/oleauto.h>

#include <string>

namespace ovxdata {

// A date property: an OLE date and whether it holds one. A null date reads
// back as 0.0.
struct DateProperty {
    double value = 0.0;
    bool valid = false;
};

HRESULT GetBstrProperty(const std::string& member, BSTR* out);
HRESULT PutBstrProperty(std::string& member, BSTR value);
HRESULT GetShortProperty(SHORT member, SHORT* out);
HRESULT PutShortProperty(SHORT& member, SHORT value);
HRESULT GetLongProperty(LONG member, LONG* out);
HRESULT PutLongProperty(LONG& member, LONG value);
HRESULT GetDateProperty(const DateProperty& member, DATE* out);
// Takes the value only from 1 January 100 to 31 December 9999; always S_OK.
HRESULT PutDateProperty(DateProperty& member, DATE value);
void SetNullDate(DateProperty& member);
// True when both are null, or both answer the same IUnknown.
bool IsSameObject(IUnknown* a, IUnknown* b);

// Text conversions between the interfaces' wide strings and the ANSI code page.
std::string AnsiFromWide(const OLECHAR* text, UINT length);
BSTR BstrFromAnsi(const std::string& text);

}  // namespace ovxdata

// A text or date property of a class, on a member, through the routines above.
#define OVX_TEXT_PROPERTY(Name, member)                                                        \
    STDMETHODIMP get_##Name(BSTR* pVal) override { return GetBstrProperty(member, pVal); } \
    STDMETHODIMP put_##Name(BSTR newVal) override { return PutBstrProperty(member, newVal); }
#define OVX_DATE_PROPERTY(Name, member)                                                        \
    STDMETHODIMP get_##Name(DATE* pVal) override { return GetDateProperty(member, pVal); } \
    STDMETHODIMP put_##Name(DATE newVal) override { return PutDateProperty(member, newVal); }

