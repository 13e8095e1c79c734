#include <settings/settings_file_mutex.h>

#include <win/kernel.h>

SettingsFileMutex::SettingsFileMutex() : handle_(CreateMutexA(nullptr, FALSE, kName)) {}

SettingsFileMutex::~SettingsFileMutex() {
    Unlock();
    if (handle_) CloseHandle(handle_);
}

bool SettingsFileMutex::Lock(DWORD milliseconds) {
    if (held_) return true;
    if (!handle_) return false;
    switch (WaitForSingleObject(handle_, milliseconds)) {
        case WAIT_OBJECT_0:
            held_ = true;
            return true;
        case WAIT_ABANDONED:
            // The holder died, perhaps mid-save: this call fails as a time-out
            // would, and hands the mutex straight back so the next call works.
            ReleaseMutex(handle_);
            return false;
        default:
            return false;
    }
}

void SettingsFileMutex::Unlock() {
    if (!held_) return;
    ReleaseMutex(handle_);
    held_ = false;
}
