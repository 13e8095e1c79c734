#pragma once
// Test support: a property page of the control made through the registry
// and shown in a window of the test, with a page site that records what
// the page reports; Windows files of the machine root.

#include "control_host.h"

#include <ovx/platform/machine_root.h>
#include <ovx/platform/ui_automation.h>
#include <win/user.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace ovxxray::testing {

class RecordingSite : public ovx::com::Object<RecordingSite, IPropertyPageSite> {
public:
    std::vector<DWORD> statuses;
    STDMETHODIMP OnStatusChange(DWORD flags) override {
        statuses.push_back(flags);
        return S_OK;
    }
    STDMETHODIMP GetLocaleID(LCID* lcid) override {
        if (lcid) *lcid = 0;
        return S_OK;
    }
    STDMETHODIMP GetPageContainer(IUnknown** container) override {
        if (container) *container = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP TranslateAccelerator(MSG*) override { return S_FALSE; }
};

// A page of class `clsid` over `control`, shown in a window of its own.
class PageHost {
public:
    PageHost(const CLSID& clsid, IUnknown* control) {
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IPropertyPage2::iid, page.PutVoid()), S_OK);
        site = ComPtr<RecordingSite>::Adopt(RecordingSite::Make());
        frame = CreateWindowExA(0, "STATIC", "Page host", WS_POPUP | WS_VISIBLE, 0, 0, 460, 340, nullptr, nullptr,
                                nullptr, nullptr);
        if (!page) return;
        page->SetPageSite(site.Get());
        if (control) {
            EXPECT_EQ(page->SetObjects(1, &control), S_OK);
        }
    }
    ~PageHost() {
        if (page) {
            page->Deactivate();
            page->SetObjects(0, nullptr);
            page->SetPageSite(nullptr);
        }
        if (frame) DestroyWindow(frame);
    }
    HRESULT Activate() {
        RECT r{4, 4, 452, 332};
        const HRESULT hr = page->Activate(frame, &r, TRUE);
        if (SUCCEEDED(hr)) page->Show(SW_SHOW);
        return hr;
    }
    HWND Item(int id) const { return ovx::ui::FindControl(frame, id); }

    ComPtr<IPropertyPage2> page;
    ComPtr<RecordingSite> site;
    HWND frame = nullptr;
};

// ---- Files --------------------------------------------------------------------------------
inline std::string HostFile(const std::string& windowsPath) { return ovx::platform::HostPath(windowsPath); }

inline void WriteFile(const std::string& windowsPath, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(HostFile(windowsPath)).parent_path());
    std::ofstream(HostFile(windowsPath), std::ios::binary) << bytes;
}

inline std::string ReadFile(const std::string& windowsPath) {
    std::ifstream in(HostFile(windowsPath), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline bool FileExists(const std::string& windowsPath) { return std::filesystem::exists(HostFile(windowsPath)); }

// A calibration file's first bytes: width at 10, height at 12 (little-endian), then a marker.
inline std::string CalibrationBytes(unsigned width, unsigned height, const std::string& marker = "") {
    std::string bytes(10, '\x11');
    bytes += static_cast<char>(width & 0xFF);
    bytes += static_cast<char>(width >> 8);
    bytes += static_cast<char>(height & 0xFF);
    bytes += static_cast<char>(height >> 8);
    return bytes + marker;
}

}  // namespace ovxxray::testing
