// The delimiter search: the form of the active level, memmem at the plain level and for what the
// vector forms leave.
#include "detail/imf/find.h"

#include <cstring>

#include "detail/simd/target.h"

namespace ostrel::detail::imf {

const char* findTail(const char* p, const char* end, const char* needle, size_t length) {
  if (static_cast<size_t>(end - p) < length) return nullptr;
  return static_cast<const char*>(memmem(p, static_cast<size_t>(end - p), needle, length));
}

const char* findNeedle(const char* p, const char* end, const char* needle, size_t length,
                       simd::Level level) {
#ifdef OSTREL_SIMD_X86
  switch (level) {
    case simd::Level::avx512:
    case simd::Level::avx2:
      return avx2::findNeedle(p, end, needle, length);
    case simd::Level::sse2:
      return sse2::findNeedle(p, end, needle, length);
    case simd::Level::plain:
      break;
  }
#else
  (void)level;
#endif
  return findTail(p, end, needle, length);
}

}  // namespace ostrel::detail::imf
