/*
 * Counts, across all threads, the bytes the C heap holds, in two atomics: the current total and
 * the highest total seen. Under AddressSanitizer, the sanitizer's malloc and free hooks feed the
 * counts. Otherwise the malloc family is replaced and forwarded to the C library's __libc_ entry
 * points, counting each block's usable size. HeapPeak records the held count as its base and
 * lowers the peak to it. Because the counters are shared by the whole process, only one HeapPeak
 * can measure at a time.
 */
#include <ovx/testing/heap.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <malloc.h>

namespace {

std::atomic<long long> held{0};
std::atomic<long long> peak{0};

void Took(std::size_t bytes) {
    // fetch_add returns the total before the addition, so the bytes are added again to get the new
    // total.
    const long long now = held.fetch_add(static_cast<long long>(bytes)) + static_cast<long long>(bytes);
    long long seen = peak.load();
    // On failure, compare_exchange_weak reloads seen, so the loop stops once another thread has
    // stored a peak at least as high.
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
}

void Gave(std::size_t bytes) { held.fetch_sub(static_cast<long long>(bytes)); }

}  // namespace

#if defined(__SANITIZE_ADDRESS__)

// AddressSanitizer keeps the heap itself and tells of each block through
// hooks.
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, std::size_t),
                                              void (*onFree)(const volatile void*));
std::size_t __sanitizer_get_allocated_size(const volatile void* p);
}

namespace {

void OnMalloc(const volatile void*, std::size_t size) { Took(size); }
// The free hook is not given a size, so the block's size is asked of the sanitizer. This path
// counts requested sizes, whereas the other path counts usable sizes.
void OnFree(const volatile void* p) { Gave(__sanitizer_get_allocated_size(p)); }

const int installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);

}  // namespace

#else

// The C library's allocator, reached by the names it keeps for programs
// that put their own functions in front of it, as this one does: every
// allocation of the process, the C library's own included, comes here.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void __libc_free(void*);
void* __libc_memalign(std::size_t, std::size_t);

void* malloc(std::size_t size) {
    void* p = __libc_malloc(size);
    if (p) Took(malloc_usable_size(p));
    return p;
}

void* calloc(std::size_t count, std::size_t size) {
    void* p = __libc_calloc(count, size);
    if (p) Took(malloc_usable_size(p));
    return p;
}

void* realloc(void* old, std::size_t size) {
    // The old size is read before the call, because the old pointer may no longer be valid
    // afterwards.
    const std::size_t before = old ? malloc_usable_size(old) : 0;
    void* p = __libc_realloc(old, size);
    if (p) {
        Gave(before);
        Took(malloc_usable_size(p));
    } else if (old && size == 0) {
        Gave(before);
    }
    return p;
}

void free(void* p) {
    if (p) Gave(malloc_usable_size(p));
    __libc_free(p);
}

void* memalign(std::size_t alignment, std::size_t size) {
    void* p = __libc_memalign(alignment, size);
    if (p) Took(malloc_usable_size(p));
    return p;
}

// aligned_alloc is routed through memalign, so each block is counted exactly once.
void* aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }

int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    // Rejects an alignment below pointer size or one that is not a power of two, before anything
    // is allocated.
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* p = memalign(alignment, size);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}
}

#endif

namespace ovx::testing {

// Resetting the peak to the current total makes Bytes report only the rise that happens after
// construction.
HeapPeak::HeapPeak() : base_(held.load()) { peak.store(base_); }

std::size_t HeapPeak::Bytes() const {
    const long long most = peak.load() - base_;
    // The result is clamped at zero, because frees by other threads can pull the peak below base.
    return most > 0 ? static_cast<std::size_t>(most) : 0;
}

}  // namespace ovx::testing
