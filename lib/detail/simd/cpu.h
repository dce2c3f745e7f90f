// Instruction levels of x86-64 processors and the one the library's vector code runs at.
//
// Vector code is organised per level: for each level only the primitives are written (with the
// target region macros of target.h), and each algorithm is written once over them; kernels.h
// gives the kernels of the active level.
//
// Internal to the library: not installed.
#ifndef OSTREL_DETAIL_SIMD_CPU_H
#define OSTREL_DETAIL_SIMD_CPU_H

#include <cstdint>
#include <vector>

namespace ostrel::detail::simd {

// Ordered: every level includes what the ones before it need.
enum class Level : uint8_t {
  plain,   // scalar loops, any processor
  sse2,    // 128-bit vectors, SSE2 (every x86-64 processor)
  avx2,    // 256-bit vectors: AVX2 with BMI1, BMI2 and PCLMULQDQ
  avx512,  // 512-bit vectors: AVX-512 F, BW, VL, VBMI and VBMI2, on top of the avx2 level
};

// Single features of the processor, of which the levels are made.
enum Feature : uint32_t {
  kSse2 = 1u << 0,
  kSsse3 = 1u << 1,
  kSse41 = 1u << 2,
  kSse42 = 1u << 3,
  kPclmul = 1u << 4,
  kAvx2 = 1u << 5,
  kBmi1 = 1u << 6,
  kBmi2 = 1u << 7,
  kAvx512f = 1u << 8,
  kAvx512bw = 1u << 9,
  kAvx512vl = 1u << 10,
  kAvx512vbmi = 1u << 11,
  kAvx512vbmi2 = 1u << 12,
};

// The features of this processor that the library's vector code was built for (with operating
// system support for the wider registers). Zero where no vector code is built (not x86-64).
uint32_t cpuFeatures();

// The highest level this processor runs.
Level detectedLevel();

// Every level this processor runs, from plain upwards.
std::vector<Level> availableLevels();

// The level the library's vector code runs at: the detected level, capped by the build switches
// OSTREL_NO_AVX2 (at most sse2) and OSTREL_NO_SSE2 (plain), unless forceLevel() chose another.
// Chosen once on first use; safe to call from any thread.
Level activeLevel();

// Makes every later call of the library run at `level`, for tests that run each level on the
// same inputs. Any level the processor runs may be forced, above the build switches' cap too.
// Returns false, changing nothing, when the processor does not run `level`. Not meant to be
// called while other threads use the library.
[[nodiscard]] bool forceLevel(Level level);

// Goes back to the level activeLevel() chooses by itself.
void resetLevel();

// "plain", "sse2", "avx2" or "avx512".
const char* levelName(Level level);

// Forces a level for the lifetime of the object, then restores the level that was active.
class ScopedLevel {
 public:
  // Forces `level` when the processor runs it (supported() tells); otherwise changes nothing.
  explicit ScopedLevel(Level level);
  ~ScopedLevel();
  ScopedLevel(const ScopedLevel&) = delete;
  ScopedLevel& operator=(const ScopedLevel&) = delete;
  bool supported() const { return supported_; }

 private:
  Level previous_;
  bool wasForced_;
  bool supported_;
};

}  // namespace ostrel::detail::simd

#endif  // OSTREL_DETAIL_SIMD_CPU_H
