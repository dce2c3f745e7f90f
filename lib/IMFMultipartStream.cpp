#include "IMFMultipartStream.h"

#include <cstring>
#include <new>

#include "Exception.h"
#include "detail/imf/find.h"
#include "detail/simd/cpu.h"

namespace ostrel {

namespace {

constexpr const char* kUsedAfterFailure = "Multipart stream used after a failure.";
constexpr const char* kFedAfterFinish = "Multipart stream fed after finish.";
constexpr const char* kLineTooLong = "Header line longer than the limit.";
constexpr const char* kBlockTooLong = "Header block longer than the limit.";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

enum class Decision { no, yes, undecided };

// Whether the bytes after a boundary at `p` make a delimiter line, as IMFMultipart decides it
// for a text ending at `end`; before the `final` end, a line that `end` cuts is undecided.
Decision lineAfterBoundary(const char* p, const char* end, bool final, const char*& after,
                           bool& close) {
  if (!final && end - p < 2 && (p == end || *p == '-')) return Decision::undecided;
  close = end - p >= 2 && p[0] == '-' && p[1] == '-';
  if (close) p += 2;
  while (p < end && isBlank(*p)) ++p;  // transport padding
  if (p == end) {
    if (!final) return Decision::undecided;
    after = p;
    return Decision::yes;
  }
  if (*p == '\n') {
    after = p + 1;
    return Decision::yes;
  }
  if (*p == '\r') {
    if (p + 1 == end) return final ? Decision::no : Decision::undecided;
    if (p[1] == '\n') {
      after = p + 2;
      return Decision::yes;
    }
  }
  return Decision::no;
}

constexpr const char* kNoMemory = "Not enough memory to parse the message.";

}  // namespace

IMFMultipartStream::IMFMultipartStream(const ZString& boundary, Receiver& receiver,
                                       const IMFLimits& limits)
    : needle("\n--"), receiver(receiver), limits(limits) {
  size_t length =
      static_cast<size_t>(boundary.getCursor() - boundary.getData()) + boundary.getLength();
  if (length == 0) throw Exception("Multipart content type without a boundary parameter.");
  try {
    needle.append(boundary.getData(), length);
  } catch (const std::bad_alloc&) {
    throw Exception(kNoMemory);
  }
}

void IMFMultipartStream::feed(const char* bytes, size_t length) {
  if (state == State::failed) throw Exception(kUsedAfterFailure);
  if (state == State::finished) throw Exception(kFedAfterFinish);
  try {
    const char* p = bytes;
    const char* end = bytes + length;
    while (p < end) p = process(p, end, false);
  } catch (const std::bad_alloc&) {
    state = State::failed;
    throw Exception(kNoMemory);
  } catch (...) {
    state = State::failed;
    throw;
  }
}

void IMFMultipartStream::finish() {
  if (state == State::failed) throw Exception(kUsedAfterFailure);
  if (state == State::finished) throw Exception(kFedAfterFinish);
  try {
    // The held bytes are read again as the last piece, where nothing is undecided any more.
    for (bool first = true;; first = false) {
      std::string rest;
      if (state == State::headers) {
        if (!first) break;  // a final pass left a header block that no line ends
        rest.swap(headerBlock);
        headerScan = 0;
      } else if (state != State::epilogue && !carry.empty()) {
        rest.swap(carry);
      } else {
        break;
      }
      const char* p = rest.data();
      const char* end = p + rest.size();
      while (p < end) p = process(p, end, true);
    }
    if (state == State::headers) {
      // A part whose header block the body's end cuts: all header fields, no content.
      beginPart(headerBlock.size());
      headerBlock.clear();
    }
    if (partOpen) {
      partOpen = false;
      receiver.onPartEnd();
    }
  } catch (const std::bad_alloc&) {
    state = State::failed;
    throw Exception(kNoMemory);
  } catch (...) {
    state = State::failed;
    throw;
  }
  state = State::finished;
}

const char* IMFMultipartStream::process(const char* p, const char* end, bool final) {
  switch (state) {
    case State::preamble:
    case State::content:
      return processContent(p, end, final);
    case State::headers:
      return processHeaders(p, end, final);
    case State::epilogue:
      return end;
    case State::failed:
    case State::finished:
      break;
  }
  throw Exception(kUsedAfterFailure);
}

void IMFMultipartStream::emit(const char* bytes, size_t n) {
  if (n == 0) return;
  atLineStart = false;
  if (state == State::content) receiver.onPartContent(ZString(const_cast<char*>(bytes), n));
}

// Finds the first delimiter line in [b, e): a line start at `b` when `lineStart`, then every
// "\n--" and boundary. Before the final end, a delimiter line that `e` cuts, and a tail that could
// start one, are held.
IMFMultipartStream::Scan IMFMultipartStream::scan(const char* b, const char* e, bool lineStart,
                                                  bool final) const {
  const char* after;
  bool close;
  const char* line = needle.data() + 1;  // "--" and the boundary
  const size_t lineLength = needle.size() - 1;
  if (lineStart) {
    size_t n = static_cast<size_t>(e - b) < lineLength ? static_cast<size_t>(e - b) : lineLength;
    if (memcmp(b, line, n) == 0) {
      if (n < lineLength) {
        if (!final) return {Scan::hold, b, nullptr, false};
      } else {
        switch (lineAfterBoundary(b + lineLength, e, final, after, close)) {
          case Decision::yes:
            checkLine(b + lineLength, after);
            return {Scan::delimiter, b, after, close};
          case Decision::undecided:
            return {Scan::hold, b, nullptr, false};
          case Decision::no:
            break;
        }
      }
    }
  }
  const detail::simd::Level level = detail::simd::activeLevel();
  for (const char* from = b; static_cast<size_t>(e - from) >= needle.size();) {
    const char* hit = detail::imf::findNeedle(from, e, needle.data(), needle.size(), level);
    if (hit == nullptr) break;
    const char* start = hit > b && hit[-1] == '\r' ? hit - 1 : hit;
    switch (lineAfterBoundary(hit + needle.size(), e, final, after, close)) {
      case Decision::yes:
        checkLine(hit + needle.size(), after);
        return {Scan::delimiter, start, after, close};
      case Decision::undecided:
        return {Scan::hold, start, nullptr, false};
      case Decision::no:
        break;
    }
    from = hit + 1;
  }
  if (final) return {Scan::all, e, nullptr, false};
  // A tail that could start a delimiter: from its first CR or LF among the last needle's length.
  const char* tail = static_cast<size_t>(e - b) > needle.size() ? e - needle.size() : b;
  for (; tail < e; ++tail) {
    if (*tail == '\r' || *tail == '\n') break;
  }
  return {Scan::hold, tail, nullptr, false};
}

const char* IMFMultipartStream::processContent(const char* p, const char* end, bool final) {
  if (!carry.empty()) {
    // The held bytes and the start of the piece: a delimiter line that starts in the held bytes
    // is decided here, with as many bytes of the piece as that takes.
    const size_t held = carry.size();
    const size_t available = static_cast<size_t>(end - p);
    size_t take = needle.size() + 64;
    for (;;) {
      if (take > available) take = available;
      carry.resize(held);
      carry.append(p, take);
      const char* b = carry.data();
      const char* e = b + carry.size();
      const bool whole = take == available;
      Scan found = scan(b, e, atLineStart, final && whole);
      if (found.kind == Scan::delimiter) {
        emit(b, static_cast<size_t>(found.dataEnd - b));
        const char* next = p + (found.after - b - static_cast<std::ptrdiff_t>(held));
        carry.clear();
        delimiter(found.close);
        return next;
      }
      if (found.kind == Scan::hold && found.dataEnd < b + held && !whole) {
        take *= 2;  // a delimiter line from the held bytes still undecided: look further
        continue;
      }
      if (whole) {
        // The whole piece is here: what is held now is held from this joined text.
        emit(b, static_cast<size_t>(found.dataEnd - b));
        std::string rest(found.dataEnd, e);
        carry.swap(rest);
        if (carry.size() > needle.size() + 5 + limits.lineLength) throw Exception(kLineTooLong);
        return end;
      }
      // Nothing that starts in the held bytes is a delimiter line: they are content.
      emit(b, held);
      carry.clear();
      break;
    }
  }
  Scan found = scan(p, end, atLineStart, final);
  emit(p, static_cast<size_t>(found.dataEnd - p));
  if (found.kind == Scan::delimiter) {
    delimiter(found.close);
    return found.after;
  }
  if (found.kind == Scan::hold) {
    carry.assign(found.dataEnd, end);
    if (carry.size() > needle.size() + 5 + limits.lineLength) throw Exception(kLineTooLong);
  }
  return end;
}

// Reads a part's header block line by line up to its empty line, or up to a delimiter line when
// the part has no empty line. The block is copied in growing steps, so a piece that holds the
// content too is not copied whole.
const char* IMFMultipartStream::processHeaders(const char* p, const char* end, bool final) {
  const size_t available = static_cast<size_t>(end - p);
  size_t taken = 0;
  const size_t start = headerBlock.size();
  const char* line = needle.data() + 1;
  const size_t lineLength = needle.size() - 1;
  for (;;) {
    size_t step = headerBlock.size() < 256 ? 256 : headerBlock.size();
    size_t take = available - taken < step ? available - taken : step;
    headerBlock.append(p + taken, take);
    taken += take;
    const bool whole = taken == available;
    const bool last = final && whole;
    const char* b = headerBlock.data();
    const char* e = b + headerBlock.size();
    size_t at = headerScan;
    for (;;) {
      const char* l = b + at;
      bool wait = false;
      // A delimiter line: the part has header fields only.
      size_t n = static_cast<size_t>(e - l) < lineLength ? static_cast<size_t>(e - l) : lineLength;
      if (memcmp(l, line, n) == 0) {
        const char* after;
        bool close;
        Decision d = n < lineLength ? (last ? Decision::no : Decision::undecided)
                                    : lineAfterBoundary(l + lineLength, e, last, after, close);
        if (d == Decision::yes) {
          checkLine(l + lineLength, after);
          size_t before = at;
          if (at > 0) before = at >= 2 && b[at - 2] == '\r' ? at - 2 : at - 1;
          size_t consumed = static_cast<size_t>(after - b);
          if (before > limits.headerBytes) throw Exception(kBlockTooLong);
          beginPart(before);
          delimiter(close);
          return p + (consumed - start);
        }
        wait = d == Decision::undecided;
      }
      // The empty line.
      if (!wait && l < e && (*l == '\n' || *l == '\r')) {
        size_t blockEnd = 0;
        if (*l == '\n') {
          blockEnd = at + 1;
        } else if (l + 1 < e && l[1] == '\n') {
          blockEnd = at + 2;
        } else if (l + 1 == e && !last) {
          wait = true;
        }
        if (blockEnd != 0) {
          if (blockEnd > limits.headerBytes) throw Exception(kBlockTooLong);
          beginPart(blockEnd);
          state = State::content;
          atLineStart = true;
          return p + (blockEnd - start);
        }
      }
      if (wait || l == e) break;
      const char* lf = static_cast<const char*>(memchr(l, '\n', static_cast<size_t>(e - l)));
      if (lf == nullptr) break;
      at = static_cast<size_t>(lf + 1 - b);
    }
    headerScan = at;
    if (headerBlock.size() > limits.headerBytes) throw Exception(kBlockTooLong);
    if (whole) return end;
  }
}

void IMFMultipartStream::checkLine(const char* boundaryEnd, const char* after) const {
  if (static_cast<size_t>(after - boundaryEnd) > limits.lineLength + 4)
    throw Exception(kLineTooLong);
}

void IMFMultipartStream::beginPart(size_t n) {
  ZString in(headerBlock.data(), n);
  headers.clear();
  IMFHeader::parseBlock(in, headers, limits);
  if (headers.size() > limits.fieldCount) throw Exception("More header fields than the limit.");
  partOpen = true;
  receiver.onPartBegin(headers);
}

void IMFMultipartStream::delimiter(bool close) {
  if (partOpen) {
    partOpen = false;
    receiver.onPartEnd();
  }
  carry.clear();
  headerBlock.clear();
  headerScan = 0;
  if (close) {
    closed = true;
    state = State::epilogue;
    return;
  }
  if (partCount == limits.partCount) throw Exception("More multipart parts than the limit.");
  ++partCount;
  state = State::headers;
}

}  // namespace ostrel
