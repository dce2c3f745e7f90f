// The choice of the instruction level that the library's vector code runs at.
#include <gtest/gtest.h>

#include <algorithm>

#include "detail/simd/cpu.h"

namespace ostrel::detail::simd {
namespace {

TEST(SimdLevel, AvailableLevelsRiseFromPlainToTheDetectedOne) {
  std::vector<Level> levels = availableLevels();
  ASSERT_FALSE(levels.empty());
  for (size_t i = 0; i < levels.size(); ++i) EXPECT_EQ(static_cast<size_t>(levels[i]), i);
  EXPECT_EQ(levels.back(), detectedLevel());
}

// The build switches that the sanitizer run (OSTREL_NO_AVX2) and the portable run
// (OSTREL_NO_SSE2) set decide which kernels the rest of the suite goes through.
TEST(SimdLevel, WithoutForcingTheBuildSwitchesCapTheDetectedLevel) {
  resetLevel();
  Level expected = detectedLevel();
#if defined(OSTREL_NO_SSE2)
  expected = Level::plain;
#elif defined(OSTREL_NO_AVX2)
  expected = std::min(expected, Level::sse2);
#endif
  EXPECT_EQ(activeLevel(), expected) << levelName(activeLevel());
}

TEST(SimdLevel, ScopedLevelsForceAndRestoreInNestedOrder) {
  resetLevel();
  const Level automatic = activeLevel();
  {
    ScopedLevel outer(Level::plain);
    ASSERT_TRUE(outer.supported());
    EXPECT_EQ(activeLevel(), Level::plain);
    {
      ScopedLevel inner(detectedLevel());
      EXPECT_EQ(activeLevel(), detectedLevel());
    }
    EXPECT_EQ(activeLevel(), Level::plain);
  }
  EXPECT_EQ(activeLevel(), automatic);
}

TEST(SimdLevel, ALevelAboveTheProcessorsCannotBeForced) {
  if (detectedLevel() == Level::avx512) GTEST_SKIP() << "the processor runs every level";
  resetLevel();
  const Level automatic = activeLevel();
  EXPECT_FALSE(forceLevel(Level::avx512));
  ScopedLevel scoped(Level::avx512);
  EXPECT_FALSE(scoped.supported());
  EXPECT_EQ(activeLevel(), automatic);
}

TEST(SimdLevel, EveryLevelHasItsName) {
  EXPECT_STREQ(levelName(Level::plain), "plain");
  EXPECT_STREQ(levelName(Level::sse2), "sse2");
  EXPECT_STREQ(levelName(Level::avx2), "avx2");
  EXPECT_STREQ(levelName(Level::avx512), "avx512");
}

}  // namespace
}  // namespace ostrel::detail::simd
