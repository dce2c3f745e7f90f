// Fuzzes the scan kernels across instruction levels: every level the processor runs reads the
// same input, through the kernels directly and through JString and IMFMessage, and each must give
// exactly what the plain level gives. The plain level must in turn agree with single steps: its
// member search with a member walk built from steps over strings and values, and a message's
// fields with headers parsed one by one, so a fault shared by every level (the block drivers are
// written once) is caught as well.
//
// Input: a member name up to the first zero byte, then the text.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Exception.h"
#include "FuzzSupport.h"
#include "IMFHeader.h"
#include "IMFLimits.h"
#include "IMFMessage.h"
#include "JString.h"
#include "MString.h"
#include "ZString.h"
#include "detail/json/scan.h"
#include "detail/json/validate.h"
#include "detail/simd/cpu.h"
#include "detail/text/byte_class.h"
#include "detail/text/lines.h"

namespace json = ostrel::detail::json;
using fuzz::Bytes;
using ostrel::detail::simd::Level;
using ostrel::detail::simd::ScopedLevel;

namespace {

// Positions examined per kind, so long inputs stay fast.
constexpr size_t kStarts = 24;
// The largest rendering made (deep nesting indents every line further).
constexpr size_t kLargestRendering = size_t{1} << 22;

long offsetOf(const char* p, const char* base) { return p == nullptr ? -1 : p - base; }

// Whether the object whose opener is at `p` is well-formed (what the checked member search
// may assume).
bool isCheckedObject(const char* p, const char* end) {
  bool inString = false;
  const char* closed = json::kernels().containerEnd(p, end, inString);
  return closed != nullptr && json::checkDocument(p, closed).reason == nullptr;
}

// A rendering's block of exactly the size asked for, so the address sanitizer catches a byte
// written past it.
class ExactTarget final : public json::RenderTarget {
 public:
  void grow(size_t used, size_t wanted) override {
    std::unique_ptr<char[]> grown(new char[wanted]);
    if (used != 0) std::memcpy(grown.get(), block, used);
    bytes_ = std::move(grown);
    block = bytes_.get();
    capacity = wanted;
  }

 private:
  std::unique_ptr<char[]> bytes_;
};

// Everything one level reports on the text, as offsets and strings.
struct Report {
  std::vector<long> offsets;
  std::vector<std::string> texts;
  bool operator==(const Report&) const = default;
};

// The member loop, one step at a time: the name's closing quote, the colon, then the value by
// skipValue(), at the active level.
json::MemberSearch walkMembers(const char* opener, const char* end, std::string_view name) {
  json::MemberSearch search;
  const char* p = opener + 1;
  for (;;) {
    p = json::pastWhitespace(p, end);
    if (p >= end || *p != '"') break;
    search.lastStart = p;
    const char* close = json::kernels().stringEnd(p + 1, end);
    std::string_view label(p + 1, static_cast<size_t>(close - p - 1));
    p = json::pastWhitespace(close < end ? close + 1 : end, end);
    if (p >= end || *p != ':') {
      search.failure = {"Expected colon after label.", p};
      search.at = p;
      return search;
    }
    ++p;
    if (label == name) {
      search.found = true;
      search.at = p;
      return search;
    }
    p = json::skipValue(p, end, search.failure);
    if (p == nullptr) {
      search.at = search.failure.at;
      return search;
    }
    p = json::pastWhitespace(p, end);
    if (p < end && *p == ',') ++p;
  }
  search.at = p;
  return search;
}

void addSearch(Report& report, const json::MemberSearch& search, const char* base) {
  report.offsets.push_back(search.found);
  report.offsets.push_back(offsetOf(search.at, base));
  report.offsets.push_back(offsetOf(search.lastStart, base));
  report.texts.emplace_back(search.failure.message ? search.failure.message : "");
}

// The kernels of the active level on the text.
Report kernelReport(const Bytes& text, std::string_view name) {
  const json::Kernels& scan = json::kernels();
  const char* base = text.data();
  const char* end = base + text.size();
  Report report;
  size_t strings = 0, containers = 0, runs = 0, objects = 0;
  for (const char* p = base; p < end; ++p) {
    if (*p == '"' && strings++ < kStarts) {
      report.offsets.push_back(offsetOf(scan.stringEnd(p + 1, end), base));
    }
    if ((*p == '{' || *p == '[') && containers++ < kStarts) {
      bool inString = false;
      const char* stop = scan.containerEnd(p, end, inString);
      report.offsets.push_back(offsetOf(stop, base));
      if (stop == nullptr) report.offsets.push_back(inString);
    }
    if (json::isSpace(*p) && (p == base || !json::isSpace(p[-1])) && runs++ < kStarts) {
      report.offsets.push_back(offsetOf(scan.whitespaceEnd(p, end), base));
    }
    if (*p == '{' && objects++ < kStarts) {
      json::MemberSearch search = scan.findMember(p, end, name.data(), name.size());
      addSearch(report, search, base);
      if (isCheckedObject(p, end)) {
        addSearch(report, scan.findCheckedMember(p, end, name.data(), name.size()), base);
      }
    }
  }
  json::Compacted counted = scan.count(base, end);
  std::string copy(text.size(), '\0');
  char* write = copy.data();
  json::StringState state;
  FUZZ_CHECK(scan.compact(base, end, write, copy.data() + copy.size(), state) == end);
  copy.resize(static_cast<size_t>(write - copy.data()));
  FUZZ_CHECK(counted.kept == copy.size() && counted.unterminated == (state.inside != 0));
  std::string inPlace(text.text());
  char* inPlaceWrite = inPlace.data();
  json::StringState inPlaceState;
  scan.compact(inPlace.data(), inPlace.data() + inPlace.size(), inPlaceWrite,
               inPlace.data() + inPlace.size(), inPlaceState);
  inPlace.resize(static_cast<size_t>(inPlaceWrite - inPlace.data()));
  FUZZ_CHECK(inPlace == copy);
  report.texts.push_back(copy);
  report.offsets.push_back(state.inside != 0);

  const ostrel::detail::text::LineKernels& lines = ostrel::detail::text::lineKernels();
  size_t lineStarts = 0;
  for (const char* p = base; p <= end; ++p) {
    if ((p == base || p[-1] == '\n') && lineStarts++ < kStarts) {
      ostrel::detail::text::FieldSpan spans[16];
      size_t count = lines.scanFields(p, end, spans, 16);
      report.offsets.push_back(static_cast<long>(count));
      // The scan that also looks at the names reads the same fields, and calls their names
      // tokens only when each byte is one.
      ostrel::detail::text::FieldSpan tokenSpans[16];
      bool tokenNames = false;
      FUZZ_CHECK(lines.scanTokenFields(p, end, tokenSpans, 16, tokenNames) == count);
      for (size_t i = 0; i < count; ++i) {
        FUZZ_CHECK(tokenSpans[i].colon == spans[i].colon && tokenSpans[i].next == spans[i].next);
        if (tokenNames) {
          for (const char* at = spans[i].name; at < spans[i].colon; ++at) {
            FUZZ_CHECK(ostrel::detail::isByteOf(*at, ostrel::detail::kHttpToken));
          }
        }
      }
      for (size_t i = 0; i < count; ++i) {
        for (const char* at : {spans[i].colon, spans[i].value, spans[i].valueEnd, spans[i].next}) {
          report.offsets.push_back(offsetOf(at, base));
        }
      }
      report.offsets.push_back(offsetOf(lines.nameEnd(p, end), base));
      report.offsets.push_back(offsetOf(lines.valueStop(p, end), base));
    }
  }

  size_t size = scan.renderedSize(base, end);
  report.offsets.push_back(static_cast<long>(size));
  if (size <= kLargestRendering) {
    ExactTarget target;
    FUZZ_CHECK(scan.render(base, end, target) == size);
    report.texts.emplace_back(target.block, size);
  }
  return report;
}

// Runs `action` and records its result or the text of the Exception it throws.
template <class Action>
std::string outcome(Action action) {
  try {
    return "ok:" + action();
  } catch (const ostrel::Exception& e) {
    return "throws:" + e.text;
  }
}

// JString at the active level: searches for paths made from the name, compaction and pretty().
Report documentReport(const Bytes& text, std::string_view name) {
  Report report;
  ostrel::JString doc;
  static_cast<ostrel::MString&>(doc) = ostrel::ZString(text.data(), text.size());
  std::string label(name);
  for (const std::string& path : {label, label + ".x", label + "[1]", "[0]." + label}) {
    ostrel::ZString window(path.data(), path.size());
    report.texts.push_back(outcome([&] { return std::string(fuzz::whole(doc.find(window))); }));
    report.texts.push_back(outcome([&] { return std::to_string(doc.getType(window)); }));
    report.offsets.push_back(doc.notfirst);
  }
  report.texts.push_back(outcome([&] {
    size_t count = 0;
    for (const ostrel::JString::Entry& entry : doc.entries()) count += entry.name.getLength() + 1;
    return std::to_string(count);
  }));
  ostrel::JString compact;
  report.texts.push_back(outcome([&] {
    compact = ostrel::ZString(text.data(), text.size());
    return std::string(fuzz::whole(compact));
  }));
  if (json::kernels().renderedSize(text.data(), text.data() + text.size()) <= kLargestRendering) {
    report.texts.push_back(outcome([&] { return doc.pretty().str(); }));
  }
  return report;
}

// The text as a message: its fields and flags, parsed new and into a kept message that held
// another message before, which must agree.
std::string messageReport(const Bytes& text, ostrel::IMFMessage& kept) {
  auto describe = [](const ostrel::IMFMessage& message, const ostrel::ZString& in) {
    std::string out;
    for (const ostrel::IMFHeader& header : message.getHeaders()) {
      out += std::string(fuzz::whole(header.getKey())) + ":" +
             std::string(fuzz::whole(header.getValue())) + "|" +
             std::to_string(header.getKey().getData() - in.getData()) + "\n";
    }
    out += message.isHeaderBlockClosed() ? "closed " : "open ";
    out += std::to_string(message.getMissingBodyLength()) + " at ";
    out += std::to_string(in.getCursor() - in.getData());
    return out;
  };
  std::string fresh = outcome([&] {
    ostrel::ZString in = text.view();
    ostrel::IMFMessage message(in);
    return describe(message, in);
  });
  std::string again = outcome([&] {
    ostrel::ZString in = text.view();
    kept.parse(in);
    return describe(kept, in);
  });
  FUZZ_CHECK(fresh == again);
  return fresh;
}

// The header block read field by field with IMFHeader, then held to the strict rules of a block
// (token names, no folds, trailing blanks dropped, the field limit), as the block scan must read
// it.
std::string fieldByField(const Bytes& text) {
  return outcome([&] {
    ostrel::ZString in = text.view();
    std::string out;
    size_t count = 0;
    for (;;) {
      const char* line = in.getCursor();
      const char* end = line + in.getLength();
      if (line == end || *line == '\n' || (*line == '\r' && line + 1 < end && line[1] == '\n'))
        break;
      if (*line == '\r' && line + 1 == end) break;
      if ((*line == ' ' || *line == '\t') && count > 0) {
        throw ostrel::Exception("Obsolete line folding in a header field.");
      }
      if (count == ostrel::IMFLimits().fieldCount) {
        throw ostrel::Exception("More header fields than the limit.");
      }
      ostrel::IMFHeader header(in);
      if (header.getKey().getLength() == 0) break;
      std::string_view name = fuzz::whole(header.getKey());
      for (char c : name) {
        bool token = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
        if (!token) throw ostrel::Exception("Invalid character in expected header token.");
      }
      const char* last = in.getCursor() - 1;
      if (last > line && memchr(line, '\n', static_cast<size_t>(last - line)) != nullptr) {
        throw ostrel::Exception("Obsolete line folding in a header field.");
      }
      std::string_view value = fuzz::whole(header.getValue());
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
      out += std::string(name) + ":" + std::string(value) + "|" +
             std::to_string(header.getKey().getData() - text.data()) + "\n";
      ++count;
    }
    return out;
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string_view> parts = fuzz::splitInput(data, size, 2);
  std::string_view name = parts[0];
  Bytes text(parts[1]);

  Report kernels, document;
  std::string message;
  ostrel::ZString other("Previous: 1\r\nOther: 2\r\nThird: 3\r\n\r\n");
  {
    ScopedLevel plain(Level::plain);
    kernels = kernelReport(text, name);
    document = documentReport(text, name);
    ostrel::IMFMessage kept(other);
    message = messageReport(text, kept);
    // Every field the message read (when it read the block without throwing) as IMFHeader reads
    // it alone; a field cut in its name is left out by both.
    if (message.rfind("ok:", 0) == 0) {
      std::string fields = fieldByField(text);
      if (fields.rfind("ok:", 0) == 0) {
        size_t lastField = message.rfind('\n');
        std::string read =
            lastField == std::string::npos ? "ok:" : message.substr(0, lastField + 1);
        FUZZ_CHECK(read == fields);
      }
    }
    // The plain member search against the step-by-step walk.
    const char* end = text.data() + text.size();
    for (const char* p = text.data(); p < end; ++p) {
      if (*p != '{') continue;
      Report search, walk;
      addSearch(search, json::kernels().findMember(p, end, name.data(), name.size()), text.data());
      addSearch(walk, walkMembers(p, end, name), text.data());
      FUZZ_CHECK(search == walk);
      // On a well-formed object the search from the object's blocks reports the same.
      if (isCheckedObject(p, end)) {
        Report checked;
        addSearch(checked, json::kernels().findCheckedMember(p, end, name.data(), name.size()),
                  text.data());
        FUZZ_CHECK(checked == walk);
      }
    }
  }
  for (Level level : ostrel::detail::simd::availableLevels()) {
    ScopedLevel forced(level);
    FUZZ_CHECK(kernelReport(text, name) == kernels);
    FUZZ_CHECK(documentReport(text, name) == document);
    ostrel::ZString previous("Previous: 1\r\nOther: 2\r\nThird: 3\r\n\r\n");
    ostrel::IMFMessage kept(previous);
    FUZZ_CHECK(messageReport(text, kept) == message);
  }
  return 0;
}
