#include "Base64.h"

#include <cstdint>

#include "Exception.h"
#include "detail/base64/codec.h"
#include "detail/mail/decode.h"
#include "detail/simd/cpu.h"

namespace ostrel {

const std::string base64_chars = detail::base64::kAlphabet;

namespace {

// The whole window of `view`, from its first byte.
const unsigned char* windowStart(ZString& view) {
  view.reset();
  return reinterpret_cast<const unsigned char*>(view.getData());
}

using detail::simd::Level;

// Bytes of MIME Base64 text per line (57 bytes of data) and the line break after a full line.
constexpr size_t kMimeLineBytes = 57;
constexpr size_t kMimeLineCharacters = 76;

bool isMimeBreak(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The padding at `p` (just after a first '=') ends a group of `carried` characters held in
// `group`: writes its one or two bytes at `out` and checks that only breaks follow. Returns the
// bytes written.
size_t finishPadding(const unsigned char* p, const unsigned char* end, uint32_t group, int carried,
                     char* out) {
  if (carried < 2) throw Exception("Base64 padding out of place.");
  if (carried == 2) {
    while (p < end && isMimeBreak(*p)) ++p;
    if (p == end || *p != '=') throw Exception("Base64 padding out of place.");
    ++p;
  }
  while (p < end && isMimeBreak(*p)) ++p;
  if (p != end) throw Exception("Base64 padding out of place.");
  if (carried == 2) {
    out[0] = static_cast<char>(group >> 4);
    return 1;
  }
  out[0] = static_cast<char>(group >> 10);
  out[1] = static_cast<char>(group >> 2);
  return 2;
}

// Decodes MIME Base64 text into `out` (room for n / 4 * 3 + kDecodeSlack + 3 bytes) and returns
// the bytes written. The kernel takes the whole groups up to the next byte outside the alphabet;
// the loop below takes that byte and any group cut by it, then hands back to the kernel.
size_t decodeMimeText(const unsigned char* in, size_t n, char* out, Level level) {
  const unsigned char* p = in;
  const unsigned char* end = in + n;
  char* o = out;
  uint32_t group = 0;
  int carried = 0;
  while (p < end) {
    if (carried == 0) {
      size_t whole = static_cast<size_t>(end - p) & ~size_t{3};
      size_t groups = detail::base64::decode(p, whole, o, level) / 3;
      p += groups * 4;
      o += groups * 3;
      if (p == end) break;
    }
    unsigned char c = *p++;
    int value = detail::base64::valueOf(c);
    if (value >= 0) {
      group = group << 6 | static_cast<uint32_t>(value);
      if (++carried == 4) {
        o[0] = static_cast<char>(group >> 16);
        o[1] = static_cast<char>(group >> 8);
        o[2] = static_cast<char>(group);
        o += 3;
        carried = 0;
        group = 0;
      }
    } else if (c == '=') {
      return static_cast<size_t>(o - out) + finishPadding(p, end, group, carried, o);
    } else if (!isMimeBreak(c)) {
      throw Exception("Invalid character in Base64 text.");
    }
  }
  if (carried != 0) throw Exception("Base64 text ends inside a group of four characters.");
  return static_cast<size_t>(o - out);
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

void Base64::decodeMime(ZString text, MString& out) {
  const unsigned char* in = windowStart(text);
  size_t count = text.getLength();
  size_t before = out.length;
  out.setSize(MString::checkedLength(before + count / 4 * 3 + detail::base64::kDecodeSlack + 3));
  size_t written;
  try {
    written = decodeMimeText(in, count, out.data + before, detail::simd::activeLevel());
  } catch (...) {
    out.setSize(static_cast<int>(before));
    throw;
  }
  out.setSize(static_cast<int>(before + written));
  out.onChange();
}

void Base64::encodeMime(ZString data, MString& out) {
  const unsigned char* in = windowStart(data);
  size_t count = data.getLength();
  size_t characters = (count + 2) / 3 * 4;
  size_t lines = (characters + kMimeLineCharacters - 1) / kMimeLineCharacters;
  size_t before = out.length;
  out.setSize(MString::checkedLength(before + characters + (lines > 0 ? 2 * (lines - 1) : 0)));
  char* o = out.data + before;
  Level level = detail::simd::activeLevel();
  for (size_t i = 0; i < count; i += kMimeLineBytes) {
    size_t take = count - i < kMimeLineBytes ? count - i : kMimeLineBytes;
    detail::base64::encode(in + i, take, o, level);
    o += (take + 2) / 3 * 4;
    if (i + kMimeLineBytes < count) {
      *o++ = '\r';
      *o++ = '\n';
    }
  }
  out.onChange();
}

bool Base64::decodeMimeLenient(ZString text, MString& out) {
  const char* p = text.getData();
  const char* end = p + static_cast<size_t>(text.getCursor() - p) + text.getLength();
  std::string bytes;
  bool clean = p == nullptr || detail::mail::decodeBase64Lenient(p, end, bytes);
  out << bytes;
  return clean;
}

}  // namespace ostrel
