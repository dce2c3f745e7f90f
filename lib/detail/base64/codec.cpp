// The Base64 driver: the block kernels of the level convert the whole blocks, the plain form the
// rest, so every level gives the plain form's result.
#include "detail/base64/codec.h"

#include "detail/simd/kernels.h"

namespace ostrel::detail::base64 {

void encode(const unsigned char* in, size_t n, char* out, simd::Level level) {
  Progress done = simd::kernelsAt(level).base64.encodeBlocks(in, n, out);
  plain::encode(in + done.read, n - done.read, out + done.written);
}

size_t decode(const unsigned char* in, size_t n, char* out, simd::Level level) {
  // The plain form after the kernel needs its own room: n / 4 * 3 + 4 bytes for what is left.
  const char* outEnd = out + n / 4 * 3 + kDecodeSlack;
  Progress done = simd::kernelsAt(level).base64.decodeBlocks(in, n, out, outEnd);
  return done.written + plain::decode(in + done.read, n - done.read, out + done.written);
}

}  // namespace ostrel::detail::base64
