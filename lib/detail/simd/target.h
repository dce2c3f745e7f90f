// Compiling code for one instruction level inside a library built for the baseline processor.
//
// The library is compiled without -mavx2 and the like; each level's code sits between
// OSTREL_TARGET_<LEVEL>_BEGIN and OSTREL_TARGET_END, which compile the functions defined there
// (and the templates instantiated from there) for that level only. Include every header first,
// open the region, include the level's primitives and the algorithms (all in unnamed namespaces,
// so no level shares a compiled function with another), close the region (see level_avx2.cpp). Code
// in a region runs only after activeLevel() (cpu.h) chose that level.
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

// The feature sets of the levels of cpu.h, no more than each level needs.
#define OSTREL_TARGET_SSE2_BEGIN OSTREL_TARGET_REGION("sse2")
#define OSTREL_TARGET_AVX2_BEGIN \
  OSTREL_TARGET_REGION("sse2,ssse3,sse4.1,sse4.2,popcnt,pclmul,avx,avx2,bmi,bmi2")
#define OSTREL_TARGET_AVX512_BEGIN                                        \
  OSTREL_TARGET_REGION(                                                   \
      "sse2,ssse3,sse4.1,sse4.2,popcnt,pclmul,avx,avx2,bmi,bmi2,avx512f," \
      "avx512bw,avx512vl,avx512vbmi,avx512vbmi2")

#endif  // OSTREL_DETAIL_SIMD_TARGET_H
