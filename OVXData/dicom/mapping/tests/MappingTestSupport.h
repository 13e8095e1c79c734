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

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace mappingtest
