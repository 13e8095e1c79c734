// BSTR, GUID text, VARIANT coercion, SAFEARRAY and OLE dates, with expected
// values worked out by hand from the documented Automation rules.

#include <win/oleauto.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

// Copies exactly SysStringLen code units instead of stopping at the first null, so embedded nulls
// survive the comparison; a null BSTR becomes an empty string.
std::u16string Text(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }

TEST(Bstr, CarriesItsByteLengthAndATerminator) {
    // "Kestrel" is 7 UTF-16 code units, so its byte length is 14.
    BSTR b = SysAllocString(u"Kestrel");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(SysStringLen(b), 7u);
    EXPECT_EQ(SysStringByteLen(b), 14u);
    DWORD prefix;
    // The four bytes just before the returned pointer hold the length in bytes (14), not in
    // characters; memcpy reads them without any alignment assumption.
    std::memcpy(&prefix, reinterpret_cast<BYTE*>(b) - 4, 4);
    EXPECT_EQ(prefix, 14u);
    // The terminator sits just past the 7 characters, at index 7, and is not counted in the
    // length.
    EXPECT_EQ(b[7], 0);
    // The source b + 2 points inside the string being reallocated: "Kestrel" from index 2 for 3
    // characters is "str", so the call must read its source before releasing the old buffer.
    EXPECT_TRUE(SysReAllocStringLen(&b, b + 2, 3));  // from its own text
    EXPECT_EQ(Text(b), u"str");
    SysFreeString(b);
    // Embedded nulls are part of the length; a null BSTR has length 0.
    BSTR z = SysAllocStringLen(u"a\0b", 3);
    EXPECT_EQ(SysStringLen(z), 3u);
    SysFreeString(z);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    // A byte-length allocation may be odd: the 3 bytes are recorded as given and reported back
    // unchanged.
    BSTR odd = SysAllocStringByteLen("abc", 3);
    EXPECT_EQ(SysStringByteLen(odd), 3u);
    SysFreeString(odd);
}

TEST(GuidText, RoundTripsInRegistryForm) {
    // Data1 takes the first 8 hex digits, Data2 and Data3 the next two groups of 4, and Data4 the
    // last 16 digits as 8 bytes, so Data4 runs from 0x92 to 0x34.
    constexpr GUID g = OVX_GUID("{D629A5C1-2C48-4077-92EA-FC7BEBF43B34}");
    EXPECT_EQ(g.Data1, 0xD629A5C1u);
    EXPECT_EQ(g.Data2, 0x2C48);
    EXPECT_EQ(g.Data3, 0x4077);
    EXPECT_EQ(g.Data4[0], 0x92);
    EXPECT_EQ(g.Data4[7], 0x34);
    OLECHAR text[39];
    // 39 is 32 hex digits, 4 dashes and 2 braces plus the terminator; the returned count includes
    // the terminator.
    ASSERT_EQ(StringFromGUID2(g, text, 39), 39);
    EXPECT_EQ(std::u16string(text), u"{D629A5C1-2C48-4077-92EA-FC7BEBF43B34}");
    GUID back{};
    // Lowercase hex is accepted on input even though StringFromGUID2 writes uppercase.
    EXPECT_EQ(CLSIDFromString(u"{d629a5c1-2c48-4077-92ea-fc7bebf43b34}", &back), S_OK);
    EXPECT_TRUE(back == g);
    // The last group has 11 digits instead of 12.
    EXPECT_EQ(IIDFromString(u"{D629A5C1-2C48-4077-92EA-FC7BEBF43B3}", &back), CO_E_IIDSTRING);
    // A '+' stands where the fourth dash belongs.
    EXPECT_EQ(IIDFromString(u"{D629A5C1-2C48-4077-92EA+FC7BEBF43B34}", &back), CO_E_IIDSTRING);
    GUID a{}, b{};
    // Two generated GUIDs must differ.
    CoCreateGuid(&a);
    CoCreateGuid(&b);
    EXPECT_FALSE(a == b);
    // The top nibble of Data3 is the version field, and 4 marks a random GUID.
    EXPECT_EQ(a.Data3 >> 12, 4);  // random version
}

// Registry text is outside input: every malformed form is refused.
TEST(GuidText, MalformedTextIsRefused) {
    // Each entry departs from the valid form in one way, so each must fail on its own.
    const char16_t* const bad[] = {
        u"{D629A5C1-2C48-4077-92EA-FC7BEBF43B34",     // no closing brace
        u"D629A5C1-2C48-4077-92EA-FC7BEBF43B34}",     // no opening brace
        u"{D629A5C1-2C48-4077-92EA-FC7BEBF43B345}",   // too long
        u"{D629A5C12C48-4077-92EA-FC7BEBF43B34-}",    // dash misplaced
        u"{G629A5C1-2C48-4077-92EA-FC7BEBF43B34}",    // not hexadecimal
        u"{D629A5C1-2C48-4077-92EA-FC7BEBF43B3\u00e9}",  // beyond ASCII
        u"{ 629A5C1-2C48-4077-92EA-FC7BEBF43B34}",    // space
        u"{}",
    };
    for (const char16_t* text : bad) {
        GUID g{};
        // The first 3 code units, narrowed to char, identify the failing entry in the message.
        EXPECT_EQ(IIDFromString(text, &g), CO_E_IIDSTRING) << std::string(text, text + 3);
    }
    GUID g{};
    // A null string is accepted and yields GUID_NULL rather than an error.
    EXPECT_EQ(IIDFromString(nullptr, &g), S_OK);
    EXPECT_TRUE(g == GUID_NULL);
    // A CLSID given as a name that is not a registered ProgID.
    CLSID c{};
    // Text without braces is not parsed as a GUID, and the CLSID parser reports its own code
    // rather than CO_E_IIDSTRING.
    EXPECT_EQ(CLSIDFromString(u"Not.A.Class", &c), CO_E_CLASSSTRING);
}

// ---- Coercion ------------------------------------------------------------------
struct Coercion {
    // Label streamed into every failure message so a table row can be found.
    const char* what;
    // Source type, which picks the payload field Make fills.
    VARTYPE fromVt;
    double number;         // source value for numeric sources
    const char16_t* text;  // source value for BSTR sources
    // Type VariantChangeType is asked to produce.
    VARTYPE toVt;
    // When this is not S_OK, the result fields are never read.
    HRESULT expected;
    double value;              // expected numeric result
    // When non-null the result is compared as text and value is ignored; when null the result is
    // read numerically.
    const char16_t* expectedText;  // expected text result
};

// Only the listed types get a payload; VT_EMPTY and VT_NULL keep the zeroed state VariantInit
// leaves. Any nonzero number becomes VARIANT_TRUE, so a row with number 1 and VT_BOOL holds -1. A
// VT_BSTR source owns its string until the test clears it.
VARIANT Make(const Coercion& c) {
    VARIANT v;
    VariantInit(&v);
    v.vt = c.fromVt;
    switch (c.fromVt) {
    case VT_I2: v.iVal = SHORT(c.number); break;
    case VT_I4: v.lVal = LONG(c.number); break;
    case VT_UI1: v.bVal = BYTE(c.number); break;
    case VT_R4: v.fltVal = float(c.number); break;
    case VT_R8: case VT_DATE: v.dblVal = c.number; break;
    case VT_BOOL: v.boolVal = c.number ? VARIANT_TRUE : VARIANT_FALSE; break;
    case VT_BSTR: v.bstrVal = SysAllocString(c.text); break;
    default: break;
    }
    return v;
}

// Widens whatever the result holds to double; VT_BOOL gives -1 for true, which is why rows expect
// -1. Unlisted types give NaN, which never compares equal, so an unexpected result type fails the
// check.
double Number(const VARIANT& v) {
    switch (v.vt) {
    case VT_I1: return v.cVal;
    case VT_I2: return v.iVal;
    case VT_I4: return v.lVal;
    case VT_UI1: return v.bVal;
    case VT_UI2: return v.uiVal;
    case VT_UI4: return v.ulVal;
    case VT_R4: return v.fltVal;
    case VT_R8: case VT_DATE: return v.dblVal;
    case VT_BOOL: return v.boolVal;
    default: return NAN;
    }
}

class CoercionTable : public testing::TestWithParam<Coercion> {};

TEST_P(CoercionTable, ConvertsAsAutomationDoes) {
    const Coercion& c = GetParam();
    // to starts as VT_EMPTY so the conversion has nothing of its own to release.
    VARIANT from = Make(c), to;
    VariantInit(&to);
    EXPECT_EQ(VariantChangeType(&to, &from, 0, c.toVt), c.expected) << c.what;
    // On failure the contents of to are not inspected.
    if (c.expected == S_OK) {
        EXPECT_EQ(to.vt, c.toVt) << c.what;
        if (c.expectedText)
            EXPECT_EQ(Text(to.bstrVal), std::u16string(c.expectedText)) << c.what;
        else
            EXPECT_DOUBLE_EQ(Number(to), c.value) << c.what;
    }
    // Frees a BSTR source and any BSTR produced.
    VariantClear(&from);
    VariantClear(&to);
}

// Worked rows: 2.5 and -2.5 round to the even neighbour 2 and -2, 3.5 to 4, and "12.5" to 12;
// 32768 is one past SHORT's maximum 32767; "&H1F" is 1 * 16 + 15 = 31. Day 36526 is 1 Jan 2000 and
// .5 is noon, while day 0 shows only the time. "2000-01-01 06:00" is 36526 + 6/24 = 36526.25.
// 2958466 is one day past 31 Dec 9999.
INSTANTIATE_TEST_SUITE_P(
    Automation, CoercionTable,
    testing::Values(
        Coercion{"half rounds to even, down", VT_R8, 2.5, nullptr, VT_I4, S_OK, 2, nullptr},
        Coercion{"half rounds to even, up", VT_R8, 3.5, nullptr, VT_I4, S_OK, 4, nullptr},
        Coercion{"negative half to even", VT_R8, -2.5, nullptr, VT_I2, S_OK, -2, nullptr},
        Coercion{"above half rounds up", VT_R8, 2.51, nullptr, VT_I2, S_OK, 3, nullptr},
        Coercion{"short overflow", VT_I4, 32768, nullptr, VT_I2, DISP_E_OVERFLOW, 0, nullptr},
        Coercion{"short lower edge", VT_I4, -32768, nullptr, VT_I2, S_OK, -32768, nullptr},
        Coercion{"byte from negative", VT_I2, -1, nullptr, VT_UI1, DISP_E_OVERFLOW, 0, nullptr},
        Coercion{"byte 255", VT_R8, 255.4, nullptr, VT_UI1, S_OK, 255, nullptr},
        Coercion{"true is minus one", VT_BOOL, 1, nullptr, VT_I4, S_OK, -1, nullptr},
        Coercion{"nonzero is true", VT_I4, 7, nullptr, VT_BOOL, S_OK, -1, nullptr},
        Coercion{"text to long", VT_BSTR, 0, u" 1234 ", VT_I4, S_OK, 1234, nullptr},
        Coercion{"text real to short", VT_BSTR, 0, u"12.5", VT_I2, S_OK, 12, nullptr},
        Coercion{"hex text", VT_BSTR, 0, u"&H1F", VT_I4, S_OK, 31, nullptr},
        Coercion{"text not a number", VT_BSTR, 0, u"twelve", VT_I4, DISP_E_TYPEMISMATCH, 0, nullptr},
        Coercion{"text True", VT_BSTR, 0, u"true", VT_BOOL, S_OK, -1, nullptr},
        Coercion{"long to text", VT_I4, -42, nullptr, VT_BSTR, S_OK, 0, u"-42"},
        Coercion{"real to text", VT_R8, 0.1, nullptr, VT_BSTR, S_OK, 0, u"0.1"},
        Coercion{"large real to text", VT_R8, 1e20, nullptr, VT_BSTR, S_OK, 0, u"1E+20"},
        Coercion{"bool to text", VT_BOOL, 1, nullptr, VT_BSTR, S_OK, 0, u"True"},
        Coercion{"date to text", VT_DATE, 36526.5, nullptr, VT_BSTR, S_OK, 0, u"1/1/2000 12:00:00 PM"},
        Coercion{"epoch to text", VT_DATE, 0.0, nullptr, VT_BSTR, S_OK, 0, u"12:00:00 AM"},
        Coercion{"text to date", VT_BSTR, 0, u"12/31/1899", VT_DATE, S_OK, 1.0, nullptr},
        Coercion{"iso text to date", VT_BSTR, 0, u"2000-01-01 06:00", VT_DATE, S_OK, 36526.25, nullptr},
        Coercion{"date above range", VT_R8, 2958466.0, nullptr, VT_DATE, DISP_E_OVERFLOW, 0, nullptr},
        Coercion{"empty to long", VT_EMPTY, 0, nullptr, VT_I4, S_OK, 0, nullptr},
        Coercion{"empty to text", VT_EMPTY, 0, nullptr, VT_BSTR, S_OK, 0, u""},
        Coercion{"null to long", VT_NULL, 0, nullptr, VT_I4, DISP_E_TYPEMISMATCH, 0, nullptr},
        Coercion{"float to double", VT_R4, 0.5, nullptr, VT_R8, S_OK, 0.5, nullptr}));

TEST(Variant, CopyIsDeepAndClearReleases) {
    VARIANT a, b;
    VariantInit(&a);
    VariantInit(&b);
    a.vt = VT_BSTR;
    a.bstrVal = SysAllocString(u"note");
    // The copy gets its own BSTR, so the two pointers differ.
    ASSERT_EQ(VariantCopy(&b, &a), S_OK);
    EXPECT_NE(a.bstrVal, b.bstrVal);
    EXPECT_EQ(Text(b.bstrVal), u"note");
    // Clearing the source resets it to VT_EMPTY while b keeps its text, showing the copy is
    // independent.
    VariantClear(&a);
    EXPECT_EQ(a.vt, VT_EMPTY);
    EXPECT_EQ(Text(b.bstrVal), u"note");
    // By reference: CopyInd copies the value pointed to.
    LONG n = 17;
    VARIANT ref;
    VariantInit(&ref);
    ref.vt = VT_BYREF | VT_I4;
    ref.plVal = &n;
    // The result is a plain VT_I4 holding the value, no longer tied to n.
    ASSERT_EQ(VariantCopyInd(&b, &ref), S_OK);
    EXPECT_EQ(b.vt, VT_I4);
    EXPECT_EQ(b.lVal, 17);
    // Coercion reads through a reference, and may work in place.
    ASSERT_EQ(VariantChangeType(&b, &ref, 0, VT_BSTR), S_OK);
    EXPECT_EQ(Text(b.bstrVal), u"17");
    // Source and destination are the same variant, so the conversion must read before it
    // overwrites.
    ASSERT_EQ(VariantChangeType(&b, &b, 0, VT_I2), S_OK);
    EXPECT_EQ(b.vt, VT_I2);
    EXPECT_EQ(b.iVal, 17);
    VariantClear(&b);
}

// ---- SAFEARRAY -------------------------------------------------------------------
TEST(SafeArray, VectorOfBytesHasBoundsAndElements) {
    // A vector with lower bound 0 and 44 elements has upper bound 43.
    SAFEARRAY* a = SafeArrayCreateVector(VT_UI1, 0, 44);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(SafeArrayGetDim(a), 1u);
    EXPECT_EQ(SafeArrayGetElemsize(a), 1u);
    LONG lo = -1, hi = -1;
    SafeArrayGetLBound(a, 1, &lo);
    SafeArrayGetUBound(a, 1, &hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 43);
    VARTYPE vt = VT_EMPTY;
    EXPECT_EQ(SafeArrayGetVartype(a, &vt), S_OK);
    EXPECT_EQ(vt, VT_UI1);
    for (LONG i = 0; i < 44; ++i) {
        // i * 3 runs from 0 to 129, so element 10 holds 30 and element 43 holds 129.
        BYTE b = BYTE(i * 3);
        ASSERT_EQ(SafeArrayPutElement(a, &i, &b), S_OK);
    }
    LONG past = 44;
    BYTE dummy = 0;
    // Index 44 is one past the upper bound.
    EXPECT_EQ(SafeArrayPutElement(a, &past, &dummy), DISP_E_BADINDEX);
    BYTE* data = nullptr;
    // Access locks the array until SafeArrayUnaccessData.
    ASSERT_EQ(SafeArrayAccessData(a, reinterpret_cast<void**>(&data)), S_OK);
    EXPECT_EQ(data[10], 30);
    // Destroying a locked array fails and leaves it intact, which is why it can still be unlocked
    // and copied afterwards.
    EXPECT_EQ(SafeArrayDestroy(a), DISP_E_ARRAYISLOCKED);
    SafeArrayUnaccessData(a);
    SAFEARRAY* copy = nullptr;
    // The copy owns separate storage, so it still reads 129 after the original is destroyed.
    ASSERT_EQ(SafeArrayCopy(a, &copy), S_OK);
    EXPECT_EQ(SafeArrayDestroy(a), S_OK);
    LONG i = 43;
    BYTE last = 0;
    EXPECT_EQ(SafeArrayGetElement(copy, &i, &last), S_OK);
    EXPECT_EQ(last, 129);
    SafeArrayDestroy(copy);
}

TEST(SafeArray, TwoDimensionsAreColumnMajor) {
    // Dimension 1 has 3 elements from 1, dimension 2 has 2 from 0.
    SAFEARRAYBOUND bounds[2] = {{3, 1}, {2, 0}};
    // Each SAFEARRAYBOUND is element count first, then lower bound, so dimension 1 spans 1 to 3
    // and dimension 2 spans 0 to 1.
    SAFEARRAY* a = SafeArrayCreate(VT_I2, 2, bounds);
    ASSERT_NE(a, nullptr);
    // rgsabound[0] describes the last dimension, here the one with 2 elements.
    EXPECT_EQ(a->rgsabound[0].cElements, 2u);  // stored in reverse
    LONG lo = 0, hi = 0;
    SafeArrayGetLBound(a, 1, &lo);
    SafeArrayGetUBound(a, 1, &hi);
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, 3);
    SafeArrayGetUBound(a, 2, &hi);
    EXPECT_EQ(hi, 1);
    for (LONG j = 0; j < 2; ++j)
        for (LONG i = 1; i <= 3; ++i) {
            // The first index in the array is dimension 1.
            LONG idx[2] = {i, j};
            // 10 * i + j encodes the indices, so a cell's value shows where it was written.
            SHORT v = SHORT(10 * i + j);
            ASSERT_EQ(SafeArrayPutElement(a, idx, &v), S_OK);
        }
    const auto* cells = static_cast<const SHORT*>(a->pvData);
    const SHORT expected[6] = {10, 20, 30, 11, 21, 31};  // the first dimension varies fastest
    // Cell (i, j) lands at offset (i - 1) + 3 * j: (2, 1) goes to 1 + 3 = 4, which holds 21.
    for (int k = 0; k < 6; ++k) EXPECT_EQ(cells[k], expected[k]) << k;
    LONG bad[2] = {0, 0};
    SHORT v;
    // Index 0 is below dimension 1's lower bound of 1.
    EXPECT_EQ(SafeArrayGetElement(a, bad, &v), DISP_E_BADINDEX);
    SafeArrayDestroy(a);
}

TEST(SafeArray, AbsurdBoundsAreRefused) {
    // 0xFFFFFFFF * 0xFFFFFFFF * 16 elements of 4 bytes exceeds any size that can be allocated.
    SAFEARRAYBOUND huge[3] = {{0xFFFFFFFFu, 0}, {0xFFFFFFFFu, 0}, {0x10u, 0}};
    EXPECT_EQ(SafeArrayCreate(VT_I4, 3, huge), nullptr);
    // Zero dimensions are refused too.
    EXPECT_EQ(SafeArrayCreate(VT_I4, 0, huge), nullptr);
    EXPECT_EQ(SafeArrayCreate(VARTYPE(36), 1, huge), nullptr);
}

TEST(SafeArray, ElementsOfBstrAndVariantAreOwned) {
    SAFEARRAY* a = SafeArrayCreateVector(VT_BSTR, 0, 2);
    LONG i = 1;
    BSTR s = SysAllocString(u"x");
    SafeArrayPutElement(a, &i, s);
    SysFreeString(s);  // the array keeps its own copy
    BSTR back = nullptr;
    // GetElement hands back a fresh copy of the string, which the caller frees.
    SafeArrayGetElement(a, &i, &back);
    EXPECT_EQ(Text(back), u"x");
    SysFreeString(back);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ARRAY | VT_BSTR;
    v.parray = a;
    VARIANT copy;
    VariantInit(&copy);
    // Copying an array variant copies the array itself, so the pointers differ.
    ASSERT_EQ(VariantCopy(&copy, &v), S_OK);
    EXPECT_NE(copy.parray, a);
    // v owns a, so clearing v destroys it and a must not be destroyed separately.
    VariantClear(&v);
    VariantClear(&copy);
    // Redim sets the last dimension to 4 elements from 0, so the upper bound goes from 1 to 3.
    SAFEARRAYBOUND grow{4, 0};
    SAFEARRAY* r = SafeArrayCreateVector(VT_I4, 0, 2);
    ASSERT_EQ(SafeArrayRedim(r, &grow), S_OK);
    LONG ub = 0;
    SafeArrayGetUBound(r, 1, &ub);
    EXPECT_EQ(ub, 3);
    SafeArrayDestroy(r);
}

// ---- OLE dates -------------------------------------------------------------------
struct DateCase {
    // Days from 30 Dec 1899, with the time of day as the fraction.
    double date;
    // dayOfWeek counts from Sunday as 0.
    WORD year, month, day, hour, minute, second, dayOfWeek;
};

class DateTable : public testing::TestWithParam<DateCase> {};

TEST_P(DateTable, ConvertsBothWays) {
    const DateCase& c = GetParam();
    SYSTEMTIME st{};
    // Each row is converted to calendar fields, and those fields are converted back to a day
    // number.
    ASSERT_TRUE(VariantTimeToSystemTime(c.date, &st));
    EXPECT_EQ(st.wYear, c.year);
    EXPECT_EQ(st.wMonth, c.month);
    EXPECT_EQ(st.wDay, c.day);
    EXPECT_EQ(st.wHour, c.hour);
    EXPECT_EQ(st.wMinute, c.minute);
    EXPECT_EQ(st.wSecond, c.second);
    EXPECT_EQ(st.wDayOfWeek, c.dayOfWeek);
    double back = 0;
    ASSERT_TRUE(SystemTimeToVariantTime(&st, &back));
    // The round trip must reproduce the day number within 1e-9 of a day.
    EXPECT_NEAR(back, c.date, 1e-9);
}

// Hand-checked: 30 Dec 1899 was a Saturday (6), 1 Jan 2000 a Saturday,
// 1 Jan 100 a Friday (5), 31 Dec 9999 a Friday.
INSTANTIATE_TEST_SUITE_P(Automation, DateTable,
                         testing::Values(DateCase{0.0, 1899, 12, 30, 0, 0, 0, 6},
                                         DateCase{1.0, 1899, 12, 31, 0, 0, 0, 0},
                                         DateCase{-1.25, 1899, 12, 29, 6, 0, 0, 5},
                                         DateCase{36526.75, 2000, 1, 1, 18, 0, 0, 6},
                                         DateCase{-657434.0, 100, 1, 1, 0, 0, 0, 5},
                                         DateCase{2958465.0, 9999, 12, 31, 0, 0, 0, 5},
                                         DateCase{2.5, 1900, 1, 1, 12, 0, 0, 1}));

TEST(OleDate, TextShowsTheHalvesAskedFor) {
    struct Case {
        double date;
        ULONG flags;
        const char16_t* text;
    };
    // U.S. English forms, worked by hand: day 0 is 30 December 1899.
    const Case cases[] = {
        {0.0, 0, u"12:00:00 AM"},
        {0.0, VAR_DATEVALUEONLY, u"12/30/1899"},
        {36526.75, 0, u"1/1/2000 6:00:00 PM"},
        {36526.75, VAR_DATEVALUEONLY, u"1/1/2000"},
        {36526.75, VAR_TIMEVALUEONLY, u"6:00:00 PM"},
        {36526.0, VAR_TIMEVALUEONLY, u"12:00:00 AM"},
    };
    for (const Case& c : cases) {
        BSTR text = nullptr;
        // The expected strings are U.S. English forms, so they match only where
        // LOCALE_USER_DEFAULT formats that way.
        ASSERT_EQ(VarBstrFromDate(c.date, LOCALE_USER_DEFAULT, c.flags, &text), S_OK);
        // Day 0 with no flags prints only the time because its date part is day zero; 36526.0
        // asked for its time prints midnight.
        EXPECT_EQ(std::u16string(text), c.text) << c.date << " flags " << c.flags;
        SysFreeString(text);
    }
}

TEST(OleDate, RangeEndsAreEnforced) {
    SYSTEMTIME st{};
    // -657435 is one day before 1 Jan 100, the first day that converts.
    EXPECT_FALSE(VariantTimeToSystemTime(-657435.0, &st));
    // 2958466 is the day after 31 Dec 9999.
    EXPECT_FALSE(VariantTimeToSystemTime(2958466.0, &st));
    // A fraction short of the next day stays inside 31 Dec 9999.
    EXPECT_TRUE(VariantTimeToSystemTime(2958465.999, &st));
    // SYSTEMTIME's order is year, month, day of week, then day, so this is 30 Feb 2001.
    SYSTEMTIME feb30{2001, 2, 0, 30, 0, 0, 0, 0};
    double d;
    EXPECT_FALSE(SystemTimeToVariantTime(&feb30, &d));
    // 2000 is divisible by 400, so 29 Feb exists: 36526 + 31 + 28 = 36585.
    SYSTEMTIME leap{2000, 2, 0, 29, 0, 0, 0, 0};
    EXPECT_TRUE(SystemTimeToVariantTime(&leap, &d));
    EXPECT_DOUBLE_EQ(d, 36585.0);
    // Rounding to the second may carry into the next day.
    ASSERT_TRUE(VariantTimeToSystemTime(0.99999999, &st));
    EXPECT_EQ(st.wDay, 31);
    EXPECT_EQ(st.wHour, 0);
}

}  // namespace
