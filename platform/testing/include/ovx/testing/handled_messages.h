#pragma once
// Counts the messages of one kind (a message and its wParam: one timer's
// ticks, one device event) that a window's procedure has handled, the
// window subclassed while the counter lives. A test waits for the program's
// timer to have run, or for a broadcast to have reached the program, as an
// event it can see, rather than for a span of time. Header only: a program
// that includes it links the window system.

#include <ovx/testing/pumping.h>
#include <win/user.h>

namespace ovx::testing {

class HandledMessages {
public:
    HandledMessages(HWND window, UINT message, WPARAM wParam) : window_(window), message_(message), wParam_(wParam) {
        SetPropA(window_, kProperty, reinterpret_cast<HANDLE>(this));
        previous_ = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Counting)));
    }
    ~HandledMessages() {
        if (!IsWindow(window_)) return;
        SetWindowLongPtrA(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous_));
        RemovePropA(window_, kProperty);
    }
    HandledMessages(const HandledMessages&) = delete;
    HandledMessages& operator=(const HandledMessages&) = delete;

    int Count() const { return count_; }

    // Pumps this thread's messages until `count` such messages have been
    // handled in all, for at most a minute of real time.
    bool RunUntilHandled(int count) {
        return RunUntilReal([this, count] { return count_ >= count; });
    }

private:
    static constexpr const char* kProperty = "ovx.testing.HandledMessages";

    static LRESULT CALLBACK Counting(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<HandledMessages*>(GetPropA(window, kProperty));
        const LRESULT result = CallWindowProcA(self->previous_, window, message, wParam, lParam);
        // Counted once handled: what the handling did is there to be seen.
        if (message == self->message_ && wParam == self->wParam_) ++self->count_;
        return result;
    }

    HWND window_;
    UINT message_;
    WPARAM wParam_;
    WNDPROC previous_ = nullptr;
    int count_ = 0;
};

}  // namespace ovx::testing
