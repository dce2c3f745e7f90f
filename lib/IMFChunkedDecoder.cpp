/*
 * Decodes a chunked body with a state machine that keeps its place between calls. decode() and
 * decodeInPlace() both drive run(), which passes each run of chunk data to a sink and goes from
 * size line to data to line end and back, until a size of 0 leads to the trailer section. A size
 * line or trailer section that the input cuts changes no state, so the next call must present it
 * again from its first byte. After a failure the decoder refuses work until reset().
 */
#include "IMFChunkedDecoder.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "Exception.h"
#include "detail/text/byte_class.h"

namespace ostrel {

namespace {

// A byte a chunk extension may hold: tab, visible US-ASCII, blank and 8-bit bytes (quoted
// strings and tokens alike; the extension is skipped, not read).
bool isExtensionByte(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return u == '\t' || (u >= 0x20 && u != 0x7F);
}

// The value of each byte as a hexadecimal digit in either case, or -1: one load per digit of a
// chunk size.
struct HexDigits {
  int8_t value[256] = {};
  constexpr HexDigits() {
    for (int c = 0; c < 256; ++c)
      value[c] = static_cast<int8_t>(detail::hexValue(static_cast<char>(c)));
  }
};
constexpr HexDigits kHexDigits;

constexpr const char* kNotHex = "Chunk size is not a hexadecimal number.";
constexpr const char* kNoCRLF = "Chunk line not ended by CR LF.";
constexpr const char* kDataNoCRLF = "Chunk data not followed by CR LF.";
constexpr const char* kUsedAfterFailure = "Chunked body decoder used after a failure.";

}  // namespace

IMFChunkedDecoder::IMFChunkedDecoder(const IMFLimits& limits) : limits(limits) {}

void IMFChunkedDecoder::reset() {
  state = State::sizeLine;
  remaining = 0;
  decodedLength = 0;
  trailers.clear();
}

uint64_t IMFChunkedDecoder::getBytesNeeded() const {
  switch (state) {
    case State::data:
      return remaining + 2;
    case State::dataCR:
      return 2;
    case State::done:
      return 0;
    // dataLF lands here too: its CR is already consumed and just the LF is due.
    default:
      return 1;
  }
}

void IMFChunkedDecoder::fail(const char* text) {
  state = State::failed;
  throw Exception(text);
}

const char* IMFChunkedDecoder::sizeLine(const char* p, const char* end) {
  uint64_t size = 0;
  size_t digits = 0;
  const char* q = p;
  for (; q < end; ++q) {
    // The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed.
    int digit = kHexDigits.value[static_cast<unsigned char>(*q)];
    if (digit < 0) break;
    // Leading zeros count as digits, so an endless run of them is stopped too.
    if (digits == limits.chunkSizeDigits) fail("Chunk size longer than the limit.");
    // A set bit among the top four would be lost by the multiplication: 0x0FFFFFFFFFFFFFFF can
    // take one more digit, 0x1000000000000000 cannot.
    if (size >> 60) fail("Chunk size too large.");
    size = size * 16 + static_cast<uint64_t>(digit);
    ++digits;
  }
  // More digits may follow in the next piece ("1" may become "1F"), so nothing is stored yet.
  if (q == end) return nullptr;
  if (digits == 0) fail(kNotHex);
  // chunk-ext: *( BWS ";" BWS ext-name [ BWS "=" BWS ext-value ] ), skipped up to the line end.
  const char* extension = q;
  if (*q == ' ' || *q == '\t' || *q == ';') {
    while (q < end && (*q == ' ' || *q == '\t')) ++q;
    // Blanks must lead to a ';', so "5 " before CR LF is refused. Blanks that reach the end pass
    // on to the cut test below.
    if (q < end && *q != ';') fail(kNotHex);
    while (q < end && isExtensionByte(*q)) ++q;
    // Counted from the first blank or ';', and tested before the cut test, so an overlong
    // extension is refused without waiting for its line end.
    if (static_cast<size_t>(q - extension) > limits.chunkExtensionBytes) {
      fail("Chunk extension longer than the limit.");
    }
    if (q == end) return nullptr;
    if (*q != '\r' && *q != '\n') fail("Control byte in a chunk extension.");
  }
  if (*q == '\n') fail(kNoCRLF);
  if (*q != '\r') fail(kNotHex);
  if (q + 1 == end) return nullptr;
  if (q[1] != '\n') fail(kNoCRLF);
  // State changes only here, once the whole line is present; that is what makes rereading a cut
  // line harmless.
  remaining = size;
  state = size == 0 ? State::trailer : State::data;
  return q + 2;
}

const char* IMFChunkedDecoder::trailerSection(const char* p, const char* end) {
  // Reading *p needs p < end, which the loop in run() ensures. A CR at once means an empty trailer
  // section.
  if (*p == '\r') {
    if (p + 1 == end) return nullptr;
    if (p[1] != '\n') fail(kNoCRLF);
    trailers.clear();
    return p + 2;
  }
  if (*p == '\n') fail(kNoCRLF);
  // Fields up to the empty line, read within the limit: a section the limit cuts is refused.
  size_t available = static_cast<size_t>(end - p);
  bool capped = available > limits.trailerBytes;
  ZString in(const_cast<char*>(p), capped ? limits.trailerBytes : available);
  trailers.clear();
  bool closed;
  try {
    closed = IMFHeader::parseBlock(in, trailers, limits, IMFHeader::Rules::http);
  } catch (...) {
    // parseBlock throws without going through fail(), so the failed state is set here.
    state = State::failed;
    trailers.clear();
    throw;
  }
  if (trailers.size() > limits.fieldCount) fail("More header fields than the limit.");
  if (!closed) {
    trailers.clear();
    // With the limit reached more input cannot help; otherwise null asks for the rest of the
    // section.
    if (capped) fail("Chunk trailer longer than the limit.");
    return nullptr;
  }
  return in.getCursor();
}

template <typename Sink>
const char* IMFChunkedDecoder::run(const char* p, const char* end, Sink&& sink) {
  if (state == State::failed) throw Exception(kUsedAfterFailure);
  while (p < end) {
    switch (state) {
      case State::sizeLine: {
        const char* next = sizeLine(p, end);
        if (next == nullptr) return p;
        p = next;
        break;
      }
      case State::data: {
        size_t available = static_cast<size_t>(end - p);
        // The cast cannot lose bits, as it is applied only when remaining is below a size_t.
        size_t n = remaining < available ? static_cast<size_t>(remaining) : available;
        sink(p, n);
        decodedLength += n;
        remaining -= n;
        p += n;
        // If data is still missing, n took all the input, so the loop ends with the state still on
        // data.
        if (remaining != 0) break;
        // The CR LF after the data is read straight on when it is here.
        if (end - p >= 2 && p[0] == '\r' && p[1] == '\n') {
          p += 2;
          state = State::sizeLine;
        } else {
          // Taken when fewer than two bytes are left or they are not CR LF. The one-byte states
          // then accept a line end split between pieces, or refuse wrong bytes.
          state = State::dataCR;
        }
        break;
      }
      case State::dataCR:
        if (*p != '\r') fail(kDataNoCRLF);
        ++p;
        state = State::dataLF;
        break;
      case State::dataLF:
        if (*p != '\n') fail(kDataNoCRLF);
        ++p;
        state = State::sizeLine;
        break;
      case State::trailer: {
        const char* next = trailerSection(p, end);
        if (next == nullptr) return p;
        state = State::done;
        return next;
      }
      case State::done:
      case State::failed:
        return p;
    }
  }
  return p;
}

bool IMFChunkedDecoder::decode(ZString& in, std::vector<ZString>& data) {
  const char* p = in.getCursor();
  // Marks where this call's windows begin: a failure removes those and keeps the ones from earlier
  // calls.
  const size_t before = data.size();
  try {
    const char* next = run(p, p + in.getLength(), [&](const char* bytes, size_t n) {
      data.emplace_back(const_cast<char*>(bytes), n);
    });
    // Reached only without an exception, so a failed call leaves the cursor where it was.
    in.setCursor(const_cast<char*>(next));
  } catch (const std::bad_alloc&) {
    data.erase(data.begin() + static_cast<std::ptrdiff_t>(before), data.end());
    // A vector that cannot grow throws from inside the sink, past fail(), so the state is set
    // here.
    state = State::failed;
    throw Exception("Not enough memory to parse the message.");
  } catch (...) {
    data.erase(data.begin() + static_cast<std::ptrdiff_t>(before), data.end());
    state = State::failed;
    throw;
  }
  return state == State::done;
}

size_t IMFChunkedDecoder::decodeInPlace(char* buffer, size_t length, size_t& decoded) {
  decoded = 0;
  const char* next = run(buffer, buffer + length, [&](const char* bytes, size_t n) {
    // memmove because source and target may overlap: in "5\r\nhello" the data moves from offset 3
    // to 0. Data already in place, as when a call starts inside a chunk, is not moved.
    if (buffer + decoded != bytes) memmove(buffer + decoded, bytes, n);
    decoded += n;
  });
  return static_cast<size_t>(next - buffer);
}

}  // namespace ostrel
