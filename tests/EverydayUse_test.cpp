// The one-line uses that a user of std::string and std::string_view writes by habit, each
// compiled and run with its result checked. The uses that are refused on purpose are at the top,
// as compile-time checks; tests/compile-fail/ holds those whose refusal must be seen as a
// compiler error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Exception.h"
#include "JString.h"
#include "Log.h"
#include "MString.h"
#include "ZString.h"
#include "support/LogCapture.h"

namespace {

using ostrel::Exception;
using ostrel::JString;
using ostrel::MString;
using ostrel::ZString;

// Refused on purpose: a view of a temporary std::string (its bytes die with the statement); an
// implicit std::string_view (ambiguous comparisons, and views of temporary MStrings slipping
// out); appending wide characters or pointers other than texts to an MString.
static_assert(!std::is_constructible_v<ZString, std::string&&>);
// is_convertible asks about implicit conversion only, so the explicit std::string_view(z) in the
// table still compiles. The opposite direction, from std::string_view to ZString, is implicit.
// With both implicit, a comparison of the two types could convert either side.
static_assert(!std::is_convertible_v<ZString, std::string_view>);
// Turns "does this append compile" into a bool. An invalid expression inside the requires makes
// the concept false instead of stopping the build, which is what lets a refusal be asserted.
template <typename T>
concept Appendable = requires(MString& m, T value) {
  // Only checked for being well formed and never run, so it says nothing about the text that would
  // be appended.
  m << value;
};
// The language would otherwise help these through: wchar_t and char32_t convert to integer types
// and a pointer converts to bool, so a letter could arrive as its code and an address as "true".
// Adding an overload or a template for << can reopen these paths, and this line then fails to
// compile.
static_assert(!Appendable<wchar_t> && !Appendable<char32_t> && !Appendable<const int*>);

// Takes the view by value so that the conversion from the caller's string type happens at the
// call, as in a user's own function. It returns a copy that owns its bytes, so nothing refers to
// the argument afterwards.
std::string viewText(ZString z) { return z.str(); }

// The document the reading rows read, through a const reference, loaded afresh for each row.
const JString& sample() {
  // Static, so the returned reference outlives the call and a row can read from sample()["n"]
  // directly. All callers share this one object: a reference kept from an earlier call sees the
  // document reloaded by the next.
  static JString doc;
  // Const does not freeze the document, since locate() moves the cursor of a const JString, so the
  // reload gives each row the same start. The rows depend on this exact text: the value of "n"
  // begins at offset 5, after {"n": and the entries are expected in this order. The value of "big"
  // is 2^64 - 1, which fits an unsigned 64-bit integer but no signed one, and which a double
  // cannot hold exactly.
  doc =
      "{\"n\":42,\"name\":\"Vexal\",\"flag\":true,\"f\":2.5,\"list\":[1,2],\"big\":"
      "18446744073709551615}";
  return doc;
}

// The text of an empty document after `edit`.
template <typename Edit>
std::string edited(Edit edit) {
  // Starts without content, so a row such as doc["n"] = 5u also shows that assigning to a path
  // creates the object and the member: {"n":5}. Rows that erase or append first assign a document
  // of their own inside the edit.
  JString doc;
  edit(doc);
  return doc.str();
}

// Lines a listener receives while a LogRegistration holds it, and after.
size_t linesSeenWhileRegistered() {
  // Declared outside the inner block, so it outlives the registration that refers to it and can
  // still be read at the end.
  ostrel::test::LogLines listener;
  {
    // The closing brace ends the registration. It needs a name: an unnamed temporary would be gone
    // at the semicolon, before the first line is logged.
    ostrel::LogRegistration registration(listener);
    ostrel::Log(ostrel::LOG_INFO) << "seen";
  }
  ostrel::Log(ostrel::LOG_INFO) << "not seen";
  // 1 is the right answer: 0 would mean that registering had no effect, and 2 that the listener
  // was still attached after the block.
  return listener.lines.size();
}

// One row of the table: a use as a user would write it, run as a lambda, with its outcome as text.
// Since a row must compile in this form, an overload that becomes ambiguous breaks the build
// before any result is compared.
struct Use {
  const char* use;
  // Returns an owning string, because the views, documents and proxies inside the lambda are gone
  // when it returns. Lifetimes can matter within a row as well: one keeps a proxy made from a
  // temporary 40-character path, creates another string of 40 characters that may take over the
  // freed memory, and then assigns. The value must still land under the first path, so the proxy
  // cannot merely point at the caller's string.
  std::function<std::string()> run;
  // Rows that check several calls join their results without separators: "4002" is type 4, exists
  // 0, isNull 0 and size 2, and "aGk=68690" is the Base64 text, the hex text 6869 and offset 0.
  // The format depends on who wrote the number: std::to_string gives a double six decimals,
  // 2.500000, and a bool as 1, while MString writes 2.5 and true.
  std::string result;
};

// The type of a value decides how it is written. A char is text, so '5' becomes "5" in quotes in a
// document, while int8_t and uint8_t are numbers, so uint8_t 200 appends as 200. A string given to
// a document is stored as JSON when it reads as a number or an array, as "1" and "[1]" do, and as
// a quoted string otherwise, as "v" does. An added overload for one type can change the choice for
// its neighbours, so extend the rows together with the overloads.
TEST(EverydayUse, HabitualUsesCompileAndGiveTheExpectedResult) {
  // Static, so the lambdas can use it without a capture, and a named lvalue, since a ZString
  // cannot be built from a temporary std::string. Its content is part of the expected results: it
  // has 15 characters, and find("/") moves a view's cursor to offset 4, which leaves
  // "/index.html".
  static const std::string owner = "GET /index.html";
  // One row per use.
  // clang-format off
  const Use uses[] = {
      // Views from and to the standard string types.
      {"ZString z(std::string_view)", [] { std::string_view sv = "abc"; ZString z(sv); return z.str(); }, "abc"},
      {"ZString z = std::string_view", [] { ZString z = std::string_view("abc"); return z.str(); }, "abc"},
      {"ZString z(const std::string&)", [] { const std::string s = "abc"; ZString z(s); return z.str(); }, "abc"},
      {"ZString z = const std::string&", [] { ZString z = owner; return z.str(); }, owner},
      {"ZString z(std::string&)", [] { std::string s = "abc"; ZString z(s); return z.str(); }, "abc"},
      {"f(ZString) with std::string_view", [] { return viewText(std::string_view("sv")); }, "sv"},
      {"f(ZString) with std::string", [] { return viewText(owner); }, owner},
      {"std::string_view(z)", [] { ZString z("abc"); return std::string(std::string_view(z)); }, "abc"},
      {"static_cast<std::string_view>(z) after a move",
       [] { ZString z(owner); z.find("/"); return std::string(static_cast<std::string_view>(z)); }, "/index.html"},
      {"std::string(z.begin(), z.end())", [] { ZString z("abc"); return std::string(z.begin(), z.end()); }, "abc"},
      {"range-for over a view", [] { std::string out; for (char c : ZString("a-b")) out += c; return out; }, "a-b"},
      {"std::count over a view",
       [] { ZString z("a,b,c"); return std::to_string(std::count(z.begin(), z.end(), ',')); }, "2"},
      {"std::ranges::find over a view",
       [] { ZString z("key=value"); return std::string(std::ranges::find(z, '='), z.end()); }, "=value"},
      {"z == std::string_view", [] { return std::to_string(ZString("abc") == std::string_view("abc")); }, "1"},
      {"std::string_view == z", [] { return std::to_string(std::string_view("abc") == ZString("abc")); }, "1"},
      {"z == std::string", [] { std::string s = "abc"; return std::to_string(ZString("abc") == s); }, "1"},
      {"z != \"text\"", [] { return std::to_string(ZString("abc") != "abd"); }, "1"},
      {"std::unordered_map<ZString, int>",
       [] { std::unordered_map<ZString, int> m; ++m[ZString("a")]; ++m[std::string_view("a")]; return std::to_string(m.at("a")); }, "2"},
      {"std::unordered_set<MString>",
       [] { std::unordered_set<MString> s{MString("x"), MString("x"), MString("y")}; return std::to_string(s.size()); }, "2"},
      {"std::map<ZString, int>", [] { std::map<ZString, int> m{{"b", 2}, {"a", 1}}; return m.begin()->first.str(); }, "a"},
      {"std::sort of views",
       [] { std::vector<ZString> v{"b", "c", "a"}; std::sort(v.begin(), v.end()); return v[0].str() + v[2].str(); }, "ac"},
      {"std::cout << z", [] { std::ostringstream out; out << ZString("view"); return out.str(); }, "view"},
      // Reading through const objects.
      {"const ZString: str(), equals(), c_str()",
       [] { const ZString z("abc"); return z.str() + std::to_string(z.equals("abc")) + z.c_str(); }, "abc1abc"},
      {"const ZString: substring(), unparsed(), compare()",
       [] { const ZString z("abcd"); return z.substring(1, 2).str() + z.unparsed().str() + std::to_string(z.compare("abce")); }, "bcabcd-1"},
      {"const MString: toBase64(), toHex(), offset()",
       [] { const MString m("hi"); return m.toBase64().str() + m.toHex().str() + std::to_string(m.offset()); }, "aGk=68690"},
      // Owning strings from the standard types.
      {"MString m(std::string_view)", [] { MString m(std::string_view("sv")); return m.str(); }, "sv"},
      {"MString m = std::string_view", [] { MString m = std::string_view("sv"); return m.str(); }, "sv"},
      {"MString m(temporary std::string)", [] { MString m(std::string("temp")); return m.str(); }, "temp"},
      {"MString m(const std::string&)", [] { MString m(owner); return m.str(); }, owner},
      {"m << std::string", [] { MString m; m << owner; return m.str(); }, owner},
      {"m << std::to_string(...)", [] { MString m; m << std::to_string(7); return m.str(); }, "7"},
      {"m << std::string_view", [] { MString m; m << std::string_view("sv"); return m.str(); }, "sv"},
      // Numbers appended to an MString.
      {"m << 2.5", [] { MString m; m << 2.5; return m.str(); }, "2.5"},
      {"m << 5000000000L", [] { MString m; m << 5000000000L; return m.str(); }, "5000000000"},
      {"m << sizeof(x)", [] { MString m; m << sizeof(int); return m.str(); }, "4"},
      {"m << 5u", [] { MString m; m << 5u; return m.str(); }, "5"},
      {"m << 5000000000LL", [] { MString m; m << 5000000000LL; return m.str(); }, "5000000000"},
      {"m << ~0ULL", [] { MString m; m << ~0ULL; return m.str(); }, "18446744073709551615"},
      {"m << short", [] { MString m; short s = -3; m << s; return m.str(); }, "-3"},
      {"m << 0.1f", [] { MString m; m << 0.1f; return m.str(); }, "0.1"},
      {"m << 'c'", [] { MString m; m << 'c'; return m.str(); }, "c"},
      {"m << true", [] { MString m; m << true << ' ' << false; return m.str(); }, "true false"},
      {"m << uint8_t", [] { MString m; m << static_cast<uint8_t>(200); return m.str(); }, "200"},
      {"m << s.size()", [] { MString m; m << owner.size(); return m.str(); }, "15"},
      // Errors and logging.
      {"e.what()", [] { return std::string(Exception("boom", "f.cpp", 1, 0).what()); }, "boom"},
      {"std::cerr << e",
       [] { std::ostringstream out; out << Exception("boom", "f.cpp", 1, 0); return out.str(); }, "boom (f.cpp:1)"},
      {"LogRegistration r(listener)", [] { return std::to_string(linesSeenWhileRegistered()); }, "1"},
      // JSON uses that need no more than the above.
      {"std::string s = doc[\"a\"]", [] { JString doc; doc["a"] = "x"; std::string s = doc["a"]; return s; }, "x"},
      {"doc[std::string]", [] { JString doc; std::string key = "k"; doc[key] = "1"; return doc.str(); }, "{\"k\":1}"},
      {"doc[std::string_view]", [] { JString doc; doc[std::string_view("k")] = "v"; return doc.str(); }, "{\"k\":\"v\"}"},
      {"doc.getInt(\"n\")", [] { JString doc; doc["n"] = "42"; return std::to_string(doc.getInt("n")); }, "42"},
      {"double d = doc[\"n\"]", [] { JString doc; doc["n"] = "2.5"; double d = doc["n"]; return std::to_string(d); }, "2.500000"},
      {"std::cout << doc[\"n\"]",
       [] { JString doc; doc["n"] = "7"; std::ostringstream out; out << doc["n"]; return out.str(); }, "7"},
      // Numbers read through the proxy: the number, never the boolean reading.
      {"int x = doc[\"n\"]", [] { JString doc; doc["n"] = 42; int x = doc["n"]; return std::to_string(x); }, "42"},
      {"long x = doc[\"n\"]", [] { long x = sample()["n"]; return std::to_string(x); }, "42"},
      {"size_t x = doc[\"n\"]", [] { size_t x = sample()["n"]; return std::to_string(x); }, "42"},
      {"uint64_t x = doc[\"big\"]", [] { uint64_t x = sample()["big"]; return std::to_string(x); }, "18446744073709551615"},
      {"int8_t x = doc[\"n\"]", [] { int8_t x = sample()["n"]; return std::to_string(x); }, "42"},
      {"short x; x = doc[\"n\"]", [] { short x = 0; x = sample()["n"]; return std::to_string(x); }, "42"},
      {"float f = doc[\"f\"]", [] { float f = sample()["f"]; return std::to_string(f); }, "2.500000"},
      {"bool b = doc[\"flag\"]", [] { bool b = sample()["flag"]; return std::to_string(b); }, "1"},
      {"if (doc[\"flag\"])", [] { return std::string(sample()["flag"] ? "yes" : "no"); }, "yes"},
      {"text = doc[\"name\"]", [] { std::string text = "old"; text = sample()["name"]; return text; }, "Vexal"},
      {"text += doc[\"name\"]", [] { std::string text = "I am "; text += sample()["name"]; return text; }, "I am Vexal"},
      // Every arithmetic type assigned through the proxy.
      {"doc[\"c\"] = 'c'", [] { return edited([](JString& doc) { doc["c"] = 'c'; }); }, "{\"c\":\"c\"}"},
      {"doc[\"c\"] = '5'", [] { return edited([](JString& doc) { doc["c"] = '5'; }); }, "{\"c\":\"5\"}"},
      {"doc[\"n\"] = 5u", [] { return edited([](JString& doc) { doc["n"] = 5u; }); }, "{\"n\":5}"},
      {"doc[\"n\"] = 5000000000LL", [] { return edited([](JString& doc) { doc["n"] = 5000000000LL; }); }, "{\"n\":5000000000}"},
      {"doc[\"n\"] = size_t", [] { return edited([](JString& doc) { doc["n"] = owner.size(); }); }, "{\"n\":15}"},
      {"doc[\"n\"] = ~0ULL", [] { return edited([](JString& doc) { doc["n"] = ~0ULL; }); }, "{\"n\":18446744073709551615}"},
      {"doc[\"n\"] = int8_t", [] { return edited([](JString& doc) { doc["n"] = int8_t{-3}; }); }, "{\"n\":-3}"},
      {"doc[\"n\"] = uint8_t", [] { return edited([](JString& doc) { doc["n"] = uint8_t{200}; }); }, "{\"n\":200}"},
      {"doc[\"n\"] = short", [] { return edited([](JString& doc) { short s = -7; doc["n"] = s; }); }, "{\"n\":-7}"},
      {"doc[\"f\"] = 0.1f", [] { return edited([](JString& doc) { doc["f"] = 0.1f; }); }, "{\"f\":0.1}"},
      {"doc[\"f\"] = 2.5L", [] { return edited([](JString& doc) { doc["f"] = 2.5L; }); }, "{\"f\":2.5}"},
      {"doc[\"b\"] = true", [] { return edited([](JString& doc) { doc["b"] = true; }); }, "{\"b\":true}"},
      {"doc[\"z\"] = nullptr", [] { return edited([](JString& doc) { doc["z"] = nullptr; }); }, "{\"z\":null}"},
      {"doc[\"s\"] = std::string", [] { return edited([](JString& doc) { doc["s"] = std::string("x"); }); }, "{\"s\":\"x\"}"},
      {"doc[\"s\"] = std::string_view", [] { return edited([](JString& doc) { doc["s"] = std::string_view("x"); }); }, "{\"s\":\"x\"}"},
      // Paths as every string type.
      {"doc[cstr]", [] { const char* cstr = "name"; return std::string(sample()[cstr]); }, "Vexal"},
      {"doc[sv] (const)", [] { std::string_view sv = "name"; return std::string(sample()[sv]); }, "Vexal"},
      {"doc.getInt(cstr)", [] { const char* cstr = "n"; return std::to_string(sample().getInt(cstr)); }, "42"},
      {"doc.getInt(temporary std::string)",
       [] { int i = 1; return std::to_string(sample().getInt("list[" + std::to_string(i) + "]")); }, "2"},
      {"doc[temporary std::string] = ...",
       [] { return edited([](JString& doc) { doc[std::string("k") + "ey"] = 1; }); }, "{\"key\":1}"},
      {"auto p = doc[temporary std::string], used later",
       [] { JString doc; auto p = doc[std::string(40, 'k')]; std::string other(40, 'x'); p = 1; return std::to_string(doc.getInt(std::string(40, 'k'))); }, "1"},
      {"doc.set(\"a\", \"1\")", [] { return edited([](JString& doc) { doc.set("a", "1"); }); }, "{\"a\":1}"},
      {"doc.set(std::string, temporary std::string)",
       [] { return edited([](JString& doc) { std::string path = "a"; doc.set(path, std::string("v")); }); }, "{\"a\":\"v\"}"},
      {"doc.set(ZString&, ZString&)",
       [] { return edited([](JString& doc) { ZString path("a"); ZString value("[1]"); doc.set(path, value); }); }, "{\"a\":[1]}"},
      {"doc.erase(std::string_view)",
       [] { return edited([](JString& doc) { doc = "{\"a\":1,\"b\":2}"; doc.erase(std::string_view("a")); }); }, "{\"b\":2}"},
      {"doc.append(std::string, \"3\")",
       [] { return edited([](JString& doc) { doc = "{\"l\":[]}"; doc.append(std::string("l"), "3"); }); }, "{\"l\":[3]}"},
      {"doc = temporary std::string",
       [] { return edited([](JString& doc) { doc = std::string("{ \"a\": 1 }"); }); }, "{\"a\":1}"},
      {"doc.exists(MString)", [] { return std::to_string(sample().exists(MString("flag"))); }, "1"},
      // Reading through a const document.
      {"const JString: getInt(), getString(), getNumber(), getBool()",
       [] { const JString& c = sample(); return std::to_string(c.getInt("n")) + c.getString("name") + std::to_string(c.getNumber("f")) + std::to_string(c.getBool("flag")); },
       "42Vexal2.5000001"},
      {"const JString: getType(), exists(), isNull(), size()",
       [] { const JString& c = sample(); return std::to_string(c.getType("list")) + std::to_string(c.exists("x")) + std::to_string(c.isNull("n")) + std::to_string(c.size("list")); },
       "4002"},
      {"const JString: find(), entries(), validate(), pretty()",
       [] { const JString& c = sample(); std::string names; for (const JString::Entry& e : c.entries()) names += e.name.str() + ' ';
            // The cast to bool is needed because std::to_string does not take the result of
            // validate() as it is. The 13 characters cut from pretty() are the brace, the line
            // end, three blanks and "n": 42, with its comma, so this row also fixes the
            // indentation. The names carry a blank each, which is why one stands before the final
            // 1.
            return c.find("list").str() + ' ' + names + std::to_string(bool(c.validate())) + c.pretty().substring(0, 13).str(); },
       "[1,2] n name flag f list big 1{\n   \"n\": 42,"},
      {"const JString: locate() moves the cursor",
       [] { const JString& c = sample(); bool found = c.locate("n"); return std::to_string(found) + std::to_string(c.offset()); }, "15"},
      {"const JString: int x = doc[\"n\"], std::cout << doc[\"name\"]",
       [] { const JString& c = sample(); int x = c["n"]; std::ostringstream out; out << c["name"] << x; return out.str(); }, "Vexal42"},
      // MString assigned every arithmetic type.
      {"m = 5u", [] { MString m("old"); m = 5u; return m.str(); }, "5"},
      {"m = 5000000000L", [] { MString m; m = 5000000000L; return m.str(); }, "5000000000"},
      {"m = sizeof(x)", [] { MString m; m = sizeof(int); return m.str(); }, "4"},
      {"m = true", [] { MString m; m = true; return m.str(); }, "true"},
      {"m = 0.1f", [] { MString m; m = 0.1f; return m.str(); }, "0.1"},
  };
  // clang-format on
  for (const Use& u : uses) {
    // Names the row in a failure message, which would otherwise point at the same line for every
    // use.
    SCOPED_TRACE(u.use);
    // A mismatch does not end the loop, so one run reports every row that differs.
    EXPECT_EQ(u.run(), u.result);
  }
}

}  // namespace
