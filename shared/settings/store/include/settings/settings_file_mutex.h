#pragma once
// The machine-wide lock around every load and save of the settings file.

#include <win/types.h>

class SettingsFileMutex {
public:
    // The exact mixed-case name every process of the system opens.
    static constexpr const char* kName = "Global\\TaMvIkteCH_OvXxmLSeTtIngs_file";
    // How long a load or save waits for another process's load or save.
    static constexpr DWORD kWaitMs = 1000;

    // Creates the named mutex, or opens it when another process made it; the
    // handle stays null when that fails (every Lock then fails).
    SettingsFileMutex();
    virtual ~SettingsFileMutex();
    SettingsFileMutex(const SettingsFileMutex&) = delete;
    SettingsFileMutex& operator=(const SettingsFileMutex&) = delete;

    // True at once when this object holds the mutex already; otherwise one
    // wait of at most `milliseconds`. A mutex left abandoned by a process
    // that died holding it counts as not obtained for this call; it is
    // released again at once, so the next caller gets it.
    bool Lock(DWORD milliseconds);
    // Releases the mutex when this object holds it.
    void Unlock();
    bool Held() const { return held_; }

private:
    HANDLE handle_ = nullptr;
    bool held_ = false;
};
