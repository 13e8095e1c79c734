#pragma once
// Test support: a FIFO (named pipe) where the system expects a file, and a
// bounded check that a call on it returns at once. Nothing opens the FIFO's
// other end, so a call that opened it as a file would wait for ever; when
// the call has not returned within its bound, the check opens the other
// end itself until the call comes back, so that the test fails instead of
// hanging. Header only, for the test programs of any area.
//
//   ASSERT_TRUE(ovx::testing::MakeFifo(path));
//   bool read = true;
//   EXPECT_TRUE(ovx::testing::ReturnsWithin(1000, {path}, [&] { read = ReadIt(path); }));
//   EXPECT_FALSE(read);

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ovx::testing {

// A FIFO at a host path; false when none could be made.
inline bool MakeFifo(const std::string& hostPath) { return ::mkfifo(hostPath.c_str(), 0666) == 0; }

// Runs `call` on this thread (whose windows, apartment and last error it
// may need); true when it returned within `realMs` real milliseconds.
// Otherwise false, once `release`, called again and again from a watching
// thread, has let it return (the process ends when nothing could).
inline bool ReturnsWithin(int realMs, const std::function<void()>& call, const std::function<void()>& release) {
    std::mutex lock;
    std::condition_variable changed;
    bool returned = false, late = false;
    std::thread watch([&] {
        std::unique_lock guard(lock);
        if (changed.wait_for(guard, std::chrono::milliseconds(realMs), [&] { return returned; })) return;
        late = true;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!returned) {
            guard.unlock();
            release();
            guard.lock();
            if (changed.wait_for(guard, std::chrono::milliseconds(1), [&] { return returned; })) break;
            if (std::chrono::steady_clock::now() > giveUp) {
                std::fprintf(stderr, "a blocked call could not be released\n");
                std::_Exit(1);
            }
        }
    });
    call();
    {
        std::lock_guard guard(lock);
        returned = true;
    }
    changed.notify_all();
    watch.join();
    return !late;
}

// Lets calls left waiting on FIFOs go: a reader gets a writer that comes
// and goes (the end of the file), a writer a reader that drains it.
class FifoRelease {
public:
    explicit FifoRelease(std::vector<std::string> fifos) : fifos_(std::move(fifos)) {}
    ~FifoRelease() {
        for (int drain : drains_) ::close(drain);
    }
    FifoRelease(const FifoRelease&) = delete;
    FifoRelease& operator=(const FifoRelease&) = delete;

    void operator()() {
        if (drains_.empty())
            for (const std::string& fifo : fifos_) {
                const int drain = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                if (drain >= 0) drains_.push_back(drain);
            }
        for (const std::string& fifo : fifos_) {
            const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) ::close(writer);
        }
        char sink[4096];
        for (int drain : drains_)
            while (::read(drain, sink, sizeof sink) > 0) {
            }
    }

private:
    std::vector<std::string> fifos_;
    std::vector<int> drains_;
};

// ReturnsWithin for a call that might wait on the FIFOs at `fifos`.
inline bool ReturnsWithin(int realMs, const std::vector<std::string>& fifos, const std::function<void()>& call) {
    FifoRelease release(fifos);
    return ReturnsWithin(realMs, call, [&] { release(); });
}

}  // namespace ovx::testing
