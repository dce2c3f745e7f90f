// JString: a JSON document held as its JSON text and addressed by paths.
#ifndef OSTREL_JSTRING_H
#define OSTREL_JSTRING_H

#include <concepts>
#include <cstddef>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "MString.h"
#include "ZString.h"

namespace ostrel {

namespace detail::json {
struct Edit;
struct Location;
struct WriteMemo;
}  // namespace detail::json

// A JSON document (RFC 8259) kept as its text, never as a tree. The text is the inherited MString;
// every read and every update walks it with the one parse cursor and works in place, so the text
// after an operation is the whole state of the document.
//
// The text may be compact or laid out for people: blanks, tabs, CR and LF between tokens (the
// insignificant whitespace of RFC 8259) are skipped by every read. A write changes only the bytes
// of the value it replaces, or inserts the new member or element, so a file written by hand keeps
// its indentation and line breaks; assignment with operator= makes the text compact.
//
// Paths name values from the root:
//
//   name                 the member "name" of the root object
//   object1.attr2        the member "attr2" of the member "object1"
//   array[0]             the first element of the array "array" (a negative index selects it too)
//   list[id=7].name      "name" of the first element of "list" whose "id" is 7 or "7"
//   list[owner.id=7]     a selector key is itself a path, searched inside each element
//   m[1][0]              indexes and selectors in a row step into nested arrays
//   [2].name, [id=7]     a path that begins with an index or selector names an element of a root
//                        array (or, after a full stop, of the array that the path has reached)
//
// A path is parsed whole before any search (see Path), so a malformed path throws the same
// exception on every document. In a label, a selector's key or its value, a backslash keeps the
// byte after it as part of the text (as C++ literals: "a\\.b" names the member "a.b", "x\\[0\\]"
// the member "x[0]", "[k\\=v=1]" selects by the member "k=v") and is not itself compared. A label
// is compared with the member name after the name's JSON escapes are decoded (RFC 8259
// section 8.3), so "role" finds "r\\u006fle"; a name without a backslash costs no decoding. An
// index is a decimal number below 2^64 (a larger one is a malformed path; none is ever wrapped). A
// selector value is compared with a string's decoded contents or with the text of any other value,
// and an element whose key names nothing never matches, not even "[k=]". Within an object the first
// member of a name decides; within an array the first element that matches a selector. On an array,
// a path goes on with an index or selector: "[key=value]" alone names the first element that
// matches, and names nothing (the cursor just past the array) when none does. A label applied to an
// array, and an index or selector applied to anything but an array, name nothing. A path that
// begins with '[' applied to an object looks for the member with the empty name first, since an
// empty label names that member. JSON Pointer (RFC 6901) builds a Path too:
// Path::pointer("/a.b/0").
//
// Only a well-formed document is read or written: the text is checked once (one linear pass)
// before the first search after it was changed from outside (an assignment checks what it is
// given; the library's own writes keep the text well-formed), and a document that is not one
// well-formed JSON value makes every read and write throw the same Exception
// "Malformed JSON at line L, column C: <reason>" (see validate()), with the text unchanged.
//
// Every member that takes a path takes it as a JString::PathRef: a Path, or a text in the dotted
// syntax as a JString::Text takes it (a string literal, a const char*, a std::string, a temporary
// one too, a std::string_view, a ZString or an MString). set(), append() and operator= take their
// value as a JString::Text.
//
// Windows returned by find(), entries() and the proxy point into the document and are stale after
// the next change of its text. Every member that leaves the text as it is is const, so a const
// JString reads as any other. Reads still move the parse cursor (a mutable member): each starts
// from the start of the text (locate() from the cursor) and leaves the cursor where its scan
// stopped, so a JString, const or not, is used by one thread at a time.
//
//   JString doc;                         // {}
//   doc["name"] = "Vexal";               // {"name":"Vexal"}
//   doc["health"] = "100";               // {"name":"Vexal","health":100}
//   std::cout << doc["name"];            // Vexal
class JString : public virtual MString {
 public:
  // The kind of a value, decided by its first bytes. NOT_FOUND also answers a path that names
  // nothing.
  enum JSONType {
    STRING = 0,     // a double quote
    NUMBER = 1,     // a minus sign or a digit
    BOOLEAN = 2,    // "true" or "false"
    JNULL = 3,      // "null"
    ARRAY = 4,      // '['
    OBJECT = 5,     // '{'
    NOT_FOUND = 6,  // anything else
  };

  class ConstProxy;
  class Proxy;

  // The text of a path or of a value as the members take it: a string literal, a const char* (a
  // null pointer gives the empty text), a std::string (a temporary one too), a std::string_view,
  // or a ZString or MString with its window and cursor as they stand. It borrows the bytes for
  // the call.
  //
  //   int id = doc.getInt("list[" + std::to_string(i) + "].id");
  class Text : public ZString {
   public:
    Text(const char* text) : ZString(text) {}
    Text(const std::string& text) : ZString(text.data(), text.size()) {}
    Text(std::string_view text) : ZString(text.data(), text.size()) {}
    Text(const ZString& text) : ZString(text) {}
  };

  class Path;
  class PathRef;

  // A path parsed once, before any search: its faults are found here, whatever the document.
  // Built from the dotted syntax (see the class comment) or from a JSON Pointer (RFC 6901); every
  // member that takes a path takes a Path too. A Path owns a copy of its text.
  //
  //   JString::Path port = JString::Path::pointer("/servers/0/port");
  //   int p = doc.getInt(port);   // the same as doc.getInt("servers[0].port")
  class Path {
   public:
    // Parses the dotted syntax. Throws Exception "expecting ] after index value in array
    // selector.", "Array index in path does not fit in 64 bits.", "expecting '=' in array
    // selector.", "expecting ']' after array selector value.", "expecting '.' in path." or
    // "Path ends in a backslash.".
    explicit Path(Text dotted);
    // Parses a JSON Pointer (RFC 6901): "" names the root value, "/a.b/0" the element 0 (or the
    // member "0" of an object) of the member "a.b"; ~0 stands for '~' and ~1 for '/'; "-" names
    // the place after the last element of an array (found by nothing; set() and append() add
    // there). Throws Exception "JSON Pointer must be empty or begin with '/'." or
    // "Invalid '~' escape in JSON Pointer.".
    static Path pointer(Text pointer);

    Path(const Path& other);
    Path(Path&& other) noexcept;
    Path& operator=(const Path& other);
    Path& operator=(Path&& other) noexcept;
    ~Path();

    // The text the path was parsed from.
    ZString text() const { return ZString(source_, sourceLength_); }

    // One step of a path, as the search reads it.
    enum class Kind : unsigned char {
      MEMBER,  // a member of an object, by name
      INDEX,   // an element of an array, by position
      SELECT,  // the first element of an array whose key has the value
      TOKEN,   // a JSON Pointer token: a member of an object, or an element of an array
    };
    struct Step {
      Kind kind = Kind::MEMBER;
      bool skipAtArray = false;  // MEMBER: the empty label before a '[', passed over at an array
      bool negative = false;     // INDEX: a negative index (selects the first element)
      bool isIndex = false;      // TOKEN: the token is an array index
      bool isEnd = false;        // TOKEN: the token "-"
      bool decoded = false;      // the name lies in the decoded store, not in the text
      unsigned long long index = 0;  // INDEX, TOKEN when isIndex: the position
      size_t nameAt = 0;             // MEMBER, TOKEN: the name; SELECT: the value (unescaped)
      size_t nameLength = 0;
      size_t keyAt = 0;  // SELECT: the key, a dotted path as written, within the text
      size_t keyLength = 0;
    };
    size_t size() const { return count_; }
    const Step& operator[](size_t i) const { return i < kInline ? inline_[i] : more_[i - kInline]; }
    std::string_view name(const Step& step) const {
      return std::string_view((step.decoded ? decoded_.data() : source_) + step.nameAt,
                              step.nameLength);
    }
    ZString key(const Step& step) const { return ZString(source_ + step.keyAt, step.keyLength); }

    // Parses `dotted` without copying it, for the call that took it as a text: the bytes must
    // outlive the Path. The library's own form; use Path(Text) instead.
    struct Borrowed {};
    Path(Borrowed, ZString dotted);

   private:
    friend class PathRef;
    friend class JString;
    Path() = default;
    void own(const char* text, size_t length);
    void parseDotted();
    void parsePointer();
    size_t parseLabel(size_t at);
    size_t parseBracket(size_t at);
    size_t addName(Step& step, size_t from, size_t to, bool pointer);
    void add(const Step& step);

    static constexpr size_t kInline = 6;
    const char* source_ = "";
    size_t sourceLength_ = 0;
    std::string owned_;    // the text, when the Path owns it
    std::string decoded_;  // names that held escapes, unescaped
    Step inline_[kInline];
    std::vector<Step> more_;
    size_t count_ = 0;
  };

  // A path as the members take it: a Path, or a text in the dotted syntax (anything a Text
  // takes), parsed for the call without copying it.
  class PathRef {
   public:
    PathRef(const Path& path) : path_(&path) {}
    PathRef(const char* text) : PathRef(Text(text)) {}
    PathRef(const std::string& text) : PathRef(Text(text)) {}
    PathRef(std::string_view text) : PathRef(Text(text)) {}
    PathRef(const ZString& text) : parsed_(std::in_place, Path::Borrowed{}, text) {
      path_ = &*parsed_;
    }
    PathRef(const PathRef& other) : parsed_(other.parsed_), path_(other.path_) {
      if (parsed_) path_ = &*parsed_;
    }
    PathRef& operator=(const PathRef&) = delete;
    const Path& path() const { return *path_; }

   private:
    std::optional<Path> parsed_;
    const Path* path_ = nullptr;
  };

  // The empty document "{}", cursor at its start.
  JString();
  ~JString() override;

  // Replaces the whole document with the unparsed part of `value`, then removes every blank, tab,
  // CR and LF outside strings. Calls onChange() once per byte removed, or once when none was.
  // Leaves the cursor at the start. Throws Exception, with the document unchanged,
  // "Malformed JSON at line L, column C: <reason>" when `value` is not one well-formed JSON value
  // (the line and column within `value`; see validate()), or "Text too long." when the compact
  // text would pass the largest MString.
  //
  //   doc = ZString("{ \"a\": [1, 2] }");   // {"a":[1,2]}
  //   doc = ZString("[1 2]");              // throws "Malformed JSON at line 1, column 4: ..."
  JString& operator=(Text value);

  // A proxy for the value at `key`; no search happens until the proxy is used. A proxy used
  // beyond its own statement needs a path whose bytes outlive it, except a temporary
  // std::string, which the proxy keeps.
  //
  //   doc["list[" + std::to_string(i) + "].name"] = "Vexal";
  Proxy operator[](Text key);
  template <std::same_as<std::string> String>
  Proxy operator[](String&& key);
  // A read-only proxy for the value at `key`: what a const document's subscript gives.
  //
  //   const JString& settings = doc;
  //   int port = settings["server.port"];
  ConstProxy operator[](Text key) const;
  // Proxies for the value at a parsed path, which must outlive them.
  Proxy operator[](const Path& key);
  ConstProxy operator[](const Path& key) const;
  template <std::same_as<std::string> String>
  ConstProxy operator[](String&& key) const;

  // --- Searching -------------------------------------------------------------------------------

  // Searches `path` from the value at the cursor and returns true with the cursor on the first
  // byte of the value named. When the path names nothing the answer is false and the cursor
  // stands:
  //   - on the closing brace of the object in which a label was not found; `notfirst` then tells
  //     whether that object has members;
  //   - on the closing bracket of an array that has no element at an index;
  //   - just past the closing bracket of an array in which a selector matched no element;
  //   - on a value that the next step cannot go into (a label applied to anything but an object,
  //     an index or selector applied to anything but an array).
  // Throws Exception for a malformed path (see Path) or document ("Malformed JSON at line L,
  // column C: <reason>"). The text never changes.
  bool locate(PathRef path) const;

  // The value that `path` names, searched from the start of the document: the contents of a
  // string without its quotes (escapes as written), the text of a number, true, false or null,
  // or the whole text of an object or array. An empty window when the path names nothing.
  // Throws what locate() throws.
  //
  //   doc.find("object1.attr2.xattr3");   // xvalue3
  ZString find(PathRef path) const;

  // --- Typed reading: each searches from the start of the document ------------------------------

  // The kind of the value at `path`; NOT_FOUND when the path names nothing (a missing member, an
  // index past the end, a selector without match, a step into a scalar). Only a malformed path
  // or document throws, as in locate().
  JSONType getType(PathRef path) const;
  bool exists(PathRef path) const;  // getType(path) != NOT_FOUND
  bool isNull(PathRef path) const;  // getType(path) == JNULL

  // The string at `path` with its escapes decoded (\uXXXX to UTF-8). Throws Exception
  // "Path not found." or "Value at path is not a JSON string.", and those of jsonUnescape().
  std::string getString(PathRef path) const;
  // The number at `path`, converted independently of the locale (a value beyond the range of a
  // double gives an infinity). Throws Exception "Path not found." or
  // "Value at path is not a JSON number.".
  double getNumber(PathRef path) const;
  // The integer at `path`. A number written as an integer (digits after an optional minus sign)
  // is read exactly, with no double on the way; one with a fraction or an exponent is
  // getNumber(path) truncated toward zero. Throws as getNumber() does, and Exception
  // "Number at path is outside the range of a 64-bit integer." when it does not fit.
  long getInt(PathRef path) const;
  // Throws Exception "Path not found." or "Value at path is not a JSON boolean.".
  bool getBool(PathRef path) const;

  // --- Writing ---------------------------------------------------------------------------------

  // Writes the unparsed part of `value` at `path`.
  //
  // How the value is written: when it is exactly one well-formed JSON value (RFC 8259) that
  // begins with '{', '[', '-' or a digit, or is exactly true, false or null, it goes in as raw
  // JSON with the whitespace outside its strings removed; anything else (also "12 apples",
  // "[not json", "-inf", "01x", and values nested deeper than 4096 levels) goes in as a JSON
  // string, escaped as jsonEscape() does, so getString() gives it back unchanged.
  //
  // Where it goes: when the path names a value, that value's text is replaced and every other
  // byte stays. Otherwise the value is added where the search stopped:
  //   - a label not among the members of an object adds a member of that name at the end of the
  //     object; the labels after it in the path become new nested objects around the value;
  //   - an index equal to the number of elements of an array appends an element (labels after
  //     the index become new nested objects around it).
  //
  //   doc.set("a.b.c", v) on {}             // {"a":{"b":{"c":v}}}
  //   doc.set("list[2]", v) on {"list":[1,2]}   // {"list":[1,2,v]}
  //
  // A new member or element goes after the last one, preceded by a comma and by the same
  // whitespace that precedes the last one, so in a document laid out one entry per line it gets
  // a line of its own with its sibling's indentation; a member also copies the blanks around its
  // sibling's colon. In an empty object or array it goes right after the opening bracket.
  //
  // A missing member followed by an index 0 (or a JSON Pointer "-") becomes a new array, as an
  // index equal to the element count appends: set("servers[0].host", v) on {} gives
  // {"servers":[{"host":v}]}. A new member's name is the label decoded, written escaped as
  // jsonEscape() escapes it, so the same path finds it again.
  //
  // Writing the value already there (the same JSON text) changes nothing: the text stays, and
  // neither onChange() nor a proxy's changed() is called, so a JFile is not written back.
  //
  // Throws Exception, with the text unchanged:
  //   - "Path is expecting an array for selector value." when an index or selector is applied
  //     to a value that is not an array.
  //   - "expecting comma to seperate array elements." when an index lies past the element after
  //     the last.
  //   - "Path names no object member to add." when the path names nothing and nothing can be
  //     added: a label applied to a scalar or an array, a selector that matched no element, or a
  //     selector or an index other than 0 after a step that does not exist yet.
  //   - the failures of locate(): a malformed path or document.
  // Every text change calls onChange(): twice when a value is replaced, once when a value is
  // added. The hook changed() is not called.
  //
  // New members of one object in a row (the same steps to the object, no selector among them)
  // cost time for their own bytes only: while the text is unchanged since the last one, the next
  // goes in after it, its name checked against the names read from the object once.
  void set(PathRef path, Text value);
  // set() with the bytes of `value`; a text such as "42" or "[1]" therefore goes in raw.
  void setString(PathRef path, std::string value);
  // Writes the bytes of `value` as a JSON string, escaped as jsonEscape() escapes them, whatever
  // they look like: "01234" stays the string "01234".
  void setText(PathRef path, Text value);
  // Writes `json` as JSON text (its whitespace outside strings removed) when it is exactly one
  // well-formed JSON value; otherwise throws Exception "Malformed JSON at line L, column C:
  // <reason>" (the line and column within `json`) and changes nothing.
  void setRaw(PathRef path, Text json);
  // What a proxy assignment takes to write a text as a JSON string, or as JSON text: the bytes
  // are borrowed until the assignment ends.
  //
  //   doc["zip"] = JString::text("01234");   // {"zip":"01234"}
  //   doc["ids"] = JString::raw("[1, 2]");   // {"ids":[1,2]}
  struct TextValue {
    ZString bytes;
  };
  struct RawValue {
    ZString bytes;
  };
  static TextValue text(Text value) { return TextValue{value}; }
  static RawValue raw(Text json) { return RawValue{json}; }
  // set() with the shortest text that reads back as the same double, laid out as printf "%g"
  // lays out its digits (100, 0.5, 3.14159, 1e+20, 123456789, 3.14159265, 1.5e-07); infinities
  // and NaN go in as the strings "inf", "-inf", "nan", "-nan".
  void setNumber(PathRef path, double value);
  void setInt(PathRef path, long value);   // set() with the decimal text of `value`
  void setBool(PathRef path, bool value);  // set() with true or false
  void setNull(PathRef path);              // set() with null

  // Removes the member or element at `path` with the comma that separates it from its
  // neighbours: the member and the whitespace before it after a previous sibling, the member and
  // the whitespace after it when it comes first; an only member leaves its container empty ({} or
  // []). Every other byte stays. Calls onChange() once. Throws Exception "Path not found." (also
  // for a path that names the root value), and the failures of locate(), with the text unchanged.
  //
  //   doc.erase("list[0]");   // {"list":[1,2]} becomes {"list":[2]}
  void erase(PathRef path);

  // Adds `value` as the last element of the array at `path` (the root array without a path);
  // the value is written as set() writes it and placed as set() places a new element. A path
  // that names a missing member (or an index equal to an array's element count) creates it as an
  // array holding the value, with the objects and arrays that the rest of the path names, as
  // set() creates them. Calls onChange() once. Throws Exception "Path not found.", "Value at path
  // is not a JSON array.", "Path names no object member to add.", and the failures of locate(),
  // with the text unchanged.
  //
  // Appends to one array in a row (the same path, no selector in it) start where the last one
  // ended while the text is unchanged since, so a run of them costs time linear in its length.
  //
  //   doc.append("list", "3");   // {"list":[1,2]} becomes {"list":[1,2,3]}
  //   doc.append("tags", "a");   // {} becomes {"tags":["a"]}
  void append(PathRef path, Text value);
  void append(Text value);

  // --- Containers ------------------------------------------------------------------------------

  // One member of an object or element of an array, as entries() hands it out.
  struct Entry {
    ZString name;   // the member's name as written between its quotes; empty for an element
    ZString value;  // as find() gives it: a string's contents, or the text of any other value
    JSONType type;  // the value's kind
  };
  class Entries;

  // The members of the object or the elements of the array at `path` (the root without a path),
  // in document order, read as the loop asks for them; nothing is allocated. The windows point
  // into the document: change it only after the walk. Throws Exception "Path not found." or
  // "Value at path is not a JSON object or array.", and the failures of locate(); advancing
  // throws the scanner's failures only when the text was changed during the walk.
  //
  //   for (const JString::Entry& e : doc.entries("object1")) std::cout << e.name << '\n';
  Entries entries(PathRef path) const;
  Entries entries() const;
  // The number of members or elements of the container at `path`. Throws as entries() does.
  // There is no size() without a path: a JString is also the range of its bytes (begin() and
  // end()), whose size is getLength(); the root's entries count as
  // std::ranges::distance(doc.entries()).
  size_t size(PathRef path) const;

  // --- Validation ------------------------------------------------------------------------------

  // Where validate() found the first fault of the text.
  struct Validity {
    bool valid = true;
    size_t offset = 0;             // byte offset of the fault from the start of the text
    size_t line = 0;               // its line, from 1 (lines end in LF)
    size_t column = 0;             // its byte within the line, from 1
    const char* reason = nullptr;  // what is wrong there, e.g. "Expected ',' or '}'."
    explicit operator bool() const { return valid; }
  };
  // Whether the whole text is one well-formed JSON value (RFC 8259: strict numbers, literals,
  // escapes and commas; whitespace allowed around tokens; bytes of 0x80 and above inside strings
  // are not checked as UTF-8; containers nested at most 65,536 deep), and where the first fault
  // is when it is not. One pass, linear time, no allocation; the cursor does not move.
  //
  //   JString::Validity v = doc.validate();
  //   if (!v) std::cerr << "line " << v.line << ", column " << v.column << ": " << v.reason;
  Validity validate() const;

  // --- Text forms ------------------------------------------------------------------------------

  // The bytes of the whole window (from its start) as the inside of a JSON string: \" \\ \b \f
  // \n \r \t, other bytes below 0x20 as \u00XX (lower-case hex); all other bytes unchanged
  // (UTF-8 passes through, the solidus is not escaped).
  static std::string jsonEscape(Text value);
  // The bytes of the whole window (from its start) with JSON escapes decoded: \uXXXX to UTF-8
  // (a high and a low surrogate escape combine into one code point; an unpaired surrogate is
  // encoded on its own), an unknown escape to the byte after the backslash, a backslash at the
  // very end kept. Throws Exception "Truncated \u escape in JSON string." or
  // "Invalid hex digit in \u escape.".
  static std::string jsonUnescape(Text raw);
  // The document rendered for people: a line break after every opening bracket and comma and
  // before every closing bracket, each line indented by three blanks per level, ": " after each
  // member name; strings copied as they are; whitespace between the tokens of the root value
  // dropped, so a laid-out text renders as its compact form does (whitespace before and after
  // the root value is kept); no line break added at the end. Leaves the cursor at the end of
  // the text; the text does not change. The rendering grows with the nesting: each line is
  // indented three blanks per level, so a small document nested deep renders huge. pretty()
  // builds at most `limit` bytes (without one: 64 MiB + 16 times the document) and throws
  // Exception "Text too long." before it builds more, or when the rendering would pass the
  // largest MString.
  //
  //   MString shown = doc.pretty(1 << 20);   // at most 1 MiB
  MString pretty() const;
  MString pretty(size_t limit) const;

  // Hook called by a proxy after it has written a value, with the proxy's path and the value as
  // assigned (before any quoting). Empty here; override it to learn of such assignments.
  virtual void changed(ZString key, ZString value);

  // Whether the object examined last by locate() had at least one member. Mutable, as the cursor
  // is: the const searches set it.
  mutable bool notfirst;
  // Always empty; kept for the layout of the class.
  ZString path;

 protected:
  // Tag for the constructor used by classes that build the text themselves (a JFile loads it
  // from its file): that constructor leaves the text as it stands.
  struct KeepText {};
  explicit JString(KeepText);

  // Notes that the text may have changed from outside: the next search checks it again. A class
  // that overrides onChange() calls JString::onChange() from it.
  void onChange() override;

 private:
  // An integer as getInt() reads it: its sign and magnitude, or out of range when the magnitude
  // passes 2^64 - 1.
  struct Integer {
    bool negative = false;
    unsigned long long magnitude = 0;
    bool inRange = true;
  };

  // Throws Exception "Malformed JSON at line L, column C: <reason>" unless the text is one
  // well-formed JSON value. Checked once after each change made from outside: the library's own
  // writes keep a well-formed text well-formed.
  void requireWellFormed() const;
  // Searches `path` from the cursor in the checked text.
  bool locateChecked(const Path& path) const;
  JSONType typeAtCursor() const;
  void skipValue() const;
  void skipNumber() const;
  ZString captureString() const;
  ZString captureContainer() const;
  bool isLiteralValue(ZString value);
  std::string valueText(ZString value);
  ZString findRelative(const Path& path) const;
  Integer integerAt(const Path& path) const;
  // Writes `json`, the JSON text of one well-formed value, at `path`; false when that value was
  // there already, and nothing changed.
  bool store(const Path& path, const std::string& json);
  void appendAt(const Path& path, const std::string& json, bool root);
  Entries entriesAtCursor() const;
  void finishCompaction(size_t removed, bool replaced);
  // Replaces `count` bytes at `start` with `text`, keeping the text well-formed.
  void change(size_t start, size_t count, const std::string& text);

  void markWellFormed() const;

  // The memo of the last append or new member (see WriteMemo) when it still describes the text
  // and was made for the container that `key` names as an object or an array; null otherwise.
  detail::json::WriteMemo* memoFor(bool object, const std::string& key);
  // A new memo for the container that `key` names, whose end `end` describes, before an entry is
  // added to it; it holds once stamp() has noted the edit.
  detail::json::WriteMemo& startMemo(bool object, const std::string& key,
                                     const detail::json::Location& end);
  // Moves `memo` past `edit` (an entry added to its container after `gap` bytes of whitespace
  // before the last one, if `hadEntries`) and stamps it with the text as it now stands.
  void stamp(detail::json::WriteMemo& memo, const detail::json::Edit& edit, bool hadEntries,
             size_t gap);

  // Whether the text is known to be one well-formed JSON value (cleared by onChange()), and the
  // block and size it had then.
  mutable bool wellFormed = false;
  mutable const char* wellFormedBlock = nullptr;
  mutable size_t wellFormedSize = 0;

  // Counts the changes of the text (onChange() and assignment): a memo holds while it stays.
  unsigned long long generation = 0;
  // Where the last append or new member ended. A copy of the document starts without one.
  class MemoSlot {
   public:
    MemoSlot();
    MemoSlot(const MemoSlot&);
    MemoSlot& operator=(const MemoSlot&);
    ~MemoSlot();
    std::unique_ptr<detail::json::WriteMemo> memo;
  };
  MemoSlot memoSlot;
};

// The members or elements of one container, walked with a range-for loop (see entries()). Each
// step reads the next entry from the text; the iterator holds pointers into the document.
class JString::Entries {
 public:
  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Entry;
    using difference_type = std::ptrdiff_t;
    using pointer = const Entry*;
    using reference = const Entry&;

    iterator() = default;
    reference operator*() const { return entry_; }
    pointer operator->() const { return &entry_; }
    // Moves to the next entry; throws Exception on a malformed container (see entries()).
    iterator& operator++();
    iterator operator++(int) {
      iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const iterator& other) const { return at_ == other.at_; }

   private:
    friend class Entries;
    iterator(const char* first, const char* end, bool object);
    void read(const char* p, bool first);

    const char* at_ = nullptr;    // the current entry's first byte; nullptr past the last one
    const char* next_ = nullptr;  // just past the current entry's value
    const char* end_ = nullptr;   // end of the document text
    bool object_ = false;
    Entry entry_{ZString(), ZString(), NOT_FOUND};
  };

  iterator begin() const { return iterator(first_, end_, object_); }
  iterator end() const { return iterator(); }

 private:
  friend class JString;
  Entries(const char* first, const char* end, bool object)
      : first_(first), end_(end), object_(object) {}

  const char* first_;  // just past the opening bracket
  const char* end_;
  bool object_;
};

// A value of a document named by a path, for reading: what a const document's subscript gives,
// and the reading half of every Proxy. It holds the document and the path and searches anew on
// every use, from the start of the document (the cursor is left where that read leaves it). The
// document, and the path's bytes unless they came as a temporary std::string, must outlive it.
//
//   std::string name = doc["name"];   // getString
//   int level = doc["stats.level"];   // getInt, checked against the range of int
//   ZString raw = doc["array"];       // find: ["test1","test2","test3"]
class JString::ConstProxy {
  // The types the integer conversion below takes: every integer type (signed char and unsigned
  // char among them) but bool and the character types.
  template <typename T>
  static constexpr bool isInteger =
      std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> &&
      !std::same_as<T, wchar_t> && !std::same_as<T, char8_t> && !std::same_as<T, char16_t> &&
      !std::same_as<T, char32_t>;

 public:
  // The value at path `key` of `jstring`; nothing is searched until the proxy is used.
  ConstProxy(const JString& jstring, ZString key);
  ConstProxy(const JString& jstring, const Path& key);  // the Path must outlive the proxy
  ConstProxy(const ConstProxy& other);
  ConstProxy& operator=(const ConstProxy&) = delete;
  ~ConstProxy();

  // find(key): the value as a window onto the document; empty when the path names nothing.
  operator ZString() const;
  // A copy of what find(key) returns.
  operator MString() const;
  // getString(key), with its failures.
  operator std::string() const;

  // The arithmetic conversions below are templates that take the target type exactly, so none is
  // reached through a further conversion: `int n = doc["n"]` reads the number, not a boolean,
  // and `text = doc["name"]` assigns a std::string. There is none to char or the other
  // character types: a char assigned to a proxy goes in as a one-character string, which
  // reading a number would not give back (read a std::string).
  //
  // getNumber(key), with its failures; a float or a long double takes that double converted.
  template <std::floating_point Number>
  operator Number() const {
    return static_cast<Number>(document.getNumber(key));
  }
  // getBool(key), with its failures. Only a bool takes it: an integer reads the number.
  template <std::same_as<bool> Bool>
  operator Bool() const {
    return document.getBool(key);
  }
  // The number at the path read as getInt() reads it (exactly when written as an integer,
  // truncated toward zero otherwise) into any integer type, the unsigned 64-bit ones up to
  // 2^64 - 1. Throws Exception "Path not found." or "Value at path is not a JSON number.", and,
  // when the value does not fit the type, "Number at path is outside the range of a 32-bit
  // integer." for an int (an 8-bit, a 16-bit, a 64-bit integer by the type's width) or
  // "Number at path is outside the range of an unsigned 32-bit integer." for an unsigned int
  // (and so on; a negative number never fits an unsigned type).
  //
  //   unsigned short port = doc["port"];   // 70000 throws: outside an unsigned 16-bit integer
  template <typename Number>
  requires isInteger<Number>
  operator Number() const {
    if constexpr (std::is_signed_v<Number>) {
      return static_cast<Number>(signedValue(std::numeric_limits<Number>::digits + 1));
    } else {
      return static_cast<Number>(unsignedValue(std::numeric_limits<Number>::digits));
    }
  }

  // Write (append) the bytes of find(key); nothing when the path names nothing.
  friend std::ostream& operator<<(std::ostream& os, const JString::ConstProxy& proxy);
  friend MString& operator<<(MString& ms, const JString::ConstProxy& proxy);

 protected:
  ConstProxy(const JString& jstring, std::string&& key);  // keeps the path's bytes

  // The path to search: the Path the proxy was made with, or its key parsed for the call.
  PathRef path() const {
    if (keyPath != nullptr) return PathRef(*keyPath);
    return PathRef(key);
  }

  const JString& document;
  ZString key;                    // the path's text
  const Path* keyPath = nullptr;  // the Path, when the proxy was made with one

 private:
  friend class JString;
  long long signedValue(int bits) const;
  unsigned long long unsignedValue(int bits) const;

  std::string ownedKey;  // the path, when it came as a temporary std::string
  bool ownsKey = false;
};

// A value of a document named by a path, for reading and writing: what subscripting a document
// gives. It reads as ConstProxy does; each assignment writes through a typed setter.
//
//   doc["name"] = "Vexal";            // setString, then changed("name", "Vexal")
//   doc["count"] = names.size();      // setInt, then changed("count", "3")
//   std::string n = doc["name"];       // getString
class JString::Proxy : public ConstProxy {
 public:
  // The value at path `key` of `jstring`; nothing is searched until the proxy is used.
  Proxy(JString& jstring, ZString key);
  Proxy(JString& jstring, const Path& key);  // the Path must outlive the proxy
  ~Proxy();

  // Each assignment writes through the setter named, then calls the document's changed() with
  // the path and the value's text (a text as assigned, before any quoting; a number or literal
  // as written), and returns the proxy. When the setter throws, the text is unchanged and
  // changed() is not called.
  // setString: "100" and "[1]" go in raw, "Vexal" quoted; a null pointer writes null.
  Proxy& operator=(const char* value);
  Proxy& operator=(MString value);    // setString with its unparsed part
  Proxy& operator=(TextValue value);  // setText: a JSON string whatever the bytes look like
  Proxy& operator=(RawValue value);   // setRaw: JSON text, checked
  Proxy& operator=(std::nullptr_t);   // setNull
  Proxy& operator=(bool value);       // setBool
  // A one-character JSON string (escaped as jsonEscape() escapes it, placed as set() places a
  // value), a digit too: '5' gives "5", where setString would write the number 5.
  Proxy& operator=(char value);
  // Integers of every width, signed char and unsigned char included, through setInt; an
  // unsigned one above the range of long goes in through set() with its decimal text.
  //
  //   doc["size"] = sizeof(long);   // {"size":8}
  Proxy& operator=(signed char value);
  Proxy& operator=(unsigned char value);
  Proxy& operator=(short value);
  Proxy& operator=(unsigned short value);
  Proxy& operator=(int value);
  Proxy& operator=(unsigned value);
  Proxy& operator=(long value);
  Proxy& operator=(unsigned long value);
  Proxy& operator=(long long value);
  Proxy& operator=(unsigned long long value);
  // setNumber with the number that the float's shortest text reads as (0.1f gives 0.1).
  Proxy& operator=(float value);
  Proxy& operator=(double value);       // setNumber (the shortest text that reads back the same)
  Proxy& operator=(long double value);  // setNumber with the value rounded to a double
  void setNull();                       // setNull
  // Refused: a wide or Unicode character has no one-byte form; a pointer other than a text would
  // go in as true; and a proxy assigned to a proxy (doc["a"] = doc["b"]) would have to choose
  // between copying the value's JSON text and its string: convert it first, as in
  // doc["a"] = std::string(doc["b"]).
  Proxy& operator=(wchar_t) = delete;
  Proxy& operator=(char8_t) = delete;
  Proxy& operator=(char16_t) = delete;
  Proxy& operator=(char32_t) = delete;
  Proxy& operator=(const void*) = delete;
  Proxy& operator=(const Proxy&) = delete;

  // Write (append) the bytes of find(key); nothing when the path names nothing.
  friend std::ostream& operator<<(std::ostream& os, const JString::Proxy& proxy);
  friend MString& operator<<(MString& ms, const JString::Proxy& proxy);

 private:
  friend class JString;
  Proxy(JString& jstring, std::string&& key);  // keeps the path's bytes
  Proxy& integer(long value);
  // Writes `json` at the path, then calls changed(key, text) unless the value was there already.
  Proxy& written(const std::string& json, ZString text);

  JString& jstring;
};

template <std::same_as<std::string> String>
JString::Proxy JString::operator[](String&& key) {
  return Proxy(*this, std::move(key));
}

template <std::same_as<std::string> String>
JString::ConstProxy JString::operator[](String&& key) const {
  return ConstProxy(*this, std::move(key));
}

std::ostream& operator<<(std::ostream& os, const JString::ConstProxy& proxy);
MString& operator<<(MString& ms, const JString::ConstProxy& proxy);
std::ostream& operator<<(std::ostream& os, const JString::Proxy& proxy);
MString& operator<<(MString& ms, const JString::Proxy& proxy);

}  // namespace ostrel

#endif  // OSTREL_JSTRING_H
