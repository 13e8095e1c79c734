/*
 * Writes the request log. Start fixes the file and the tick count used as time zero. BeginRequest
 * and EndRequest bracket each request with numbered lines timed from that start, and WriteLine
 * adds notes stamped with the raw tick count. All writes go through Append, in the line style
 * chosen at construction.
 */
#include <ovxusb/request_log.h>

#include <win/kernel.h>
#include <win/user.h>

#include <cstdio>

namespace ovxusb {

namespace {

constexpr const char* kBanner =
    "*****************************************\n"
    "Log file initialized with timestamp %ld\n"
    "*****************************************\n";

}  // namespace

// Returns the log to its unstarted state, so Start can run again and request numbers restart at 1.
void RequestLog::Reset() {
    decided_ = false;
    active_ = false;
    fileName_.clear();
    start_ = 0;
    count_ = 0;
}

bool RequestLog::Append(const std::string& text) {
    // Opened and closed for every line, so the log survives a crash.
    HANDLE file = CreateFileA(fileName_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // A file that cannot be opened drops the line. Start and the request lines ignore this result.
    if (file == INVALID_HANDLE_VALUE || file == nullptr) return false;
    // OPEN_ALWAYS keeps existing content, so the file pointer must move to the end first, or
    // earlier lines would be overwritten.
    SetFilePointer(file, 0, nullptr, FILE_END);
    std::string line = text;
    if (style_ == RequestLogStyle::ServiceProgram) line += '\n';
    DWORD written = 0;
    const BOOL ok = WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    FlushFileBuffers(file);
    CloseHandle(file);
    return ok != FALSE;
}

void RequestLog::Start(const std::string& fileName) {
    if (active_) return;
    decided_ = true;
    active_ = true;
    fileName_ = fileName;
    start_ = GetTickCount();
    char banner[200];
    std::snprintf(banner, sizeof banner, kBanner, static_cast<long>(start_));
    Append(banner);
    // Start returns only after the user confirms this box.
    MessageBoxA(nullptr, kLogBoxText, kLogBoxCaption, MB_OK | MB_TASKMODAL);
}

int RequestLog::BeginRequest(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                             const void* data, std::uint32_t length, const void* statusBuffer) {
    // The count rises even while the log is off, so a request's number counts every request since
    // the last Reset, logged or not.
    const int number = ++count_;
    if (!active_) return number;
    // Addresses are logged as 32-bit words, as the log's readers expect.
    const auto address32 = [](const void* p) {
        // On a 64-bit build the high half is dropped, e.g. 0x00007FF612345678 logs as 12345678.
        return static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(p) & 0xFFFFFFFFu);
    };
    const char* format = style_ == RequestLogStyle::Library
                             ? "\n\n=>Sending  Request #%3d at %ld\t%02X %04X %04X %08lX %d %08lX"
                             : "Sending  Request #%3d at %ld\t%02X %04X %04X %08lX %d %08lX";
    char line[256];
    // The elapsed time is taken in unsigned DWORD arithmetic, so it stays correct across one
    // wraparound of the tick count.
    std::snprintf(line, sizeof line, format, number, static_cast<long>(GetTickCount() - start_),
                  static_cast<unsigned>(request), static_cast<unsigned>(value),
                  static_cast<unsigned>(index), address32(data), static_cast<int>(length),
                  address32(statusBuffer));
    Append(line);
    return number;
}

void RequestLog::EndRequest(int number, const void* data, std::uint32_t length) {
    if (!active_) return;
    char line[256];
    const char* format = style_ == RequestLogStyle::Library ? "\n<=Finished Request #%3d at %ld\t"
                                                            : "Finished Request #%3d at %ld\t";
    int used = std::snprintf(line, sizeof line, format, number,
                             static_cast<long>(GetTickCount() - start_));
    // Never more of the buffer than the caller gave.
    if (data != nullptr) {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        // At most 16 bytes are shown, each as two hex digits and a space. For example, length 3
        // with bytes 01 02 03 appends "01 02 03 ".
        const std::uint32_t shown = length < 16 ? length : 16;
        for (std::uint32_t i = 0; i < shown; ++i)
            used += std::snprintf(line + used, sizeof line - static_cast<std::size_t>(used),
                                  "%02X ", bytes[i]);
    }
    Append(line);
}

void RequestLog::WriteLine(const char* text) {
    // Nothing is written while the log is off, or for a null or empty text.
    if (!active_ || text == nullptr || *text == '\0') return;
    std::string line = "# ";
    char tick[32];
    std::snprintf(tick, sizeof tick, "%10ld", static_cast<long>(GetTickCount()));
    line += tick;
    line += " - ";
    line += text;
    Append(line);
}

}  // namespace ovxusb
