// Memory blocks, system information, environment and computer name.

#include <win/kernel.h>

#include "internal.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <unistd.h>

namespace {

// GlobalAlloc blocks. A fixed block's handle is its address, as on Windows;
// a moveable block has a handle of its own that GlobalLock turns into the
// address. Both carry their size in a table, so GlobalSize and GlobalFree
// can tell a block from a stray pointer.
struct Block {
    void* data;
    SIZE_T size;
    bool moveable;
    UINT locks;
};

struct Blocks {
    std::mutex lock;
    std::unordered_map<void*, Block> byHandle;
};
Blocks& TheBlocks() {
    static Blocks* b = new Blocks;
    return *b;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    // calloc of at least one byte: a zero-size block still has an address.
    void* data = (flags & GMEM_ZEROINIT) ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
    if (!data) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    const bool moveable = (flags & GMEM_MOVEABLE) != 0;
    // A block whose handle or table entry cannot be had is no block: null,
    // as when the memory itself cannot be had.
    std::unique_ptr<char> moveableHandle;
    try {
        if (moveable) moveableHandle.reset(new char);
        void* handle = moveable ? static_cast<void*>(moveableHandle.get()) : data;
        Blocks& b = TheBlocks();
        std::lock_guard guard(b.lock);
        b.byHandle[handle] = Block{data, bytes, moveable, 0};
        moveableHandle.release();
        return handle;
    } catch (const std::bad_alloc&) {
        std::free(data);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

HGLOBAL GlobalReAlloc(HGLOBAL memory, SIZE_T bytes, UINT flags) {
    Blocks& b = TheBlocks();
    std::lock_guard guard(b.lock);
    auto it = b.byHandle.find(memory);
    if (it == b.byHandle.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    Block block = it->second;
    // A fixed block may move only when the caller allows it.
    if (!block.moveable && !(flags & GMEM_MOVEABLE) && bytes > block.size) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    void* data = std::realloc(block.data, bytes ? bytes : 1);
    if (!data) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if ((flags & GMEM_ZEROINIT) && bytes > block.size)
        std::memset(static_cast<char*>(data) + block.size, 0, bytes - block.size);
    block.data = data;
    block.size = bytes;
    b.byHandle.erase(it);
    void* handle = block.moveable ? memory : data;
    b.byHandle[handle] = block;
    return handle;
}

LPVOID GlobalLock(HGLOBAL memory) {
    Blocks& b = TheBlocks();
    std::lock_guard guard(b.lock);
    auto it = b.byHandle.find(memory);
    if (it == b.byHandle.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (it->second.moveable) ++it->second.locks;
    return it->second.data;
}

BOOL GlobalUnlock(HGLOBAL memory) {
    Blocks& b = TheBlocks();
    std::lock_guard guard(b.lock);
    auto it = b.byHandle.find(memory);
    if (it == b.byHandle.end()) return ovx::platform::detail::Fail(ERROR_INVALID_HANDLE);
    if (it->second.locks == 0) {
        SetLastError(158);  // ERROR_NOT_LOCKED
        return FALSE;
    }
    // TRUE while the block stays locked, FALSE with NO_ERROR when unlocked.
    if (--it->second.locks > 0) return TRUE;
    SetLastError(NO_ERROR);
    return FALSE;
}

SIZE_T GlobalSize(HGLOBAL memory) {
    Blocks& b = TheBlocks();
    std::lock_guard guard(b.lock);
    auto it = b.byHandle.find(memory);
    if (it == b.byHandle.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return it->second.size;
}

HGLOBAL GlobalFree(HGLOBAL memory) {
    if (!memory) return nullptr;
    Blocks& b = TheBlocks();
    std::lock_guard guard(b.lock);
    auto it = b.byHandle.find(memory);
    if (it == b.byHandle.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return memory;
    }
    std::free(it->second.data);
    if (it->second.moveable) delete static_cast<char*>(memory);
    b.byHandle.erase(it);
    return nullptr;
}

void GetSystemInfo(SYSTEM_INFO* info) {
    if (!info) return;
    std::memset(info, 0, sizeof *info);
    // The system is a 32-bit x86 program: it sees "Intel" on x86 and x86-64.
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_INTEL;
    info->dwPageSize = static_cast<DWORD>(sysconf(_SC_PAGESIZE));
    info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(0x10000);
    info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(0x7FFEFFFF);
    long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    if (cpus < 1) cpus = 1;
    if (cpus > 32) cpus = 32;  // the mask of a 32-bit process has 32 bits
    info->dwNumberOfProcessors = static_cast<DWORD>(cpus);
    info->dwActiveProcessorMask = cpus >= 32 ? 0xFFFFFFFFu : ((1u << cpus) - 1);
    info->dwProcessorType = PROCESSOR_INTEL_PENTIUM;
    info->dwAllocationGranularity = 65536;
    info->wProcessorLevel = 6;
    info->wProcessorRevision = 0;
}

namespace {
std::mutex environmentLock;
}

DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size) {
    if (!name || !*name) return ovx::platform::detail::Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard guard(environmentLock);
    const char* value = std::getenv(name);
    if (!value) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    const std::size_t length = std::strlen(value);
    if (!buffer || size < length + 1) return static_cast<DWORD>(length + 1);
    std::memcpy(buffer, value, length + 1);
    return static_cast<DWORD>(length);
}

BOOL SetEnvironmentVariableA(LPCSTR name, LPCSTR value) {
    if (!name || !*name || std::strchr(name, '=')) return ovx::platform::detail::Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard guard(environmentLock);
    if (!value) {
        if (!std::getenv(name)) return ovx::platform::detail::Fail(ERROR_ENVVAR_NOT_FOUND);
        unsetenv(name);
        return TRUE;
    }
    return setenv(name, value, 1) == 0 ? TRUE : ovx::platform::detail::FailWithErrno();
}

BOOL GetComputerNameA(LPSTR buffer, LPDWORD size) {
    if (!size) return ovx::platform::detail::Fail(ERROR_INVALID_PARAMETER);
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0) std::strcpy(host, "OVX");
    // A NetBIOS name: the host name up to its first dot, upper case, at most
    // 15 characters.
    std::string name(host);
    name = name.substr(0, name.find('.')).substr(0, 15);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
    if (!buffer || *size < name.size() + 1) {
        *size = static_cast<DWORD>(name.size() + 1);
        return ovx::platform::detail::Fail(ERROR_BUFFER_OVERFLOW);
    }
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    *size = static_cast<DWORD>(name.size());
    return TRUE;
}
