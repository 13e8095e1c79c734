/*
 * Reports whether the AVX2, AVX-512 and AVX-512 VBMI kernels may run. It combines CPU features
 * probed once per process with a baseline override, which starts from the OVX_IMAGING_BASELINE
 * environment variable and which ForceBaselineKernels can change later.
 */
#include "ovx/imaging/vector_paths.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace ovx::imaging {

namespace {

struct Features {
    bool avx2 = false;
    bool avx512 = false;
    bool vbmi = false;
};

const Features& Processor() {
    static const Features features = [] {
        Features f;
#if defined(__x86_64__)
        __builtin_cpu_init();  // also safe before the library's constructors ran
        f.avx2 = __builtin_cpu_supports("avx2");
        // AVX-512 counts only with both the F and BW subsets, and VBMI only on top of that. On
        // other architectures every flag stays false.
        f.avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
        f.vbmi = f.avx512 && __builtin_cpu_supports("avx512vbmi");
#endif
        return f;
    }();
    return features;
}

std::atomic<bool>& Forced() {
    static std::atomic<bool> forced{[] {
        const char* value = std::getenv("OVX_IMAGING_BASELINE");
        // Any non-empty value other than exactly "0" forces the baseline.
        return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
    }()};
    return forced;
}

}  // namespace

// Each query needs both the CPU feature and no override.
bool UseAvx2Kernels() { return Processor().avx2 && !Forced().load(std::memory_order_relaxed); }

bool UseAvx512Kernels() {
    return Processor().avx512 && !Forced().load(std::memory_order_relaxed);
}

bool UseAvx512VbmiKernels() {
    return Processor().vbmi && !Forced().load(std::memory_order_relaxed);
}

void ForceBaselineKernels(bool force) { Forced().store(force, std::memory_order_relaxed); }

bool BaselineKernelsForced() { return Forced().load(std::memory_order_relaxed); }

}  // namespace ovx::imaging
