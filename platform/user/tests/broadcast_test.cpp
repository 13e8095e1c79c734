// The cross-process broadcast: a WM_DEVICECHANGE with its device-interface
// record, sent by one process, reaches a hidden top-level window of another
// process under the same machine root. Registered message names, which
// every process of the root shares, while another process holds them.

#include "../src/window_system.h"
#include "dialog_template.h"

#include <gtest/gtest.h>
#include <ovx/platform/host_files.h>
#include <ovx/platform/ui_automation.h>
#include <ovx/testing/fifo.h>
#include <ovx/testing/machine.h>
#include <win/kernel.h>
#include <win/user.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

// ---- Hostile datagrams: what another process could send to our socket ----------------------------


namespace {

struct Seen {
    UINT msg;
    WPARAM w;
    LPARAM l;
    DWORD recordSize;
};
std::vector<Seen> g_seen;

LRESULT CALLBACK RecordingProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_DEVICECHANGE || m == WM_USER + 50) {
        DWORD size = 0;
        if (m == WM_DEVICECHANGE && l) size = reinterpret_cast<const DEV_BROADCAST_HDR*>(l)->dbch_size;
        g_seen.push_back({m, w, l, size});
        return TRUE;
    }
    return DefWindowProcA(h, m, w, l);
}

#pragma pack(push, 4)
struct Wire {
    std::uint32_t magic = 0x4258564F;
    std::uint32_t version = 1;
    std::uint32_t msg = WM_DEVICECHANGE;
    std::uint32_t flags = 0;
    std::uint64_t wParam = DBT_DEVICEARRIVAL;
    std::int64_t lParam = 0;
    std::uint32_t payloadSize = 0;
    std::uint32_t senderPid = 1;
};
#pragma pack(pop)
static_assert(sizeof(Wire) == 40);

std::vector<std::uint8_t> Packet(Wire w, std::vector<std::uint8_t> payload, bool fixSize = true) {
    if (fixSize) w.payloadSize = static_cast<std::uint32_t>(payload.size());
    std::vector<std::uint8_t> p(sizeof w);
    std::memcpy(p.data(), &w, sizeof w);
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

void SendToSelf(const std::vector<std::uint8_t>& packet) {
    std::string path = ovx::testing::RootPath() + "/windows/" + std::to_string(::getpid()) + ".sock";
    int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, path.c_str());
    EXPECT_EQ(::sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr),
              static_cast<ssize_t>(packet.size()));
    ::close(fd);
}

TEST(Broadcast, HostileDatagramsAreDroppedOrMadeSafe) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = "OvxRecording";
    RegisterClassA(&wc);
    HWND w = CreateWindowExA(0, "OvxRecording", "", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    g_seen.clear();
    Wire bad;
    bad.magic = 0x11111111;
    Wire badVersion;
    badVersion.version = 9;
    Wire lying;  // claims more payload than it carries
    lying.payloadSize = 64;
    std::vector<std::uint8_t> shortRecord(8, 0);
    std::vector<std::uint8_t> record = ArrivalRecord("dev");
    std::vector<std::uint8_t> bigClaim = record;
    DWORD huge = 0x7FFFFFFF;
    std::memcpy(bigClaim.data(), &huge, 4);
    SendToSelf({1, 2, 3});
    SendToSelf(Packet(bad, {}));
    SendToSelf(Packet(badVersion, {}));
    SendToSelf(Packet(lying, {1, 2, 3}, false));
    SendToSelf(Packet(Wire{}, std::vector<std::uint8_t>(5000, 0)));  // too large a record
    SendToSelf(Packet(Wire{}, shortRecord));                          // an arrival without a whole record
    SendToSelf(Packet(Wire{}, bigClaim));                             // a record whose size field lies
    Wire plain;
    plain.msg = WM_USER + 50;
    plain.wParam = 7;
    plain.lParam = 0x1234;
    SendToSelf(Packet(plain, {}));
    MSG msg;
    ASSERT_TRUE(ovx::testing::WaitUntil([&] {
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        return !g_seen.empty() && g_seen.back().msg == WM_USER + 50;
    }));
    ASSERT_EQ(g_seen.size(), 3u);
    EXPECT_EQ(g_seen[0].msg, static_cast<UINT>(WM_DEVICECHANGE));
    EXPECT_EQ(g_seen[0].l, 0);  // no whole record: no pointer at all
    EXPECT_EQ(g_seen[1].recordSize, record.size());  // the size of what arrived
    EXPECT_EQ(g_seen[2].w, 7u);
    EXPECT_EQ(g_seen[2].l, 0x1234);
    DestroyWindow(w);
}

}  // namespace

// ---- Registered message names while another process holds them --------------------------------

namespace {

using ovx::testing::SignalFile;

// Holds the file of the registered names exclusively, as a process stopped
// while it registers a name (or another program) does, until
// "<tag>.release" appears or a safety net runs out.
OVX_CHILD_PROCESS(HoldMessageNames) {  // args: tag
    const std::string folder = ovx::testing::RootPath() + "/windows";
    ::mkdir(folder.c_str(), 0700);
    const int fd = ::open((folder + "/messages").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) return 20;
    ovx::testing::Touch(SignalFile(args[0] + ".held"));
    return ovx::testing::WaitUntil([&] { return ovx::testing::Exists(SignalFile(args[0] + ".release")); }, 10000) ? 0 : 21;
}

ovx::testing::ChildProcess HoldMessageNames(const std::string& tag) {
    auto holder = ovx::testing::StartChild("HoldMessageNames", {tag});
    EXPECT_TRUE(ovx::testing::WaitUntil([&] { return ovx::testing::Exists(SignalFile(tag + ".held")); }, 30000));
    return holder;
}

// Starts `child` (args: tag) while another program holds the names, and
// lets them go once the child has touched "<tag>.<step>", or has ended
// when it failed before: the child, left running.
ovx::testing::ChildProcess RunWhileTheNamesAreHeld(const std::string& child, const std::string& tag,
                                                   const std::string& step) {
    auto holder = HoldMessageNames(tag);
    auto maker = ovx::testing::StartChild(child, {tag});
    // A safety net: the child's first registration gives up after two seconds.
    EXPECT_TRUE(ovx::testing::WaitUntil(
        [&] { return ovx::testing::Exists(SignalFile(tag + "." + step)) || maker.Wait(0) >= 0; }, 60000));
    ovx::testing::Touch(SignalFile(tag + ".release"));
    EXPECT_EQ(holder.Wait(), 0) << "21: still held when the safety net ran out";
    return maker;
}

// A new name fails after the stuck-holder bound, as the Windows call fails,
// not for as long as the file is held; a name this process registered
// before still answers. Once the holder lets go, the new name registers,
// with nothing of the failed call left in the file.
TEST(RegisteredMessages, NewNamesFailAfterTheBoundWhileAnotherProcessHoldsThem) {
    const UINT before = RegisterWindowMessageA("OVX_Before_The_Hold");
    ASSERT_GE(before, 0xC000u);
    auto holder = HoldMessageNames("Names");
    EXPECT_EQ(RegisterWindowMessageA("ovx_before_the_hold"), before);
    SetLastError(0);
    const auto start = std::chrono::steady_clock::now();
    const UINT during = RegisterWindowMessageA("OVX_During_The_Hold");
    const DWORD error = GetLastError();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(during, 0u);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_GE(took, ovx::platform::kStuckHolderBound) << "gave up before the bound";
    ovx::testing::Touch(SignalFile("Names.release"));
    EXPECT_EQ(holder.Wait(), 0) << "21: still held when the safety net ran out";
    EXPECT_EQ(RegisterWindowMessageA("OVX_During_The_Hold"), before + 1);
}

INT_PTR CALLBACK PlainDialogProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// In a process of its own, which has not registered the automation's
// message yet: makes a dialog while the names are held, sends and posts it
// WM_NULL, then, once "<tag>.gone" appears, makes another and sends it
// WM_NULL. Exit code 0 when the handlers ran for the second dialog alone,
// once.
OVX_CHILD_PROCESS(DialogsBesideHeldNames) {  // args: tag
    int runs = 0;
    ovx::ui::OnDialog([&runs](HWND) { ++runs; });
    ovx::test::DialogTemplateBuilder b("Held", WS_POPUP | WS_CAPTION, 0, 0, 100, 60);
    HWND first = CreateDialogIndirectParamA(nullptr, b.Get(), nullptr, PlainDialogProc, 0);
    if (!first) return 20;
    SendMessageA(first, WM_NULL, 0, 0);
    PostMessageA(first, WM_NULL, 0, 0);
    ovx::ui::PumpPending();
    if (runs != 0) return 1;
    ovx::testing::Touch(SignalFile(args[0] + ".made"));
    if (!ovx::testing::WaitUntil([&] { return ovx::testing::Exists(SignalFile(args[0] + ".gone")); }, 60000)) return 21;
    HWND second = CreateDialogIndirectParamA(nullptr, b.Get(), nullptr, PlainDialogProc, 0);
    if (!second) return 20;
    ovx::ui::PumpPending();
    if (runs != 1) return 2;
    SendMessageA(second, WM_NULL, 0, 0);
    if (runs != 1) return 3;
    DestroyWindow(second);
    DestroyWindow(first);
    return 0;
}

// A modeless dialog made while the names are held has no message to run
// the automation's handlers with, nor a loop of its own to give them later:
// it goes without them, and a WM_NULL (which EndDialog posts, for one) is
// never taken for that message. The next dialog after the holder lets go
// gets its handlers, once.
TEST(RegisteredMessages, ADialogMadeWhileTheNamesAreHeldRunsNoHandlerOnWmNull) {
    auto maker = RunWhileTheNamesAreHeld("DialogsBesideHeldNames", "Dialog", "made");
    ovx::testing::Touch(SignalFile("Dialog.gone"));
    EXPECT_EQ(maker.Wait(), 0) << "1: handlers ran for the first dialog; 2: not once for the second; 3: on WM_NULL";
}

}  // namespace

// ---- Registered message names among the processes of the root ----------------------------------

namespace {

using Clock = std::chrono::steady_clock;

std::string NamesPath() { return ovx::testing::RootPath() + "/windows/messages"; }

// The names file, opened as the registration opens it.
int OpenNames() {
    ::mkdir((ovx::testing::RootPath() + "/windows").c_str(), 0700);
    return ovx::platform::OpenHostFile(NamesPath(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
}

// Holds the names as a process of the root registering a name does, and
// stops itself while it holds them, as a process stopped by a debugger
// does, until it is killed.
OVX_CHILD_PROCESS(HoldNamesInItsTurn) {  // args: tag
    const int fd = OpenNames();
    if (fd < 0) return 20;
    const ovx::platform::HostFileTurn turn(fd, ovx::user::kMessageNamesTurn, std::chrono::seconds(10));
    if (!turn.Held()) return 20;
    ovx::testing::Touch(SignalFile(args[0] + ".held"));
    // The kernel wakes a stopped process with SIGHUP and SIGCONT when its
    // process group is orphaned (the shell that started the tests ends): it
    // then holds on until it is released or killed, stuck all the same.
    signal(SIGHUP, SIG_IGN);
    raise(SIGSTOP);
    return ovx::testing::WaitUntil([&] { return ovx::testing::Exists(SignalFile(args[0] + ".release")); }, 30000) ? 0 : 21;
}

// A process of the root that registers name after name, each time holding
// the names for less than the bound but longer than the bound all told,
// and takes its next turn at once. Touches "<tag>.held" during the first.
OVX_CHILD_PROCESS(HoldNamesTimeAfterTime) {  // args: tag
    constexpr int kTimes = 6;
    constexpr auto kHold = std::chrono::milliseconds(500);
    const int fd = OpenNames();
    if (fd < 0) return 20;
    for (int i = 0; i < kTimes; ++i) {
        const ovx::platform::HostFileTurn turn(fd, ovx::user::kMessageNamesTurn, std::chrono::seconds(10));
        if (!turn.Held()) return 1;
        if (i == 0) ovx::testing::Touch(SignalFile(args[0] + ".held"));
        std::this_thread::sleep_for(kHold);
        // Let go at a moment of its own, not on the timer tick that may wake
        // a waiter too.
        const auto until = Clock::now() + std::chrono::microseconds(100 * (1 + (i * 37 + getpid()) % 7));
        while (Clock::now() < until) {
        }
    }
    return 0;
}

// A new name waits while the names change hands among the processes of the
// root, however long that takes all told: the bound is for one holder that
// keeps them.
TEST(RegisteredMessages, ANewNameWaitsWhileTheNamesChangeHands) {
    auto holder = ovx::testing::StartChild("HoldNamesTimeAfterTime", {"Turns"});
    ASSERT_TRUE(ovx::testing::WaitUntil([] { return ovx::testing::Exists(SignalFile("Turns.held")); }, 30000));
    SetLastError(0);
    const UINT number = RegisterWindowMessageA("OVX_After_The_Turns");
    EXPECT_GE(number, 0xC000u) << "error " << GetLastError();
    EXPECT_EQ(holder.Wait(), 0);
}

// A process of the root stopped while it holds the names fails a new name
// after the bound, not for as long as it stays stopped; once it is killed,
// the next new name gets its number without waiting for the dead.
TEST(RegisteredMessages, AStoppedHolderFailsNewNamesAfterTheBoundAndAKilledOneNoLonger) {
    const UINT before = RegisterWindowMessageA("OVX_Before_The_Stop");
    ASSERT_GE(before, 0xC000u);
    auto holder = ovx::testing::StartChild("HoldNamesInItsTurn", {"Stopped"});
    ASSERT_TRUE(ovx::testing::WaitUntil([] { return ovx::testing::Exists(SignalFile("Stopped.held")); }, 30000));
    SetLastError(0);
    auto start = Clock::now();
    EXPECT_EQ(RegisterWindowMessageA("OVX_While_Stopped"), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_GE(Clock::now() - start, ovx::platform::kStuckHolderBound) << "gave up before the bound";
    holder.Kill();
    EXPECT_EQ(holder.Wait(), 128 + SIGKILL);
    start = Clock::now();
    EXPECT_EQ(RegisterWindowMessageA("OVX_While_Stopped"), before + 1) << "error " << GetLastError();
    EXPECT_LT(Clock::now() - start, ovx::platform::kStuckHolderBound) << "waited for the dead";
}

// A name this process registered before answers at once while another of
// its threads waits for the names, which another program holds.
TEST(RegisteredMessages, AKnownNameAnswersWhileAnotherThreadWaitsForTheNames) {
    const UINT known = RegisterWindowMessageA("OVX_Known_Before_The_Hold");
    ASSERT_GE(known, 0xC000u);
    auto holder = HoldMessageNames("Known");
    std::atomic<bool> started{false}, returned{false};
    std::thread newName([&] {
        started = true;
        EXPECT_EQ(RegisterWindowMessageA("OVX_New_While_Held"), 0u);
        returned = true;
    });
    while (!started) std::this_thread::yield();
    auto slowest = Clock::duration::zero();
    while (!returned) {
        const auto start = Clock::now();
        EXPECT_EQ(RegisterWindowMessageA("ovx_known_before_the_hold"), known);
        slowest = std::max(slowest, Clock::now() - start);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    newName.join();
    // A safety net: waiting for the other thread would take most of the bound.
    EXPECT_LT(slowest, ovx::platform::kStuckHolderBound / 2);
    ovx::testing::Touch(SignalFile("Known.release"));
    EXPECT_EQ(holder.Wait(), 0) << "21: still held when the safety net ran out";
}

// Registers `count` names once "<tag>.go" appears, every other one shared by
// all the registrants (in an order of their own) and the others its own,
// and writes "<name> <number>" lines to "<tag>.<index>.numbers". Exit code
// 0 when every call got a number.
OVX_CHILD_PROCESS(RegisterNamesAtOnce) {  // args: tag, index, count
    const int index = std::stoi(args[1]), count = std::stoi(args[2]);
    if (!ovx::testing::WaitUntil([&] { return ovx::testing::Exists(SignalFile(args[0] + ".go")); }, 60000)) return 21;
    std::ostringstream numbers;
    int failed = 0;
    for (int k = 0; k < count; ++k) {
        const std::string name = k % 2 ? "OVX_Own." + args[1] + "." + std::to_string(k)
                                       : "OVX_Shared." + std::to_string((k + 2 * index) % count);
        const UINT number = RegisterWindowMessageA(name.c_str());
        if (!number) {
            std::fprintf(stderr, "%s: error %lu\n", name.c_str(), static_cast<unsigned long>(GetLastError()));
            ++failed;
        }
        numbers << name << ' ' << number << '\n';
    }
    ovx::testing::WriteWholeFile(SignalFile(args[0] + "." + args[1] + ".numbers"), numbers.str());
    return failed ? 1 : 0;
}

// Processes of the root registering new names all at once: each call gets
// its number, after its turn, and a name has one number everywhere, which
// no other name has.
TEST(RegisteredMessages, ProcessesRegisteringNewNamesAtOnceEachGetTheirNumbers) {
    constexpr int kProcesses = 24, kNames = 60;
    std::vector<ovx::testing::ChildProcess> registrants;
    for (int i = 0; i < kProcesses; ++i)
        registrants.push_back(
            ovx::testing::StartChild("RegisterNamesAtOnce", {"AtOnce", std::to_string(i), std::to_string(kNames)}));
    ovx::testing::Touch(SignalFile("AtOnce.go"));
    for (auto& registrant : registrants) EXPECT_EQ(registrant.Wait(120000), 0) << "1: a call got no number";
    std::map<std::string, UINT> numberOf;
    std::map<UINT, std::string> nameOf;
    for (int i = 0; i < kProcesses; ++i) {
        std::ifstream in(SignalFile("AtOnce." + std::to_string(i) + ".numbers"));
        std::string name;
        UINT number = 0;
        int lines = 0;
        while (in >> name >> number) {
            ++lines;
            EXPECT_EQ(numberOf.emplace(name, number).first->second, number) << name << " has two numbers";
            EXPECT_EQ(nameOf.emplace(number, name).first->second, name) << number << " has two names";
        }
        EXPECT_EQ(lines, kNames) << "registrant " << i;
    }
    // Half the names shared, half each registrant's own.
    EXPECT_EQ(numberOf.size(), static_cast<size_t>(kNames / 2 + kProcesses * kNames / 2));
}

// Tries a new name and writes "<number> <error> <real ms>" to
// "<tag>.<index>.result".
OVX_CHILD_PROCESS(RegisterANewName) {  // args: tag, index
    SetLastError(0);
    const auto start = Clock::now();
    const UINT number = RegisterWindowMessageA(("OVX_Queued." + args[1]).c_str());
    const DWORD error = GetLastError();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    ovx::testing::WriteWholeFile(SignalFile(args[0] + "." + args[1] + ".result"),
                                 std::to_string(number) + ' ' + std::to_string(error) + ' ' + std::to_string(took));
    return 0;
}

// While another program holds the names file, the registrations of the root
// that queue for it each fail after about the bound, together, not one
// bound after another.
TEST(RegisteredMessages, NewNamesQueuedBehindAnotherProgramsHoldFailTogether) {
    constexpr int kQueued = 3;
    auto holder = HoldMessageNames("Queue");
    std::vector<ovx::testing::ChildProcess> queued;
    for (int i = 0; i < kQueued; ++i) queued.push_back(ovx::testing::StartChild("RegisterANewName", {"Queue", std::to_string(i)}));
    for (int i = 0; i < kQueued; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(queued[i].Wait(), 0);
        std::ifstream in(SignalFile("Queue." + std::to_string(i) + ".result"));
        UINT number = 1;
        DWORD error = 0;
        long long ms = -1;
        ASSERT_TRUE(in >> number >> error >> ms);
        EXPECT_EQ(number, 0u);
        EXPECT_EQ(error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        // A safety net: one after another, the last would fail after three bounds.
        EXPECT_LT(ms, 2 * ovx::platform::kStuckHolderBound.count());
    }
    ovx::testing::Touch(SignalFile("Queue.release"));
    EXPECT_EQ(holder.Wait(), 0) << "21: still held when the safety net ran out";
}

// What may stand where the names file goes.
struct NoNamesFile {
    const char* what;
    bool (*make)(const std::string& path);
};

void PrintTo(const NoNamesFile& c, std::ostream* out) { *out << c.what; }

const NoNamesFile kNoNamesFiles[] = {
    {"a FIFO", [](const std::string& path) { return ovx::testing::MakeFifo(path); }},
    {"a link to a device", [](const std::string& path) { return ::symlink("/dev/zero", path.c_str()) == 0; }},
};

class RegisteredMessagesWithoutAFile : public ::testing::TestWithParam<NoNamesFile> {};

// Something that is no file where the names go fails a new name at once,
// as a file that may not be opened does, rather than waiting on a FIFO or
// reading a device for ever; once a file can be made there, names work.
TEST_P(RegisteredMessagesWithoutAFile, FailsANewNameAtOnce) {
    ::mkdir((ovx::testing::RootPath() + "/windows").c_str(), 0700);
    std::remove(NamesPath().c_str());
    ASSERT_TRUE(GetParam().make(NamesPath()));
    const std::string name = std::string("OVX_Beside ") + GetParam().what;
    UINT number = 1;
    DWORD error = 0;
    EXPECT_TRUE(ovx::testing::ReturnsWithin(1000, {NamesPath()}, [&] {
        number = RegisterWindowMessageA(name.c_str());
        error = GetLastError();
    }));
    EXPECT_EQ(number, 0u);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    ASSERT_EQ(std::remove(NamesPath().c_str()), 0);
    EXPECT_GE(RegisterWindowMessageA(name.c_str()), 0xC000u) << "error " << GetLastError();
}

INSTANTIATE_TEST_SUITE_P(Obstacles, RegisteredMessagesWithoutAFile, ::testing::ValuesIn(kNoNamesFiles));

// The modal dialog of ModalDialogBesideHeldNames: sends and posts itself
// WM_NULL as it starts, then, once those are handled (while the names are
// still held), notes how often the handlers ran by then and touches
// "<tag>.nulls".
struct ModalRun {
    std::string tag;
    int runs = 0;
    int runsAfterNulls = -1;
};

INT_PTR CALLBACK ModalBesideHeldNamesProc(HWND dialog, UINT msg, WPARAM, LPARAM lParam) {
    auto* run = reinterpret_cast<ModalRun*>(GetWindowLongPtrA(dialog, DWLP_USER));
    switch (msg) {
        case WM_INITDIALOG:
            SetWindowLongPtrA(dialog, DWLP_USER, lParam);
            SendMessageA(dialog, WM_NULL, 0, 0);
            PostMessageA(dialog, WM_NULL, 0, 0);
            PostMessageA(dialog, WM_APP, 0, 0);
            return TRUE;
        case WM_APP:
            run->runsAfterNulls = run->runs;
            ovx::testing::Touch(SignalFile(run->tag + ".nulls"));
            return TRUE;
    }
    return FALSE;
}

// In a process of its own, which has not registered the automation's
// message yet: a modal dialog made while the names are held, whose handler
// ends it. Exit code 0 when the handler ran once, after the WM_NULLs, and
// ended the dialog.
OVX_CHILD_PROCESS(ModalDialogBesideHeldNames) {  // args: tag
    ModalRun run{args[0]};
    ovx::ui::OnDialog([&run](HWND dialog) {
        ++run.runs;
        EndDialog(dialog, IDOK);
    });
    ovx::test::DialogTemplateBuilder b("Held", WS_POPUP | WS_CAPTION, 0, 0, 100, 60);
    const INT_PTR result =
        DialogBoxIndirectParamA(nullptr, b.Get(), nullptr, ModalBesideHeldNamesProc, reinterpret_cast<LPARAM>(&run));
    if (run.runsAfterNulls != 0) return 1;
    if (result != IDOK) return 2;
    return run.runs == 1 ? 0 : 3;
}

// A modal dialog made while another program holds the names is driven by
// its handlers once the names are let go, and none of them runs on WM_NULL
// meanwhile.
TEST(RegisteredMessages, AModalDialogMadeWhileTheNamesAreHeldIsDrivenOnceTheyAreLetGo) {
    auto maker = RunWhileTheNamesAreHeld("ModalDialogBesideHeldNames", "Modal", "nulls");
    EXPECT_EQ(maker.Wait(30000), 0) << "-1: never driven; 1: a handler ran on WM_NULL; 2: not ended by it; 3: ran "
                                       "more than once";
}

}  // namespace
