/*
 * BoardModel serves two kinds of calls under one mutex. Call takes text commands that insert,
 * remove or configure the simulated board and read back its request and block logs. Control takes
 * device control codes: it logs each one, checks the 36-byte input block where a code carries one,
 * and writes that code's answer. Settings change only through Apply, which edits a copy and
 * commits it whole. Control answers no-such-device until an insert command has set present_.
 */
#include <ovx/sim/board.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace ovx::sim {

namespace {

// NTSTATUS values the board answers with.
constexpr std::int32_t kSuccess = 0;
constexpr std::int32_t kUnsuccessful = static_cast<std::int32_t>(0xC0000001u);
constexpr std::int32_t kInvalidDeviceRequest = static_cast<std::int32_t>(0xC0000010u);
constexpr std::int32_t kNoSuchDevice = static_cast<std::int32_t>(0xC000000Eu);
constexpr std::int32_t kBufferTooSmall = static_cast<std::int32_t>(0xC0000023u);

enum BoardCode : std::uint32_t {
    kAcquireVxd = 0x222000,
    kAcquire = 0x222002,
    kPowerOn = 0x222008,
    kPowerOff = 0x22200C,
    kReset = 0x222010,
    kSerialNumber = 0x222014,
    kFootpedal = 0x222018,
    kHardwareType = 0x22201C,
    kIdData = 0x222024,
    kTechnology = 0x222028,
    kSetParams = 0x22202C,
};
constexpr std::uint32_t kBlockSize = 36;
constexpr std::uint32_t kBlockBufferLength = 20;

// Control logs the first four input bytes of these codes as a signed port, or 0 when the input is
// shorter than four bytes.
bool TakesPort(std::uint32_t code) {
    return code != kAcquireVxd && code != kAcquire && code != kIdData && code != kSetParams;
}

// Splits on whitespace, so runs of blanks give no empty words and an all-blank command gives an
// empty vector.
std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// Writes two uppercase digits per byte, in order: bytes 0x0A, 0xFF give "0AFF". The digits buffer
// holds the two characters plus the terminator.
std::string Hex(const void* data, std::size_t size) {
    std::string text;
    char digits[3];
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(digits, sizeof digits, "%02X", static_cast<const std::uint8_t*>(data)[i]);
        text += digits;
    }
    return text;
}

// Copies the raw sizeof(T) bytes, so output needs no alignment, but the caller must have checked
// there is room, as answer in Control does.
template <typename T>
void Put(void* output, T value) {
    std::memcpy(output, &value, sizeof value);
}

}  // namespace

BoardModel::BoardModel() = default;

bool BoardModel::Present() {
    std::lock_guard lock(mutex_);
    return present_;
}

// Reads key=value words from index first on. The first bad word sets error and returns false with
// settings_ unchanged, because edits go to the copy next. strtoul with base 0 takes hex and octal
// too, so "serial=0x10" stores 16. Casts cut values to the field's width: width=70000 stores 4464.
bool BoardModel::Apply(const std::vector<std::string>& words, std::size_t first, std::string* error) {
    Settings next = settings_;
    for (std::size_t i = first; i < words.size(); ++i) {
        const std::string& word = words[i];
        const std::size_t equals = word.find('=');
        if (equals == std::string::npos) {
            *error = "error no value: " + word;
            return false;
        }
        const std::string key = word.substr(0, equals);
        const std::string text = word.substr(equals + 1);
        char* end = nullptr;
        const unsigned long value = std::strtoul(text.c_str(), &end, 0);
        // The whole text must be consumed: "12abc" stops end at 'a' and is rejected.
        const bool number = !text.empty() && end != nullptr && *end == '\0';
        // "none" is the only non-numeric value accepted, and only for fail.
        if (key == "fail" && text == "none") {
            next.fail = 0;
            continue;
        }
        if (!number) {
            *error = "error not a number: " + word;
            return false;
        }
        if (key == "hardware") next.hardware = static_cast<std::uint32_t>(value);
        else if (key == "serial") next.serial = static_cast<std::uint32_t>(value);
        else if (key == "technology") next.technology = static_cast<std::uint32_t>(value);
        else if (key == "pedal") next.pedal = static_cast<std::uint8_t>(value);
        else if (key == "type") next.type = static_cast<std::uint8_t>(value);
        else if (key == "redirect") next.redirect = static_cast<std::uint8_t>(value);
        else if (key == "width") next.width = static_cast<std::uint16_t>(value);
        else if (key == "height") next.height = static_cast<std::uint16_t>(value);
        else if (key == "seed") next.seed = static_cast<std::uint16_t>(value);
        else if (key == "fail") next.fail = static_cast<std::uint32_t>(value);
        else {
            *error = "error unknown key: " + key;
            return false;
        }
    }
    settings_ = next;
    return true;
}

std::string BoardModel::Call(const std::string& command) {
    // Splitting happens before taking the lock. Only the verb is checked for every command; the
    // extra words are read only by insert and set.
    const std::vector<std::string> words = Words(command);
    if (words.empty()) return "error empty";
    std::lock_guard lock(mutex_);
    const std::string& verb = words[0];
    std::string error;
    if (verb == "insert") {
        // insert starts from default Settings, so values from earlier set commands do not carry
        // over. On failure the old settings return and present_ keeps its old value.
        const Settings saved = settings_;
        settings_ = Settings{};
        if (!Apply(words, 1, &error)) {
            settings_ = saved;
            return error;
        }
        present_ = true;
        return "ok";
    }
    if (verb == "remove") {
        present_ = false;
        return "ok";
    }
    // set edits the current settings whether or not a board is present.
    if (verb == "set") return Apply(words, 1, &error) ? "ok" : error;
    if (verb == "clear") {
        requests_.clear();
        blocks_.clear();
        return "ok";
    }
    // Each logged line is returned followed by a newline; an empty log gives an empty string.
    const std::vector<std::string>* lines = verb == "requests" ? &requests_ : verb == "blocks" ? &blocks_ : nullptr;
    if (!lines) return "error unknown command: " + verb;
    std::string text;
    for (const std::string& line : *lines) text += line + "\n";
    return text;
}

// Byte i takes sample i/2, with the low byte at even i and the high byte at odd i. For example,
// length 5 uses samples 0 and 1 whole and only the low byte of sample 2.
void BoardModel::FillImage(std::uint8_t* bytes, std::size_t length) const {
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint16_t sample = BoardImageSample(i / 2, settings_.seed);
        bytes[i] = static_cast<std::uint8_t>(i % 2 == 0 ? sample & 0xFF : sample >> 8);
    }
}

std::int32_t BoardModel::Control(std::uint32_t code, const void* input, std::uint32_t inputLength, void* output,
                                 std::uint32_t outputLength, void* image, std::uint32_t imageLength,
                                 std::uint32_t* information) {
    *information = 0;
    std::lock_guard lock(mutex_);
    if (!present_) return kNoSuchDevice;
    char line[64];
    // Logging comes before the block and fail checks, so requests that fail still appear in
    // requests_.
    if (TakesPort(code)) {
        std::int32_t port = 0;
        if (inputLength >= 4) std::memcpy(&port, input, 4);
        std::snprintf(line, sizeof line, "0x%06X port=%d", code, port);
    } else {
        std::snprintf(line, sizeof line, "0x%06X", code);
    }
    requests_.push_back(line);
    const bool carriesBlock = code == kAcquireVxd || code == kAcquire || code == kSetParams;
    if (carriesBlock) {
        // A short block is logged in requests_ but not in blocks_, and it fails before the fail
        // setting is consulted.
        if (inputLength < kBlockSize) return kBufferTooSmall;
        std::snprintf(line, sizeof line, "0x%06X ", code);
        blocks_.push_back(line + Hex(input, kBlockSize));
    }
    // The fail setting makes one chosen code fail after it is logged. The default of 0 matches no
    // BoardCode.
    if (settings_.fail == code) return kUnsuccessful;

    // Writes only when output is non-null and holds at least size bytes. information is set only
    // on success.
    auto answer = [&](std::uint32_t size, auto&& fill) -> std::int32_t {
        if (output == nullptr || outputLength < size) return kBufferTooSmall;
        fill();
        *information = size;
        return kSuccess;
    };
    switch (code) {
    case kPowerOn:
    case kPowerOff:
    case kReset: return answer(1, [&] { Put<std::uint8_t>(output, 0); });
    case kSerialNumber: return answer(4, [&] { Put(output, settings_.serial); });
    case kHardwareType: return answer(4, [&] { Put(output, settings_.hardware); });
    case kTechnology: return answer(4, [&] { Put(output, settings_.technology); });
    case kFootpedal: return answer(1, [&] { Put(output, settings_.pedal); });
    case kIdData:
        // Byte 0 is the length, byte 1 the type, bytes 3-6 the serial, byte 13 redirect, bytes
        // 25-26 width and bytes 27-28 height. All other bytes are zero, and every field is copied
        // in host byte order.
        return answer(46, [&] {
            std::uint8_t record[46] = {};
            record[0] = 46;
            record[1] = settings_.type;
            std::memcpy(record + 3, &settings_.serial, 4);
            record[13] = settings_.redirect;
            std::memcpy(record + 25, &settings_.width, 2);
            std::memcpy(record + 27, &settings_.height, 2);
            std::memcpy(output, record, sizeof record);
        });
    case kSetParams: return answer(4, [&] { Put<std::uint32_t>(output, 0); });
    case kAcquire: {
        std::uint32_t length = 0;
        // The block check above guarantees at least 36 input bytes, so offset 20 is in range.
        std::memcpy(&length, static_cast<const std::uint8_t*>(input) + kBlockBufferLength, 4);
        // A requested length of 100 with 64 bytes of output fills 64 bytes and reports 64.
        const std::uint32_t size = std::min(length, outputLength);
        if (output == nullptr && size != 0) return kBufferTooSmall;
        FillImage(static_cast<std::uint8_t*>(output), size);
        *information = size;
        return kSuccess;
    }
    case kAcquireVxd:
        if (image == nullptr) return static_cast<std::int32_t>(0xC000000Du);  // invalid parameter
        // The image is filled in the caller's mapped buffer rather than in output, so information
        // stays 0.
        FillImage(static_cast<std::uint8_t*>(image), imageLength);
        return kSuccess;
    default: return kInvalidDeviceRequest;
    }
}

}  // namespace ovx::sim
