// Per-thread initialisation and activation: classes registered in this
// process, then in-process servers found through the registry, loaded once
// with the platform loader and asked through DllGetClassObject.

#include "loader.h"

#include <ovx/com/registration.h>
#include <win/kernel.h>
#include <win/oleauto.h>
#include <win/registry.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Nesting depth of CoInitializeEx on this thread; only its rise from zero and its return to zero
// change the shared count of initialised threads.
thread_local int t_initCount = 0;

// One loaded in-process server. canUnloadNow is null when the module exports no DllCanUnloadNow,
// and such a server is never unloaded by CoFreeUnusedLibraries.
struct LoadedServer {
    ovx::com::detail::ServerModule module;
    LPFNCANUNLOADNOW canUnloadNow;
};

// A class object registered in this process; the entry owns one reference on factory, taken by
// CoRegisterClassObject and dropped by CoRevokeClassObject.
struct RegisteredClass {
    CLSID clsid;
    IUnknown* factory;
    DWORD cookie;
};

// Process-wide activation state; every field is read and written only while lock is held.
struct ActivationState {
    std::mutex lock;
    std::map<std::string, LoadedServer> servers;  // by lower-case path
    std::vector<RegisteredClass> classes;
    DWORD nextCookie = 1;
    int initialisedThreads = 0;
};

ActivationState& State() {
    static ActivationState* state = new ActivationState;  // lives to the end of the process
    return *state;
}

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// Reads the unnamed value of an HKEY_CLASSES_ROOT key, asking first for size and type, then for
// the data; only REG_SZ and REG_EXPAND_SZ (left unexpanded) succeed, and *value is written only on
// success.
bool ReadDefault(const std::string& key, std::string* value) {
    HKEY k = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    DWORD type = 0, size = 0;
    LONG rc = RegQueryValueExA(k, nullptr, nullptr, &type, nullptr, &size);
    if (rc == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ)) {
        std::string buffer(size + 1, '\0');
        rc = RegQueryValueExA(k, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size);
        if (rc == ERROR_SUCCESS) {
            buffer.resize(size);
            while (!buffer.empty() && buffer.back() == '\0') buffer.pop_back();
            *value = buffer;
        }
    } else if (rc == ERROR_SUCCESS) {
        rc = ERROR_INVALID_DATA;
    }
    RegCloseKey(k);
    return rc == ERROR_SUCCESS;
}

// Converts to the ANSI code page; the measuring call counts the terminator, so for L"My.Server.1"
// n is 12 and 11 characters remain. A failed conversion gives an empty string.
std::string NarrowText(LPCOLESTR w) {
    std::string s;
    const int n = WideCharToMultiByte(CP_ACP, 0, w, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return s;
    s.resize(std::size_t(n));
    WideCharToMultiByte(CP_ACP, 0, w, -1, s.data(), n, nullptr, nullptr);
    s.resize(std::size_t(n - 1));
    return s;
}

// Finds or loads the server for path under the lock. A module that opens is cached even if it
// lacks DllGetClassObject, and that module then gives CO_E_ERRORINDLL on every request. *out
// points into the map and stays valid until CoFreeUnusedLibraries erases that entry.
HRESULT LoadServer(const std::string& path, LoadedServer** out, LPFNGETCLASSOBJECT* entry) {
    ActivationState& st = State();
    std::lock_guard guard(st.lock);
    const std::string key = Lower(path);
    auto it = st.servers.find(key);
    if (it == st.servers.end()) {
        const ovx::com::detail::ServerModule module = ovx::com::detail::OpenServerModule(path);
        if (!module.handle) return CO_E_DLLNOTFOUND;
        LoadedServer server{module, reinterpret_cast<LPFNCANUNLOADNOW>(
                                        ovx::com::detail::ServerSymbol(module, "DllCanUnloadNow"))};
        it = st.servers.emplace(key, server).first;
    }
    *entry = reinterpret_cast<LPFNGETCLASSOBJECT>(ovx::com::detail::ServerSymbol(it->second.module, "DllGetClassObject"));
    *out = &it->second;
    return *entry ? S_OK : CO_E_ERRORINDLL;
}

}  // namespace

// Only the first call on a thread returns S_OK and counts the thread in initialisedThreads; nested
// calls return S_FALSE, and each call of either kind needs its own CoUninitialize. Both arguments
// are ignored.
HRESULT CoInitializeEx(LPVOID, DWORD) {
    if (t_initCount++ > 0) return S_FALSE;
    std::lock_guard guard(State().lock);
    ++State().initialisedThreads;
    return S_OK;
}

HRESULT CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }
HRESULT OleInitialize(LPVOID reserved) { return CoInitialize(reserved); }
void OleUninitialize() { CoUninitialize(); }

// A call with no matching initialisation on this thread does nothing; only the call that brings
// this thread's count to zero decrements initialisedThreads.
void CoUninitialize() {
    if (t_initCount == 0) return;
    if (--t_initCount > 0) return;
    bool last;
    {
        std::lock_guard guard(State().lock);
        last = --State().initialisedThreads == 0;
    }
    // When the last thread leaves COM, the servers that agree are unloaded.
    if (last) CoFreeUnusedLibraries();
}

// Registration flags are ignored, and the same CLSID may be registered more than once;
// CoGetClassObject then uses the earliest registration still present.
HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD, DWORD, LPDWORD cookie) {
    if (!factory || !cookie) return E_INVALIDARG;
    ActivationState& st = State();
    std::lock_guard guard(st.lock);
    factory->AddRef();
    *cookie = st.nextCookie++;
    st.classes.push_back({clsid, factory, *cookie});
    return S_OK;
}

// The entry is removed under the lock but the factory is released after it, since Release can run
// code that calls back into these functions and std::mutex is not recursive. An unknown cookie
// gives CO_E_OBJNOTREG.
HRESULT CoRevokeClassObject(DWORD cookie) {
    IUnknown* factory = nullptr;
    {
        ActivationState& st = State();
        std::lock_guard guard(st.lock);
        for (auto it = st.classes.begin(); it != st.classes.end(); ++it)
            if (it->cookie == cookie) {
                factory = it->factory;
                st.classes.erase(it);
                break;
            }
    }
    if (!factory) return CO_E_OBJNOTREG;
    factory->Release();
    return S_OK;
}

// Looks first among classes registered in this process, then at CLSID\{clsid}\InprocServer32 in
// the registry; a context without an in-process flag gives REGDB_E_CLASSNOTREG.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, LPVOID, REFIID riid, LPVOID* object) {
    if (!object) return E_INVALIDARG;
    *object = nullptr;
    if (t_initCount == 0) return CO_E_NOTINITIALIZED;
    if (!(context & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER))) return REGDB_E_CLASSNOTREG;
    IUnknown* local = nullptr;
    {
        ActivationState& st = State();
        std::lock_guard guard(st.lock);
        for (const RegisteredClass& c : st.classes)
            if (c.clsid == clsid) {
                local = c.factory;
                local->AddRef();
                break;
            }
    }
    if (local) {
        const HRESULT hr = local->QueryInterface(riid, object);
        local->Release();
        return hr;
    }
    std::string path;
    const std::string classKey = "CLSID\\" + ovx::com::GuidText(clsid);
    HKEY k = nullptr;
    // The class key is opened only to test that it exists; a missing key and a missing or empty
    // server path both mean not registered.
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, classKey.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return REGDB_E_CLASSNOTREG;
    RegCloseKey(k);
    if (!ReadDefault(classKey + "\\InprocServer32", &path) || path.empty()) return REGDB_E_CLASSNOTREG;
    LoadedServer* server = nullptr;
    LPFNGETCLASSOBJECT entry = nullptr;
    const HRESULT hr = LoadServer(path, &server, &entry);
    if (FAILED(hr)) return hr;
    return entry(clsid, riid, object);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, LPVOID* object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    IClassFactory* factory = nullptr;
    HRESULT hr = CoGetClassObject(clsid, context, nullptr, IClassFactory::iid, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    hr = factory->CreateInstance(outer, riid, object);
    factory->Release();
    return hr;
}

// Asks each cached server whether it can unload, removes those that answer S_OK, and closes their
// modules only after the lock is released, so code run during unloading can call back in without
// blocking.
void CoFreeUnusedLibraries() {
    std::vector<ovx::com::detail::ServerModule> unload;
    {
        ActivationState& st = State();
        std::lock_guard guard(st.lock);
        for (auto it = st.servers.begin(); it != st.servers.end();) {
            if (it->second.canUnloadNow && it->second.canUnloadNow() == S_OK) {
                unload.push_back(it->second.module);
                it = st.servers.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const auto& m : unload) ovx::com::detail::CloseServerModule(m);
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, LPCLSID clsid) {
    if (!progId || !clsid) return E_INVALIDARG;
    *clsid = CLSID_NULL;
    std::string name = NarrowText(progId);
    if (name.empty()) return CO_E_CLASSSTRING;
    // The ProgID's own CLSID; a version-independent ProgID without one is
    // followed through CurVer (a few steps at most, in case of a loop).
    for (int step = 0; step < 8; ++step) {
        // Example: "App.Doc" with no CLSID but CurVer "App.Doc.2" resolves on the second step
        // through App.Doc.2\CLSID; a CLSID text that does not parse ends the search at once.
        std::string text;
        if (ReadDefault(name + "\\CLSID", &text)) {
            return ovx::com::GuidFromText(text, clsid) ? S_OK : CO_E_CLASSSTRING;
        }
        std::string next;
        if (!ReadDefault(name + "\\CurVer", &next) || next.empty()) break;
        name = next;
    }
    return CO_E_CLASSSTRING;
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId) {
    if (!progId) return E_INVALIDARG;
    *progId = nullptr;
    std::string text;
    if (!ReadDefault("CLSID\\" + ovx::com::GuidText(clsid) + "\\ProgID", &text)) return REGDB_E_CLASSNOTREG;
    const int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    if (n <= 0) return REGDB_E_CLASSNOTREG;
    *progId = static_cast<LPOLESTR>(CoTaskMemAlloc(std::size_t(n) * sizeof(OLECHAR)));
    if (!*progId) return E_OUTOFMEMORY;
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, *progId, n);
    return S_OK;
}
