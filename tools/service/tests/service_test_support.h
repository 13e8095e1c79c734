#pragma once
// The simulated remote as the service programs' tests meet it: the kernel
// host's remotes (remote_fixture.h of the transport's tests), the debug
// switch in "ovx.ini", the message boxes shown, the requests the remote
// counted, and the wait for a remote that restarted.
#include "remote_fixture.h"

#include <ovxservice/remote_failure.h>
#include <ovxservice/usb_remote.h>

#include <ovx/platform/ui_automation.h>
#include <ovx/testing/machine.h>
#include <win/kernel.h>
#include <win/profile.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace service_test {

// The names in a folder (Windows form, without its trailing backslash).
inline std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found{};
    HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        std::string name = found.cFileName;
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(find, &found));
    FindClose(find);
    return names;
}

inline std::vector<std::string> BoxTexts() {
    std::vector<std::string> texts;
    for (const auto& box : ovx::ui::MessageBoxes()) texts.push_back(box.text);
    return texts;
}

class ServiceRemoteFixture : public usb_test::RemoteFixture {
protected:
    void SetUp() override {
        RemoteFixture::SetUp();
        WritePrivateProfileStringA("USB", nullptr, nullptr, "ovx.ini");
        ovx::ui::ClearMessageBoxes();
    }
    static void SetDebug(int value) {
        ASSERT_TRUE(WritePrivateProfileStringA("USB", "debug", std::to_string(value).c_str(), "ovx.ini"));
    }
    // Requests the remote received; asked again while it is away from the
    // bus after a restart.
    int Count(int request) {
        std::string answer;
        ovx::testing::WaitUntil([&] {
            answer = Call("count " + std::to_string(request));
            return !answer.empty() && answer.find_first_not_of("0123456789") == std::string::npos;
        });
        return answer.empty() ? -1 : std::atoi(answer.c_str());
    }

public:
    // The remote answers again after the restart that ended a session (the
    // restart's wait may see the old device before it has gone, and may give
    // up before the remote is back). Open to tests without this fixture.
    static bool WaitForRemote() {
        return ovx::testing::WaitUntil([] {
            try {
                ovxservice::UsbRemote remote;
                return remote.Find(ovxservice::kRemoteId) != 0 && remote.ReadIdByte(112) >= 0;
            } catch (const ovxservice::RemoteFailure&) {
                return false;
            }
        });
    }
};

}  // namespace service_test
