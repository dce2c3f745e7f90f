#include "JString.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>
#include <typeinfo>

// The scans below come in up to three forms: AVX2 clones chosen at run time, SSE2 paths, and
// plain loops. Defining OSTREL_NO_AVX2 or OSTREL_NO_SSE2 builds without the first or the first two,
// so the test suite can run every form on one machine.
#if defined(__SSE2__) && !defined(OSTREL_NO_SSE2)
#define OSTREL_JSON_SSE2 1
#include <emmintrin.h>
#endif

// An AVX2 and carry-less multiply clone of the container step is built for x86-64 with GCC or
// Clang and taken only when the processor has both.
#if defined(OSTREL_JSON_SSE2) && !defined(OSTREL_NO_AVX2) && defined(__x86_64__) && \
    (defined(__GNUC__) || defined(__clang__))
#define OSTREL_JSON_AVX2 1
#include <immintrin.h>
#endif

#include "Exception.h"

namespace ostrel {

namespace {

#ifdef OSTREL_JSON_AVX2
// Whether the processor runs the AVX2 clones below (which also use PCLMULQDQ). Read at run time
// only; before dynamic initialisation it reads false, which selects the plain paths.
const bool kHasAvx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("pclmul");
#endif

// --- Byte tables and fast scans ------------------------------------------------------------------

// A 256-entry membership table, so a scan tests one byte with one load.
struct ByteTable {
  bool hit[256] = {};
  constexpr explicit ByteTable(std::string_view bytes) {
    for (char c : bytes) hit[static_cast<unsigned char>(c)] = true;
  }
  bool operator[](char c) const { return hit[static_cast<unsigned char>(c)]; }
};

constexpr ByteTable kWhitespace(std::string_view(" \t\n\r"));
constexpr ByteTable kWhitespaceOrQuote(std::string_view(" \t\n\r\""));
constexpr ByteTable kPrettySpecial(std::string_view("{}[],:\""));
constexpr ByteTable kNeedsEscape(std::string_view(
    "\"\\\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16"
    "\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f\0",
    34));

const char* scanTo(const char* p, const char* end, const ByteTable& table) {
  while (p < end && !table[*p]) ++p;
  return p;
}

// Bit i of each mask tells whether byte i of a 64-byte block is that byte.
struct BlockMasks {
  uint64_t quote = 0;
  uint64_t backslash = 0;
  uint64_t open = 0;
  uint64_t close = 0;
};

BlockMasks classifyBlock(const char* block, char open, char close) {
  BlockMasks masks;
#ifdef OSTREL_JSON_SSE2
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i opener = _mm_set1_epi8(open);
  const __m128i closer = _mm_set1_epi8(close);
  for (int i = 0; i < 4; ++i) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i));
    auto bits = [&](__m128i wanted) {
      unsigned found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted)));
      return static_cast<uint64_t>(found) << (16 * i);
    };
    masks.quote |= bits(quote);
    masks.backslash |= bits(backslash);
    masks.open |= bits(opener);
    masks.close |= bits(closer);
  }
#else
  for (int i = 0; i < 64; ++i) {
    uint64_t bit = uint64_t{1} << i;
    char c = block[i];
    if (c == '"') masks.quote |= bit;
    if (c == '\\') masks.backslash |= bit;
    if (c == open) masks.open |= bit;
    if (c == close) masks.close |= bit;
  }
#endif
  return masks;
}

// Bit i of the result is the parity of the bits 0..i of `x`: between quotes, ones.
uint64_t prefixXor(uint64_t x) {
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  x ^= x << 32;
  return x;
}

// Bit i of the result tells whether byte i of the block is escaped by a backslash. `carry` is 1
// when the block's first byte is escaped by the previous block's last backslash, and is set for
// the next block. Backslashes are rare, so a loop over them beats a branch-free formula.
uint64_t escapedBytes(uint64_t backslash, uint64_t& carry) {
  uint64_t escapes = carry;
  carry = 0;
  backslash &= ~escapes;
  while (backslash != 0) {
    int bit = __builtin_ctzll(backslash);
    if (bit == 63) {
      carry = 1;
      break;
    }
    escapes |= uint64_t{2} << bit;
    backslash &= ~(uint64_t{3} << bit);
  }
  return escapes;
}

// What the step over one 64-byte block of a container carries to the next.
struct ContainerScan {
  long depth = 0;
  bool escaped = false;   // the block ended on a backslash inside a string
  bool inString = false;  // the block ended inside a string
};

// Finishes one block of findContainerEnd() from its masks; `strings` marks the bytes inside
// strings and `escapeCarry` the escape that runs into the next block. Returns just past the
// closer that ends the container, or nullptr to go on with the next block.
inline const char* finishContainerBlock(const char* block, size_t count, char open, char close,
                                        const BlockMasks& masks, uint64_t strings,
                                        uint64_t escapeCarry, ContainerScan& scan) {
  // Backslashes only escape inside strings; a block with one outside a string is walked.
  if ((masks.backslash & ~strings) == 0) {
    scan.escaped = escapeCarry != 0;
    scan.inString = (strings >> 63) != 0;
    uint64_t opens = masks.open & ~strings;
    uint64_t closes = masks.close & ~strings;
    // Only the brackets outside strings are looked at, one set bit at a time.
    for (uint64_t events = opens | closes; events != 0; events &= events - 1) {
      int bit = __builtin_ctzll(events);
      scan.depth += ((opens >> bit) & 1) ? 1 : -1;
      if (scan.depth <= 0) return block + bit + 1;
    }
    return nullptr;
  }
  for (size_t i = 0; i < count; ++i) {
    char c = block[i];
    if (scan.inString) {
      if (scan.escaped) {
        scan.escaped = false;
      } else if (c == '\\') {
        scan.escaped = true;
      } else if (c == '"') {
        scan.inString = false;
      }
    } else if (c == '"') {
      scan.inString = true;
    } else if (c == open || c == close) {
      scan.depth += c == open ? 1 : -1;
      if (scan.depth <= 0) return block + i + 1;
    }
  }
  return nullptr;
}

// The bytes of the block at `block` with `count` (at most 64) valid; a short last block is copied
// into `last`, padded with zero bytes that match nothing.
const char* paddedBlock(const char* block, size_t count, char* last) {
  if (count == 64) return block;
  memset(last, 0, 64);
  memcpy(last, block, count);
  return last;
}

// --- Whitespace between tokens ------------------------------------------------------------------
//
// Compact text has no whitespace between tokens, so the scans test for it only where a token they
// expect is not there. A run of whitespace (a line feed and an indent, usually) is then measured
// with the whitespace mask of a 64-byte block, as compaction classifies it.

// Bit i tells whether byte i of the block is a blank, tab, LF or CR.
uint64_t whitespaceMask(const char* block) {
  uint64_t space = 0;
#ifdef OSTREL_JSON_SSE2
  const __m128i blank = _mm_set1_epi8(' ');
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  for (int i = 0; i < 4; ++i) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i));
    __m128i found =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, blank), _mm_cmpeq_epi8(bytes, tab)),
                     _mm_or_si128(_mm_cmpeq_epi8(bytes, lf), _mm_cmpeq_epi8(bytes, cr)));
    space |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(found))) << (16 * i);
  }
#else
  for (int i = 0; i < 64; ++i) space |= static_cast<uint64_t>(kWhitespace[block[i]]) << i;
#endif
  return space;
}

// The first byte at or after `p` that is not whitespace, or `end`.
const char* pastWhitespaceRun(const char* p, const char* end) {
#ifdef OSTREL_JSON_SSE2
  // Most runs are a line feed and an indent: the first 16 bytes settle them.
  if (end - p >= 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i found = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')),
                                              _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t'))),
                                 _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')),
                                              _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r'))));
    unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(found)) & 0xFFFF;
    if (other != 0) return p + __builtin_ctz(other);
    p += 16;
  }
#endif
  char last[64];
  for (; p < end; p += 64) {
    size_t count = end - p >= 64 ? 64 : static_cast<size_t>(end - p);
    // The zero bytes that pad a short block are not whitespace, so the run always stops in it.
    uint64_t other = ~whitespaceMask(paddedBlock(p, count, last));
    if (other != 0) return p + __builtin_ctzll(other);
  }
  return end;
}

// Past the whitespace at `p`: one blank (after a colon) is stepped over here, a longer run
// measured by the block mask.
inline const char* pastWhitespace(const char* p, const char* end) {
  if (p < end && kWhitespace[*p]) {
    ++p;
    if (p < end && kWhitespace[*p]) p = pastWhitespaceRun(p, end);
  }
  return p;
}

inline char* pastWhitespace(char* p, const char* end) {
  return const_cast<char*>(pastWhitespace(static_cast<const char*>(p), end));
}

// The start of the whitespace that ends just before `p`, going back no further than `floor`.
// Used once per write, not while scanning.
char* whitespaceBefore(char* p, const char* floor) {
  while (p > floor && kWhitespace[p[-1]]) --p;
  return p;
}

#ifdef OSTREL_JSON_AVX2
// Bit i tells whether byte i of the 64 bytes held in `low` and `high` equals `wanted`'s bytes.
__attribute__((target("avx2"))) inline uint64_t equalMask64(__m256i low, __m256i high,
                                                            __m256i wanted) {
  uint32_t lowBits = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, wanted)));
  uint32_t highBits = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, wanted)));
  return uint64_t{lowBits} | uint64_t{highBits} << 32;
}

// findContainerEnd() for processors with AVX2 and PCLMULQDQ: two 32-byte compares per byte class,
// and the quote parity from one carry-less multiply by all ones instead of six shifts.
__attribute__((target("avx2,pclmul"))) const char* findContainerEndAvx2(const char* p,
                                                                        const char* end,
                                                                        bool& inString) {
  const char open = *p;
  const char close = open == '{' ? '}' : ']';
  const __m256i quote = _mm256_set1_epi8('"');
  const __m256i backslash = _mm256_set1_epi8('\\');
  const __m256i opener = _mm256_set1_epi8(open);
  const __m256i closer = _mm256_set1_epi8(close);
  ContainerScan scan;
  alignas(32) char last[64];
  for (const char* block = p; block < end; block += 64) {
    size_t count = end - block >= 64 ? 64 : static_cast<size_t>(end - block);
    const char* bytes = paddedBlock(block, count, last);
    __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
    __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32));
    BlockMasks masks;
    masks.quote = equalMask64(low, high, quote);
    masks.backslash = equalMask64(low, high, backslash);
    masks.open = equalMask64(low, high, opener);
    masks.close = equalMask64(low, high, closer);
    uint64_t escapeCarry = scan.escaped ? 1 : 0;
    uint64_t escapes = escapedBytes(masks.backslash, escapeCarry);
    __m128i parity =
        _mm_clmulepi64_si128(_mm_set_epi64x(0, static_cast<long long>(masks.quote & ~escapes)),
                             _mm_set1_epi8(static_cast<char>(0xFF)), 0);
    uint64_t strings =
        static_cast<uint64_t>(_mm_cvtsi128_si64(parity)) ^ (scan.inString ? ~uint64_t{0} : 0);
    const char* stop =
        finishContainerBlock(block, count, open, close, masks, strings, escapeCarry, scan);
    if (stop != nullptr) return stop;
  }
  inString = scan.inString;
  return nullptr;
}

#endif

// Just past the closer that ends the container opened at `p` (brackets of the opener's kind
// counted outside strings), or nullptr when the text ends first; `inString` then tells whether
// it ended inside a string. Works on 64-byte blocks: a block without backslashes finds its
// strings from the parity of its quotes and only looks at its brackets one by one when they can
// close the container; a block with backslashes is walked byte by byte.
const char* findContainerEnd(const char* p, const char* end, bool& inString) {
#ifdef OSTREL_JSON_AVX2
  if (kHasAvx2) return findContainerEndAvx2(p, end, inString);
#endif
  const char open = *p;
  const char close = open == '{' ? '}' : ']';
  ContainerScan scan;
  char last[64];
  for (const char* block = p; block < end; block += 64) {
    size_t count = end - block >= 64 ? 64 : static_cast<size_t>(end - block);
    BlockMasks masks = classifyBlock(paddedBlock(block, count, last), open, close);
    uint64_t escapeCarry = scan.escaped ? 1 : 0;
    uint64_t escapes = escapedBytes(masks.backslash, escapeCarry);
    uint64_t strings = prefixXor(masks.quote & ~escapes) ^ (scan.inString ? ~uint64_t{0} : 0);
    const char* stop =
        finishContainerBlock(block, count, open, close, masks, strings, escapeCarry, scan);
    if (stop != nullptr) return stop;
  }
  inString = scan.inString;
  return nullptr;
}

// The bytes of one step of a string scan that a backslash escapes, from the step's backslashes
// (bit i for byte i, `lastBit` the step's last byte). `escapeCarry` is 1 when the step's first byte
// is escaped by the step before, and is set for the step after.
inline unsigned escapedInStep(unsigned slashes, int lastBit, unsigned& escapeCarry) {
  unsigned escapes = escapeCarry;
  escapeCarry = 0;
  slashes &= ~escapes;
  while (slashes != 0) {
    int bit = __builtin_ctz(slashes);
    if (bit == lastBit) {
      escapeCarry = 1;
      break;
    }
    escapes |= 2u << bit;
    slashes &= ~(3u << bit);
  }
  return escapes;
}

// findStringEnd() one byte at a time, for the bytes left after the wide steps.
const char* findStringEndPlain(const char* p, const char* end) {
  for (; p < end; ++p) {
    if (*p == '"') return p;
    if (*p == '\\' && ++p == end) break;
  }
  return end;
}

#ifdef OSTREL_JSON_AVX2
// findStringEnd() over 32 bytes per step, for processors with AVX2.
__attribute__((target("avx2"))) const char* findStringEndAvx2(const char* p, const char* end) {
  const __m256i quote = _mm256_set1_epi8('"');
  const __m256i backslash = _mm256_set1_epi8('\\');
  unsigned escapeCarry = 0;
  while (end - p >= 32) {
    __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    unsigned quotes = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, quote)));
    unsigned slashes =
        static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, backslash)));
    quotes &= ~escapedInStep(slashes, 31, escapeCarry);
    if (quotes != 0) return p + __builtin_ctz(quotes);
    p += 32;
  }
  if (escapeCarry != 0 && p < end) ++p;
  return findStringEndPlain(p, end);
}
#endif

// The double quote that closes a string whose contents begin at `p`, or `end` when there is none.
// A backslash escapes the byte after it. Sixteen bytes are compared at a time: a step without a
// backslash (the usual case) is settled by one bit scan, and only steps with backslashes work out
// which quotes they escape.
const char* findStringEnd(const char* p, const char* end) {
#ifdef OSTREL_JSON_AVX2
  if (kHasAvx2) return findStringEndAvx2(p, end);
#endif
#ifdef OSTREL_JSON_SSE2
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  unsigned escapeCarry = 0;  // 1 when the step's first byte is escaped
  while (end - p >= 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    unsigned quotes = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, quote)));
    unsigned slashes = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, backslash)));
    quotes &= ~escapedInStep(slashes, 15, escapeCarry);
    if (quotes != 0) return p + __builtin_ctz(quotes);
    p += 16;
  }
  if (escapeCarry != 0 && p < end) ++p;
#endif
  return findStringEndPlain(p, end);
}

// findStringEnd() with the common case inline: when the first 16 bytes hold a quote and no
// backslash before it, that quote closes the string, which settles most member names and short
// strings without a call.
inline const char* findShortStringEnd(const char* p, const char* end) {
#ifdef OSTREL_JSON_SSE2
  if (end - p >= 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    unsigned quotes =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'))));
    unsigned slashes =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))));
    unsigned first = quotes & (0u - quotes);
    if (quotes != 0 && (slashes & (first - 1)) == 0) return p + __builtin_ctz(quotes);
  }
#endif
  return findStringEnd(p, end);
}

bool sameBytes(const char* a, size_t aLength, const char* b, size_t bLength) {
  return aLength == bLength && (aLength == 0 || memcmp(a, b, aLength) == 0);
}

bool startsWithWord(const char* p, const char* end, const char* word, size_t count) {
  return static_cast<size_t>(end - p) >= count && memcmp(p, word, count) == 0;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// --- Strict check of one JSON value (set() decides with it whether a value goes in raw, and
// validate() reports the first fault of a document) -----------------------------------------------

// How deep set() accepts a raw value, and how deep validate() accepts a document.
constexpr int kMaxValueDepth = 4096;
constexpr int kMaxDocumentDepth = 65536;

const char* skipBlanks(const char* p, const char* end) {
  while (p < end && kWhitespace[*p]) ++p;
  return p;
}

// After the escape that begins at the backslash `p`, or nullptr when it is not a JSON escape.
const char* validEscape(const char* p, const char* end) {
  if (end - p < 2) return nullptr;
  switch (p[1]) {
    case '"':
    case '\\':
    case '/':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't':
      return p + 2;
    case 'u':
      if (end - p < 6) return nullptr;
      for (int i = 2; i < 6; ++i) {
        if (!isHexDigit(p[i])) return nullptr;
      }
      return p + 6;
    default:
      return nullptr;
  }
}

// The first fault of a text: where it is and what is wrong there. No reason: no fault.
struct Fault {
  const char* at = nullptr;
  const char* reason = nullptr;
};

// The string content from `p` up to its first unescaped double quote (returned in `at`, or `end`
// when there is none), or the first byte that cannot stand inside a JSON string as it is: a
// control byte or a backslash that begins no valid escape.
Fault checkStringContent(const char* p, const char* end) {
  for (;;) {
    p = scanTo(p, end, kNeedsEscape);
    if (p >= end || *p == '"') return {p, nullptr};
    if (*p != '\\') return {p, "Control character in string."};
    const char* after = validEscape(p, end);
    if (after == nullptr) return {p, "Invalid escape in string."};
    p = after;
  }
}

// Whether the bytes can stand between the quotes of a JSON string as they are.
bool isStringContent(const char* p, const char* end) {
  Fault content = checkStringContent(p, end);
  return content.reason == nullptr && content.at == end;
}

const char* skipDigits(const char* p, const char* end) {
  while (p < end && isDigit(*p)) ++p;
  return p;
}

// Past the well-formed number at `p` (no leading zeros, digits after '.' and after the exponent
// mark), or nullptr.
const char* validNumber(const char* p, const char* end) {
  if (p < end && *p == '-') ++p;
  if (p >= end || !isDigit(*p)) return nullptr;
  p = (*p == '0') ? p + 1 : skipDigits(p, end);
  if (p < end && *p == '.') {
    const char* digits = p + 1;
    p = skipDigits(digits, end);
    if (p == digits) return nullptr;
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    const char* digits = p;
    p = skipDigits(digits, end);
    if (p == digits) return nullptr;
  }
  return p;
}

// Past the well-formed string whose opening quote is at `p`, or nullptr with the fault.
const char* checkString(const char* p, const char* end, Fault& fault) {
  Fault content = checkStringContent(p + 1, end);
  if (content.reason != nullptr) {
    fault = content;
  } else if (content.at >= end) {
    fault = {p, "Unterminated string."};
  } else {
    return content.at + 1;
  }
  return nullptr;
}

// Past the scalar value at `p` (p < end), or nullptr with the fault.
const char* checkScalar(const char* p, const char* end, Fault& fault) {
  const char* after = nullptr;
  switch (*p) {
    case '"':
      return checkString(p, end, fault);
    case 't':
      after = startsWithWord(p, end, "true", 4) ? p + 4 : nullptr;
      break;
    case 'f':
      after = startsWithWord(p, end, "false", 5) ? p + 5 : nullptr;
      break;
    case 'n':
      after = startsWithWord(p, end, "null", 4) ? p + 4 : nullptr;
      break;
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      after = validNumber(p, end);
      // A digit right after a number follows a leading zero.
      if (after != nullptr && after < end && isDigit(*after)) after = nullptr;
      if (after == nullptr) fault = {p, "Invalid number."};
      return after;
    default:
      fault = {p, "Expected a value."};
      return nullptr;
  }
  if (after == nullptr) fault = {p, "Invalid literal."};
  return after;
}

// Past the member name and colon at `p` (whitespace allowed around them), or nullptr with the
// fault.
const char* checkMemberName(const char* p, const char* end, Fault& fault) {
  p = skipBlanks(p, end);
  if (p >= end || *p != '"') {
    fault = {p, "Expected a member name."};
    return nullptr;
  }
  p = checkString(p, end, fault);
  if (p == nullptr) return nullptr;
  p = skipBlanks(p, end);
  if (p >= end || *p != ':') {
    fault = {p, "Expected ':' after a member name."};
    return nullptr;
  }
  return p + 1;
}

// The first fault of [p, end) as one JSON value (RFC 8259) with whitespace allowed around its
// tokens; no reason when there is none. One pass; the kinds of the open containers are kept as
// bits, a word of them set up as the depth first reaches it.
template <int MaxDepth>
Fault checkJson(const char* p, const char* end) {
  uint64_t isObject[MaxDepth / 64];
  int depth = 0;
  Fault fault;
  p = skipBlanks(p, end);
  for (;;) {
    // A value is expected at p.
    if (p >= end) return {p, "Expected a value."};
    if (*p == '{' || *p == '[') {
      if (depth == MaxDepth) return {p, "Nesting too deep."};
      bool object = *p == '{';
      uint64_t& word = isObject[depth >> 6];
      if ((depth & 63) == 0) word = 0;
      uint64_t bit = uint64_t{1} << (depth & 63);
      word = object ? (word | bit) : (word & ~bit);
      ++depth;
      p = skipBlanks(p + 1, end);
      if (p < end && *p == (object ? '}' : ']')) {
        --depth;
        ++p;
      } else {
        if (object && (p = checkMemberName(p, end, fault)) == nullptr) return fault;
        p = skipBlanks(p, end);
        continue;
      }
    } else {
      p = checkScalar(p, end, fault);
      if (p == nullptr) return fault;
    }
    // A value ended before p: close containers until one continues with a comma.
    for (;;) {
      p = skipBlanks(p, end);
      if (depth == 0) return p == end ? Fault{} : Fault{p, "Text after the value."};
      bool object = (isObject[(depth - 1) >> 6] >> ((depth - 1) & 63)) & 1;
      if (p < end && *p == (object ? '}' : ']')) {
        --depth;
        ++p;
        continue;
      }
      if (p >= end || *p != ',')
        return {p, object ? "Expected ',' or '}'." : "Expected ',' or ']'."};
      ++p;
      if (object && (p = checkMemberName(p, end, fault)) == nullptr) return fault;
      p = skipBlanks(p, end);
      break;
    }
  }
}

// Whether [p, end) is exactly one JSON value, whitespace allowed around its tokens.
bool isOneJsonValue(const char* p, const char* end) {
  return checkJson<kMaxValueDepth>(p, end).reason == nullptr;
}

// The bytes with the whitespace outside strings removed. The value has been checked, so every
// string is closed.
std::string compactJson(const char* p, const char* end) {
  std::string out;
  out.reserve(static_cast<size_t>(end - p));
  while (p < end) {
    const char* run = scanTo(p, end, kWhitespaceOrQuote);
    out.append(p, run);
    p = run;
    if (p >= end) break;
    if (*p == '"') {
      const char* close = findStringEnd(p + 1, end);
      const char* stop = close < end ? close + 1 : end;
      out.append(p, stop);
      p = stop;
    } else {
      ++p;
    }
  }
  return out;
}

// --- Compaction
// -----------------------------------------------------------------------------------
//
// Whitespace outside strings is dropped 64 bytes at a time: the same quote parity as above marks
// the bytes inside strings, so a block is classified with a handful of compares and bit
// operations, and runs of eight kept bytes are copied with one load and one store.

struct CompactResult {
  size_t kept = 0;            // bytes kept (written when copying)
  bool unterminated = false;  // the text ends inside a string
};

// Bit i tells whether byte i of the block is a quote, a backslash or whitespace (blank, tab,
// CR, LF).
struct WhitespaceMasks {
  uint64_t quote = 0;
  uint64_t backslash = 0;
  uint64_t space = 0;
};

WhitespaceMasks classifyWhitespace(const char* block) {
  WhitespaceMasks masks;
#ifdef OSTREL_JSON_SSE2
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i blank = _mm_set1_epi8(' ');
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  for (int i = 0; i < 4; ++i) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i));
    auto bits = [&](__m128i found) {
      return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(found))) << (16 * i);
    };
    masks.quote |= bits(_mm_cmpeq_epi8(bytes, quote));
    masks.backslash |= bits(_mm_cmpeq_epi8(bytes, backslash));
    masks.space |=
        bits(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, blank), _mm_cmpeq_epi8(bytes, tab)),
                          _mm_or_si128(_mm_cmpeq_epi8(bytes, lf), _mm_cmpeq_epi8(bytes, cr))));
  }
#else
  for (int i = 0; i < 64; ++i) {
    uint64_t bit = uint64_t{1} << i;
    char c = block[i];
    if (c == '"') masks.quote |= bit;
    if (c == '\\') masks.backslash |= bit;
    if (kWhitespace[c]) masks.space |= bit;
  }
#endif
  return masks;
}

int countBits(uint64_t x) {
  // Portable population count (no popcnt instruction is assumed).
  x = x - ((x >> 1) & 0x5555555555555555ULL);
  x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return static_cast<int>((x * 0x0101010101010101ULL) >> 56);
}

enum class Compact { COUNT, COPY, IN_PLACE };

// Copies the run of `count` bytes at `src`; a short run is moved with one 16-byte load and store
// when both sides have room for them, the bytes after the run being overwritten later.
inline void copyRun(char* dst, const char* src, size_t count, const char* srcEnd,
                    const char* dstEnd) {
  if (count <= 16 && srcEnd - src >= 16 && dstEnd - dst >= 16) {
    char chunk[16];
    memcpy(chunk, src, 16);
    memcpy(dst, chunk, 16);
    return;
  }
  memcpy(dst, src, count);
}

// Counts (COUNT) or copies to `out` the bytes of [p, end) that are not whitespace outside a
// string. COPY needs `out` apart from the text, with room up to `outEnd`; IN_PLACE writes over
// the text itself (the writes never pass the reads). Either needs one byte of room after the
// kept bytes.
template <Compact Mode>
CompactResult compactText(const char* p, const char* end, char* out, const char* outEnd) {
  constexpr bool Copy = Mode != Compact::COUNT;
  CompactResult result;
  bool inString = false;
  bool escaped = false;
  char last[64];
  char* write = out;
  for (const char* block = p; block < end; block += 64) {
    size_t count = end - block >= 64 ? 64 : static_cast<size_t>(end - block);
    const char* bytes = block;
    if (count < 64) {  // the last block, padded with zero bytes, which are kept
      memset(last, 0, sizeof last);
      memcpy(last, block, count);
      bytes = last;
    }
    WhitespaceMasks masks = classifyWhitespace(bytes);
    uint64_t escapeCarry = escaped ? 1 : 0;
    uint64_t escapes = escapedBytes(masks.backslash, escapeCarry);
    uint64_t strings = prefixXor(masks.quote & ~escapes) ^ (inString ? ~uint64_t{0} : 0);
    uint64_t valid = count == 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
    if ((masks.backslash & ~strings) == 0) {
      escaped = escapeCarry != 0;
      inString = (strings >> 63) != 0;
      uint64_t keep = ~(masks.space & ~strings) & valid;
      if (!Copy) {
        result.kept += static_cast<size_t>(countBits(keep));
        continue;
      }
      if (Mode == Compact::COPY) {
        // Runs of kept bytes, found with two bit scans each, are copied whole.
        for (uint64_t runs = keep; runs != 0;) {
          int start = __builtin_ctzll(runs);
          uint64_t rest = ~(runs >> start);
          int length = rest != 0 ? __builtin_ctzll(rest) : 64;
          copyRun(write, block + start, static_cast<size_t>(length), end, outEnd);
          write += length;
          if (start + length >= 64) break;
          runs &= ~uint64_t{0} << (start + length);
        }
        continue;
      }
      for (size_t lane = 0; lane < count; lane += 8) {
        unsigned lanes = static_cast<unsigned>(keep >> lane) & 0xFF;
        if (lanes == 0xFF) {  // eight kept bytes: one load, one store
          uint64_t word;
          memcpy(&word, block + lane, 8);
          memcpy(write, &word, 8);
          write += 8;
          continue;
        }
        size_t stop = count - lane < 8 ? count - lane : 8;
        for (size_t i = 0; i < stop;
             ++i) {  // no branch per byte: the write pointer moves by the bit
          char c = block[lane + i];
          *write = c;
          write += (lanes >> i) & 1;
        }
      }
      continue;
    }
    // A backslash outside a string: this block is walked byte by byte.
    for (size_t i = 0; i < count; ++i) {
      char c = block[i];
      bool kept = true;
      if (inString) {
        if (escaped) {
          escaped = false;
        } else if (c == '\\') {
          escaped = true;
        } else if (c == '"') {
          inString = false;
        }
      } else if (c == '"') {
        inString = true;
      } else if (kWhitespace[c]) {
        kept = false;
      }
      if (Copy) {
        *write = c;
        write += kept;
      } else {
        result.kept += kept;
      }
    }
  }
  if (Copy) result.kept = static_cast<size_t>(write - out);
  result.unterminated = inString;
  return result;
}

// --- Numbers -------------------------------------------------------------------------------------

// The shortest text that reads back as the same double, laid out as printf "%g" lays out its
// digits: exponent form when the exponent is below -4 or at least the number of digits (and at
// least 6), fixed notation otherwise. So every value that "%g" wrote exactly keeps its text
// (100, 0.5, 1e+20, 3.14159), and longer ones are no longer cut. to_chars ignores the locale.
std::string numberText(double value) {
  char shortest[64];
  auto result =
      std::to_chars(shortest, shortest + sizeof shortest, value, std::chars_format::scientific);
  std::string_view text(shortest, static_cast<size_t>(result.ptr - shortest));
  size_t mark = text.find('e');
  if (!std::isfinite(value) || mark == std::string_view::npos) return std::string(text);
  // text is [-]d[.ddd]e<sign><digits>
  bool negative = text[0] == '-';
  std::string digits;
  for (char c : text.substr(negative ? 1 : 0, mark - (negative ? 1 : 0))) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::from_chars(text.data() + mark + (text[mark + 1] == '+' ? 2 : 1), text.data() + text.size(),
                  exponent);
  int count = static_cast<int>(digits.size());
  if (exponent < -4 || exponent >= std::max(count, 6)) return std::string(text);
  std::string out = negative ? "-" : "";
  if (exponent < 0) {
    out += "0.";
    out.append(static_cast<size_t>(-exponent - 1), '0');
    out += digits;
  } else if (count <= exponent + 1) {
    out += digits;
    out.append(static_cast<size_t>(exponent + 1 - count), '0');
  } else {
    out.append(digits, 0, static_cast<size_t>(exponent + 1));
    out += '.';
    out.append(digits, static_cast<size_t>(exponent + 1));
  }
  return out;
}

std::string integerText(long value) {
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// Whether a decimal number that does not fit a double is too large (rather than too small):
// the power of ten of its first significant digit, plus its exponent, is positive.
bool isBeyondLargest(const char* p, const char* end) {
  if (p < end && *p == '-') ++p;
  long magnitude = 0;
  while (p < end && *p == '0') ++p;
  const char* significant = p;
  p = skipDigits(p, end);
  if (p > significant) {
    magnitude = (p - significant) - 1;
  } else if (p < end && *p == '.') {
    const char* fraction = ++p;
    while (p < end && *p == '0') ++p;
    if (p >= end || !isDigit(*p)) return false;  // all zeros
    magnitude = -((p - fraction) + 1);
    p = skipDigits(p, end);
  }
  if (p < end && *p == '.') p = skipDigits(p + 1, end);
  long exponent = 0;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool negative = p < end && *p == '-';
    if (p < end && (*p == '+' || *p == '-')) ++p;
    for (; p < end && isDigit(*p); ++p) {
      if (exponent < 100000000) exponent = exponent * 10 + (*p - '0');
    }
    if (negative) exponent = -exponent;
  }
  return magnitude + exponent > 0;
}

// The decimal text as a double, independently of the locale: a value beyond the range of a
// double gives an infinity, one below the smallest gives zero.
double parseNumber(const char* p, const char* end) {
  double value = 0;
  auto result = std::from_chars(p, end, value);
  if (result.ec == std::errc::result_out_of_range) {
    bool negative = *p == '-';
    value = isBeyondLargest(p, end) ? HUGE_VAL : 0.0;
    return negative ? -value : value;
  }
  return result.ec == std::errc() ? value : 0.0;
}

// The digits [p, end) (leading zeros allowed) read exactly; false when their value passes
// 2^64 - 1.
bool parseMagnitude(const char* p, const char* end, unsigned long long& value) {
  constexpr unsigned long long kLargest = std::numeric_limits<unsigned long long>::max();
  unsigned long long sum = 0;
  for (; p < end; ++p) {
    unsigned digit = static_cast<unsigned>(*p - '0');
    if (sum > (kLargest - digit) / 10) return false;
    sum = sum * 10 + digit;
  }
  value = sum;
  return true;
}

// Whether the integer of that sign and magnitude lies in [-2^(bits-1), 2^(bits-1) - 1]
// (bits <= 64); stores it in `value` when it does.
bool fitsSigned(bool negative, unsigned long long magnitude, int bits, long long& value) {
  unsigned long long largest = (1ULL << (bits - 1)) - 1;
  if (!negative) {
    if (magnitude > largest) return false;
    value = static_cast<long long>(magnitude);
  } else {
    if (magnitude > largest + 1) return false;
    // -(largest + 1) is formed without passing through a positive value that does not fit.
    value = magnitude == 0 ? 0 : -static_cast<long long>(magnitude - 1) - 1;
  }
  return true;
}

}  // namespace

namespace {

// The value of the four hex digits at `p`, which it steps over.
unsigned int readHex4(const char*& p, const char* end) {
  if (end - p < 4) throw Exception("Truncated \\u escape in JSON string.");
  unsigned int value = 0;
  for (int i = 0; i < 4; ++i) {
    char c = *p++;
    unsigned int digit;
    if (isDigit(c)) {
      digit = static_cast<unsigned int>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned int>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned int>(c - 'A' + 10);
    } else {
      throw Exception("Invalid hex digit in \\u escape.");
    }
    value = value * 16 + digit;
  }
  return value;
}

void appendUTF8(std::string& out, unsigned int codepoint) {
  if (codepoint <= 0x7F) {
    out += static_cast<char>(codepoint);
  } else if (codepoint <= 0x7FF) {
    out += static_cast<char>(0xC0 + (codepoint >> 6));
    out += static_cast<char>(0x80 + (codepoint & 0x3F));
  } else if (codepoint <= 0xFFFF) {
    out += static_cast<char>(0xE0 + (codepoint >> 12));
    out += static_cast<char>(0x80 + ((codepoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 + (codepoint & 0x3F));
  } else {
    out += static_cast<char>(0xF0 + (codepoint >> 18));
    out += static_cast<char>(0x80 + ((codepoint >> 12) & 0x3F));
    out += static_cast<char>(0x80 + ((codepoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 + (codepoint & 0x3F));
  }
}

// The code point of the \u escape whose hex digits begin at `p`; a high surrogate followed by a
// \u escape of a low surrogate takes both. `p` ends past what was used.
unsigned int readCodePoint(const char*& p, const char* end) {
  unsigned int codepoint = readHex4(p, end);
  if (codepoint < 0xD800 || codepoint > 0xDBFF || end - p < 6 || *p != '\\') return codepoint;
  const char* backslash = p;
  if (p[1] == 'u') {
    p += 2;
    unsigned int low = readHex4(p, end);
    if (low >= 0xDC00 && low <= 0xDFFF)
      return 0x10000 + ((codepoint - 0xD800) << 10) + (low - 0xDC00);
  }
  p = backslash;
  return codepoint;
}

}  // namespace

// --- Construction --------------------------------------------------------------------------------

JString::JString() : notfirst(false) {
  setSize(2);
  memcpy(data, "{}", 2);
  reset();
}

JString::JString(KeepText) : notfirst(false) {}

JString::~JString() = default;

void JString::changed(ZString, ZString) {}

JString::Proxy JString::operator[](Text key) { return Proxy(*this, key); }

JString::ConstProxy JString::operator[](Text key) const { return ConstProxy(*this, key); }

// --- Scanner -------------------------------------------------------------------------------------

namespace {

// The kind of the value that begins at `p`.
JString::JSONType typeAt(const char* p, const char* end) {
  if (p >= end) return JString::NOT_FOUND;
  switch (*p) {
    case '"':
      return JString::STRING;
    case '{':
      return JString::OBJECT;
    case '[':
      return JString::ARRAY;
    case 't':
      return startsWithWord(p, end, "true", 4) ? JString::BOOLEAN : JString::NOT_FOUND;
    case 'f':
      return startsWithWord(p, end, "false", 5) ? JString::BOOLEAN : JString::NOT_FOUND;
    case 'n':
      return startsWithWord(p, end, "null", 4) ? JString::JNULL : JString::NOT_FOUND;
    default:
      return (*p == '-' || isDigit(*p)) ? JString::NUMBER : JString::NOT_FOUND;
  }
}

}  // namespace

JString::JSONType JString::typeAtCursor() const { return typeAt(cursor, data + length); }

ZString JString::captureString() const {
  char* end = data + length;
  if (cursor >= end || *cursor != '"') throw Exception("Expected '\"' at start of JSON string.");
  char* contents = cursor + 1;
  char* close = const_cast<char*>(findStringEnd(contents, end));
  if (close == end) {
    cursor = end;
    throw Exception("Unterminated JSON string.");
  }
  cursor = close + 1;
  return ZString(contents, static_cast<size_t>(close - contents));
}

namespace {

// --- Skipping one value on plain pointers
// ---------------------------------------------------------
//
// A search passes over most values without looking at them, so stepping over a value works on two
// plain pointers: no window is built and no member of the document is touched per value. A failure
// is handed back as its message and the position the cursor is to be left at.

struct ScanFailure {
  const char* message = nullptr;
  const char* at = nullptr;
};

// Past the number at `p` (-? digits (. digits*)? ([eE] [+-]? digits*)?), or nullptr.
const char* skipNumberAt(const char* p, const char* end, ScanFailure& failure) {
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

// Past the string whose opening quote is at `p`, or nullptr.
const char* skipStringAt(const char* p, const char* end, ScanFailure& failure) {
  const char* close = findShortStringEnd(p + 1, end);
  if (close == end) {
    failure = {"Unterminated JSON string.", end};
    return nullptr;
  }
  return close + 1;
}

// Past the object or array whose opener is at `p` (p < end), or nullptr.
const char* skipContainerAt(const char* p, const char* end, ScanFailure& failure) {
  bool inString;
  const char* stop = findContainerEnd(p, end, inString);
  if (stop == nullptr) {
    failure = {inString ? "Unterminated JSON string." : "Unterminated JSON object/array.", end};
  }
  return stop;
}

const char* skipValueAfterWhitespace(const char* p, const char* end, ScanFailure& failure);

// Past the value at `p`, chosen by its first byte, or nullptr. Whitespace before the value is
// stepped over out of line, so the usual case stays small enough to be inlined into the scans.
template <bool AfterWhitespace = false>
__attribute__((always_inline)) inline const char* skipValueAt(const char* p, const char* end,
                                                              ScanFailure& failure) {
  if (p < end) {
    char c = *p;
    if (c == '"') return skipStringAt(p, end, failure);
    if (c == '{' || c == '[') return skipContainerAt(p, end, failure);
    if (c == '-' || isDigit(c)) return skipNumberAt(p, end, failure);
    if (startsWithWord(p, end, "true", 4) || startsWithWord(p, end, "null", 4)) return p + 4;
    if (startsWithWord(p, end, "false", 5)) return p + 5;
    if (!AfterWhitespace && kWhitespace[c]) return skipValueAfterWhitespace(p, end, failure);
  }
  failure = {"Unrecognized JSON value.", p};
  return nullptr;
}

__attribute__((noinline)) const char* skipValueAfterWhitespace(const char* p, const char* end,
                                                               ScanFailure& failure) {
  return skipValueAt<true>(pastWhitespace(p, end), end, failure);
}

// Leaves the cursor where the failed step stopped and throws its message.
[[noreturn]] void throwScanFailure(char*& cursor, const ScanFailure& failure) {
  cursor = const_cast<char*>(failure.at);
  throw Exception(failure.message);
}

}  // namespace

void JString::skipValue() const {
  ScanFailure failure;
  const char* p = skipValueAt(cursor, data + length, failure);
  if (p == nullptr) throwScanFailure(cursor, failure);
  cursor = const_cast<char*>(p);
}

void JString::skipString() const {
  char* end = data + length;
  if (cursor >= end || *cursor != '"') throw Exception("Expected '\"' at start of JSON string.");
  ScanFailure failure;
  const char* p = skipStringAt(cursor, end, failure);
  if (p == nullptr) throwScanFailure(cursor, failure);
  cursor = const_cast<char*>(p);
}

void JString::skipContainer() const {
  char* end = data + length;
  if (cursor >= end) throw Exception("Unterminated JSON object/array.");
  ScanFailure failure;
  const char* p = skipContainerAt(cursor, end, failure);
  if (p == nullptr) throwScanFailure(cursor, failure);
  cursor = const_cast<char*>(p);
}

void JString::skipNumber() const {
  ScanFailure failure;
  const char* p = skipNumberAt(cursor, data + length, failure);
  if (p == nullptr) throwScanFailure(cursor, failure);
  cursor = const_cast<char*>(p);
}

ZString JString::captureContainer() const {
  char* start = cursor;
  skipContainer();
  return ZString(start, static_cast<size_t>(cursor - start));
}

bool JString::isLiteralValue(ZString value) {
  const char* p = value.getCursor();
  size_t count = value.getLength();
  if (count == 0) return false;
  if (*p == '{' || *p == '[' || *p == '-' || isDigit(*p)) return true;
  return sameBytes(p, count, "true", 4) || sameBytes(p, count, "false", 5) ||
         sameBytes(p, count, "null", 4);
}

// --- Paths ---------------------------------------------------------------------------------------

bool JString::locate(Text path) const { return locatePath(path) == Miss::FOUND; }

ZString JString::find(Text path) const {
  cursor = data;
  return findRelative(path);
}

ZString JString::findRelative(ZString path) const {
  if (locatePath(path) != Miss::FOUND) return ZString(cursor, 0);
  switch (typeAtCursor()) {
    case STRING:
      return captureString();
    case ARRAY:
    case OBJECT:
      return captureContainer();
    default: {
      char* start = cursor;
      skipValue();
      return ZString(start, static_cast<size_t>(cursor - start));
    }
  }
}

// Walks the path one step per turn of the outer loop: a label looks for a member of the object at
// the cursor, then indexes and selectors in a row step into arrays; each '.' continues the search
// in the value found. Whitespace is skipped only where a token that compact text would hold is
// not there.
JString::Miss JString::locatePath(ZString path) const {
  char* const end = data + length;
  for (;;) {
    notfirst = false;
    cursor = pastWhitespace(cursor, end);
    bool arrayStep = cursor < end && *cursor == '[' && path.startsWith("[");
    if (!arrayStep) {
      path.getTokenExclude(".[");
      ZString label = path.parsed();
      if (cursor >= end || *cursor != '{') return Miss::OTHER;
      place.opener = cursor;

      // The member loop runs on local pointers and writes the cursor back once it stops.
      const char* const wanted = label.getData();
      const size_t wantedLength = label.getLength();
      char* p = cursor + 1;
      bool matched = false;
      for (;;) {
        // Each token test is made once on compact text; whitespace is looked for only after
        // it fails.
        if (p >= end || *p != '"') {
          p = pastWhitespace(p, end);
          if (p >= end || *p != '"') break;
        }
        notfirst = true;
        place.lastStart = p;  // kept in memory: the loop is short of registers
        char* name = p + 1;
        char* close = const_cast<char*>(findShortStringEnd(name, end));
        p = close < end ? close + 1 : end;
        if (p >= end || *p != ':') {
          p = pastWhitespace(p, end);
          if (p >= end || *p != ':') {
            cursor = p;
            throw Exception("Expected colon after label.");
          }
        }
        ++p;
        if (sameBytes(name, static_cast<size_t>(close - name), wanted, wantedLength)) {
          matched = true;
          break;
        }
        ScanFailure failure;
        const char* next = skipValueAt(p, end, failure);
        if (next == nullptr) throwScanFailure(cursor, failure);
        p = const_cast<char*>(next);
        if (p < end && *p == ',') {
          ++p;
        } else {
          p = pastWhitespace(p, end);
          if (p < end && *p == ',') ++p;
        }
      }
      if (!matched) {
        cursor = p;
        if (cursor >= end || *cursor != '}') return Miss::OTHER;
        // The layout of the last member is read back from the text here, once, rather than
        // tracked for every member.
        place.lastEnd = notfirst ? whitespaceBefore(cursor, place.opener + 1) : nullptr;
        place.lastRun = notfirst ? whitespaceBefore(place.lastStart, place.opener + 1) : nullptr;
        place.label = wanted;
        place.labelLength = wantedLength;
        place.rest = path.getCursor();
        place.restLength = path.getLength();
        return Miss::MEMBER;
      }
      cursor = pastWhitespace(p, end);
      place.start = place.lastStart;
      if (path.eod()) return Miss::FOUND;
      if (path.ifNext(".")) {
        path = path.unparsed();
        continue;
      }
      cursor = pastWhitespace(cursor, end);
    }

    // Indexes and selectors in a row, each applied to the value at the cursor.
    for (;;) {
      path.ifNext("[");
      if (path.startsWithNumber()) {
        int index = path.asInteger();
        if (!path.ifNext("]")) throw Exception("expecting ] after index value in array selector.");
        if (cursor >= end || *cursor != '[') return Miss::NOT_ARRAY;
        Miss miss = stepToElement(index);
        if (miss == Miss::ELEMENT) {
          place.rest = path.getCursor();
          place.restLength = path.getLength();
        }
        if (miss != Miss::FOUND) return miss;
      } else {
        ZString key = path.getTokenExclude("=");
        if (!path.ifNext("=")) throw Exception("expecting '=' in array selector.");
        ZString value = path.getTokenExclude("]");
        if (!path.ifNext("]")) throw Exception("expecting ']' after array selector value.");
        if (cursor >= end || *cursor != '[') return Miss::NOT_ARRAY;
        if (!selectElement(key, value)) return Miss::OTHER;
      }
      if (path.eod()) return Miss::FOUND;
      if (!path.startsWith("[")) break;
    }
    if (!path.ifNext(".")) throw Exception("expecting '.' in path.");
    path = path.unparsed();
  }
}

// With the cursor on an array's opening bracket, steps to the element at `index` (a negative
// index counts as 0). Past the last element, the cursor stops on the closing bracket and the last
// element is noted for an append.
JString::Miss JString::stepToElement(long index) const {
  char* const end = data + length;
  place.opener = cursor;
  char* before = cursor + 1;  // end of the previous element, or just past the bracket
  char* run = before;         // where the whitespace before the element begins
  char* p = pastWhitespace(before, end);
  if (p < end && *p == ']') {
    cursor = p;
    place.lastEnd = nullptr;
    return index <= 0 ? Miss::ELEMENT : Miss::PAST_END;
  }
  for (; index > 0; --index) {
    char* element = p;
    ScanFailure failure;
    const char* next = skipValueAt(p, end, failure);
    if (next == nullptr) throwScanFailure(cursor, failure);
    p = const_cast<char*>(next);
    before = p;
    if (p < end && *p != ',') p = pastWhitespace(p, end);
    if (p < end && *p == ',') {
      run = ++p;
      p = pastWhitespace(p, end);
      continue;
    }
    cursor = p;
    if (p >= end || *p != ']') throw Exception("expecting comma to seperate array elements.");
    place.lastEnd = before;
    place.lastRun = run;
    place.lastStart = element;
    return index == 1 ? Miss::ELEMENT : Miss::PAST_END;
  }
  cursor = p;
  place.start = p;
  return Miss::FOUND;
}

// With the cursor on an array's opening bracket, moves it to the first element whose `key` (a path
// searched in the element) has exactly the text `value`; false, with the cursor just past the
// array, when none has.
bool JString::selectElement(ZString key, ZString value) const {
  char* const opener = cursor++;
  for (;;) {
    cursor = pastWhitespace(cursor, data + length);
    if (cursor < data + length && *cursor == ']') {
      ++cursor;
      return false;
    }
    char* element = cursor;
    ZString found = findRelative(key);
    cursor = element;
    if (sameBytes(found.getData(), found.getLength(), value.getData(), value.getLength())) {
      place.opener = opener;
      place.start = element;
      return true;
    }
    skipValue();
    cursor = pastWhitespace(cursor, data + length);
    if (cursor < data + length && *cursor == ',') ++cursor;
  }
}

// --- Typed reading -------------------------------------------------------------------------------

JString::JSONType JString::getType(Text path) const {
  cursor = data;
  return locatePath(path) == Miss::FOUND ? typeAtCursor() : NOT_FOUND;
}

bool JString::exists(Text path) const { return getType(path) != NOT_FOUND; }

bool JString::isNull(Text path) const { return getType(path) == JNULL; }

std::string JString::getString(Text path) const {
  cursor = data;
  if (locatePath(path) != Miss::FOUND) throw Exception("Path not found.");
  if (typeAtCursor() != STRING) throw Exception("Value at path is not a JSON string.");
  return jsonUnescape(captureString());
}

double JString::getNumber(Text path) const {
  cursor = data;
  if (locatePath(path) != Miss::FOUND) throw Exception("Path not found.");
  if (typeAtCursor() != NUMBER) throw Exception("Value at path is not a JSON number.");
  char* start = cursor;
  skipNumber();
  return parseNumber(start, cursor);
}

long JString::getInt(Text path) const {
  Integer number = integerAt(path);
  long long value;
  if (!number.inRange || !fitsSigned(number.negative, number.magnitude, 64, value)) {
    throw Exception("Number at path is outside the range of a 64-bit integer.");
  }
  return static_cast<long>(value);
}

// Reads the number at `path` as getInt() does, keeping the whole unsigned 64-bit range.
JString::Integer JString::integerAt(ZString path) const {
  cursor = data;
  if (locatePath(path) != Miss::FOUND) throw Exception("Path not found.");
  if (typeAtCursor() != NUMBER) throw Exception("Value at path is not a JSON number.");
  char* start = cursor;
  skipNumber();
  Integer number;
  number.negative = *start == '-';
  const char* digits = number.negative ? start + 1 : start;
  if (skipDigits(digits, cursor) == cursor) {
    number.inRange = parseMagnitude(digits, cursor, number.magnitude);
  } else {
    double value = std::trunc(parseNumber(start, cursor));
    // 2^64 is exact as a double.
    number.inRange = std::fabs(value) < 18446744073709551616.0;
    if (number.inRange) number.magnitude = static_cast<unsigned long long>(std::fabs(value));
  }
  if (number.magnitude == 0) number.negative = false;  // -0 and -0.5 read as 0
  return number;
}

bool JString::getBool(Text path) const {
  cursor = data;
  if (locatePath(path) != Miss::FOUND) throw Exception("Path not found.");
  if (startsWith("true")) {
    cursor += 4;
    return true;
  }
  if (startsWith("false")) {
    cursor += 5;
    return false;
  }
  throw Exception("Value at path is not a JSON boolean.");
}

// --- Writing -------------------------------------------------------------------------------------

// The text that set() writes for `value`: the value compacted when it is one JSON value that passes
// the literal check, otherwise a JSON string holding its bytes.
std::string JString::valueText(ZString value) {
  const char* bytes = value.getCursor();
  const char* bytesEnd = bytes + value.getLength();
  if (isLiteralValue(value) && isOneJsonValue(bytes, bytesEnd)) return compactJson(bytes, bytesEnd);
  // Built by appending: GCC 12 at -O3 warns (-Wrestrict) on a literal + string temporary.
  std::string text;
  text += '"';
  text += jsonEscape(ZString(bytes, value.getLength()));
  text += '"';
  return text;
}

namespace {

// The value to add for a path that goes on past its missing step: `rest` holds the labels still
// to come (".b.c"), which become nested objects around `text` ({"b":{"c":text}}). Throws when
// `rest` holds an index or selector, or a label that cannot name a member.
std::string nestedValue(const char* rest, size_t restLength, const std::string& text) {
  if (restLength == 0) return text;
  ZString path(rest, restLength);
  std::string opening;
  size_t depth = 0;
  while (!path.eod()) {
    if (!path.ifNext(".")) throw Exception("Path names no object member to add.");
    ZString label = path.getTokenExclude(".[");
    if (path.startsWith("[")) throw Exception("Path names no object member to add.");
    if (!isStringContent(label.getCursor(), label.getCursor() + label.getLength())) {
      throw Exception("Path cannot be used as a JSON member name.");
    }
    opening += "{\"";
    opening.append(label.getCursor(), label.getLength());
    opening += "\":";
    ++depth;
  }
  return opening + text + std::string(depth, '}');
}

}  // namespace

void JString::set(Text path, Text value) { writeAt(path, valueText(value)); }

void JString::writeAt(ZString path, const std::string& text) {
  reset();
  switch (locatePath(path)) {
    case Miss::FOUND: {
      int start = offset();
      skipValue();
      replaceBytes(start, offset() - start, text);
      return;
    }
    case Miss::MEMBER:
      addMember(text);
      return;
    case Miss::ELEMENT:
      addElement(nestedValue(place.rest, place.restLength, text));
      return;
    case Miss::NOT_ARRAY:
      throw Exception("Path is expecting an array for selector value.");
    case Miss::PAST_END:
      throw Exception("expecting comma to seperate array elements.");
    default:
      throw Exception("Path names no object member to add.");
  }
}

// Adds the member that the last search missed, valued `text` (wrapped in the objects that the rest
// of the path names), after the last member of the object, with the same whitespace before it and
// around its colon as that member has.
void JString::addMember(const std::string& text) {
  const char* end = data + length;
  if (!isStringContent(place.label, place.label + place.labelLength)) {
    throw Exception("Path cannot be used as a JSON member name.");
  }
  std::string value = nestedValue(place.rest, place.restLength, text);
  std::string member;
  char* at = place.opener + 1;
  const char* colon = ":";
  size_t colonLength = 1;
  if (place.lastEnd != nullptr) {
    at = place.lastEnd;
    const char* nameEnd = findStringEnd(place.lastStart + 1, end) + 1;
    colon = nameEnd;
    const char* valueStart = pastWhitespace(pastWhitespace(nameEnd, end) + 1, end);
    colonLength = static_cast<size_t>(valueStart - nameEnd);
    member += ',';
    member.append(place.lastRun, place.lastStart);
  }
  member += '"';
  member.append(place.label, place.labelLength);
  member += '"';
  member.append(colon, colonLength);
  member += value;
  insert(ZString(member.data(), member.size()), static_cast<int>(at - data));
}

// Adds `text` after the last element of the array that the last search went through, with the
// same whitespace before it as that element has.
void JString::addElement(const std::string& text) {
  char* at = place.opener + 1;
  std::string element;
  if (place.lastEnd != nullptr) {
    at = place.lastEnd;
    element += ',';
    element.append(place.lastRun, place.lastStart);
  }
  element += text;
  insert(ZString(element.data(), element.size()), static_cast<int>(at - data));
}

// Replaces `count` bytes at `start` by `text`, moving the tail once; the two hook calls are those
// of a removal followed by an insertion.
void JString::replaceBytes(int start, int count, const std::string& text) {
  size_t from = static_cast<size_t>(start);
  size_t oldCount = static_cast<size_t>(count);
  size_t newCount = text.size();
  size_t tail = length - from - oldCount;
  int newLength = checkedLength(length - oldCount + newCount);
  if (newCount > oldCount) setSize(newLength);
  // A value of the same length is overwritten where it stands; nothing after it moves.
  if (newCount != oldCount) memmove(data + from + newCount, data + from + oldCount, tail);
  if (newCount <= oldCount) setSize(newLength);
  if (newCount > 0) memcpy(data + from, text.data(), newCount);
  cursor = data + from;
  onChange();
  onChange();
}

void JString::setString(Text path, std::string value) {
  ZString text(value.data(), value.size());
  set(path, text);
}

void JString::setNumber(Text path, double value) {
  std::string text = numberText(value);
  ZString window(text.data(), text.size());
  set(path, window);
}

void JString::setInt(Text path, long value) {
  std::string text = integerText(value);
  ZString window(text.data(), text.size());
  set(path, window);
}

void JString::setBool(Text path, bool value) {
  ZString text(value ? "true" : "false");
  set(path, text);
}

void JString::setNull(Text path) {
  ZString text("null");
  set(path, text);
}

void JString::erase(Text path) {
  reset();
  if (locatePath(path) != Miss::FOUND) throw Exception("Path not found.");
  const char* end = data + length;
  char* opener = place.opener;
  char* start = place.start;
  // The end of the previous entry's value: back over the whitespace and the comma before this one.
  char* before = whitespaceBefore(start, opener + 1);
  if (before > opener + 1 && before[-1] == ',') before = whitespaceBefore(before - 1, opener + 1);
  skipValue();
  char* valueEnd = cursor;
  char* next = pastWhitespace(valueEnd, end);
  char* from = before;  // after a previous sibling: its comma, the whitespace and the entry go
  char* to = valueEnd;
  if (before == opener + 1) {
    if (next < end && *next == ',') {  // first of several: the entry, its comma and whitespace
      from = start;
      to = pastWhitespace(next + 1, end);
    } else {  // the only entry: the container is left empty
      from = opener + 1;
      to = next;
    }
  }
  int at = static_cast<int>(from - data);
  remove(at, static_cast<int>(to - from));
  cursor = data + at;
}

void JString::append(Text path, Text value) {
  reset();
  std::string text = valueText(value);
  if (locatePath(path) != Miss::FOUND) throw Exception("Path not found.");
  if (cursor >= data + length || *cursor != '[') {
    throw Exception("Value at path is not a JSON array.");
  }
  stepToElement(LONG_MAX);
  addElement(text);
}

void JString::append(Text value) {
  reset();
  std::string text = valueText(value);
  cursor = pastWhitespace(cursor, data + length);
  if (cursor >= data + length || *cursor != '[') {
    throw Exception("Value at path is not a JSON array.");
  }
  stepToElement(LONG_MAX);
  addElement(text);
}

// --- Containers ----------------------------------------------------------------------------------

JString::Entries JString::entriesAtCursor() const {
  if (cursor >= data + length || (*cursor != '{' && *cursor != '[')) {
    throw Exception("Value at path is not a JSON object or array.");
  }
  return Entries(cursor + 1, data + length, *cursor == '{');
}

JString::Entries JString::entries(Text path) const {
  cursor = data;
  if (locatePath(path) != Miss::FOUND) throw Exception("Path not found.");
  return entriesAtCursor();
}

JString::Entries JString::entries() const {
  cursor = data;
  cursor = pastWhitespace(cursor, data + length);
  return entriesAtCursor();
}

size_t JString::size(Text path) const {
  size_t count = 0;
  for (const Entry& entry : entries(path)) {
    (void)entry;
    ++count;
  }
  return count;
}

JString::Entries::iterator::iterator(const char* first, const char* end, bool object)
    : end_(end), object_(object) {
  read(first, true);
}

JString::Entries::iterator& JString::Entries::iterator::operator++() {
  const char* p = pastWhitespace(next_, end_);
  if (p < end_ && *p == ',') {
    read(p + 1, false);
  } else if (p < end_ && *p == (object_ ? '}' : ']')) {
    at_ = nullptr;
  } else {
    throw Exception(object_ ? "expecting comma to separate object members."
                            : "expecting comma to seperate array elements.");
  }
  return *this;
}

// Reads the entry that begins at `p` (after whitespace), or ends the walk at the closing bracket
// of an empty container.
void JString::Entries::iterator::read(const char* p, bool first) {
  p = pastWhitespace(p, end_);
  if (p >= end_) throw Exception("Unterminated JSON object/array.");
  if (first && *p == (object_ ? '}' : ']')) {
    at_ = nullptr;
    return;
  }
  at_ = p;
  entry_.name = ZString();
  if (object_) {
    if (*p != '"') throw Exception("Labels must be contained in double quotes.");
    const char* close = findStringEnd(p + 1, end_);
    if (close >= end_) throw Exception("Unterminated JSON string.");
    entry_.name = ZString(p + 1, static_cast<size_t>(close - (p + 1)));
    p = pastWhitespace(close + 1, end_);
    if (p >= end_ || *p != ':') throw Exception("Expected colon after label.");
    p = pastWhitespace(p + 1, end_);
  }
  ScanFailure failure;
  const char* after = skipValueAt(p, end_, failure);
  if (after == nullptr) throw Exception(failure.message);
  entry_.type = typeAt(p, end_);
  next_ = after;
  if (entry_.type == STRING) {
    entry_.value = ZString(p + 1, static_cast<size_t>(after - p - 2));
  } else {
    entry_.value = ZString(p, static_cast<size_t>(after - p));
  }
}

// --- Validation ----------------------------------------------------------------------------------

JString::Validity JString::validate() const {
  const char* begin = data;
  const char* end = data + length;
  Fault fault = checkJson<kMaxDocumentDepth>(begin, end);
  Validity validity;
  if (fault.reason == nullptr) return validity;
  validity.valid = false;
  validity.reason = fault.reason;
  validity.offset = static_cast<size_t>(fault.at - begin);
  validity.line = 1;
  const char* lineStart = begin;
  for (const char* p = begin; p < fault.at;) {
    const char* lf = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(fault.at - p)));
    if (lf == nullptr) break;
    ++validity.line;
    p = lineStart = lf + 1;
  }
  validity.column = static_cast<size_t>(fault.at - lineStart) + 1;
  return validity;
}

JString& JString::operator=(Text value) {
  const char* bytes = value.getCursor();
  size_t count = value.getLength();
  std::less<const char*> before;
  std::string copy;
  if (count > 0 && !before(bytes, data) && before(bytes, data + capacity())) {
    // The text comes from this document: keep it while the block is resized.
    copy.assign(bytes, count);
    bytes = copy.data();
  }
  // The compact size is counted first, so the block takes its final size at once and the kept
  // bytes are copied straight from the assigned text: no second copy, no resize in between.
  CompactResult counted = compactText<Compact::COUNT>(bytes, bytes + count, nullptr, nullptr);
  int size = checkedLength(counted.kept);
  cursor = data;
  setSize(size);
  compactText<Compact::COPY>(bytes, bytes + count, data, data + capacity());
  finishCompaction(count - counted.kept, counted.unterminated, true);
  return *this;
}

// --- Text forms ----------------------------------------------------------------------------------

std::string JString::jsonEscape(Text value) {
  value.reset();
  const char* p = value.getCursor();
  const char* end = p + value.getLength();
  std::string out;
  out.reserve(value.getLength() + 16);
  while (p < end) {
    const char* run = scanTo(p, end, kNeedsEscape);
    out.append(p, run);
    if (run >= end) break;
    char c = *run;
    p = run + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default: {
        static const char kHex[] = "0123456789abcdef";
        unsigned char byte = static_cast<unsigned char>(c);
        out += "\\u00";
        out += kHex[byte >> 4];
        out += kHex[byte & 15];
      }
    }
  }
  return out;
}

std::string JString::jsonUnescape(Text raw) {
  raw.reset();
  const char* p = raw.getCursor();
  const char* end = p + raw.getLength();
  std::string out;
  out.reserve(raw.getLength());
  while (p < end) {
    const char* backslash = static_cast<const char*>(memchr(p, '\\', static_cast<size_t>(end - p)));
    if (backslash == nullptr) {
      out.append(p, end);
      break;
    }
    out.append(p, backslash);
    if (backslash + 1 == end) {
      out += '\\';
      break;
    }
    char escape = backslash[1];
    p = backslash + 2;
    switch (escape) {
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u':
        appendUTF8(out, readCodePoint(p, end));
        break;
      default:
        out += escape;
        break;  // \" \/ \\ and unknown escapes: the byte itself
    }
  }
  return out;
}

void JString::removeWhitespace() {
  CompactResult compacted =
      compactText<Compact::IN_PLACE>(data, data + length, data, data + length);
  size_t removed = length - compacted.kept;
  setSize(static_cast<int>(compacted.kept));
  finishCompaction(removed, compacted.unterminated, false);
}

// One onChange per removed byte, as if each had been removed on its own, or one for a `replaced`
// text when none was; the cursor goes to the start, or to the end when the text ended inside a
// string, which then fails. A plain JString inherits the empty hook, so the calls are skipped.
void JString::finishCompaction(size_t removed, bool unterminated, bool replaced) {
  cursor = unterminated ? data + length : data;
  if (typeid(*this) != typeid(JString)) {
    for (size_t i = 0; i < removed; ++i) onChange();
    if (removed == 0 && replaced) onChange();
  }
  if (unterminated) throw Exception("Unterminated JSON string.");
}

namespace {

// Bit i tells whether byte i of the block is a quote, a backslash, one of the bytes that pretty()
// lays out (braces, square brackets, comma and colon) or whitespace, which it drops.
struct LayoutMasks {
  uint64_t quote = 0;
  uint64_t backslash = 0;
  uint64_t layout = 0;
  uint64_t space = 0;
};

LayoutMasks classifyLayout(const char* block) {
  LayoutMasks masks;
#ifdef OSTREL_JSON_SSE2
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i lower = _mm_set1_epi8(0x20);  // '[' | 0x20 is '{', ']' | 0x20 is '}'
  const __m128i open = _mm_set1_epi8('{');
  const __m128i close = _mm_set1_epi8('}');
  const __m128i comma = _mm_set1_epi8(',');
  const __m128i colon = _mm_set1_epi8(':');
  const __m128i blank = _mm_set1_epi8(' ');
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  for (int i = 0; i < 4; ++i) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i));
    __m128i folded = _mm_or_si128(bytes, lower);
    auto bits = [&](__m128i found) {
      return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(found))) << (16 * i);
    };
    masks.quote |= bits(_mm_cmpeq_epi8(bytes, quote));
    masks.backslash |= bits(_mm_cmpeq_epi8(bytes, backslash));
    masks.layout |= bits(
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(folded, open), _mm_cmpeq_epi8(folded, close)),
                     _mm_or_si128(_mm_cmpeq_epi8(bytes, comma), _mm_cmpeq_epi8(bytes, colon))));
    masks.space |=
        bits(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, blank), _mm_cmpeq_epi8(bytes, tab)),
                          _mm_or_si128(_mm_cmpeq_epi8(bytes, lf), _mm_cmpeq_epi8(bytes, cr))));
  }
#else
  for (int i = 0; i < 64; ++i) {
    uint64_t bit = uint64_t{1} << i;
    char c = block[i];
    if (c == '"') masks.quote |= bit;
    if (c == '\\') masks.backslash |= bit;
    if (kPrettySpecial[c] && c != '"') masks.layout |= bit;
    if (kWhitespace[c]) masks.space |= bit;
  }
#endif
  return masks;
}

// Counts the bytes of a rendering without writing them, and throws as soon as they pass the
// largest MString.
class RenderingSize {
 public:
  void room(size_t) {
    if (size_ > kLargestText) throw Exception("Text too long.");
  }
  void run(const char*, size_t count, size_t) {
    size_ += count;
    room(0);
  }
  void put(char) { ++size_; }
  void newline(long indent) { size_ += 1 + static_cast<size_t>(indent > 0 ? indent : 0); }
  size_t size() const { return size_; }

 private:
  static constexpr size_t kLargestText = 2147483391;
  size_t size_ = 0;
};

template <class Out>
void renderPretty(const char* begin, const char* end, Out& out);

// A growing output buffer written through a raw pointer. Every write is preceded by room(),
// which leaves at least kSlack bytes free, so short runs and indents are stored in whole 16-byte
// chunks: the bytes past the run are scratch that the next write covers. A rendering that grows
// far beyond its document (deep nesting indents every line further) is measured first, so one
// that cannot fit an MString fails before it is built.
class Rendering {
 public:
  static constexpr size_t kSlack = 64;

  Rendering(const char* begin, const char* end)
      : begin_(begin),
        end_(end),
        measureAbove_(64 * 1024 * 1024 + 8 * static_cast<size_t>(end - begin)) {
    text_.resize(static_cast<size_t>(end - begin) * 3 / 2 + kSlack);
    write_ = text_.data();
    limit_ = write_ + text_.size();
  }
  // Makes room for `count` bytes plus the slack.
  void room(size_t count) {
    if (static_cast<size_t>(limit_ - write_) >= count + kSlack) return;
    grow(count);
  }
  // The `count` bytes at `p`; `readable` bytes can be read from `p` (at least `count`).
  void run(const char* p, size_t count, size_t readable) {
    room(count);
    if (count <= 16 && readable >= 16) {
      memcpy(write_, p, 16);
    } else {
      memcpy(write_, p, count);
    }
    write_ += count;
  }
  void put(char c) { *write_++ = c; }  // after room()
  void newline(long indent) {          // after room(indent)
    *write_++ = '\n';
    if (indent <= 0) return;
    static const char kBlanks[16] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                     ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    for (long done = 0; done < indent; done += 16) memcpy(write_ + done, kBlanks, 16);
    write_ += indent;
  }
  MString result() const {
    return MString(text_.data(), static_cast<size_t>(write_ - text_.data()));
  }

 private:
  void grow(size_t count) {
    size_t used = static_cast<size_t>(write_ - text_.data());
    size_t needed = used + count + 2 * kSlack;
    size_t size = std::max(text_.size() * 2, needed);
    if (size > measureAbove_) {
      if (exact_ == 0) {
        RenderingSize measured;
        renderPretty(begin_, end_, measured);  // throws when too long
        exact_ = measured.size() + 2 * kSlack;
      }
      size = std::max(exact_, needed);
    }
    text_.resize(size);
    write_ = text_.data() + used;
    limit_ = text_.data() + text_.size();
  }

  const char* begin_;
  const char* end_;
  size_t measureAbove_;
  size_t exact_ = 0;  // the measured size plus slack, once measured
  std::string text_;
  char* write_;
  char* limit_;
};

// Writes the layout of one brace, square bracket, comma or colon and updates the indent.
template <class Out>
inline void layOut(Out& out, char c, long& indent) {
  out.room(static_cast<size_t>(indent > 0 ? indent : 0) + 4);
  switch (c) {
    case '{':
    case '[':
      indent += 3;
      out.put(c);
      out.newline(indent);
      break;
    case '}':
    case ']':
      indent -= 3;
      out.newline(indent);
      out.put(c);
      break;
    case ',':
      out.put(',');
      out.newline(indent);
      break;
    default:  // ':'
      out.put(':');
      out.put(' ');
  }
}

// The document is read 64 bytes at a time: quote parity marks the bytes inside strings, so the
// braces, brackets, commas, colons and whitespace outside strings come out of one mask, and
// everything between two of them is copied as one run. Whitespace inside the root value is
// dropped, since the layout is made anew; whitespace before and after it is kept.
template <class Out>
void renderPretty(const char* begin, const char* end, Out& out) {
  long indent = 0;
  bool inString = false;
  bool escaped = false;
  char last[64];
  for (const char* block = begin; block < end; block += 64) {
    size_t count = end - block >= 64 ? 64 : static_cast<size_t>(end - block);
    const char* bytes = block;
    if (count < 64) {  // the last block, padded with zero bytes, which match nothing
      memset(last, 0, sizeof last);
      memcpy(last, block, count);
      bytes = last;
    }
    LayoutMasks masks = classifyLayout(bytes);
    uint64_t escapeCarry = escaped ? 1 : 0;
    uint64_t escapes = escapedBytes(masks.backslash, escapeCarry);
    uint64_t strings = prefixXor(masks.quote & ~escapes) ^ (inString ? ~uint64_t{0} : 0);
    if ((masks.backslash & ~strings) == 0) {
      escaped = escapeCarry != 0;
      inString = (strings >> 63) != 0;
      size_t from = 0;
      uint64_t layout = masks.layout & ~strings;
      for (uint64_t marks = (masks.layout | masks.space) & ~strings; marks != 0;
           marks &= marks - 1) {
        size_t at = static_cast<size_t>(__builtin_ctzll(marks));
        bool lay = (layout >> at) & 1;
        if (!lay && indent <= 0) continue;  // whitespace around the root value stays
        out.run(block + from, at - from, static_cast<size_t>(end - block) - from);
        if (lay) layOut(out, block[at], indent);
        from = at + 1;
      }
      out.run(block + from, count - from, static_cast<size_t>(end - block) - from);
      continue;
    }
    // A backslash outside a string: this block is walked byte by byte.
    for (size_t i = 0; i < count; ++i) {
      char c = block[i];
      if (inString) {
        if (escaped) {
          escaped = false;
        } else if (c == '\\') {
          escaped = true;
        } else if (c == '"') {
          inString = false;
        }
      } else if (c == '"') {
        inString = true;
      } else if (kPrettySpecial[c]) {
        layOut(out, c, indent);
        continue;
      } else if (kWhitespace[c] && indent > 0) {
        continue;
      }
      out.room(1);
      out.put(c);
    }
  }
}

}  // namespace

MString JString::pretty() const {
  Rendering out(data, data + length);
  renderPretty(data, data + length, out);
  cursor = data + length;
  MString rendering = out.result();
  return rendering;
}

// --- Proxy ---------------------------------------------------------------------------------------

JString::ConstProxy::ConstProxy(const JString& jstring, ZString key)
    : document(jstring), key(key) {}

JString::ConstProxy::ConstProxy(const JString& jstring, std::string&& key)
    : document(jstring), ownedKey(std::move(key)), ownsKey(true) {
  this->key = ZString(ownedKey.data(), ownedKey.size());
}

JString::ConstProxy::ConstProxy(const ConstProxy& other)
    : document(other.document), key(other.key), ownedKey(other.ownedKey), ownsKey(other.ownsKey) {
  if (ownsKey) key = ZString(ownedKey.data(), ownedKey.size());
}

JString::ConstProxy::~ConstProxy() = default;

JString::ConstProxy::operator ZString() const { return document.find(key); }

JString::ConstProxy::operator MString() const { return MString(document.find(key)); }

JString::ConstProxy::operator std::string() const { return document.getString(key); }

namespace {

std::string rangeMessage(bool isSigned, int bits) {
  std::string message = "Number at path is outside the range of ";
  message += isSigned ? (bits == 8 ? "an " : "a ") : "an unsigned ";
  message += std::to_string(bits);
  message += "-bit integer.";
  return message;
}

}  // namespace

long long JString::ConstProxy::signedValue(int bits) const {
  Integer number = document.integerAt(key);
  long long value;
  if (!number.inRange || !fitsSigned(number.negative, number.magnitude, bits, value)) {
    throw Exception(rangeMessage(true, bits));
  }
  return value;
}

unsigned long long JString::ConstProxy::unsignedValue(int bits) const {
  Integer number = document.integerAt(key);
  unsigned long long largest = bits >= 64 ? ~0ULL : (1ULL << bits) - 1;
  if (!number.inRange || number.negative || number.magnitude > largest) {
    throw Exception(rangeMessage(false, bits));
  }
  return number.magnitude;
}

std::ostream& operator<<(std::ostream& os, const JString::ConstProxy& proxy) {
  ZString value = proxy.document.find(proxy.key);
  if (value.getLength() > 0)
    os.write(value.getCursor(), static_cast<std::streamsize>(value.getLength()));
  return os;
}

MString& operator<<(MString& ms, const JString::ConstProxy& proxy) {
  ZString value = proxy.document.find(proxy.key);
  if (&ms == static_cast<const MString*>(&proxy.document)) {
    // Appending a document's value to the document itself: copy it out before the block moves.
    std::string copy = value.str();
    return ms << ZString(copy.data(), copy.size());
  }
  return ms << value;
}

std::ostream& operator<<(std::ostream& os, const JString::Proxy& proxy) {
  return os << static_cast<const JString::ConstProxy&>(proxy);
}

MString& operator<<(MString& ms, const JString::Proxy& proxy) {
  return ms << static_cast<const JString::ConstProxy&>(proxy);
}

JString::Proxy::Proxy(JString& jstring, ZString key) : ConstProxy(jstring, key), jstring(jstring) {}

JString::Proxy::Proxy(JString& jstring, std::string&& key)
    : ConstProxy(jstring, std::move(key)), jstring(jstring) {}

JString::Proxy::~Proxy() = default;

JString::Proxy& JString::Proxy::reported(ZString text) {
  jstring.changed(key, text);
  return *this;
}

JString::Proxy& JString::Proxy::operator=(const char* value) {
  if (value == nullptr) return *this = nullptr;
  jstring.setString(key, std::string(value));
  return reported(ZString(value));
}

JString::Proxy& JString::Proxy::operator=(MString value) {
  ZString text = value.unparsed();
  jstring.setString(key, text.str());
  return reported(text);
}

JString::Proxy& JString::Proxy::operator=(std::nullptr_t) {
  setNull();
  return *this;
}

JString::Proxy& JString::Proxy::operator=(bool value) {
  jstring.setBool(key, value);
  return reported(ZString(value ? "true" : "false"));
}

JString::Proxy& JString::Proxy::operator=(char value) {
  ZString character(&value, 1);
  std::string text;
  text += '"';
  text += jsonEscape(character);
  text += '"';
  jstring.writeAt(key, text);
  return reported(character);
}

JString::Proxy& JString::Proxy::integer(long value) {
  std::string text = integerText(value);
  jstring.setInt(key, value);
  return reported(ZString(text.data(), text.size()));
}

static_assert(sizeof(long long) == sizeof(long), "setInt takes every signed integer as a long");

JString::Proxy& JString::Proxy::operator=(signed char value) { return integer(value); }
JString::Proxy& JString::Proxy::operator=(unsigned char value) { return integer(value); }
JString::Proxy& JString::Proxy::operator=(short value) { return integer(value); }
JString::Proxy& JString::Proxy::operator=(unsigned short value) { return integer(value); }
JString::Proxy& JString::Proxy::operator=(int value) { return integer(value); }
JString::Proxy& JString::Proxy::operator=(unsigned value) { return integer(value); }
JString::Proxy& JString::Proxy::operator=(long value) { return integer(value); }
JString::Proxy& JString::Proxy::operator=(long long value) { return integer(value); }

JString::Proxy& JString::Proxy::operator=(unsigned long long value) {
  if (value <= static_cast<unsigned long long>(LONG_MAX)) return integer(static_cast<long>(value));
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  ZString text(buffer, static_cast<size_t>(result.ptr - buffer));
  jstring.set(key, text);
  return reported(text);
}

JString::Proxy& JString::Proxy::operator=(unsigned long value) {
  return *this = static_cast<unsigned long long>(value);
}

JString::Proxy& JString::Proxy::operator=(double value) {
  std::string text = numberText(value);
  jstring.setNumber(key, value);
  return reported(ZString(text.data(), text.size()));
}

JString::Proxy& JString::Proxy::operator=(float value) {
  double number = value;
  if (std::isfinite(value)) {
    // The double that the float's shortest text reads as, so that 0.1f is written 0.1.
    char buffer[64];
    auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::from_chars(buffer, written.ptr, number);
  }
  return *this = number;
}

JString::Proxy& JString::Proxy::operator=(long double value) {
  return *this = static_cast<double>(value);
}

void JString::Proxy::setNull() {
  jstring.setNull(key);
  reported(ZString("null"));
}

}  // namespace ostrel
