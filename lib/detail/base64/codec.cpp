// The Base64 driver: the block kernel of the active level converts the whole blocks, the plain
// form the rest, so every level gives the plain form's result.
#include "detail/base64/codec.h"

#include "detail/simd/target.h"

namespace ostrel::detail::base64 {

namespace {

using simd::Level;

#ifdef OSTREL_SIMD_X86
// The sse2 level's kernel uses SSSE3's byte shuffle and SSE4.1's blend; without them that level
// converts with the plain form.
bool hasSsse3Kernel() {
  constexpr uint32_t needed = simd::kSsse3 | simd::kSse41;
  return (simd::cpuFeatures() & needed) == needed;
}
#endif

}  // namespace

void encode(const unsigned char* in, size_t n, char* out, Level level) {
  Progress done;
#ifdef OSTREL_SIMD_X86
  switch (level) {
    case Level::avx512:
      done = avx512::encodeBlocks(in, n, out);
      break;
    case Level::avx2:
      done = avx2::encodeBlocks(in, n, out);
      break;
    case Level::sse2:
      if (hasSsse3Kernel()) done = ssse3::encodeBlocks(in, n, out);
      break;
    case Level::plain:
      break;
  }
#else
  (void)level;
#endif
  plain::encode(in + done.read, n - done.read, out + done.written);
}

size_t decode(const unsigned char* in, size_t n, char* out, Level level) {
  Progress done;
#ifdef OSTREL_SIMD_X86
  // The plain form after the kernel needs its own room: n / 4 * 3 + 4 bytes for what is left.
  const char* outEnd = out + n / 4 * 3 + kDecodeSlack;
  switch (level) {
    case Level::avx512:
      done = avx512::decodeBlocks(in, n, out, outEnd);
      break;
    case Level::avx2:
      done = avx2::decodeBlocks(in, n, out, outEnd);
      break;
    case Level::sse2:
      if (hasSsse3Kernel()) done = ssse3::decodeBlocks(in, n, out, outEnd);
      break;
    case Level::plain:
      break;
  }
#else
  (void)level;
#endif
  return done.written + plain::decode(in + done.read, n - done.read, out + done.written);
}

}  // namespace ostrel::detail::base64
