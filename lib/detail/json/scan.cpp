// The choice of the JSON kernels by instruction level, and the steps that need no block
// classification of their own.
#include "detail/json/scan.h"

#include <algorithm>
#include <cstring>

#include "detail/simd/target.h"

namespace ostrel::detail::json {

extern const Kernels kPlainKernels;
#ifdef OSTREL_SIMD_X86
extern const Kernels kSse2Kernels;
extern const Kernels kAvx2Kernels;
extern const Kernels kAvx512Kernels;
#endif

const Kernels& kernelsAt(simd::Level level) {
#ifdef OSTREL_SIMD_X86
  switch (level) {
    case simd::Level::avx512:
      return kAvx512Kernels;
    case simd::Level::avx2:
      return kAvx2Kernels;
    case simd::Level::sse2:
      return kSse2Kernels;
    case simd::Level::plain:
      break;
  }
#else
  (void)level;
#endif
  return kPlainKernels;
}

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

const char* skipDigits(const char* p, const char* end) {
  while (p < end && isDigit(*p)) ++p;
  return p;
}

bool startsWith(const char* p, const char* end, const char* word, size_t count) {
  return static_cast<size_t>(end - p) >= count && memcmp(p, word, count) == 0;
}

}  // namespace

const char* skipNumber(const char* p, const char* end, Failure& failure) {
  if (p < end && *p == '-') ++p;
  if (p >= end || !isDigit(*p)) {
    failure = {"Invalid JSON number.", p};
    return nullptr;
  }
  p = skipDigits(p, end);
  if (p < end && *p == '.') p = skipDigits(p + 1, end);
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    p = skipDigits(p, end);
  }
  return p;
}

const char* skipValue(const char* p, const char* end, Failure& failure) {
  const Kernels& scan = kernels();
  for (int pass = 0; pass < 2; ++pass) {
    if (p >= end) break;
    char c = *p;
    if (c == '"') {
      const char* close = scan.stringEnd(p + 1, end);
      if (close < end) return close + 1;
      failure = {"Unterminated JSON string.", end};
      return nullptr;
    }
    if (c == '{' || c == '[') {
      bool inString = false;
      const char* stop = scan.containerEnd(p, end, inString);
      if (stop == nullptr) {
        failure = {inString ? "Unterminated JSON string." : "Unterminated JSON object/array.", end};
      }
      return stop;
    }
    if (c == '-' || isDigit(c)) return skipNumber(p, end, failure);
    if (startsWith(p, end, "true", 4) || startsWith(p, end, "null", 4)) return p + 4;
    if (startsWith(p, end, "false", 5)) return p + 5;
    if (pass > 0 || !isSpace(c)) break;
    p = pastWhitespace(p, end);
  }
  failure = {"Unrecognized JSON value.", p};
  return nullptr;
}

}  // namespace ostrel::detail::json
