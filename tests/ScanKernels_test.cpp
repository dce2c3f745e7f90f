// The scan kernels (JSON, header lines) at every instruction level the processor runs, on one
// table of texts per kind.
// Each text is tried with its interesting part shifted by 0 to 139 bytes, so the edges of the
// 64-byte blocks fall at every place in it (a backslash run across an edge, a string or a
// whitespace run that ends on one), and each ends at an inaccessible page, so a read past its end
// crashes. Every level must give what a byte-by-byte reading of the same rules gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "Exception.h"
#include "JString.h"
#include "detail/json/bits.h"
#include "detail/json/scan.h"
#include "detail/json/validate.h"
#include "detail/simd/cpu.h"
#include "detail/text/lines.h"
#include "support/GuardedBytes.h"

namespace ostrel::detail::json {
namespace {

// --- The rules, one byte at a time -----------------------------------------------------------

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

const char* refStringEnd(const char* p, const char* end) {
  for (; p < end; ++p) {
    if (*p == '"') return p;
    if (*p == '\\' && ++p == end) break;
  }
  return end;
}

const char* refContainerEnd(const char* p, const char* end, bool& inString) {
  const char open = *p;
  const char close = open == '{' ? '}' : ']';
  long depth = 0;
  while (p < end) {
    if (*p == '"') {
      const char* stop = refStringEnd(p + 1, end);
      if (stop == end) {
        inString = true;
        return nullptr;
      }
      p = stop + 1;
      continue;
    }
    depth += *p == open ? 1 : *p == close ? -1 : 0;
    ++p;
    if (depth <= 0) return p;
  }
  inString = false;
  return nullptr;
}

const char* refWhitespaceEnd(const char* p, const char* end) {
  while (p < end && space(*p)) ++p;
  return p;
}

const char* refSkipSpace(const char* p, const char* end) { return refWhitespaceEnd(p, end); }

// Past the value at `p` (after whitespace), or null with the message and the place of the failure.
const char* refSkipValue(const char* p, const char* end, const char*& message,
                         const char*& failedAt) {
  p = refSkipSpace(p, end);
  message = "Unrecognized JSON value.";
  failedAt = p;
  if (p >= end) return nullptr;
  failedAt = end;
  if (*p == '"') {
    const char* close = refStringEnd(p + 1, end);
    message = "Unterminated JSON string.";
    return close < end ? close + 1 : nullptr;
  }
  if (*p == '{' || *p == '[') {
    bool inString = false;
    const char* stop = refContainerEnd(p, end, inString);
    message = inString ? "Unterminated JSON string." : "Unterminated JSON object/array.";
    return stop;
  }
  if (*p == '-' || digit(*p)) {
    if (*p == '-') ++p;
    if (p >= end || !digit(*p)) {
      message = "Invalid JSON number.";
      failedAt = p;
      return nullptr;
    }
    while (p < end && digit(*p)) ++p;
    if (p < end && *p == '.') {
      for (++p; p < end && digit(*p);) ++p;
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
      ++p;
      if (p < end && (*p == '+' || *p == '-')) ++p;
      while (p < end && digit(*p)) ++p;
    }
    return p;
  }
  std::string_view rest(p, static_cast<size_t>(end - p));
  if (rest.starts_with("true") || rest.starts_with("null")) return p + 4;
  if (rest.starts_with("false")) return p + 5;
  failedAt = p;
  return nullptr;
}

// What a search reports, as text offsets, so results of different levels compare directly.
struct Outcome {
  bool found;
  long at;
  long lastStart;
  std::string message;
  bool operator==(const Outcome&) const = default;
};

// A member name with its JSON escapes decoded, as the search compares it; an escape that is not
// one stays as written.
std::string refDecodedName(const std::string& raw) {
  std::string out;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\' || i + 1 == raw.size()) {
      out += raw[i];
      continue;
    }
    if (raw[i + 1] != 'u') {
      static const std::string from = "bfnrt", to = "\b\f\n\r\t";
      size_t known = from.find(raw[i + 1]);
      out += known == std::string::npos ? raw[i + 1] : to[known];
      ++i;
      continue;
    }
    try {
      std::string decoded = JString::jsonUnescape(raw.substr(i, 6));
      size_t length = 6;
      // A high surrogate and a low one after it make one code point.
      if (raw.size() >= i + 12 && raw.compare(i + 6, 2, "\\u") == 0) {
        try {
          std::string pair = JString::jsonUnescape(raw.substr(i, 12));
          if (pair.size() == 4) {
            decoded = pair;
            length = 12;
          }
        } catch (const Exception&) {
        }
      }
      out += decoded;
      i += length - 1;
    } catch (const Exception&) {
      out += '\\';
    }
  }
  return out;
}

Outcome refFindMember(const char* opener, const char* end, const std::string& name) {
  const char* p = opener + 1;
  const char* lastStart = nullptr;
  auto outcome = [&](bool found, const char* at, const char* message) {
    return Outcome{found, at - opener, lastStart ? lastStart - opener : -1, message ? message : ""};
  };
  for (;;) {
    p = refSkipSpace(p, end);
    if (p >= end || *p != '"') return outcome(false, p, nullptr);
    lastStart = p;
    const char* close = refStringEnd(p + 1, end);
    std::string label(p + 1, close);
    p = refSkipSpace(close < end ? close + 1 : end, end);
    if (p >= end || *p != ':') return outcome(false, p, "Expected colon after label.");
    ++p;
    if (refDecodedName(label) == name) return outcome(true, p, nullptr);
    const char* message = nullptr;
    const char* failedAt = nullptr;
    const char* next = refSkipValue(p, end, message, failedAt);
    if (next == nullptr) return outcome(false, failedAt, message);
    p = refSkipSpace(next, end);
    if (p < end && *p == ',') ++p;
  }
}

std::string refCompact(const std::string& text, bool& unterminated) {
  std::string out;
  bool inString = false;
  bool escaped = false;
  for (char c : text) {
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
    } else if (space(c)) {
      continue;
    }
    out += c;
  }
  unterminated = inString;
  return out;
}

std::string refRender(const std::string& text) {
  std::string out;
  long indent = 0;
  bool inString = false;
  bool escaped = false;
  auto newline = [&] { out += '\n' + std::string(indent > 0 ? indent : 0, ' '); };
  for (char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      out += c;
    } else if (c == '"') {
      inString = true;
      out += c;
    } else if (c == '{' || c == '[') {
      indent += 3;
      out += c;
      newline();
    } else if (c == '}' || c == ']') {
      indent -= 3;
      newline();
      out += c;
    } else if (c == ',') {
      out += c;
      newline();
    } else if (c == ':') {
      out += ": ";
    } else if (!(space(c) && indent > 0)) {
      out += c;  // whitespace around the root value stays
    }
  }
  return out;
}

// --- The table -------------------------------------------------------------------------------

// Texts of every kind the kernels meet: well-formed and not, escapes of every length, runs long
// enough to cross two block edges. A backslash escapes the byte after it, so the runs of
// backslashes before quotes are the cases where an escape crosses a block edge.
std::string deepAroundString() {
  std::string text;
  for (int i = 0; i < 22; ++i) text += "[" + std::to_string(i) + ",";
  text += "\"";
  for (int i = 0; i < 12; ++i) text += ",:{[\\\"]}";
  text += "\"";
  for (int i = 0; i < 22; ++i) text += i < 6 ? ",{\"k\":[]}]" : "]";
  return text;
}

// Members of every kind one after the other, as documents are written: names, nested objects
// and arrays, strings with structural bytes and escapes in them, runs of whitespace, so the line
// breaks and indents of blocks inside the root value fall at every place.
std::string membersDocument() {
  std::string text = "{";
  for (int i = 0; i < 24; ++i) {
    std::string n = std::to_string(i);
    text += i ? "," : "";
    text += "\"m" + n + "\":";
    switch (i % 6) {
      case 0:
        text += "{\"id\":" + n + ",\"name\":\"a,b:{c}[d] \\\"q\\\" " + std::string(i, 'x') +
                "\",\"tags\":[\"t\",\"u\"]}";
        break;
      case 1:
        text += "[" + n + ",-1.5e3,\"s\\\\\",[" + n + ",true],{\"k\":null}]";
        break;
      case 2:
        text += "\"" + std::string(3 * i, 'w') + "\\\"}]\"";
        break;
      case 3:
        text += "{ \"a\" :\t[ 1 ,\r\n 2 ] ," + std::string(i, ' ') + "\"b\":{}, \"c\":[]}";
        break;
      case 4:
        text += std::string(i % 5 + 1, '[') + n + std::string(i % 5 + 1, ']');
        break;
      default:
        text += "{\"x\":{\"y\":{\"z\":[1,2,{\"t\":\"f\"}]}}}";
    }
  }
  return text + "}";
}

// Nesting around and far past the depths whose indent one block store holds: commas and values
// at every depth up to `depth`, then a run of closers.
std::string deepMembers(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += i % 2 ? "[1,\"{,}\"," : "{\"k\":";
  text += "0";
  for (int i = depth - 1; i >= 0; --i) text += i % 2 ? "]" : "}";
  return text;
}

// Arrays of short values: many structural bytes in every block.
std::string shortValues() {
  std::string text = "[[";
  for (int i = 0; i < 90; ++i) text += std::to_string(i * 37 % 1000) + (i % 9 == 8 ? "],[" : ",");
  return text + "0]]";
}

std::vector<std::string> texts() {
  const std::string longWord(70, 'w');
  return {
      R"("plain")",
      R"("a\"b" tail)",
      R"("even run \\" tail")",
      R"("odd run \\\" still inside" end)",
      R"("four \\\\" five \\\\\" six")",
      R"("ends in a backslash\)",
      R"("unterminated)",
      R"({"k":"}","a":[1,{"b":"]"}],"c":{}})",
      R"([1,[2,[3,[4]]],"[",{"x":"]"}]tail)",
      R"({"a":[1,2})",
      R"([{"a":"])",
      R"([1,\"a",2])",
      R"({"s":"a\\","t":"\"","u":"\\\""})",
      R"({"a" : 1 , "b":	[ 1 , 2 ] ,
 "c" :{"d":null}})",
      "{\"n\":-12.5e+3,\"m\":007,\"o\":1.,\"p\":1e,\"q\":-x,\"r\":2}",
      "{\"t\":trueish,\"u\":2}",
      "{\"t\":true,\"f\":false,\"n\":null,\"x\":nul}",
      "{\"a\":1\"b\":2,\"c\":3}",
      "{\"a\" 1,\"b\":2}",
      "{\"a\":1,\"b\",\"c\":3}",
      "{\"unterminated name",
      "{\"a\":.5,\"b\":1}",
      "{\"\":\"empty name\",\"a\\\"b\":1,\"last\":{\"deep\":[1,2]}}",
      // Names with escapes, compared decoded.
      "{\"r\\u006fle\":1,\"\\u00e9\":2,\"a\\\\\\\"b\":3,\"\\ud83d\\ude00\":4,\"ro\\u006c\":5}",
      "{\"long\":\"" + longWord + "\\\\\\\"" + longWord + "\",\"n\":" + std::string(80, '7') +
          ",\"f\":1." + std::string(70, '2') + "e-" + std::string(10, '3') + ",\"last\":0}",
      "{\"w\":\"" + longWord + "\"" + std::string(150, ' ') + ",\"last\":[" +
          std::string(100, '\n') + "]}",
      "  \r\n\t{\"a\":[true,false],\"b\":\"x y\"}\n\n",
      "[\"\\u00e9\",{},[],{\"k\":[{}]},-0.5E-7]",
      // Members laid out alike and not: the same run before each name, a longer and a shorter
      // one, a run of eight bytes and more, a tab, a run not followed by a name.
      "{\n   \"a\":1,\n   \"b\":[1,\n      2],\n   \"c\":\"x\",\n    \"d\":2,\n  \"e\":{},"
      "\n   \"f\":3,\n          \"g\":4,\n          \"h\":5,\t\"i\":6,\n   \"last\":7,\n   x}",
      "{\"a\":1,\n   \"b\":2,\n   \n   \"c\":3,\n   \"r\":4}",
      // Containers over many blocks: depth changes at every distance from a block edge, blocks
      // without brackets, brackets of the other kind and inside strings.
      "{\"a\":" + std::string(12, '[') + "1" + std::string(12, ']') + ",\"b\":[" +
          std::string(150, ' ') + "{\"x\":\"]]}}\"}" + std::string(90, '7') + "],\"c\":{" +
          std::string(10, '[') + "\"{\"" + std::string(10, ']') + "},\"last\":[[1],[[2]]]}",
      "[[[" + std::string(200, ' ') + "]]" + std::string(64, '\n') + "]",
      // A value whose own closers come before its end in several blocks, with a name, braces
      // and escaped quotes inside its strings.
      R"({"v":[[)" + std::string(60, ' ') + "[1],[2]" + std::string(60, ' ') +
          R"(],"],{\"last\":[",{"x":"]"},[)" + std::string(60, ' ') +
          R"(]],"last":{"k":",\"a\":{"}})",
      // Commas and empty containers at depths on both sides of the indent one block store lays
      // out, around a string of structural bytes and escapes that spans blocks.
      deepAroundString(),
      // Nested deeper than the indent one block store lays out.
      std::string(25, '[') + "{\"k\":" + std::string(5, '[') + "1,2" + std::string(30, ']') + "}",
      // Members of every kind, nesting far past one store's indent, dense blocks, long runs of
      // whitespace and closers.
      membersDocument(),
      deepMembers(12),
      deepMembers(30),
      deepMembers(85),
      std::string(88, '[') + "1," + std::string(70, ' ') + "2" + std::string(88, ']'),
      shortValues(),
      "{\"a\":[" + std::string(80, ' ') + "1," + std::string(70, '\n') + "2]," +
          std::string(40, '\t') + "\"b\":" + std::string(30, '[') + std::string(30, ']') + "}",
      // Members nested past what a byte counts, blocks of many brackets at the object's depth
      // and below it, and names that stand inside values: strings, deeper objects, prefixes.
      "{\"a\":" + std::string(24, '[') + "\"last\"" + std::string(24, ']') +
          ",\"b\":[[],[],{},[]," +
          "{\"c\":{}},[[{}]],{},[]],\"last\":{\"last\":[]},\"c\":[{},{},[],[]]}",
      "{\"x\":\"last\",\"y\":{\"last\":1,\"a\":[\"b\",{\"b\":2}]},\"lastly\":3,\"las\":4,\"a\":{},"
      "\"b\" :\"c\", \"last\" :5}",
      "{}",
      "{ \n }",
      // An object followed by one at the same depth, whose members are none of its own.
      "[{\"a\":1},{\"last\":2,\"b\":3,\"c\":{\"a\":4}}]",
      // A last member longer than the blocks a search keeps, with commas at other depths.
      "{\"a\":1,\"last\":[" +
          [] {
            std::string items;
            for (int i = 0; i < 40; ++i) items += "[1,2],";
            return items;
          }() +
          "0],\"r\":\"" + std::string(4200, 'r') + "\"}",
      "",
  };
}

// Names the member search looks for in every text.
const std::vector<std::string> kNames = {"last", "a",      "b",    "c",    "r",        "u",
                                         "",     "a\\\"b", "a\"b", "role", "\xc3\xa9", "zz"};

std::string shifted(const std::string& text, size_t shift, char filler) {
  if (text.empty()) return std::string(shift, filler);
  // After the first byte, so a text that opens a string or container still opens it.
  return text.substr(0, 1) + std::string(shift, filler) + text.substr(1);
}

// A rendering's block that ends at a guard page each time it grows.
class GuardedTarget final : public RenderTarget {
 public:
  explicit GuardedTarget(GuardedBytes& guard) : guard_(guard) {}
  void grow(size_t used, size_t wanted) override {
    std::string kept(block, used);
    kept.resize(wanted);
    block = guard_.place(kept).getData();
    capacity = wanted;
  }

 private:
  GuardedBytes& guard_;
};

class ScanKernels : public testing::TestWithParam<simd::Level> {
 protected:
  using MemberSearchKernel = MemberSearch (*)(const char*, const char*, const char*, size_t);
  const Kernels& scan() const { return kernelsAt(GetParam()); }

  // The object from the first '{' of each text (only the well-formed ones when asked), shifted
  // by 0 to 139 bytes, searched for every name as the byte-by-byte walk does.
  void expectSearchesAsTheWalk(MemberSearchKernel search, const std::vector<std::string>& texts,
                               bool wellFormedOnly) {
    for (const std::string& text : texts) {
      size_t open = text.find('{');
      if (open == std::string::npos) continue;
      if (wellFormedOnly) {
        bool inString = false;
        const char* closed =
            refContainerEnd(text.data() + open, text.data() + text.size(), inString);
        if (closed == nullptr || checkDocument(text.data() + open, closed).reason != nullptr) {
          continue;
        }
      }
      for (size_t shift = 0; shift < 140; ++shift) {
        std::string object = text.substr(open, 1) + std::string(shift, ' ') + text.substr(open + 1);
        ZString placed = guard.place(object);
        const char* opener = placed.getData();
        const char* end = opener + object.size();
        for (const std::string& name : kNames) {
          SCOPED_TRACE(testing::PrintToString(object) + " for " + testing::PrintToString(name));
          MemberSearch found = search(opener, end, name.data(), name.size());
          Outcome outcome{found.found, found.at - opener,
                          found.lastStart ? found.lastStart - opener : -1,
                          found.failure.message ? found.failure.message : ""};
          EXPECT_EQ(outcome, refFindMember(opener, end, name));
        }
      }
    }
  }

  GuardedBytes guard;
  GuardedBytes rendered;
};

TEST_P(ScanKernels, StringEndsAtTheFirstQuoteNoBackslashEscapes) {
  for (const std::string& text : texts()) {
    for (size_t shift = 0; shift < 140; ++shift) {
      std::string contents = std::string(shift, 'x') + text;
      SCOPED_TRACE(testing::PrintToString(contents));
      ZString placed = guard.place(contents);
      const char* p = placed.getData();
      const char* end = p + contents.size();
      EXPECT_EQ(scan().stringEnd(p, end) - p, refStringEnd(p, end) - p);
    }
  }
}

// The end of string content that stands as it is: the first quote, backslash or control byte,
// at every distance from a block edge (bytes of 0x80 and above are content).
TEST_P(ScanKernels, EscapedEndStopsAtAQuoteABackslashOrAControlByte) {
  const std::string stops[] = {"\"", "\\", std::string(1, '\0'), "\x1f", "\n", ""};
  for (const std::string& stop : stops) {
    for (size_t shift = 0; shift < 140; ++shift) {
      std::string contents = std::string(shift, 'x') + "\x7f\x80\xff " + stop + "tail\"";
      SCOPED_TRACE(testing::PrintToString(contents));
      ZString placed = guard.place(contents);
      const char* p = placed.getData();
      const char* end = p + contents.size();
      const char* expected = p;
      while (expected < end && *expected != '"' && *expected != '\\' &&
             static_cast<unsigned char>(*expected) >= 0x20) {
        ++expected;
      }
      EXPECT_EQ(scan().escapedEnd(p, end) - p, expected - p);
      EXPECT_EQ(scan().escapedEnd(p, end - 1) - p, std::min(expected, end - 1) - p);
    }
  }
}

TEST_P(ScanKernels, ContainerEndsAtTheCloserOfItsKind) {
  for (const std::string& text : texts()) {
    if (text.empty() || (text[0] != '{' && text[0] != '[')) continue;
    for (size_t shift = 0; shift < 140; ++shift) {
      std::string container = shifted(text, shift, ' ');
      SCOPED_TRACE(testing::PrintToString(container));
      ZString placed = guard.place(container);
      const char* p = placed.getData();
      const char* end = p + container.size();
      bool inString = false;
      bool expectedInString = false;
      const char* stop = scan().containerEnd(p, end, inString);
      const char* expected = refContainerEnd(p, end, expectedInString);
      EXPECT_EQ(stop ? stop - p : -1, expected ? expected - p : -1);
      if (expected == nullptr) {
        EXPECT_EQ(inString, expectedInString);
      }
    }
  }
}

TEST_P(ScanKernels, WhitespaceRunsEndAcrossBlocks) {
  const std::string kinds = " \t\r\n";
  for (size_t shift = 0; shift < 140; ++shift) {
    for (const std::string& after :
         {std::string("x"), std::string(), std::string("\v"), std::string(1, '\0')}) {
      std::string run;
      for (size_t i = 0; i < shift; ++i) run += kinds[i % 4];
      run += after;
      SCOPED_TRACE(testing::PrintToString(run));
      ZString placed = guard.place(run);
      const char* p = placed.getData();
      const char* end = p + run.size();
      EXPECT_EQ(scan().whitespaceEnd(p, end) - p, refWhitespaceEnd(p, end) - p);
    }
  }
}

TEST_P(ScanKernels, CompactionDropsWhitespaceOutsideStringsOnly) {
  for (const std::string& text : texts()) {
    for (size_t shift = 0; shift < 140; ++shift) {
      std::string laidOut = std::string(shift % 7, '\n') + shifted(text, shift, ' ');
      SCOPED_TRACE(testing::PrintToString(laidOut));
      bool unterminated = false;
      std::string expected = refCompact(laidOut, unterminated);
      ZString placed = guard.place(laidOut);
      const char* p = placed.getData();
      const char* end = p + laidOut.size();

      Compacted counted = scan().count(p, end);
      EXPECT_EQ(counted.kept, expected.size());
      EXPECT_EQ(counted.unterminated, unterminated);

      std::string copy(laidOut.size(), '\0');
      char* write = copy.data();
      StringState state;
      EXPECT_EQ(scan().compact(p, end, write, copy.data() + copy.size(), state), end);
      copy.resize(static_cast<size_t>(write - copy.data()));
      EXPECT_EQ(copy, expected);
      EXPECT_EQ(state.inside != 0, unterminated);

      // With little room, the compaction stops at the first block whose kept bytes do not fit,
      // writes nothing past the room, and goes on from there once given more.
      for (size_t room : {size_t{0}, expected.size() / 3, expected.size() / 2 + 1}) {
        std::string part(expected.size() + 64, '#');
        char* out = part.data();
        StringState partial;
        const char* read = scan().compact(p, end, out, part.data() + room, partial);
        EXPECT_LE(static_cast<size_t>(out - part.data()), room);
        EXPECT_EQ(part.substr(room), std::string(part.size() - room, '#'));
        read = scan().compact(read, end, out, part.data() + part.size(), partial);
        EXPECT_EQ(read, end);
        EXPECT_EQ(part.substr(0, static_cast<size_t>(out - part.data())), expected);
      }

      std::string inPlace = laidOut;
      char* inPlaceWrite = inPlace.data();
      StringState inPlaceState;
      scan().compact(inPlace.data(), inPlace.data() + inPlace.size(), inPlaceWrite,
                     inPlace.data() + inPlace.size(), inPlaceState);
      inPlace.resize(static_cast<size_t>(inPlaceWrite - inPlace.data()));
      EXPECT_EQ(inPlace, expected);
    }
  }
}

TEST_P(ScanKernels, MemberSearchReadsTheMembersInOrder) {
  expectSearchesAsTheWalk(scan().findMember, texts(), false);
}

// On well-formed objects only, the search that finds the members from the blocks of the object
// reports what the member walk reports.
TEST_P(ScanKernels, CheckedMemberSearchReadsWellFormedObjectsAsTheWalkDoes) {
  std::vector<std::string> objects = texts();
  // Members nested deeper than a signed byte counts, too deep for the other tables' renderings.
  std::string nested;
  for (int i = 0; i < 150; ++i) nested += "{\"d\":";
  objects.push_back("{\"a\":{\"b\":" + std::string(200, '[') + "{\"last\":1}" +
                    std::string(200, ']') + "},\"c\":" + nested + "\"last\"" +
                    std::string(150, '}') + ",\"last\":[" + std::string(140, '[') +
                    std::string(140, ']') + "]}");
  expectSearchesAsTheWalk(scan().findCheckedMember, objects, true);
}

TEST_P(ScanKernels, PrettyLaysOutTheTokensOutsideStrings) {
  for (const std::string& text : texts()) {
    for (size_t shift = 0; shift < 140; ++shift) {
      std::string document = shifted(text, shift, ' ');
      SCOPED_TRACE(testing::PrintToString(document));
      ZString placed = guard.place(document);
      const char* begin = placed.getData();
      const char* end = begin + document.size();
      std::string expected = refRender(document);
      EXPECT_EQ(scan().renderedSize(begin, end), expected.size());
      // Rendered into blocks that end at a guard page, so a byte written past one crashes; the
      // first is empty, so every rendering grows.
      GuardedTarget target(rendered);
      size_t size = scan().render(begin, end, target);
      EXPECT_EQ(std::string(target.block, size), expected);
    }
  }
}

// --- Header lines -----------------------------------------------------------------------------

bool nameByte(char c) { return c > 0x20 && c < 0x7F && c != ':'; }
bool valueStopByte(char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\t'; }
bool blank(char c) { return c == ' ' || c == '\t'; }
bool tokenByte(char c) {
  return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') ||
         (c != 0 && strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

// The fields a block scan reads from `p`: lines "name: value" ended by CR LF or LF, no fold after.
std::vector<text::FieldSpan> refScanFields(const char* p, const char* end) {
  std::vector<text::FieldSpan> spans;
  for (;;) {
    const char* colon = p;
    while (colon < end && nameByte(*colon)) ++colon;
    if (colon == p || colon == end || *colon != ':') break;
    const char* value = colon + 1;
    while (value < end && blank(*value)) ++value;
    const char* stop = value;
    while (stop < end && !valueStopByte(*stop)) ++stop;
    if (stop == end) break;
    const char* next = stop + 1;
    if (*stop == '\r') {
      if (next == end || *next != '\n') break;
      ++next;
    } else if (*stop != '\n') {
      break;
    }
    if (next < end && blank(*next)) break;
    spans.push_back({p, colon, value, stop, next});
    p = next;
  }
  return spans;
}

std::vector<std::string> headerTexts() {
  const std::string longValue(150, 'v');
  return {
      "Host: a\r\nAccept: */*\r\n\r\n",
      "A:1\nB:  2 \nC:\t\t3\t\n\n",
      "A: 1\r\n folded\r\nB: 2\r\n\r\n",
      "A: 1\r\nB: cut",
      "A: 1\r\nB: cr\r",
      "A: 1\rB: 2\r\n",
      "A: x\x01y\r\nB: 2\r\n",
      "A : 1\r\n",
      ": no name\r\n",
      "Name\r\n",
      "A: \x80\xff\r\nB:\r\nC:   \r\n\r\n",
      "Long: " + longValue + "\r\nLonger-" + longValue + ": " + longValue + longValue +
          "\r\nX: 1\r\n\r\n",
      "A: 1\r\n\tB: 2\r\n",
      "",
      // Names of every token byte, and names with a visible byte that no token holds.
      "X-Y_Z!#$%&'*+.^`|~09: ok\r\nLong-Token-Name-Of-Letters: 1\r\n\r\n",
      "Host: a\r\nX(y): 1\r\nZ: 2\r\n\r\n",
      "{a}: 1\r\nB: 2\r\n",
      "A: 1\r\nB: 2\r\nLong-Name-With/Slash: 3\r\n",
      "Na\"me: 1\r\n@: 2\r\n\r\n",
  };
}

TEST_P(ScanKernels, HeaderLineScansStopWhereTheParseWould) {
  const text::LineKernels& lines = text::lineKernelsAt(GetParam());
  for (const std::string& header : headerTexts()) {
    for (size_t shift = 0; shift < 140; ++shift) {
      // Longer names and values, so every line end and stop falls on every place of a block.
      std::string shifted =
          header.empty() ? std::string(shift, 'x') : std::string(shift, 'N') + header;
      SCOPED_TRACE(testing::PrintToString(shifted));
      ZString placed = guard.place(shifted);
      const char* p = placed.getData();
      const char* end = p + shifted.size();
      std::vector<text::FieldSpan> expected = refScanFields(p, end);
      text::FieldSpan spans[16];
      size_t count = lines.scanFields(p, end, spans, 16);
      ASSERT_EQ(count, std::min<size_t>(expected.size(), 16));
      for (size_t i = 0; i < count; ++i) {
        EXPECT_EQ(spans[i].name, expected[i].name);
        EXPECT_EQ(spans[i].colon, expected[i].colon);
        EXPECT_EQ(spans[i].value, expected[i].value);
        EXPECT_EQ(spans[i].valueEnd, expected[i].valueEnd);
        EXPECT_EQ(spans[i].next, expected[i].next);
      }
      // The same fields, and whether their names are all tokens: always right when it says
      // so, and said whenever so on the level that looks the bytes up.
      bool tokenNames = false;
      text::FieldSpan tokenSpans[16];
      ASSERT_EQ(lines.scanTokenFields(p, end, tokenSpans, 16, tokenNames), count);
      bool allTokens = true;
      for (size_t i = 0; i < count; ++i) {
        EXPECT_EQ(tokenSpans[i].colon, expected[i].colon);
        EXPECT_EQ(tokenSpans[i].next, expected[i].next);
        for (const char* at = expected[i].name; at < expected[i].colon; ++at) {
          allTokens &= tokenByte(*at);
        }
      }
      if (tokenNames) {
        EXPECT_TRUE(allTokens);
      }
      if (GetParam() == simd::Level::avx512) {
        EXPECT_EQ(tokenNames, allTokens);
      }
      for (const char* at = p; at <= end; at += 7) {
        const char* nameEnd = at;
        while (nameEnd < end && nameByte(*nameEnd)) ++nameEnd;
        const char* stop = at;
        while (stop < end && !valueStopByte(*stop)) ++stop;
        EXPECT_EQ(lines.nameEnd(at, end), nameEnd);
        EXPECT_EQ(lines.valueStop(at, end), stop);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, ScanKernels, testing::ValuesIn(simd::availableLevels()),
                         [](const testing::TestParamInfo<simd::Level>& info) {
                           return std::string(simd::levelName(info.param));
                         });

// The escape rule that every level shares: a run of backslashes escapes the byte after it when
// the run has odd length, across the edges of blocks.
TEST(ScanKernelBits, EscapedBytesFollowOddBackslashRunsAcrossBlocks) {
  std::mt19937_64 random(42);
  for (int round = 0; round < 20000; ++round) {
    // Dense backslashes in some rounds, so long runs occur.
    uint64_t blocks[3];
    for (uint64_t& block : blocks) block = round % 2 ? random() | random() : random() & random();
    uint64_t carry = 0;
    bool escapeNext = false;
    for (uint64_t block : blocks) {
      uint64_t expected = 0;
      for (int bit = 0; bit < 64; ++bit) {
        bool backslash = (block >> bit) & 1;
        if (escapeNext) {
          expected |= uint64_t{1} << bit;
          escapeNext = false;
        } else if (backslash) {
          escapeNext = true;
        }
      }
      ASSERT_EQ(escapedBytes(block, carry), expected) << round;
      ASSERT_EQ(carry, escapeNext ? 1u : 0u) << round;
    }
  }
}

}  // namespace
}  // namespace ostrel::detail::json
