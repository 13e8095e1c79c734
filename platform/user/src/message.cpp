// Message queues: one per thread. Sent messages run the receiver's window
// procedure on the receiver's thread while the sender waits (and meanwhile
// handles messages sent to it, so two threads sending to each other do not
// deadlock). Posted messages wait in the queue. Retrieval order: sent
// messages, posted messages, WM_QUIT, WM_PAINT, then WM_TIMER, so timers
// tick only when nothing else is waiting, and a timer never has more than
// one tick pending because the tick is made when it is taken.

#include "window_system.h"

#include <ovx/platform/clock.h>
#include <win/kernel.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace ovx::user {

namespace {

// Runs at thread exit through the `thread_local` holder. Under the window-system lock it marks the
// queue dead, releases waiting senders, removes the thread's windows from the map, `topLevel` and
// surviving `children` lists, then unregisters the queue and clears its timers.
struct QueueHolder {
    std::shared_ptr<ThreadQueue> queue;
    ~QueueHolder() {
        if (!queue) return;
        auto& ws = WindowSystem::Get();
        // Declared before the lock, so the removed windows' last references drop after the lock is
        // released.
        std::vector<std::shared_ptr<Window>> orphans;
        std::lock_guard lock(ws.mu);
        queue->alive = false;
        // Senders waiting on this thread get 0.
        for (auto& sm : queue->sent) {
            // `done` ends each sender's wait loop; `result` is left as it was.
            sm->done = true;
            if (sm->sender) sm->sender->wake.notify_all();
        }
        queue->sent.clear();
        // The thread's windows go with it (without messages: no thread runs them).
        for (auto it = ws.windows.begin(); it != ws.windows.end();) {
            if (it->second->queue == queue) {
                orphans.push_back(it->second);
                ws.topLevel.erase(std::remove(ws.topLevel.begin(), ws.topLevel.end(), it->first), ws.topLevel.end());
                it = ws.windows.erase(it);
            } else {
                ++it;
            }
        }
        // A surviving parent may still list a removed child, so dangling child handles are pruned.
        for (auto& [h, w] : ws.windows)
            w->children.erase(std::remove_if(w->children.begin(), w->children.end(),
                                             [&](DWORD c) { return !ws.windows.count(c); }),
                              w->children.end());
        ws.queues.erase(queue->threadId);
        // Clearing `queue` makes anyone still holding one of these window objects fail the
        // `!w->queue` checks.
        for (auto& o : orphans) o->queue.reset();
        queue->timers.clear();
    }
};
thread_local QueueHolder t_queue;

// Truncating the 64-bit clock to a DWORD wraps after about 49.7 days.
DWORD MessageTime() { return static_cast<DWORD>(ovx::platform::NowMs()); }

// A filter of 0..0 matches every message; otherwise the range is inclusive.
bool InRange(UINT msg, UINT lo, UINT hi) { return (lo == 0 && hi == 0) || (msg >= lo && msg <= hi); }

// A null filter matches all messages. The -1 filter matches only thread messages (null `hwnd`).
// Any other filter matches that window or any descendant, found by walking up the parent chain.
// The caller holds the lock.
bool MatchesWindow(WindowSystem& ws, HWND msgHwnd, HWND filter) {
    if (!filter) return true;
    if (filter == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1))) return msgHwnd == nullptr;
    if (msgHwnd == filter) return true;
    auto w = ws.FindLocked(msgHwnd);
    while (w && w->parent) {
        if (w->parent == FromHwnd(filter)) return true;
        w = ws.FindLocked(ToHwnd(w->parent));
    }
    return false;
}

// Handles one sent message on the receiving thread (lock not held).
void Deliver(const std::shared_ptr<ThreadQueue>& q, const std::shared_ptr<SentMessage>& sm) {
    // The procedure is looked up under the lock but called without it, so it can send, post or
    // create windows. Pushing onto `receiving` lets `InSendMessage` and `ReplyMessage` see the
    // message; nested deliveries push and pop in LIFO order. A vanished window gives result 0. A
    // non-empty payload is passed as a pointer to the message's own copy.
    auto& ws = WindowSystem::Get();
    WNDPROC proc = nullptr;
    {
        std::lock_guard lock(ws.mu);
        auto w = ws.FindLocked(sm->hwnd);
        if (w) proc = w->proc;
        q->receiving.push_back(sm);
    }
    LRESULT result = 0;
    if (proc) {
        LPARAM lParam = sm->payload.empty() ? sm->lParam : reinterpret_cast<LPARAM>(sm->payload.data());
        result = CallWindowProcA(proc, sm->hwnd, sm->msg, sm->wParam, lParam);
    }
    std::lock_guard lock(ws.mu);
    q->receiving.pop_back();
    // If `ReplyMessage` already answered, the procedure's return value is discarded.
    if (!sm->replied) {
        sm->result = result;
        sm->replied = true;
    }
    sm->done = true;
    if (sm->sender) sm->sender->wake.notify_all();
}

// Takes one pending sent message, if any, and handles it.
bool DeliverOneSent(const std::shared_ptr<ThreadQueue>& q, std::unique_lock<std::mutex>& lock) {
    // Taken in FIFO order. The lock is released while the message runs, so callers must recheck
    // their conditions afterwards.
    if (q->sent.empty()) return false;
    auto sm = q->sent.front();
    q->sent.pop_front();
    lock.unlock();
    Deliver(q, sm);
    lock.lock();
    return true;
}

// Waits (lock held) until something may have arrived or the next timer is due.
void WaitForInput(const std::shared_ptr<ThreadQueue>& q, std::unique_lock<std::mutex>& lock, std::uint64_t limitMs) {
    // Waits until the earlier of `limitMs` and the nearest timer, returning at once if that moment
    // has passed. With neither, the wait is capped at 200 ms. Under the manual clock every wait is
    // cut to 2 ms so due times are rechecked soon. Otherwise the remaining clock time is converted
    // by `RealMsFor` and clamped: a result of 0.01 waits 50 µs, and 500 waits 200 ms. Any notify
    // ends the wait early.
    std::uint64_t now = ovx::platform::NowMs();
    std::uint64_t next = limitMs;
    for (auto& t : q->timers) next = std::min(next, t.due);
    if (next != UINT64_MAX && next <= now) return;
    if (next == UINT64_MAX) {
        q->wake.wait_for(lock, std::chrono::milliseconds(ovx::platform::ManualClockActive() ? 2 : 200));
        return;
    }
    double real = ovx::platform::ManualClockActive() ? 2.0 : ovx::platform::RealMsFor(next - now);
    if (real < 0.05) real = 0.05;
    if (real > 200) real = 200;
    q->wake.wait_for(lock, std::chrono::microseconds(static_cast<long long>(real * 1000)));
}

// Searches depth-first from `h`, so a parent is found before its children. An invisible window
// hides its whole subtree. Only windows owned by this thread's queue, marked `needsPaint` and
// matching the filter qualify.
HWND FindPaintLocked(WindowSystem& ws, const std::shared_ptr<ThreadQueue>& q, DWORD h, HWND filter) {
    auto it = ws.windows.find(h);
    if (it == ws.windows.end()) return nullptr;
    auto& w = *it->second;
    if (!(w.style & WS_VISIBLE)) return nullptr;
    if (w.queue == q && w.needsPaint && MatchesWindow(ws, w.hwnd(), filter)) return w.hwnd();
    for (auto c : w.children)
        if (HWND found = FindPaintLocked(ws, q, c, filter)) return found;
    return nullptr;
}

// The message search of GetMessage and PeekMessage.
bool TakeMessage(MSG* out, HWND filter, UINT lo, UINT hi, UINT remove, bool wait, std::uint64_t deadline = UINT64_MAX) {
    // Retrieval order: sent messages, posted messages, quit, paint, then timers. Without `wait`,
    // one pass is made.
    auto& ws = WindowSystem::Get();
    auto q = CurrentQueue();
    std::unique_lock lock(ws.mu);
    for (;;) {
        // After each sent message the search restarts, so sent messages are always drained before
        // anything else is returned.
        if (DeliverOneSent(q, lock)) continue;
        // The first posted message matching range and window is taken; non-matching ones stay
        // queued in order.
        for (auto it = q->posted.begin(); it != q->posted.end(); ++it) {
            if (!InRange(it->message, lo, hi) || !MatchesWindow(ws, it->hwnd, filter)) continue;
            *out = *it;
            // Time and position are recorded even when only peeking.
            if (remove & PM_REMOVE) q->posted.erase(it);
            q->lastTime = out->time;
            q->lastPos = out->pt;
            return true;
        }
        // Quit is a flag, seen only when no posted message matched; removing it clears the flag.
        if (q->quit && InRange(WM_QUIT, lo, hi)) {
            *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q->quitCode), 0, MessageTime(), ws.cursor};
            if (remove & PM_REMOVE) q->quit = false;
            return true;
        }
        // `WM_PAINT` is never removed here. `needsPaint` is cleared only by `DispatchMessageA`, so
        // repeated peeks keep returning it.
        if (InRange(WM_PAINT, lo, hi)) {
            for (auto h : ws.topLevel) {
                if (HWND p = FindPaintLocked(ws, q, h, filter)) {
                    *out = MSG{p, WM_PAINT, 0, 0, MessageTime(), ws.cursor};
                    return true;
                }
            }
        }
        // The due timer with the earliest due time wins. Taking it reschedules from now, not from
        // the old due time, so missed ticks collapse into one. Example: interval 100 and due 1000,
        // taken at 1250, gives next due 1350. `lParam` carries the `TIMERPROC` for
        // `DispatchMessageA`.
        if (InRange(WM_TIMER, lo, hi) && !q->timers.empty()) {
            std::uint64_t now = ovx::platform::NowMs();
            Timer* best = nullptr;
            for (auto& t : q->timers) {
                if (t.due > now || !MatchesWindow(ws, ToHwnd(t.window), filter)) continue;
                if (!best || t.due < best->due) best = &t;
            }
            if (best) {
                *out = MSG{ToHwnd(best->window), WM_TIMER, best->id, reinterpret_cast<LPARAM>(best->proc),
                           static_cast<DWORD>(now), ws.cursor};
                if (remove & PM_REMOVE) best->due = now + best->interval;
                return true;
            }
        }
        if (!wait) return false;
        // The deadline is checked before every wait, so a timed caller returns false once it
        // passes.
        if (deadline != UINT64_MAX && ovx::platform::NowMs() >= deadline) return false;
        WaitForInput(q, lock, deadline);
    }
}

}  // namespace

// Null when the thread has no queue yet or its queue was torn down.
std::shared_ptr<ThreadQueue> WindowSystem::QueueLocked(DWORD threadId) {
    auto it = queues.find(threadId);
    return it == queues.end() ? nullptr : it->second;
}

// The first call on a thread creates and registers its queue; the `thread_local` holder tears it
// down when the thread exits.
std::shared_ptr<ThreadQueue> CurrentQueue() {
    if (!t_queue.queue) {
        auto q = std::make_shared<ThreadQueue>();
        q->threadId = GetCurrentThreadId();
        auto& ws = WindowSystem::Get();
        std::lock_guard lock(ws.mu);
        ws.queues[q->threadId] = q;
        t_queue.queue = q;
    }
    return t_queue.queue;
}

// Sent messages are handled while waiting. Returns true when a message is available (it stays
// queued), false at the deadline.
bool WaitForMessageUntil(std::uint64_t deadlineMs) {
    MSG m;
    return TakeMessage(&m, nullptr, 0, 0, PM_NOREMOVE, true, deadlineMs);
}

// On `WM_QUIT` the quit is posted again so outer loops also stop. A live dialog gets first refusal
// through `IsDialogMessageA`.
bool PumpOne(HWND dialog) {
    MSG msg;
    if (!GetMessageA(&msg, nullptr, 0, 0)) {
        PostQuitMessage(static_cast<int>(msg.wParam));
        return false;
    }
    if (!dialog || !IsWindow(dialog) || !IsDialogMessageA(dialog, &msg)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return true;
}

}  // namespace ovx::user

using namespace ovx::user;

// ---- Sending -------------------------------------------------------------------------

LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!proc) return 0;
    return proc(hwnd, msg, wParam, lParam);
}

// Broadcast sends notifications to the top-level windows without waiting and returns 1. On the
// same thread the procedure is called directly. Across threads the message is queued and this
// thread waits, handling messages sent to it meanwhile, as the receiver's `Deliver` signals
// `me->wake`.
LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto& ws = WindowSystem::Get();
    if (hwnd == HWND_BROADCAST) {
        for (auto h : ChildrenOf(nullptr)) SendNotifyMessageA(h, msg, wParam, lParam);
        return 1;
    }
    auto me = CurrentQueue();
    std::unique_lock lock(ws.mu);
    auto w = ws.FindLocked(hwnd);
    // A window without a queue belongs to a thread that has exited.
    if (!w || !w->queue) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (w->queue == me) {
        WNDPROC proc = w->proc;
        lock.unlock();
        return CallWindowProcA(proc, hwnd, msg, wParam, lParam);
    }
    auto target = w->queue;
    if (!target->alive) return 0;
    auto sm = std::make_shared<SentMessage>();
    sm->hwnd = hwnd;
    sm->msg = msg;
    sm->wParam = wParam;
    sm->lParam = lParam;
    sm->sender = me;
    target->sent.push_back(sm);
    target->wake.notify_all();
    // The 100 ms wake also lets the loop stop when the target queue is marked dead.
    while (!sm->done) {
        if (DeliverOneSent(me, lock)) continue;
        me->wake.wait_for(lock, std::chrono::milliseconds(100));
        if (!target->alive) break;
    }
    return sm->result;
}

// The flags argument is ignored. On the same thread the call is direct and no timeout applies.
// Across threads the timeout only covers waiting in the queue: a message the receiver has already
// started still runs to completion. Example: timeout 50 at time 1000 gives deadline 1050. Returns
// 1 on success.
LRESULT SendMessageTimeoutA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT, UINT timeout, PDWORD_PTR result) {
    auto& ws = WindowSystem::Get();
    auto me = CurrentQueue();
    std::unique_lock lock(ws.mu);
    auto w = ws.FindLocked(hwnd);
    if (!w || !w->queue) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (w->queue == me) {
        lock.unlock();
        LRESULT r = SendMessageA(hwnd, msg, wParam, lParam);
        if (result) *result = static_cast<DWORD_PTR>(r);
        return 1;
    }
    auto target = w->queue;
    auto sm = std::make_shared<SentMessage>();
    sm->hwnd = hwnd;
    sm->msg = msg;
    sm->wParam = wParam;
    sm->lParam = lParam;
    sm->sender = me;
    target->sent.push_back(sm);
    target->wake.notify_all();
    std::uint64_t deadline = ovx::platform::NowMs() + timeout;
    while (!sm->done) {
        if (DeliverOneSent(me, lock)) continue;
        if (ovx::platform::NowMs() >= deadline) {
            // Not yet taken: withdraw it, so it cannot run after we gave up on its data.
            auto it = std::find(target->sent.begin(), target->sent.end(), sm);
            if (it != target->sent.end()) {
                target->sent.erase(it);
                SetLastError(ERROR_TIMEOUT);
                return 0;
            }
        }
        me->wake.wait_for(lock, std::chrono::milliseconds(2));
    }
    if (result) *result = static_cast<DWORD_PTR>(sm->result);
    return 1;
}

// Across threads the message is queued with no sender, so nothing waits, the result is discarded
// and `Deliver` wakes no one. On the same thread it runs synchronously.
BOOL SendNotifyMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto& ws = WindowSystem::Get();
    if (hwnd == HWND_BROADCAST) {
        for (auto h : ChildrenOf(nullptr)) SendNotifyMessageA(h, msg, wParam, lParam);
        return TRUE;
    }
    auto me = CurrentQueue();
    std::unique_lock lock(ws.mu);
    auto w = ws.FindLocked(hwnd);
    if (!w || !w->queue) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (w->queue == me) {
        WNDPROC proc = w->proc;
        lock.unlock();
        CallWindowProcA(proc, hwnd, msg, wParam, lParam);
        return TRUE;
    }
    auto sm = std::make_shared<SentMessage>();
    sm->hwnd = hwnd;
    sm->msg = msg;
    sm->wParam = wParam;
    sm->lParam = lParam;
    w->queue->sent.push_back(sm);
    w->queue->wake.notify_all();
    return TRUE;
}

namespace ovx::user {
// Send-notify with a record that lParam points to (the broadcast receiver's
// WM_DEVICECHANGE records): the copy lives as long as the message.
void SendNotifyWithPayload(HWND hwnd, UINT msg, WPARAM wParam, std::vector<std::uint8_t> payload, LPARAM plain) {
    // The payload is moved into the message, so its bytes outlive the caller. `Deliver` passes a
    // pointer to them as `lParam`, or `plain` when the payload is empty. Dead or missing targets
    // are dropped silently.
    auto& ws = WindowSystem::Get();
    auto me = CurrentQueue();
    std::unique_lock lock(ws.mu);
    auto w = ws.FindLocked(hwnd);
    if (!w || !w->queue || !w->queue->alive) return;
    if (w->queue == me) {
        WNDPROC proc = w->proc;
        lock.unlock();
        CallWindowProcA(proc, hwnd, msg, wParam, payload.empty() ? plain : reinterpret_cast<LPARAM>(payload.data()));
        return;
    }
    auto sm = std::make_shared<SentMessage>();
    sm->hwnd = hwnd;
    sm->msg = msg;
    sm->wParam = wParam;
    sm->lParam = plain;
    sm->payload = std::move(payload);
    w->queue->sent.push_back(sm);
    w->queue->wake.notify_all();
}
}  // namespace ovx::user

// TRUE only while the innermost message being handled came from another thread's `SendMessageA` or
// `SendMessageTimeoutA`. Notifications have no sender, and same-thread sends never enter
// `receiving`.
BOOL InSendMessage() {
    auto& ws = WindowSystem::Get();
    auto q = CurrentQueue();
    std::lock_guard lock(ws.mu);
    return !q->receiving.empty() && q->receiving.back()->sender ? TRUE : FALSE;
}

// Releases the sender early; `Deliver` then keeps this result over the procedure's return value.
// FALSE outside a sent message or on a second reply.
BOOL ReplyMessage(LRESULT result) {
    auto& ws = WindowSystem::Get();
    auto q = CurrentQueue();
    std::lock_guard lock(ws.mu);
    if (q->receiving.empty()) return FALSE;
    auto& sm = q->receiving.back();
    if (sm->replied) return FALSE;
    sm->result = result;
    sm->replied = true;
    sm->done = true;
    if (sm->sender) sm->sender->wake.notify_all();
    return TRUE;
}

// ---- Posting -----------------------------------------------------------------------------

BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // A null `hwnd` posts a thread message to the calling thread. Each message is stamped with the
    // time and the current cursor position.
    auto& ws = WindowSystem::Get();
    if (!hwnd) return PostThreadMessageA(GetCurrentThreadId(), msg, wParam, lParam);
    if (hwnd == HWND_BROADCAST) {
        for (auto h : ChildrenOf(nullptr)) PostMessageA(h, msg, wParam, lParam);
        return TRUE;
    }
    std::lock_guard lock(ws.mu);
    auto w = ws.FindLocked(hwnd);
    if (!w || !w->queue) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    w->queue->posted.push_back(MSG{hwnd, msg, wParam, lParam, MessageTime(), ws.cursor});
    w->queue->wake.notify_all();
    return TRUE;
}

// Posting to one's own thread creates its queue first, so that case never fails for a missing
// queue. Other threads need a live queue, made by their first message call.
BOOL PostThreadMessageA(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto& ws = WindowSystem::Get();
    if (threadId == GetCurrentThreadId()) CurrentQueue();
    std::lock_guard lock(ws.mu);
    auto q = ws.QueueLocked(threadId);
    if (!q || !q->alive) {
        SetLastError(1444);  // ERROR_INVALID_THREAD_ID
        return FALSE;
    }
    q->posted.push_back(MSG{nullptr, msg, wParam, lParam, MessageTime(), ws.cursor});
    q->wake.notify_all();
    return TRUE;
}

// Only a flag, so several calls leave the last code. It is delivered after all matching posted
// messages.
void PostQuitMessage(int exitCode) {
    auto& ws = WindowSystem::Get();
    auto q = CurrentQueue();
    std::lock_guard lock(ws.mu);
    q->quit = true;
    q->quitCode = exitCode;
    q->wake.notify_all();
}

// ---- Taking -------------------------------------------------------------------------------

BOOL GetMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    // Waits without a deadline, so `TakeMessage` returns only once it has a message.
    if (!msg) return -1;
    TakeMessage(msg, hwnd, filterMin, filterMax, PM_REMOVE, true);
    return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove) {
    if (!msg) return FALSE;
    return TakeMessage(msg, hwnd, filterMin, filterMax, remove, false) ? TRUE : FALSE;
}

// Returns at once if posted, sent, quit or due-timer input is pending; pending paints are not
// checked. Otherwise it waits once and may return after the wait times out with nothing new, so
// callers must recheck.
BOOL WaitMessage() {
    auto& ws = WindowSystem::Get();
    auto q = CurrentQueue();
    std::unique_lock lock(ws.mu);
    if (!q->posted.empty() || !q->sent.empty() || q->quit) return TRUE;
    std::uint64_t now = ovx::platform::NowMs();
    for (auto& t : q->timers)
        if (t.due <= now) return TRUE;
    WaitForInput(q, lock, UINT64_MAX);
    return TRUE;
}

// `WM_CHAR` is posted only for letters, digits, space, Enter, Backspace, Tab and Escape. Letters
// become lower case unless Shift is down: 'A' (65) gives 97. The character joins the back of the
// posted queue.
BOOL TranslateMessage(const MSG* msg) {
    if (!msg || msg->message != WM_KEYDOWN) return FALSE;
    int vk = static_cast<int>(msg->wParam);
    char c = 0;
    if (vk >= 'A' && vk <= 'Z')
        c = static_cast<char>(GetKeyState(VK_SHIFT) < 0 ? vk : vk + 32);
    else if ((vk >= '0' && vk <= '9') || vk == VK_SPACE)
        c = static_cast<char>(vk);
    else if (vk == VK_RETURN || vk == VK_BACK || vk == VK_TAB || vk == VK_ESCAPE)
        c = static_cast<char>(vk);
    if (!c) return FALSE;
    PostMessageA(msg->hwnd, WM_CHAR, static_cast<WPARAM>(static_cast<unsigned char>(c)), msg->lParam);
    return TRUE;
}

// A timer message with a `TIMERPROC` calls that procedure instead of the window procedure. Thread
// messages and windows of other threads are not dispatched.
LRESULT DispatchMessageA(const MSG* msg) {
    if (!msg) return 0;
    if (msg->message == WM_TIMER && msg->lParam) {
        auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
        proc(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
        return 0;
    }
    if (!msg->hwnd) return 0;
    auto w = FindWindowObject(msg->hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (w->threadId != GetCurrentThreadId()) return 0;
    LRESULT r = CallWindowProcA(w->proc, msg->hwnd, msg->message, msg->wParam, msg->lParam);
    // The procedure may have destroyed the window, hence the `IsWindow` check.
    if (msg->message == WM_PAINT && IsWindow(msg->hwnd)) {
        // A window procedure that ignores WM_PAINT would otherwise get it forever.
        auto& ws = WindowSystem::Get();
        std::lock_guard lock(ws.mu);
        w->needsPaint = false;
    }
    return r;
}

// Only posted messages taken by `TakeMessage` update this value.
DWORD GetMessageTime() {
    auto& ws = WindowSystem::Get();
    auto q = CurrentQueue();
    std::lock_guard lock(ws.mu);
    return q->lastTime;
}

// x goes in the low word and y in the high word, both truncated to 16 bits. Example: x 10, y -1
// gives 0xFFFF000A.
DWORD GetMessagePos() {
    auto& ws = WindowSystem::Get();
    auto q = CurrentQueue();
    std::lock_guard lock(ws.mu);
    return static_cast<DWORD>(MAKELONG(static_cast<WORD>(q->lastPos.x), static_cast<WORD>(q->lastPos.y)));
}

// Only posted, sent and due-timer bits are reported. No "new since last call" state is kept, so
// the high word repeats the low word.
DWORD GetQueueStatus(UINT flags) {
    auto& ws = WindowSystem::Get();
    auto q = CurrentQueue();
    std::lock_guard lock(ws.mu);
    DWORD s = 0;
    if (!q->posted.empty()) s |= QS_POSTMESSAGE;
    if (!q->sent.empty()) s |= QS_SENDMESSAGE;
    std::uint64_t now = ovx::platform::NowMs();
    for (auto& t : q->timers)
        if (t.due <= now) s |= QS_TIMER;
    return (s & flags) << 16 | (s & flags);
}

UINT RegisterWindowMessageA(LPCSTR name);  // broadcast.cpp: shared through the machine root

// ---- Timers --------------------------------------------------------------------------------

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
    // Intervals are clamped to 10..0x7FFFFFFF ms. Only the owning thread may set a window timer. A
    // thread timer gets a fresh id unless `id` names an existing thread timer. Setting an existing
    // (window, id) pair resets its interval, due time and procedure. A window timer returns its
    // id, or 1 for id 0.
    auto& ws = WindowSystem::Get();
    auto me = CurrentQueue();
    // Windows raises tiny intervals to its minimum of 10 ms.
    if (elapse < 10) elapse = 10;
    if (elapse > 0x7FFFFFFF) elapse = 0x7FFFFFFF;
    std::lock_guard lock(ws.mu);
    std::shared_ptr<ThreadQueue> q = me;
    DWORD window = 0;
    if (hwnd) {
        auto w = ws.FindLocked(hwnd);
        if (!w || !w->queue) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        if (w->queue != me) {
            SetLastError(ERROR_ACCESS_DENIED);
            return 0;
        }
        window = w->handle;
    } else {
        // Thread timers: a new id unless an existing thread timer is named.
        bool existing = false;
        for (auto& t : q->timers)
            if (!t.window && t.id == id) existing = true;
        if (!existing) id = ws.nextTimerId++;
    }
    std::uint64_t due = ovx::platform::NowMs() + elapse;
    for (auto& t : q->timers) {
        if (t.window == window && t.id == id) {
            t.interval = elapse;
            t.due = due;
            t.proc = proc;
            // The wake makes a waiting thread recompute its wait for the new due time.
            q->wake.notify_all();
            return window ? (id ? id : 1) : id;
        }
    }
    q->timers.push_back(Timer{window, id, elapse, due, proc});
    q->wake.notify_all();
    return window ? (id ? id : 1) : id;
}

// For a window timer the owning window's queue is searched, whichever thread that is; for a thread
// timer, the caller's queue. FALSE when nothing was removed.
BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    auto& ws = WindowSystem::Get();
    auto me = CurrentQueue();
    std::lock_guard lock(ws.mu);
    std::shared_ptr<ThreadQueue> q = me;
    if (hwnd) {
        auto w = ws.FindLocked(hwnd);
        if (!w || !w->queue) return FALSE;
        q = w->queue;
    }
    DWORD window = FromHwnd(hwnd);
    auto before = q->timers.size();
    q->timers.erase(std::remove_if(q->timers.begin(), q->timers.end(),
                                   [&](const Timer& t) { return t.window == window && t.id == id; }),
                    q->timers.end());
    // A tick already taken from the queue but not dispatched is not recalled,
    // exactly as on Windows; posted WM_TIMER messages do not exist here.
    return q->timers.size() != before ? TRUE : FALSE;
}

// ---- Waiting for objects and input together --------------------------------------------------

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds, DWORD wakeMask) {
    // Polls: handles are checked with a zero timeout, then queue bits under `wakeMask`, which
    // yield `WAIT_OBJECT_0 + count`. Between polls it waits 1 ms with handles or 5 ms without, or
    // less if notified. Example: 100 ms gives deadline now + 100; `INFINITE` has none.
    std::uint64_t deadline = milliseconds == INFINITE ? UINT64_MAX : ovx::platform::NowMs() + milliseconds;
    for (;;) {
        if (count) {
            DWORD r = WaitForMultipleObjects(count, handles, waitAll, 0);
            if (r != WAIT_TIMEOUT) return r;
        }
        if (GetQueueStatus(wakeMask) & 0xFFFF) return WAIT_OBJECT_0 + count;
        if (ovx::platform::NowMs() >= deadline) return WAIT_TIMEOUT;
        auto& ws = WindowSystem::Get();
        auto q = CurrentQueue();
        std::unique_lock lock(ws.mu);
        if (!q->posted.empty() || !q->sent.empty()) continue;
        q->wake.wait_for(lock, std::chrono::milliseconds(count ? 1 : 5));
    }
}
