// The delimiter search: the active level's form (detail/imf/delimiter.h), and memmem for what the
// block loop leaves.
#include "detail/imf/find.h"

#include <cstring>

#include "detail/simd/kernels.h"

namespace ostrel::detail::imf {

const char* findTail(const char* p, const char* end, const char* needle, size_t length) {
  if (static_cast<size_t>(end - p) < length) return nullptr;
  return static_cast<const char*>(memmem(p, static_cast<size_t>(end - p), needle, length));
}

const char* findNeedle(const char* p, const char* end, const char* needle, size_t length,
                       simd::Level level) {
  return simd::kernelsAt(level).findDelimiter(p, end, needle, length);
}

}  // namespace ostrel::detail::imf
