#pragma once

// The per-sample kernels are compiled three times, for the x86-64 baseline (SSE2), for AVX2 and
// for x86-64-v4 (AVX-512), and the loader picks the one the machine runs once, at start. The newer
// sets buy the three-operand forms of the same two-lane operations (no register copies before
// them) and, with AVX-512, twice the registers (no state spilled to memory between steps). The
// build never fuses a product and a sum into one FMA, so every version gives the same results to
// the bit. Elsewhere (other compilers, platforms without ifunc) the attribute is empty and the
// baseline runs.
#if defined(__GNUC__) && ! defined(__clang__) && defined(__x86_64__) && defined(__linux__) && ! defined(VELMAR_NO_DISPATCH)
    #define VELMAR_DISPATCH __attribute__ ((target_clones ("arch=x86-64-v4", "avx2", "default")))
#else
    #define VELMAR_DISPATCH
#endif

// What a kernel calls must be compiled into each of its versions, not called as a baseline
// function of its own (and on a per-sample chain a call would put the state through memory).
// VELMAR_KERNEL_INLINE_LAMBDA does the same for a lambda (written after its parameter list).
#if defined(__GNUC__) || defined(__clang__)
    #define VELMAR_KERNEL_INLINE inline __attribute__ ((always_inline))
    #define VELMAR_KERNEL_INLINE_LAMBDA __attribute__ ((always_inline))
#elif defined(_MSC_VER)
    #define VELMAR_KERNEL_INLINE __forceinline
    #define VELMAR_KERNEL_INLINE_LAMBDA
#else
    #define VELMAR_KERNEL_INLINE inline
    #define VELMAR_KERNEL_INLINE_LAMBDA
#endif
