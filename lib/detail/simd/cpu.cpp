#include "detail/simd/cpu.h"

#include <atomic>

#include "detail/simd/target.h"

namespace ostrel::detail::simd {

namespace {

constexpr uint32_t kAvx2Level = kSse2 | kAvx2 | kBmi1 | kBmi2 | kPclmul;
constexpr uint32_t kAvx512Level =
    kAvx2Level | kAvx512f | kAvx512bw | kAvx512vl | kAvx512vbmi | kAvx512vbmi2;

uint32_t detectFeatures() {
  uint32_t features = 0;
#ifdef OSTREL_SIMD_X86
  // The builtins consult cpuid and, for AVX and AVX-512, whether the operating system saves
  // the wider registers.
  __builtin_cpu_init();
  const struct {
    bool present;
    Feature feature;
  } checks[] = {
      {__builtin_cpu_supports("sse2") != 0, kSse2},
      {__builtin_cpu_supports("ssse3") != 0, kSsse3},
      {__builtin_cpu_supports("sse4.1") != 0, kSse41},
      {__builtin_cpu_supports("sse4.2") != 0, kSse42},
      {__builtin_cpu_supports("pclmul") != 0, kPclmul},
      {__builtin_cpu_supports("avx2") != 0, kAvx2},
      {__builtin_cpu_supports("bmi") != 0, kBmi1},
      {__builtin_cpu_supports("bmi2") != 0, kBmi2},
      {__builtin_cpu_supports("avx512f") != 0, kAvx512f},
      {__builtin_cpu_supports("avx512bw") != 0, kAvx512bw},
      {__builtin_cpu_supports("avx512vl") != 0, kAvx512vl},
      {__builtin_cpu_supports("avx512vbmi") != 0, kAvx512vbmi},
      {__builtin_cpu_supports("avx512vbmi2") != 0, kAvx512vbmi2},
  };
  for (const auto& check : checks) {
    if (check.present) features |= check.feature;
  }
#endif
  return features;
}

Level levelOf(uint32_t features) {
  if ((features & kAvx512Level) == kAvx512Level) return Level::avx512;
  if ((features & kAvx2Level) == kAvx2Level) return Level::avx2;
  if (features & kSse2) return Level::sse2;
  return Level::plain;
}

// The level chosen without forcing: the processor's, capped by the build switches.
Level automaticLevel() {
  Level level = detectedLevel();
#if defined(OSTREL_NO_SSE2)
  level = Level::plain;
#elif defined(OSTREL_NO_AVX2)
  if (level > Level::sse2) level = Level::sse2;
#endif
  return level;
}

// The active level in the low byte and kForced when a test chose it; kUnset until the first
// call. Constant-initialised, so it is valid before any constructor runs.
constexpr int kUnset = -1;
constexpr int kForced = 0x100;
std::atomic<int> state{kUnset};

}  // namespace

uint32_t cpuFeatures() {
  static const uint32_t features = detectFeatures();
  return features;
}

Level detectedLevel() { return levelOf(cpuFeatures()); }

std::vector<Level> availableLevels() {
  std::vector<Level> levels;
  for (int level = 0; level <= static_cast<int>(detectedLevel()); ++level) {
    levels.push_back(static_cast<Level>(level));
  }
  return levels;
}

Level activeLevel() {
  int current = state.load(std::memory_order_relaxed);
  if (current == kUnset) {
    // Threads racing here compute the same value; the first store wins.
    int chosen = static_cast<int>(automaticLevel());
    if (state.compare_exchange_strong(current, chosen, std::memory_order_relaxed)) current = chosen;
  }
  return static_cast<Level>(current & 0xFF);
}

bool forceLevel(Level level) {
  if (level > detectedLevel()) return false;
  state.store(static_cast<int>(level) | kForced, std::memory_order_relaxed);
  return true;
}

void resetLevel() { state.store(static_cast<int>(automaticLevel()), std::memory_order_relaxed); }

const char* levelName(Level level) {
  switch (level) {
    case Level::plain:
      return "plain";
    case Level::sse2:
      return "sse2";
    case Level::avx2:
      return "avx2";
    case Level::avx512:
      return "avx512";
  }
  return "unknown";
}

ScopedLevel::ScopedLevel(Level level)
    : previous_(activeLevel()),
      wasForced_((state.load(std::memory_order_relaxed) & kForced) != 0),
      supported_(forceLevel(level)) {}

ScopedLevel::~ScopedLevel() {
  if (!supported_) return;
  if (wasForced_) {
    state.store(static_cast<int>(previous_) | kForced, std::memory_order_relaxed);
  } else {
    resetLevel();
  }
}

}  // namespace ostrel::detail::simd
