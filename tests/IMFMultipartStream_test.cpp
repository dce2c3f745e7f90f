/*
 * Checks that a multipart body cut as a stream gives the same parts as the body cut in one piece.
 * A body goes through IMFMultipart for the expected parts and through IMFMultipartStream in pieces
 * of a chosen size, whose callbacks a Recorder turns into the same comparable form. Since that
 * expectation is computed, these comparisons notice a change only where the two classes disagree.
 * The tests of limits and of misuse have written-out results instead.
 */
#include "IMFMultipartStream.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "IMFMultipart.h"
#include "support/ExactText.h"
#include "support/Exceptions.h"

namespace ostrel {
namespace {

using namespace ostrel::test;

// Parts as a test sees them: "name=value;..." of the header fields, "|", the content.
struct Parts {
  std::vector<std::string> parts;
  bool closed = false;
  bool operator==(const Parts&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Parts& p) {
  for (const std::string& part : p.parts) os << testing::PrintToString(part) << ' ';
  return os << (p.closed ? "closed" : "open");
}

// Turns a header list into one string: "A: 1" gives "A=1;|", and a part without fields gives "|",
// so content can be appended in either case.
std::string fieldsOf(std::span<const IMFHeader> headers) {
  std::string text;
  for (const IMFHeader& h : headers) text += h.getKey().str() + "=" + h.getValue().str() + ";";
  return text + "|";
}

// Records what the stream hands over, and checks the order of the calls.
struct Recorder : IMFMultipartStream::Receiver {
  Parts seen;
  // True between onPartBegin and onPartEnd. The callbacks check it, so a begin inside a part, or
  // content or an end outside one, fails the test.
  bool open = false;
  void onPartBegin(std::span<const IMFHeader> headers) override {
    EXPECT_FALSE(open);
    open = true;
    seen.parts.push_back(fieldsOf(headers));
  }
  void onPartContent(const ZString& content) override {
    EXPECT_TRUE(open);
    // A part without content gets a begin and an end with nothing between them, not a call with an
    // empty string.
    EXPECT_GT(content.getLength(), 0u);
    // Content may come in several calls, split where the pieces ended, so it is appended to the
    // newest part.
    seen.parts.back() += content.str();
  }
  void onPartEnd() override {
    EXPECT_TRUE(open);
    open = false;
  }
};

Parts wholeCut(const std::string& body, const std::string& boundary) {
  ExactText text(body);
  IMFMultipart multipart(text.view(), ZString(boundary));
  Parts parts{{}, multipart.hasCloseDelimiter()};
  for (const IMFPart& part : multipart.getParts()) {
    parts.parts.push_back(fieldsOf(part.getHeaders()) + part.getContent().str());
  }
  return parts;
}

// The body fed in pieces of `size` bytes, each in a buffer of its own size.
Parts streamed(const std::string& body, const std::string& boundary, size_t size,
               const IMFLimits& limits = {}) {
  Recorder recorder;
  IMFMultipartStream stream(ZString(boundary), recorder, limits);
  for (size_t at = 0; at < body.size(); at += size) {
    // The piece lasts for one turn of the loop, so whatever the stream still needs from it later
    // has to be its own copy.
    ExactText piece(body.substr(at, size));
    stream.feed(piece.view());
    // The bound depends on the boundary alone, 3 + 8 = 11 bytes for "XYZ", not on the piece size
    // or the length of the body.
    EXPECT_LE(stream.getHeldBytes(), boundary.size() + 8) << "after " << at;
  }
  stream.finish();
  // finish() has to end the part that a body without a close delimiter leaves open, such as "rest
  // of it\r\n-".
  EXPECT_FALSE(recorder.open);
  recorder.seen.closed = stream.hasCloseDelimiter();
  return recorder.seen;
}

struct Body {
  const char* label;
  std::string text;
};

// In "CR runs" the content is "\r\r\r\n\r\n" and the last CR LF belongs to the delimiter, so the
// stream cannot pass on a line end before it has seen what follows it.
const Body kBodies[] = {
    {"form",
     "--XYZ\r\nContent-Disposition: form-data; name=a\r\n\r\none\r\n--XYZ\r\n"
     "Content-Disposition: form-data; name=b\r\n\r\ntwo\r\n--XYZ--\r\n"},
    {"preamble and epilogue", "preamble\r\n--XYZ\r\nA: 1\r\n\r\nx\r\n--XYZ--\r\nepilogue"},
    {"bare LF", "--XYZ\nA: 1\n\none\n--XYZ\n\ntwo\n--XYZ--\n"},
    {"no close delimiter", "--XYZ\r\nA: 1\r\n\r\nrest of it\r\n-"},
    {"close at the very end", "--XYZ\r\n\r\nx\r\n--XYZ--"},
    {"padding", "--XYZ \t\r\nA: 1\r\n\r\nx\r\n--XYZ\t\r\n\r\ny\r\n--XYZ-- \r\n"},
    {"look-alike lines", "--XYZ\r\n\r\n--XYZa\r\n--XYZ-a\r\n-XYZ\r\n\r\n--XY\r\n--XYZ--\r\n"},
    {"CR runs", "--XYZ\r\n\r\n\r\r\r\n\r\n\r\n--XYZ--\r\n"},
    {"no empty line", "--XYZ\r\nA: 1\r\nB: 2\r\n--XYZ\r\n\r\nz\r\n--XYZ--\r\n"},
    {"empty line then delimiter", "--XYZ\r\nA: 1\r\n\r\n--XYZ\r\n\r\n\r\n--XYZ--"},
    {"empty parts", "--XYZ\r\n--XYZ\r\n--XYZ\r\n\r\n--XYZ--\r\n"},
    {"ends after a delimiter", "--XYZ\r\nA: 1\r\n\r\nx\r\n--XYZ\r\n"},
    {"ends in a header block", "--XYZ\r\nA: 1\r\nB: tw"},
    {"ends on a CR", "--XYZ\r\n\r\nx\r\n--XYZ\r"},
    {"folded field", "--XYZ\r\nA: 1\r\n  2\r\n\r\nx\r\n--XYZ--\r\n"},
    {"no delimiter", "just text\r\n--XY"},
    {"empty body", ""},
    {"boundary inside content", "--XYZ\r\n\r\na--XYZ\r\nb\n--XYZc\r\n--XYZ--\r\n"},
};

// Every piece size from one byte to the whole body gives the parts IMFMultipart gives.
TEST(IMFMultipartStream, EveryPieceSizeGivesThePartsOfTheWholeCut) {
  for (const Body& body : kBodies) {
    SCOPED_TRACE(body.label);
    Parts expected = wholeCut(body.text, "XYZ");
    // The last two sizes both give one piece, exactly full and larger than the body. The empty
    // body runs once, with finish() and no feed.
    for (size_t size = 1; size <= body.text.size() + 1; ++size) {
      SCOPED_TRACE(size);
      ASSERT_EQ(streamed(body.text, "XYZ", size), expected);
    }
  }
}

// A larger form with random binary content (CR, LF and '-' included) across many piece sizes.
TEST(IMFMultipartStream, RandomContentGivesThePartsOfTheWholeCut) {
  std::mt19937 random(7);
  std::string body = "preamble\r\n";
  const char alphabet[] = "\r\n-XYZ ab\t";
  for (int part = 0; part < 20; ++part) {
    body += "--XYZ\r\nContent-Disposition: form-data; name=f" + std::to_string(part) + "\r\n\r\n";
    size_t length = random() % 300;
    for (size_t i = 0; i < length; ++i) body += alphabet[random() % (sizeof alphabet - 1)];
    body += "\r\n";
  }
  body += "--XYZ--\r\n";
  Parts expected = wholeCut(body, "XYZ");
  // Random content could form a delimiter line by chance; a count of twenty shows that the content
  // from this seed does not.
  ASSERT_EQ(expected.parts.size(), 20u);
  for (size_t size : {1, 2, 3, 5, 7, 8, 13, 64, 100, 333, 1000, 4096}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(streamed(body, "XYZ", size), expected);
  }
}

TEST(IMFMultipartStream, LimitsHoldAtTheirValueAndFailPastIt) {
  const std::string twoParts = "--XYZ\r\nA: 1\r\n\r\nx\r\n--XYZ\r\nB: 2\r\n\r\ny\r\n--XYZ--\r\n";
  struct Case {
    const char* label;
    IMFLimits limits;
    std::string body;
    std::string expected;  // the part count, or the exception text
  };
  // A limit equal to the count passes and a smaller one throws: two parts pass at 2 and fail at 1.
  // The padding row shows that the line limit also covers a delimiter line, here 5 + 20 = 25 bytes
  // against 8.
  const Case cases[] = {
      {"parts at", IMFLimits().setPartCount(2), twoParts, "2"},
      {"parts past", IMFLimits().setPartCount(1), twoParts, "More multipart parts than the limit."},
      {"fields at", IMFLimits().setFieldCount(2), "--XYZ\r\nA: 1\r\nB: 2\r\n\r\n--XYZ--", "1"},
      {"fields past", IMFLimits().setFieldCount(1), "--XYZ\r\nA: 1\r\nB: 2\r\n\r\n--XYZ--",
       "More header fields than the limit."},
      {"header block past", IMFLimits().setHeaderBytes(300),
       "--XYZ\r\nA: " + std::string(400, 'a') + "\r\n\r\n--XYZ--",
       "Header block longer than the limit."},
      {"padding past", IMFLimits().setLineLength(8),
       "--XYZ\r\n\r\nx\r\n--XYZ" + std::string(20, ' ') + "\r\n",
       "Header line longer than the limit."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (size_t size : {size_t(1), size_t(3), c.body.size()}) {
      SCOPED_TRACE(size);
      EXPECT_EQ(outcomeOf([&] {
                  Recorder recorder;
                  IMFMultipartStream stream(ZString(std::string_view("XYZ")), recorder, c.limits);
                  for (size_t at = 0; at < c.body.size(); at += size) {
                    stream.feed(c.body.data() + at, std::min(size, c.body.size() - at));
                  }
                  stream.finish();
                  return std::to_string(stream.getPartCount());
                }),
                c.expected);
    }
  }
}

TEST(IMFMultipartStream, RefusesAnEmptyBoundaryAndUseAfterFailureOrFinish) {
  Recorder recorder;
  EXPECT_THROW_TEXT(IMFMultipartStream(ZString(), recorder),
                    "Multipart content type without a boundary parameter.");
  IMFMultipartStream failed(ZString(std::string_view("XYZ")), recorder);
  // The space inside the field name makes the header block invalid and leaves the stream failed.
  // The next feed then reports the earlier failure, whatever bytes it is given.
  EXPECT_THROW_TEXT(failed.feed("--XYZ\r\nBad Name: 1\r\n\r\n", 23),
                    "Invalid character in expected header token.");
  EXPECT_THROW_TEXT(failed.feed("x", 1), "Multipart stream used after a failure.");
  Recorder other;
  IMFMultipartStream done(ZString(std::string_view("XYZ")), other);
  done.finish();
  EXPECT_THROW_TEXT(done.feed("x", 1), "Multipart stream fed after finish.");
}

}  // namespace
}  // namespace ostrel
