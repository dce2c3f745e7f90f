// Fuzzes the JSON scan kernels across instruction levels: every level the processor runs reads the
// same input, through the kernels directly and through JString, and each must give exactly what
// the plain level gives. The plain level's member search must in turn agree with a member walk
// built from single steps over strings and values, so a fault shared by every level (the block
// drivers are written once) is caught as well.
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
#include "JString.h"
#include "MString.h"
#include "ZString.h"
#include "detail/json/scan.h"
#include "detail/simd/cpu.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string_view> parts = fuzz::splitInput(data, size, 2);
  std::string_view name = parts[0];
  Bytes text(parts[1]);

  Report kernels, document;
  {
    ScopedLevel plain(Level::plain);
    kernels = kernelReport(text, name);
    document = documentReport(text, name);
    // The plain member search against the step-by-step walk.
    const char* end = text.data() + text.size();
    for (const char* p = text.data(); p < end; ++p) {
      if (*p != '{') continue;
      Report search, walk;
      addSearch(search, json::kernels().findMember(p, end, name.data(), name.size()), text.data());
      addSearch(walk, walkMembers(p, end, name), text.data());
      FUZZ_CHECK(search == walk);
    }
  }
  for (Level level : ostrel::detail::simd::availableLevels()) {
    ScopedLevel forced(level);
    FUZZ_CHECK(kernelReport(text, name) == kernels);
    FUZZ_CHECK(documentReport(text, name) == document);
  }
  return 0;
}
