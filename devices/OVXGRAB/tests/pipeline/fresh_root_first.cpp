// Gives this test program its fresh machine root before any library that it
// links at load time starts. Such a library's attach (the driver interface
// reads its settings when it loads) settles the process's machine root, and
// library constructors run before the program's own, so the test support's
// fresh root would come too late: the process would share the user's root
// with every other test process.
//
// The program's pre-initialisation functions run before any library's, but
// before the C library has set up its environment too. So this one reads the
// environment it was started with, makes the root, and starts the program
// again in place (same process id) with the root named in its environment
// from the first instruction on. The test support takes that root as given;
// this file removes it when the program ends.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace {

constexpr char kOwnerVariable[] = "OVXGRAB_TEST_ROOT_OWNER=";

char g_root[256];

// The value of name= in envp, or null.
const char* Find(char** envp, const char* nameWithEquals) {
    const std::size_t length = std::strlen(nameWithEquals);
    for (char** e = envp; e != nullptr && *e != nullptr; ++e)
        if (std::strncmp(*e, nameWithEquals, length) == 0) return *e + length;
    return nullptr;
}

void FreshRootFirst(int, char** argv, char** envp) {
    const char* owner = Find(envp, kOwnerVariable);
    const char* given = Find(envp, "OVX_ROOT=");
    if (owner != nullptr) {
        // Started again by the code below (same process id): the root is
        // this process's to remove. A child process inherits the variable
        // with another id and leaves the root alone. Never started twice.
        if (std::atol(owner) == static_cast<long>(getpid()) && given != nullptr && std::strlen(given) < sizeof g_root)
            std::strcpy(g_root, given);
        return;
    }
    const char* shared = Find(envp, "OVX_TEST_SHARED_ROOT=");
    if (shared != nullptr && std::strcmp(shared, "1") == 0 && given != nullptr && *given != '\0') return;

    const char* tmp = Find(envp, "TMPDIR=");
    static char root[sizeof g_root];
    if (std::snprintf(root, sizeof root, "%s/ovx-test-XXXXXX", tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") >=
        static_cast<int>(sizeof root))
        return;
    if (mkdtemp(root) == nullptr) return;

    // The environment again, with the root, the shared-root switch of the
    // test support and the owner's process id in place of any earlier ones.
    std::size_t count = 0;
    while (envp != nullptr && envp[count] != nullptr) ++count;
    char** environment = static_cast<char**>(std::calloc(count + 4, sizeof(char*)));
    static char rootEntry[sizeof root + 16];
    static char ownerEntry[64];
    if (environment == nullptr) {
        rmdir(root);
        return;
    }
    std::snprintf(rootEntry, sizeof rootEntry, "OVX_ROOT=%s", root);
    std::snprintf(ownerEntry, sizeof ownerEntry, "%s%ld", kOwnerVariable, static_cast<long>(getpid()));
    std::size_t n = 0;
    for (std::size_t i = 0; i < count; ++i)
        if (std::strncmp(envp[i], "OVX_ROOT=", 9) != 0 && std::strncmp(envp[i], "OVX_TEST_SHARED_ROOT=", 21) != 0)
            environment[n++] = envp[i];
    environment[n++] = rootEntry;
    environment[n++] = const_cast<char*>("OVX_TEST_SHARED_ROOT=1");
    environment[n++] = ownerEntry;
    environment[n] = nullptr;
    execve("/proc/self/exe", argv, environment);
    // Not started again: go on as before, without the root.
    std::free(environment);
    rmdir(root);
}

__attribute__((section(".preinit_array"), used)) void (*const g_freshRootFirst)(int, char**, char**) =
    FreshRootFirst;

__attribute__((destructor)) void RemoveFreshRoot() {
    if (g_root[0] == '\0' || std::getenv("OVX_KEEP_ROOT") != nullptr) return;
    std::error_code ignored;
    std::filesystem::remove_all(g_root, ignored);
}

}  // namespace
