#include "Base64.h"

#include "detail/base64/codec.h"
#include "detail/simd/cpu.h"

namespace ostrel {

const std::string base64_chars = detail::base64::kAlphabet;

namespace {

// The whole window of `view`, from its first byte.
const unsigned char* windowStart(ZString& view) {
  view.reset();
  return reinterpret_cast<const unsigned char*>(view.getData());
}

}  // namespace

bool Base64::isBase64(unsigned char c) { return detail::base64::inAlphabet(c); }

MString Base64::encode(ZString data) {
  const unsigned char* in = windowStart(data);
  size_t count = data.getLength();
  MString result;
  result.setSize(static_cast<int>((count + 2) / 3 * 4));
  detail::base64::encode(in, count, result.data, detail::simd::activeLevel());
  return result;
}

MString Base64::decode(ZString b64data) {
  const unsigned char* in = windowStart(b64data);
  size_t available = b64data.getLength();
  // Sized for the whole window and the kernels' scratch stores, then cut to what was decoded.
  MString result;
  result.setSize(static_cast<int>(available / 4 * 3 + detail::base64::kDecodeSlack));
  size_t written = detail::base64::decode(in, available, result.data, detail::simd::activeLevel());
  result.setSize(static_cast<int>(written));
  return result;
}

}  // namespace ostrel
