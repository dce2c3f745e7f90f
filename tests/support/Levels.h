// Tests run once at each instruction level of the library's vector code, on the same inputs.
#ifndef OSTREL_TESTS_SUPPORT_LEVELS_H
#define OSTREL_TESTS_SUPPORT_LEVELS_H

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "detail/simd/cpu.h"

namespace ostrel::detail::simd {
// Test names and failure messages show a level by its name.
inline void PrintTo(Level level, std::ostream* out) { *out << levelName(level); }
}  // namespace ostrel::detail::simd

namespace ostrel::test {

using detail::simd::Level;

// A fixture whose tests run with their level (GetParam()) forced from start to end; a level the
// processor does not run is skipped. Instantiate with OSTREL_AT_EVERY_LEVEL.
class AtEveryLevel : public testing::TestWithParam<Level> {
 protected:
  void SetUp() override {
    if (!level.supported()) GTEST_SKIP() << "the processor does not run this level";
  }
  detail::simd::ScopedLevel level{GetParam()};
};

// The test name suffix of a level: its name.
inline std::string levelParamName(const testing::TestParamInfo<Level>& info) {
  return detail::simd::levelName(info.param);
}

}  // namespace ostrel::test

// Instantiates the tests of `Fixture`, derived from AtEveryLevel, once for every level, whether or
// not the processor runs it (so that every machine lists the same tests), as Levels/<Fixture>.*.
#define OSTREL_AT_EVERY_LEVEL(Fixture)                                             \
  INSTANTIATE_TEST_SUITE_P(                                                        \
      Levels, Fixture,                                                             \
      testing::Values(::ostrel::test::Level::plain, ::ostrel::test::Level::sse2,   \
                      ::ostrel::test::Level::avx2, ::ostrel::test::Level::avx512), \
      ::ostrel::test::levelParamName)

#endif  // OSTREL_TESTS_SUPPORT_LEVELS_H
