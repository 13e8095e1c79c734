#pragma once
// The data server's application object: starts the server's COM module,
// finds the help file, switches the server to its language library, and
// turns the class library's help requests into HTML Help.

#include <win/types.h>

namespace ovx::settings {

// The server's COM module with its class table, which the data server
// provides; the application object only starts and stops it and tells it
// where its resources come from.
class ServerComModule {
public:
    virtual ~ServerComModule() = default;
    virtual void Init(HINSTANCE instance) = 0;
    virtual void Term() = 0;
    virtual void SetResourceInstance(HINSTANCE resources) = 0;
};

// The part of the class library's application class that the application
// object builds on.
class WinApp {
public:
    virtual ~WinApp() = default;
    virtual bool InitInstance() { return true; }
    virtual int ExitInstance() { return 0; }
    // A help request of the class library: data and command.
    virtual void WinHelp(DWORD_PTR data, UINT command) {}
    // Takes one message of this thread's queue (waiting for one) and hands
    // it on: a dialog's messages go through its dialog manager, so its keys
    // move the focus and press its buttons. False when it was WM_QUIT.
    virtual bool PumpMessage();
    // Idle work between messages, asked with counts 0, 1, 2...; true while
    // there is more to do. The class library's own idle work has nothing
    // to do here.
    virtual bool OnIdle(LONG count) { return false; }
};

// The application object of this module (the data server's DataApp), as the
// class library's AfxGetApp gives it; null when the module has none.
WinApp* ModuleApp();

inline constexpr UINT kHelpContext = 1;    // context help
inline constexpr UINT kHelpQuit = 2;
inline constexpr UINT kHelpHelpOnHelp = 4;
inline constexpr UINT kHelpFinder = 11;

class DataApp : public WinApp {
public:
    // comModule may be null (no COM module to start), and must outlive the object.
    explicit DataApp(ServerComModule* comModule = nullptr);
    ~DataApp() override;

    bool InitInstance() override;
    int ExitInstance() override;
    void WinHelp(DWORD_PTR data, UINT command) override;

    const char* HelpPath() const { return helpPath_; }

private:
    void FindHelpFile();

    ServerComModule* comModule_;
    char helpPath_[MAX_PATH] = {};
};

}  // namespace ovx::settings
