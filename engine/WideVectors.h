#pragma once

// Marks a function to be built once for each of the wide vector units that x86-64
// processors may have (AVX-512, AVX2) besides the baseline; the loader picks the
// best one for the processor. Only plain IEEE arithmetic is generated (the build
// never contracts a * b + c), so every version gives the same results to the bit.
// Not under ThreadSanitizer, whose instrumented code cannot run yet when the
// loader picks.
#if defined(__GNUC__) && defined(__x86_64__) && defined(__ELF__) && ! defined(__SANITIZE_THREAD__)
 #define TV_WIDE_VECTOR_CLONES __attribute__ ((target_clones ("avx512f", "avx2", "default")))
#else
 #define TV_WIDE_VECTOR_CLONES
#endif
