#pragma once

/** Marks a function whose loops run twice as wide with AVX2: the compiler
    builds it twice, for AVX2 and for the baseline, and the loader picks one
    for the processor it runs on. AVX2 is asked for without FMA, so nothing
    is contracted and both builds give the same floats, lane for lane.

    Only with GCC or Clang on x86-64 Linux (the loader's ifunc support), and
    not under the sanitizers: ThreadSanitizer crashes in ifunc resolvers.
    Defining VELTRANE_NO_VECTOR_CLONES builds the baseline only (to test it
    on a machine that has AVX2). */
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define VELTRANE_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELTRANE_SANITIZED 1
#endif

#if defined(__x86_64__) && defined(__linux__) && (defined(__GNUC__) || defined(__clang__)) && ! defined(__AVX2__) &&   \
    ! defined(VELTRANE_SANITIZED) && ! defined(VELTRANE_NO_VECTOR_CLONES)
#define VELTRANE_VECTOR_CLONES __attribute__ ((target_clones ("avx2", "default")))
#else
#define VELTRANE_VECTOR_CLONES
#endif
