#pragma once
// The firmware programmer's Verify: compares the remote's program memory
// with the image of the revision the remote reports, through the loader
// pair, and tells the user the outcome in one message box. The extracted
// files are deleted and the remote restarted on every way out.

#include <win/types.h>

namespace ovxservice {

// How Verify ended (the message box shown says the same).
enum VerifyOutcome : int {
    kVerified = 0,        // string 145
    kMismatch,            // string 144 after six comparisons
    kImageMissing,        // string 159 with the image's name
    kNoRemote,            // string 143
    kLoaderRefused,       // string 142
    kRemoteFailed,        // a failure of the remote access layer (its text, or string 118 + n)
};

// Times the memory is compared before a mismatch is reported.
inline constexpr int kVerifyAttempts = 6;

VerifyOutcome VerifyFirmware(HWND owner);

}  // namespace ovxservice
