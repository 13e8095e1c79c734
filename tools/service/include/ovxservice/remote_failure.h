#pragma once
// How the service programs' remote access reports a failure: as a code, or
// (when the debug setting is on) as a text that names the request. Codes
// and texts travel in one exception type and stay distinguishable.

#include <exception>
#include <string>

namespace ovxservice {

enum RemoteFailureCode : int {
    kRequestNotSent = 1,    // a vendor request was not sent
    kReplyNotRead = 2,      // the reply was not read, or fewer bytes came than asked
    kIdRequestNotSent = 5,  // the identification request was not sent
    kIdBlockNotRead = 6,    // the 128-byte identification block was not read in full
};

class RemoteFailure : public std::exception {
public:
    static RemoteFailure WithCode(int code) { return RemoteFailure(code, {}); }
    static RemoteFailure WithText(std::string text) { return RemoteFailure(0, std::move(text)); }

    bool HasText() const { return hasText_; }
    int Code() const { return code_; }
    const std::string& Text() const { return text_; }
    const char* what() const noexcept override { return hasText_ ? text_.c_str() : "remote failure"; }

private:
    RemoteFailure(int code, std::string text)
        : code_(code), text_(std::move(text)), hasText_(code == 0) {}
    int code_;
    std::string text_;
    bool hasText_;
};

// `debug` of section "USB" in "ovx.ini" (profile functions, default 0),
// read at every call: non-zero makes failures texts instead of codes.
int RemoteDebugSetting();

}  // namespace ovxservice
