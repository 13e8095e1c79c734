#pragma once
// The data server's classes served in this process from its own class
// table, as the registry would serve them from the server's library: for
// tests and benchmarks that link the objects and look inside them.

#include "server_classes.h"

#include <ovx/com/object.h>

#include <vector>

namespace ovxdata_test {

class InProcessClasses {
public:
    InProcessClasses() {
        CoInitialize(nullptr);
        const ovxdata::ServerClassTable table = ovxdata::ServerClasses();
        for (std::size_t i = 0; i < table.count; ++i) {
            const ovx::com::ClassEntry& entry = table.entries[i];
            ovx::com::ComPtr<IUnknown> classObject;
            if (!entry.getClassObject || FAILED(entry.getClassObject(IUnknown::iid, classObject.PutVoid()))) continue;
            DWORD cookie = 0;
            if (SUCCEEDED(CoRegisterClassObject(entry.registration.clsid, classObject.Get(), CLSCTX_INPROC_SERVER,
                                                REGCLS_MULTIPLEUSE, &cookie)))
                cookies_.push_back(cookie);
        }
    }
    ~InProcessClasses() {
        for (DWORD cookie : cookies_) CoRevokeClassObject(cookie);
        CoUninitialize();
    }
    InProcessClasses(const InProcessClasses&) = delete;
    InProcessClasses& operator=(const InProcessClasses&) = delete;

private:
    std::vector<DWORD> cookies_;
};

}  // namespace ovxdata_test
