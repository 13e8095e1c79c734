// The cross-process broadcast: a WM_DEVICECHANGE with its device-interface
// record, sent by one process, reaches a hidden top-level window of another
// process under the same machine root.

#include <gtest/gtest.h>
#include <ovx/testing/machine.h>
#include <win/user.h>

#include <cstring>
#include <string>

namespace {

constexpr GUID kInterface{0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};

std::string g_received;

LRESULT CALLBACK ListenerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_DEVICECHANGE) {
        if (w == DBT_DEVICEARRIVAL && l) {
            auto* rec = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_A*>(l);
            if (rec->dbcc_devicetype == DBT_DEVTYP_DEVICEINTERFACE && rec->dbcc_classguid == kInterface)
                g_received = rec->dbcc_name;
        }
        return TRUE;
    }
    return DefWindowProcA(h, m, w, l);
}

HWND MakeListener() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = ListenerProc;
    wc.lpszClassName = "OvxListener";
    RegisterClassA(&wc);
    return CreateWindowExA(0, "OvxListener", "hidden", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
}

std::vector<std::uint8_t> ArrivalRecord(const std::string& name) {
    std::vector<std::uint8_t> buf(offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name) + name.size() + 1);
    DEV_BROADCAST_DEVICEINTERFACE_A hdr{};
    hdr.dbcc_size = static_cast<DWORD>(buf.size());
    hdr.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    hdr.dbcc_classguid = kInterface;
    std::memcpy(buf.data(), &hdr, offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name));
    std::memcpy(buf.data() + offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name), name.c_str(), name.size() + 1);
    return buf;
}

OVX_CHILD_PROCESS(DeviceListener) {
    HWND w = MakeListener();
    if (!w) return 2;
    ovx::testing::Touch(ovx::testing::RootPath() + "/listener.ready");
    MSG msg;
    for (int i = 0; i < 20000 && g_received.empty(); ++i) {
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        if (g_received.empty()) MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
    }
    return g_received == args.at(0) ? 0 : 1;
}

TEST(Broadcast, DeviceArrivalReachesAWindowOfAnotherProcess) {
    auto child = ovx::testing::StartChild("DeviceListener", {"\\\\?\\USB#VID_1234&PID_FFF4#1"});
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(ovx::testing::WaitUntil([] { return ovx::testing::Exists(ovx::testing::RootPath() + "/listener.ready"); }));
    auto record = ArrivalRecord("\\\\?\\USB#VID_1234&PID_FFF4#1");
    DWORD recipients = BSM_APPLICATIONS;
    EXPECT_GT(BroadcastSystemMessageA(BSF_POSTMESSAGE | BSF_IGNORECURRENTTASK, &recipients, WM_DEVICECHANGE,
                                      DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(record.data())),
              0);
    EXPECT_EQ(child.Wait(), 0);
}

TEST(Broadcast, ReachesThisProcessesWindowsToo) {
    HWND w = MakeListener();
    g_received.clear();
    auto record = ArrivalRecord("local");
    BroadcastSystemMessageA(0, nullptr, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(record.data()));
    EXPECT_EQ(g_received, "local");
    DestroyWindow(w);
}

TEST(Broadcast, RefusesARecordWithAnImpossibleSize) {
    DEV_BROADCAST_HDR hdr{2, DBT_DEVTYP_DEVICEINTERFACE, 0};
    EXPECT_LT(BroadcastSystemMessageA(0, nullptr, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&hdr)), 0);
}

}  // namespace
