#include "IMFMessage.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <span>

#include "Exception.h"
#include "IMFMultipart.h"
#include "IMFPlainText.h"
#include "detail/imf/fields.h"
#include "detail/mail/block.h"
#include "detail/mail/content.h"

namespace ostrel {

namespace {

// The 32-bit counts and lengths of the entity record: no parse within the memory of a machine
// reaches four thousand million fields or defects, or a header block of 4 GiB.
[[noreturn, gnu::noinline, gnu::cold]] void throwTooLarge() {
  throw Exception("Not enough memory to parse the message.");
}

inline uint32_t narrow(size_t n) {
  if (n >= 0xFFFFFFFE) [[unlikely]]
    throwTooLarge();
  return static_cast<uint32_t>(n);
}

using detail::imf::FieldAccess;
using detail::imf::hasName;

// Headers a typical request or form part carries; reserving them keeps the parse of a header
// block free of allocations beyond this one.
constexpr size_t kExpectedHeaders = 16;

// The largest Content-Length taken: 2^63 - 1.
constexpr uint64_t kMaxContentLength = INT64_MAX;

bool isFoldSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

constexpr const char* kBadContentLength = "Content-Length is not a decimal number below 2^63.";

// The number of a Content-Length value: 1*DIGIT below 2^63, then only blanks and folds.
uint64_t contentLengthOf(const char* p, size_t size) {
  const char* end = p + size;
  const char* digits = p;
  uint64_t number = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p) {
    uint64_t digit = static_cast<uint64_t>(*p - '0');
    if (number > (kMaxContentLength - digit) / 10) throw Exception(kBadContentLength);
    number = number * 10 + digit;
  }
  if (p == digits) throw Exception(kBadContentLength);
  while (p < end && isFoldSpace(*p)) ++p;
  if (p != end) throw Exception(kBadContentLength);
  return number;
}

constexpr const char* kNoMemory = "Not enough memory to parse the message.";

constexpr const char* kBadCodings = "Transfer-Encoding is not a list of codings.";

// A byte of an RFC 9110 token.
bool isTokenByte(char c) { return detail::imf::isTokenByte(c); }

// Reads the codings of one Transfer-Encoding value (RFC 9110 section 5.6.1 list, RFC 9112
// section 6.1): tokens separated by commas, each with optional parameters, empty elements
// allowed. Tells whether any coding was seen, and whether the last one seen is chunked; throws
// when chunked is followed by another coding.
void readCodings(const char* p, size_t size, bool& any, bool& lastChunked) {
  const char* end = p + size;
  while (p < end) {
    while (p < end && (isFoldSpace(*p) || *p == ',')) ++p;
    if (p == end) break;
    const char* name = p;
    while (p < end && isTokenByte(*p)) ++p;
    if (p == name) throw Exception(kBadCodings);
    if (lastChunked) throw Exception("Transfer-Encoding chunked is not the last coding.");
    any = true;
    lastChunked = p - name == 7 && detail::imf::equalIgnoringCase(name, "chunked", 7);
    // Parameters: up to the next comma outside a quoted string.
    while (p < end && *p != ',') {
      if (*p == '"') {
        for (++p; p < end && *p != '"'; ++p) {
          if (*p == '\\' && p + 1 < end) ++p;
        }
        if (p == end) throw Exception(kBadCodings);
      } else if (!isTokenByte(*p) && !isFoldSpace(*p) && *p != ';' && *p != '=') {
        throw Exception(kBadCodings);
      }
      ++p;
    }
  }
}

// The bits of Content-Length and Transfer-Encoding in a set of names: a block whose set has
// neither has no framing field.
constexpr uint64_t kFramingNames =
    detail::imf::nameBit("Content-Length", 14) | detail::imf::nameBit("Transfer-Encoding", 17);

// The framing and body length by the Content-Length and Transfer-Encoding rules (RFC 9112
// section 6.3); the length is 0 for none. The fields are looked at only when `framingNames` says
// that one may be named so. Kept out of line: inside the body cut its loop over
// the fields lost its registers to the rest.
[[gnu::noinline]] IMFMessage::Framing framingRule(const std::vector<IMFHeader>& headers,
                                                  bool framingNames, uint64_t& length, int status) {
  bool hasLength = false;
  bool hasTransferEncoding = false;
  bool anyCoding = false;
  bool lastChunked = false;
  length = 0;
  for (const IMFHeader& header :
       framingNames ? std::span<const IMFHeader>(headers) : std::span<const IMFHeader>()) {
    if (hasName(header, "Content-Length", 14)) {
      uint64_t number =
          contentLengthOf(FieldAccess::valueData(header), FieldAccess::valueLength(header));
      if (hasLength && number != length) throw Exception("Content-Length fields disagree.");
      hasLength = true;
      length = number;
    } else if (hasName(header, "Transfer-Encoding", 17)) {
      hasTransferEncoding = true;
      readCodings(FieldAccess::valueData(header), FieldAccess::valueLength(header), anyCoding,
                  lastChunked);
    }
  }
  if (hasLength && hasTransferEncoding) {
    throw Exception("Transfer-Encoding together with Content-Length.");
  }
  // A response to come with no body at all (RFC 9112 section 6.3 item 1).
  if (status != 0 && (status < 200 || status == 204 || status == 304)) {
    length = 0;
    return IMFMessage::Framing::none;
  }
  if (hasTransferEncoding) {
    if (!anyCoding) throw Exception(kBadCodings);
    if (lastChunked) return IMFMessage::Framing::chunked;
    if (status == 0) throw Exception("Transfer-Encoding of a request does not end in chunked.");
    return IMFMessage::Framing::untilClose;
  }
  if (status != 0 && !hasLength) return IMFMessage::Framing::untilClose;
  return length > 0 ? IMFMessage::Framing::contentLength : IMFMessage::Framing::none;
}

// The records a parse starts from, copied from constants: a temporary built on the stack and
// copied at once reads back the bytes just written, which stalls on every parse.
constexpr IMFStartLine kNoStartLine{};
constexpr IMFEntity kNoEntity{};

IMFReadMode defaultMode(IMFMessage::BodyEnd bodyEnd) {
  return bodyEnd == IMFMessage::BodyEnd::endOfText ? IMFReadMode::mail : IMFReadMode::strict;
}

}  // namespace

IMFMessage::IMFMessage() = default;

IMFMessage::IMFMessage(ZString& in, BodyEnd bodyEnd)
    : IMFMessage(in, bodyEnd, defaultMode(bodyEnd)) {}

IMFMessage::IMFMessage(ZString& in, BodyEnd bodyEnd, IMFReadMode readMode) : ZString(in) {
  modeBits = static_cast<uint8_t>(readMode);
  own.base = in.getCursor();
  try {
    headers.reserve(kExpectedHeaders);
    parseHeaderBlock(in);
    cutBody(in, bodyEnd);
  } catch (const std::bad_alloc&) {
    throw Exception(kNoMemory);
  }
  relink(in.getCursor());
}

IMFMessage::IMFMessage(ZString&& in, BodyEnd bodyEnd) : IMFMessage(in, bodyEnd) {}

IMFMessage::IMFMessage(ZString&& in, BodyEnd bodyEnd, IMFReadMode readMode)
    : IMFMessage(in, bodyEnd, readMode) {}

void IMFMessage::parse(ZString& in, BodyEnd bodyEnd) { parse(in, bodyEnd, defaultMode(bodyEnd)); }

bool IMFMessage::parse(ZString& in, IMFStartLine::Kind startKind) {
  startLine = kNoStartLine;
  IMFStartLine line;
  bool whole;
  try {
    whole = startKind == IMFStartLine::Kind::status ? line.parseStatus(in, limits)
                                                    : line.parseRequest(in, limits);
  } catch (...) {
    ZString nothing;
    parseFields(nothing, BodyEnd::contentLength, IMFReadMode::strict);
    throw;
  }
  if (!whole) {
    ZString nothing;
    parseFields(nothing, BodyEnd::contentLength, IMFReadMode::strict);
    return false;
  }
  startLine = line;  // the framing of a response depends on its status
  try {
    parseFields(in, BodyEnd::contentLength, IMFReadMode::strict);
  } catch (...) {
    startLine = kNoStartLine;
    throw;
  }
  return headerBlockClosed;
}

void IMFMessage::parse(ZString& in, BodyEnd bodyEnd, IMFReadMode readMode) {
  startLine = kNoStartLine;
  parseFields(in, bodyEnd, readMode);
}

void IMFMessage::parseFields(ZString& in, BodyEnd bodyEnd, IMFReadMode readMode) {
  data = in.getData();
  cursor = in.getCursor();
  length = static_cast<size_t>(cursor - data) + in.getLength();
  body.reset();
  defectList.clear();
  static_cast<IMFEntity&>(*this) = kNoEntity;
  modeBits = static_cast<uint8_t>(readMode);
  own.base = in.getCursor();
  try {
    uint64_t names = kAnyName;
    if (readMode == IMFReadMode::strict) {
      headerBlockClosed = FieldAccess::refillHttpBlock(in, headers, limits, names);
    } else {
      headers.clear();
      parseHeaderBlock(in);
    }
    cutBody(in, bodyEnd, names);
    relink(in.getCursor());
  } catch (const std::bad_alloc&) {
    clearAfterFailure();
    throw Exception(kNoMemory);
  } catch (...) {
    clearAfterFailure();
    throw;
  }
}

void IMFMessage::clearAfterFailure() {
  headers.clear();
  body.reset();
  defectList.clear();
  headerBlockClosed = false;
  missingBodyLength = 0;
  framing = Framing::none;
  data = cursor = nullptr;
  length = 0;
  static_cast<IMFEntity&>(*this) = kNoEntity;
}

void IMFMessage::parseHeaderBlock(ZString& in) {
  if (getReadMode() == IMFReadMode::strict) {
    headerBlockClosed = IMFHeader::parseBlock(in, headers, limits, IMFHeader::Rules::http);
    return;
  }
  detail::mail::DefectSink sink{&defectList, own.base, nullptr, 0};
  detail::mail::skipFromLine(in, sink);
  headerBlockClosed = detail::mail::readBlock(in, headers, sink, limits);
}

void IMFMessage::relink(const char* end) {
  IMFEntity& entity = *this;
  const char* contentBegin = body ? body->getCursor() : end;
  entity.shared = &own;
  entity.textOffset = 0;
  entity.textLength = static_cast<uint64_t>(end - own.base);
  entity.headerLength = narrow(static_cast<size_t>(contentBegin - own.base));
  own.headers = headers.data();
  entity.headerCount = narrow(headers.size());
  own.defects = defectList.data();
  entity.defectCount = narrow(defectList.size());
  auto* multipartBody = dynamic_cast<IMFMultipart*>(body.get());
  entity.multipart = multipartBody != nullptr;
  if (multipartBody != nullptr) {
    const IMFEntity& top = multipartBody->top;
    own.parts = multipartBody->shared.parts;
    own.top = &top;
    own.sides = multipartBody->shared.sides;
    entity.firstPart = top.firstPart;
    entity.partCount = top.partCount;
    entity.sideIndex = top.sideIndex;
    entity.closed = top.closed;
    entity.digest = top.digest;
  } else {
    own.parts = nullptr;
    own.top = nullptr;
    own.sides = nullptr;
  }
}

void IMFMessage::cutBody(ZString& in, BodyEnd bodyEnd, uint64_t names) {
  missingBodyLength = 0;
  framing = Framing::none;
  if (!headerBlockClosed) return;
  uint64_t length;
  if (bodyEnd == BodyEnd::endOfText) {
    length = in.getLength();
    framing = Framing::untilClose;
  } else {
    framing =
        framingRule(headers, (names & kFramingNames) != 0, length,
                    startLine.getKind() == IMFStartLine::Kind::status ? startLine.getStatus() : 0);
    if (framing == Framing::untilClose) length = in.getLength();
  }
  if (length == 0) return;
  if (length > in.getLength()) {
    missingBodyLength = static_cast<size_t>(length - in.getLength());
    return;
  }
  ZString bodyText = in.readBlock(static_cast<size_t>(length));
  const IMFReadMode mode = getReadMode();
  detail::mail::DefectSink sink{mode == IMFReadMode::mail ? &defectList : nullptr, own.base,
                                nullptr, 0};
  detail::mail::ContentKind kind = detail::mail::contentKindOf(headers, false, mode, sink);
  plainText = kind.plainText;
  if (kind.multipart) {
    ZString boundary = kind.boundaryCopied ? ZString(kind.boundaryText) : kind.boundary;
    auto multipartBody = std::unique_ptr<IMFMultipart>(
        new IMFMultipart(bodyText, boundary, mode, own.base, kind.digest, limits));
    multipartBody->top.digest = kind.digest;
    // The body's own defects (its delimiters) are the message's.
    std::span<const IMFDefect> own = multipartBody->getDefects();
    defectList.insert(defectList.end(), own.begin(), own.end());
    body = std::move(multipartBody);
  } else if (kind.textPlain || kind.plainText) {
    body = std::make_unique<IMFPlainText>(bodyText);
  } else {
    body = std::make_unique<IMFBody>(bodyText);
  }
}

IMFMessage::~IMFMessage() = default;

// The entity's lists are reached through the message's own record, which moves with it.
IMFMessage::IMFMessage(IMFMessage&& other) noexcept
    : ZString(std::move(other)),
      IMFEntity(other),
      headers(std::move(other.headers)),
      body(std::move(other.body)),
      defectList(std::move(other.defectList)),
      headerBlockClosed(other.headerBlockClosed),
      missingBodyLength(other.missingBodyLength),
      framing(other.framing),
      limits(other.limits),
      startLine(other.startLine),
      own(other.own) {
  if (shared == &other.own) shared = &own;
}

IMFMessage& IMFMessage::operator=(IMFMessage&& other) noexcept {
  if (this == &other) return *this;
  ZString::operator=(std::move(other));
  IMFEntity::operator=(other);
  headers = std::move(other.headers);
  body = std::move(other.body);
  defectList = std::move(other.defectList);
  headerBlockClosed = other.headerBlockClosed;
  missingBodyLength = other.missingBodyLength;
  framing = other.framing;
  limits = other.limits;
  startLine = other.startLine;
  own = other.own;
  if (shared == &other.own) shared = &own;
  return *this;
}

void IMFMessage::output(std::ostream& out) const {
  // Every field checked before the first is written, so a refused one leaves `out` as it was.
  for (const IMFHeader& header : headers) {
    IMFHeader::checkName(FieldAccess::key(header));
    IMFHeader::checkValue(FieldAccess::value(header), true);
  }
  for (const IMFHeader& header : headers) header.output(out);
  out << "\r\n";
}

void IMFMessage::addHeader(ZString key, ZString value) {
  IMFHeader::checkName(key);
  IMFHeader::checkValue(value, false);
  headers.emplace_back(key, value);
  own.headers = headers.data();
  shared = &own;
  headerCount = narrow(headers.size());
}

void IMFMessage::addHeader(const char* key, ZString value) { addHeader(ZString(key), value); }

MString IMFMessage::getDecodedBody() const {
  if (!body) return MString();
  return getDecodedContent();
}

}  // namespace ostrel
