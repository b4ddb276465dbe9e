#pragma once

// The per-sample kernels are compiled twice, for the x86-64 baseline (SSE2) and for AVX2, and the
// loader picks the one the machine runs once, at start. AVX2 here buys the three-operand (VEX)
// forms of the same two-lane operations, which spare the register copies SSE2's two-operand forms
// need; it brings no FMA, so both versions give the same results to the bit. Elsewhere (other
// compilers, platforms without ifunc) the attribute is empty and the baseline runs.
#if defined(__GNUC__) && ! defined(__clang__) && defined(__x86_64__) && defined(__linux__) && ! defined(VELMAR_NO_DISPATCH)
    #define VELMAR_DISPATCH __attribute__ ((target_clones ("avx2", "default")))
#else
    #define VELMAR_DISPATCH
#endif

// What a kernel calls must be compiled into each of its versions, not called as a baseline
// function of its own (and on a per-sample chain a call would put the state through memory).
#if defined(__GNUC__) || defined(__clang__)
    #define VELMAR_KERNEL_INLINE inline __attribute__ ((always_inline))
#elif defined(_MSC_VER)
    #define VELMAR_KERNEL_INLINE __forceinline
#else
    #define VELMAR_KERNEL_INLINE inline
#endif
