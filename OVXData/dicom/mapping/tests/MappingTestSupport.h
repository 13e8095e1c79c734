// Helpers of the mapping's tests: COM initialised with the data server's
// classes registered in the process (so records and list items can be made
// through COM, as the mapping makes them), and property access in 8-bit
// text.
#pragma once

#include "server_classes.h"

#include <ovx/com/object.h>
#include <ovxdata/classes.h>
#include <win/kernel.h>
#include <win/oleauto.h>

#include <settings/settings_accessor.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "dicom/DicomDataSet.h"

namespace mappingtest {

using ovx::com::ComPtr;

class ServerObjects : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        const ovxdata::ServerClassTable table = ovxdata::ServerClasses();
        for (std::size_t i = 0; i < table.count; ++i) {
            if (!table.entries[i].getClassObject)
                continue;
            ComPtr<IUnknown> factory;
            ASSERT_EQ(table.entries[i].getClassObject(IUnknown::iid, factory.PutVoid()), S_OK);
            DWORD cookie = 0;
            ASSERT_EQ(CoRegisterClassObject(table.entries[i].registration.clsid, factory.Get(),
                                            CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
                      S_OK);
            cookies_.push_back(cookie);
        }
    }
    void TearDown() override
    {
        for (DWORD cookie : cookies_)
            CoRevokeClassObject(cookie);
        CoUninitialize();
    }

    template <class I>
    static ComPtr<I> Create(const CLSID& clsid)
    {
        ComPtr<I> object;
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, I::iid, object.PutVoid()), S_OK);
        return object;
    }

private:
    std::vector<DWORD> cookies_;
};

// A patient with a study and a series, made as a host makes them.
class RecordObjects : public ServerObjects {
protected:
    void SetUp() override
    {
        ServerObjects::SetUp();
        patient = Create<IOVXPatient>(ovxdata::CLSID_OVXPatient);
        ASSERT_TRUE(patient);
        ASSERT_EQ(patient->CreateStudy(study.Put()), S_OK);
        ASSERT_EQ(study->CreateSeries(series.Put()), S_OK);
    }
    void TearDown() override
    {
        series.Reset();
        study.Reset();
        patient.Reset();
        ServerObjects::TearDown();
    }

    ComPtr<IOVXPatient> patient;
    ComPtr<IOVXStudy> study;
    ComPtr<IOVXSeries> series;
};

// Text properties in Windows-1252, as the data set holds them.
template <class I>
void Put(I* object, HRESULT (I::*putter)(BSTR), const std::string& text)
{
    const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    BSTR value = SysAllocStringLen(nullptr, static_cast<UINT>(n));
    if (n > 0)
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), value, n);
    EXPECT_EQ((object->*putter)(value), S_OK);
    SysFreeString(value);
}

template <class I>
std::string Get(I* object, HRESULT (I::*getter)(BSTR*))
{
    BSTR value = nullptr;
    EXPECT_EQ((object->*getter)(&value), S_OK);
    const int length = static_cast<int>(SysStringLen(value));
    const int n = length ? WideCharToMultiByte(CP_ACP, 0, value, length, nullptr, 0, nullptr, nullptr) : 0;
    std::string text(static_cast<std::size_t>(n), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_ACP, 0, value, length, text.data(), n, nullptr, nullptr);
    SysFreeString(value);
    return text;
}

template <class I, class T>
T Get(I* object, HRESULT (I::*getter)(T*))
{
    T value{};
    EXPECT_EQ((object->*getter)(&value), S_OK);
    return value;
}

// The institution settings that the equipment module reads: a name, and no
// address or department (tests of one process share its settings file).
inline void UseInstitution(const char* name)
{
    const SettingsAccessor settings;
    ASSERT_TRUE(settings.WriteString("Institution", "Name", name));
    settings.Delete("Institution", "Address");
    settings.Delete("Institution", "Department");
}

// A one-dimensional array variant of the values (VT_UI1 for bytes, VT_UI2
// for 16-bit values); the caller clears it.
template <class T>
VARIANT ArrayVariant(const std::vector<T>& values)
{
    static_assert(sizeof(T) == 1 || sizeof(T) == 2);
    const VARTYPE type = sizeof(T) == 1 ? VT_UI1 : VT_UI2;
    SAFEARRAY* array = SafeArrayCreateVector(type, 0, static_cast<ULONG>(values.size()));
    void* data = nullptr;
    EXPECT_EQ(SafeArrayAccessData(array, &data), S_OK);
    if (!values.empty())
        std::memcpy(data, values.data(), values.size() * sizeof(T));
    SafeArrayUnaccessData(array);
    VARIANT value;
    VariantInit(&value);
    value.vt = static_cast<VARTYPE>(VT_ARRAY | type);
    value.parray = array;
    return value;
}

// The values of a one-dimensional array variant of that element size;
// nothing for any other variant. The variant is cleared.
template <class T>
std::vector<T> ArrayValues(VARIANT& value)
{
    std::vector<T> values;
    if ((value.vt & VT_ARRAY) && value.parray && SafeArrayGetElemsize(value.parray) == sizeof(T)) {
        void* data = nullptr;
        SafeArrayAccessData(value.parray, &data);
        values.resize(value.parray->rgsabound[0].cElements);
        std::memcpy(values.data(), data, values.size() * sizeof(T));
        SafeArrayUnaccessData(value.parray);
    }
    VariantClear(&value);
    return values;
}

// The bytes of an element's value as the set holds them.
inline std::vector<std::uint8_t> ElementBytes(const DicomDataSet& set, DicomTag tag)
{
    const DicomValuePtr value = set.GetElement(tag);
    if (!value || !value->data)
        return {};
    return {value->data.get(), value->data.get() + value->length};
}

// The image module of the toolkit's tests.
using dicomtest::AddTestImage;

}  // namespace mappingtest
