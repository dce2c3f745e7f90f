// Compiling code for one instruction level inside a library built for the baseline processor.
//
// The library is compiled without -mavx2 and the like; each level's code sits between
// OSTREL_TARGET_<LEVEL>_BEGIN and OSTREL_TARGET_END, which compile the functions defined there
// (and the templates instantiated from there) for that level only. Include every header first,
// open the region, define the level's primitives and kernels in a namespace of their own, close
// the region. Code in a region runs only after activeLevel() (cpu.h) chose that level.
//
// Internal to the library: not installed.
#ifndef OSTREL_DETAIL_SIMD_TARGET_H
#define OSTREL_DETAIL_SIMD_TARGET_H

// Vector code is built for x86-64 with GCC or Clang; elsewhere only the plain forms exist.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define OSTREL_SIMD_X86 1
#endif

#define OSTREL_SIMD_PRAGMA(text) _Pragma(#text)

#if defined(__clang__)
#define OSTREL_TARGET_REGION(targets) \
  OSTREL_SIMD_PRAGMA(clang attribute push(__attribute__((target(targets))), apply_to = function))
#define OSTREL_TARGET_END _Pragma("clang attribute pop")
#elif defined(__GNUC__)
#define OSTREL_TARGET_REGION(targets) \
  _Pragma("GCC push_options") OSTREL_SIMD_PRAGMA(GCC target(targets))
#define OSTREL_TARGET_END _Pragma("GCC pop_options")
#endif

// The feature sets of the levels of cpu.h; the sse2 level's kernels may add SSSE3 and SSE4.1
// where the processor has them (they check cpuFeatures() before they are chosen).
#define OSTREL_TARGET_SSE2_BEGIN OSTREL_TARGET_REGION("sse2")
#define OSTREL_TARGET_SSSE3_BEGIN OSTREL_TARGET_REGION("sse2,ssse3,sse4.1")
#define OSTREL_TARGET_AVX2_BEGIN \
  OSTREL_TARGET_REGION("sse2,ssse3,sse4.1,sse4.2,popcnt,pclmul,avx,avx2,bmi,bmi2")
#define OSTREL_TARGET_AVX512_BEGIN                                        \
  OSTREL_TARGET_REGION(                                                   \
      "sse2,ssse3,sse4.1,sse4.2,popcnt,pclmul,avx,avx2,bmi,bmi2,avx512f," \
      "avx512bw,avx512vl,avx512vbmi,avx512vbmi2")

#endif  // OSTREL_DETAIL_SIMD_TARGET_H
