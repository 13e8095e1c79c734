#pragma once

// One kernel source, two builds: OVX_DISPATCHED_KERNEL defines a function
// whose body is compiled once for AVX2 and once for the baseline, and which
// calls the build that UseAvx2Kernels() picks. Written before the body:
//
//   OVX_DISPATCHED_KERNEL(void, InvertKernel8,
//                         (uint8_t* d, const uint8_t* s, std::size_t n), (d, s, n)) {
//       ...
//   }

#include "ovx/imaging/vector_paths.h"

#if defined(__x86_64__)
#define OVX_DISPATCHED_KERNEL(ret, name, params, args)                                  \
    [[gnu::always_inline]] static inline ret name##Body params;                        \
    __attribute__((target("avx2"), noinline)) static ret name##Avx2 params {           \
        return name##Body args;                                                        \
    }                                                                                  \
    __attribute__((noinline)) static ret name##Baseline params {                       \
        return name##Body args;                                                        \
    }                                                                                  \
    ret name params {                                                                  \
        return ::ovx::imaging::UseAvx2Kernels() ? name##Avx2 args : name##Baseline args; \
    }                                                                                  \
    [[gnu::always_inline]] static inline ret name##Body params
#else
#define OVX_DISPATCHED_KERNEL(ret, name, params, args) ret name params
#endif
