// The fresh machine root of a test or fuzz process (see ovx/testing/machine.h).
// Kept apart from the child processes, which need GoogleTest, so that a fuzz
// target gets its own root without it.

#include <ovx/testing/machine.h>

#include <ovx/platform/machine_root.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <string>
#include <unistd.h>

namespace ovx::testing {
namespace {

std::string& Root() {
    static std::string* root = new std::string;
    return *root;
}
pid_t rootOwner = 0;

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    std::remove(path);
    return 0;
}

void RemoveRoot() {
    if (getpid() != rootOwner || Root().empty()) return;
    if (std::getenv("OVX_KEEP_ROOT")) {
        std::fprintf(stderr, "machine root kept: %s\n", Root().c_str());
        return;
    }
    nftw(Root().c_str(), RemoveEntry, 32, FTW_DEPTH | FTW_PHYS);
}

// Runs before main and before any test code asks the platform for its root.
__attribute__((constructor(101))) void PrepareMachineRoot() {
    const char* shared = std::getenv("OVX_TEST_SHARED_ROOT");
    const char* given = std::getenv("OVX_ROOT");
    const bool sharedRoot = shared && std::strcmp(shared, "1") == 0 && given && *given;
    // A library that resolved the root in its attach (before this runs) has
    // fixed it for the whole process: the test would write into the user's
    // machine. Stop loudly instead.
    if (platform::MachineRootResolved() && !sharedRoot) {
        std::fputs("ovx_testing: a library resolved the machine root before the test could set its own; "
                   "a library's attach must not touch the machine\n",
                   stderr);
        std::abort();
    }
    if (sharedRoot) {
        Root() = given;
    } else {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ovx-test-XXXXXX";
        if (!mkdtemp(pattern.data())) {
            std::perror("ovx_testing: mkdtemp");
            std::abort();
        }
        Root() = pattern;
        rootOwner = getpid();
        setenv("OVX_ROOT", pattern.c_str(), 1);
        std::atexit(RemoveRoot);
    }
    platform::EnsureMachineLayout();
}

}  // namespace

const std::string& RootPath() { return Root(); }

}  // namespace ovx::testing
