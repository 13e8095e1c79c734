#pragma once
// The optional log of the requests sent to the remote: a text file opened,
// appended, flushed and closed for every line, so that it survives a crash
// of the program. Two line styles: the library's (each request opens with
// "\n\n=>Sending ..." and ends with "\n<=Finished ...") and the service
// programs' (the same texts without the line breaks and arrows, each append
// followed by a line break).

#include <win/types.h>

#include <cstdint>
#include <string>

namespace ovxusb {

enum class RequestLogStyle { Library, ServiceProgram };

class RequestLog {
public:
    explicit RequestLog(RequestLogStyle style) : style_(style) {}

    // Switches the log on with the given file (a Windows path); writes the
    // banner with the tick count, remembered as the log's start. Does
    // nothing when already started.
    void Start(const std::string& fileName);
    bool Active() const { return active_; }
    bool Decided() const { return decided_; }
    // Records that the settings were read (whether or not the log runs).
    void MarkDecided() { decided_ = true; }
    void Reset();

    // Counts the request and, while logging, appends its opening line:
    // request number, ms since start, code, value, index, data address,
    // length, status-buffer address. Returns the request number.
    int BeginRequest(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                     const void* data, std::uint32_t length, const void* statusBuffer);
    // Appends the closing line with up to the first 16 bytes of `data`
    // (at most `length` of them).
    void EndRequest(int number, const void* data, std::uint32_t length);

    // "# %10ld - %s" with the tick count; an empty text writes nothing.
    void WriteLine(const char* text);
    // Appends raw text (with the style's line break); false when the file
    // cannot be opened.
    bool Append(const std::string& text);

    const std::string& FileName() const { return fileName_; }
    int RequestCount() const { return count_; }

private:
    RequestLogStyle style_;
    bool decided_ = false;
    bool active_ = false;
    std::string fileName_;
    DWORD start_ = 0;
    int count_ = 0;
};

inline constexpr const char* kDefaultLogFile = "C:\\OVX\\OBJ\\ovxdilog.txt";
inline constexpr const char* kLogBoxText = "OVXDI Logfile initialized";
inline constexpr const char* kLogBoxCaption = "OVXDI.DLL Message";

}  // namespace ovxusb
