// JString: a JSON document held as compact JSON text and addressed by paths.
#ifndef OSTREL_JSTRING_H
#define OSTREL_JSTRING_H

#include <ostream>
#include <string>

#include "MString.h"
#include "ZString.h"

namespace ostrel {

// A JSON document (RFC 8259) kept as its compact text, never as a tree. The text is the inherited
// MString; every read and every update walks it with the one parse cursor and works in place, so
// the text after an operation is the whole state of the document.
//
// Paths name values from the root object:
//
//   name                 the member "name" of the root object
//   object1.attr2        the member "attr2" of the member "object1"
//   array[0]             the first element of the array "array" (a negative index selects it too)
//   list[id=7].name      "name" of the first element of "list" whose "id" is 7 or "7"
//   list[owner.id=7]     a selector key is itself a path, searched inside each element
//
// A label is compared byte for byte with the member name as written between its quotes (escape
// sequences are decoded on neither side). A backslash in a path keeps the following '.', '[',
// '=' or ']' in the label, key or value, and stays part of the text compared. Within an object
// the first member of a name decides; within an array the first element that matches a selector.
//
// The document is read strictly: whitespace outside strings is not skipped anywhere, so the text
// must be compact (assignment with operator= makes it so).
//
// Windows returned by find() and by the proxy point into the document and are stale after the
// next change of its text. A JString is used by one thread at a time.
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

  class Proxy;

  // The empty document "{}", cursor at its start.
  JString();
  ~JString() override;

  // Replaces the whole document with the unparsed part of `value`, then removes every blank, tab,
  // CR and LF outside strings. Calls onChange() once per byte removed and at no other time.
  // Leaves the cursor at the start. Throws Exception "Unterminated JSON string." when a string is
  // not closed: whitespace before that string is removed, the rest is kept as it stands.
  //
  //   doc = ZString("{ \"a\": [1, 2] }");   // {"a":[1,2]}
  JString& operator=(ZString value);

  // A proxy for the value at `key`; no search happens until the proxy is used. The bytes of
  // `key` must outlive the proxy.
  Proxy operator[](ZString key);

  // --- Searching -------------------------------------------------------------------------------

  // Searches `path` from the value at the cursor and returns true with the cursor on the first
  // byte of the value named. The value searched in is an object; a path applied to an array
  // (a root array, or a step such as "a.[k=v]") takes the form "[key=value]", selects the first
  // element whose key has the value and searches the text before the bracket in it, so it finds
  // only a member with the empty name there. When the path names nothing the answer is false and
  // the cursor stands:
  //   - on the closing brace of the object in which a label was not found; `notfirst` then tells
  //     whether that object has members;
  //   - just past the closing bracket of an array in which a selector matched no element;
  //   - on a value that is neither object nor array, unchanged, where the path had to go into it.
  // Throws Exception for a malformed path or document on the way ("Expected colon after label.",
  // "expecting ] after index value in array selector.", "Path is expecting an array for
  // selector value.", "expecting comma to seperate array elements." for an index past the last
  // element, "expecting '=' in array selector.", "expecting ']' after array selector value.",
  // "expecting '.' in path.", and the failures of stepping over values, such as
  // "Unrecognized JSON value." and "Unterminated JSON string."). The text never changes.
  bool locate(ZString path);

  // The value that `path` names, searched from the start of the document: the contents of a
  // string without its quotes (escapes as written), the text of a number, true, false or null,
  // or the whole text of an object or array. An empty window when the path names nothing.
  // Throws what locate() throws, and "Unrecognized JSON value." when the path names the closing
  // bracket of an empty array (e.g. "e[0]" on {"e":[]}).
  //
  //   doc.find("object1.attr2.xattr3");   // xvalue3
  ZString find(ZString path);

  // --- Typed reading: each searches from the start of the document ------------------------------

  // The kind of the value at `path`; NOT_FOUND when the path names nothing. A malformed path or
  // document still throws as in locate().
  JSONType getType(ZString path);
  bool exists(ZString path);  // getType(path) != NOT_FOUND
  bool isNull(ZString path);  // getType(path) == JNULL

  // The string at `path` with its escapes decoded (\uXXXX to UTF-8). Throws Exception
  // "Path not found." or "Value at path is not a JSON string.", and those of jsonUnescape().
  std::string getString(ZString path);
  // The number at `path`, converted independently of the locale (a value beyond the range of a
  // double gives an infinity). Throws Exception "Path not found." or
  // "Value at path is not a JSON number.".
  double getNumber(ZString path);
  // getNumber(path) truncated toward zero. Also throws Exception
  // "Number at path is outside the range of a 64-bit integer." when it does not fit.
  long getInt(ZString path);
  // Throws Exception "Path not found." or "Value at path is not a JSON boolean.".
  bool getBool(ZString path);

  // --- Writing ---------------------------------------------------------------------------------

  // Writes the unparsed part of `value` at `path`.
  //
  // How the value is written: when it is exactly one well-formed JSON value (RFC 8259) that
  // begins with '{', '[', '-' or a digit, or is exactly true, false or null, it goes in as raw
  // JSON with the whitespace outside its strings removed; anything else (also "12 apples",
  // "[not json", "-inf", "01x", and values nested deeper than 4096 levels) goes in as a JSON
  // string, escaped as jsonEscape() does, so getString() gives it back unchanged.
  //
  // Where it goes: when the path names a value, that value's text is replaced and the bytes
  // around it stay. When a label was not among the members of an object, a new last member is
  // added to that object, named with the whole path text exactly as written:
  //
  //   doc.set("a.b", v) on {"x":1}          // {"x":1,"a.b":v}
  //   doc.set("object1.attr9", v)           // adds "object1.attr9" inside object1 when it exists
  //
  // Throws Exception, with the text unchanged:
  //   - "Path cannot be used as a JSON member name." when the member to add would be named with
  //     a text that is not valid inside a JSON string as it stands: an unescaped double quote, a
  //     byte below 0x20, a backslash that does not begin one of the escapes \" \\ \/ \b \f \n
  //     \r \t \uXXXX, or a trailing backslash. Such a path is never escaped, since the path
  //     could then no longer find the member it added.
  //   - "Path names no object member to add." when the path names nothing and there is no
  //     object to add a member to: a step reached a value that is neither object nor array, a
  //     selector matched no element, the path was applied to an array itself (a root array, or
  //     a step such as "a.[k=v]"), or the object's member list does not end in its closing brace
  //     (whitespace in a text that was not compacted).
  //   - every failure of locate() and of stepping over the old value.
  // Every text change calls onChange(): twice when a value is replaced, once when a member is
  // added. The hook changed() is not called.
  void set(ZString& path, ZString& value);
  // set() with the bytes of `value`; a text such as "42" or "[1]" therefore goes in raw.
  void setString(ZString path, std::string value);
  // set() with the number as printf "%g" writes it in the C locale (100, 0.5, 3.14159, 1e+20);
  // infinities and NaN go in as the strings "inf", "-inf", "nan", "-nan".
  void setNumber(ZString path, double value);
  void setInt(ZString path, long value);   // set() with the decimal text of `value`
  void setBool(ZString path, bool value);  // set() with true or false
  void setNull(ZString path);              // set() with null

  // --- Text forms ------------------------------------------------------------------------------

  // The bytes of the whole window (from its start) as the inside of a JSON string: \" \\ \b \f
  // \n \r \t, other bytes below 0x20 as \u00XX (lower-case hex); all other bytes unchanged
  // (UTF-8 passes through, the solidus is not escaped).
  static std::string jsonEscape(ZString value);
  // The bytes of the whole window (from its start) with JSON escapes decoded: \uXXXX to UTF-8
  // (a high and a low surrogate escape combine into one code point; an unpaired surrogate is
  // encoded on its own), an unknown escape to the byte after the backslash, a backslash at the
  // very end kept. Throws Exception "Truncated \u escape in JSON string." or
  // "Invalid hex digit in \u escape.".
  static std::string jsonUnescape(ZString raw);
  // The document rendered for people: a line break after every opening bracket and comma and
  // before every closing bracket, each line indented by three blanks per level, ": " after each
  // member name; strings copied as they are; no line break at the end. Leaves the cursor at the
  // end of the text; the text does not change.
  MString pretty();

  // Hook called by a proxy after it has written a value, with the proxy's path and the value as
  // assigned (before any quoting). Empty here; override it to learn of such assignments.
  virtual void changed(ZString key, ZString value);

  // Whether the object examined last by locate() had at least one member.
  bool notfirst;
  // Always empty; kept for the layout of the class.
  ZString path;

 protected:
  // Tag for the constructor used by classes that build the text themselves (a JFile loads it
  // from its file): that constructor leaves the text as it stands.
  struct KeepText {};
  explicit JString(KeepText);

 private:
  enum class Miss { FOUND, MEMBER, OTHER };

  JSONType typeAtCursor();
  void skipValue();
  void skipString();
  void skipContainer();
  void skipNumber();
  ZString captureString();
  ZString captureContainer();
  bool isLiteralValue(ZString value);
  Miss locatePath(ZString path);
  bool selectElement(ZString key, ZString value);
  ZString findRelative(ZString path);
  void removeWhitespace();
  void finishCompaction(size_t removed, bool unterminated);
  void replaceBytes(int start, int count, const std::string& text);
};

// A value of a document named by a path, used through subscripting. It holds the document and the
// path window and searches anew on every use; the document and the path's bytes must outlive it.
//
//   doc["name"] = "Vexal";            // setString, then changed("name", "Vexal")
//   std::string n = doc["name"];       // getString
//   ZString raw = doc["array"];        // find: ["test1","test2","test3"]
class JString::Proxy {
 public:
  // The value at path `key` of `jstring`; nothing is searched until the proxy is used.
  Proxy(JString& jstring, ZString key);
  ~Proxy();

  // Each assignment writes through the typed setter named, then calls the document's changed()
  // with the path and the value's text, and returns the proxy. When the setter throws, the text
  // is unchanged and changed() is not called.
  // setString: "100" and "[1]" go in raw, "Vexal" quoted; a null pointer writes null.
  Proxy& operator=(const char* value);
  Proxy& operator=(MString value);  // setString with its unparsed part
  Proxy& operator=(double value);   // setNumber
  Proxy& operator=(int value);      // setInt
  Proxy& operator=(long value);     // setInt
  Proxy& operator=(bool value);     // setBool
  void setNull();                   // setNull

  // find(key): the value as a window onto the document; empty when the path names nothing.
  operator ZString();
  // A copy of what find(key) returns.
  operator MString();
  // getString(key), with its failures.
  operator std::string();
  // getNumber(key), with its failures.
  operator double();
  // getBool(key), with its failures.
  operator bool();

  // Write (append) the bytes of find(key); nothing when the path names nothing.
  friend std::ostream& operator<<(std::ostream& os, const JString::Proxy& proxy);
  friend MString& operator<<(MString& ms, const JString::Proxy& proxy);

 private:
  JString& jstring;
  ZString key;
};

std::ostream& operator<<(std::ostream& os, const JString::Proxy& proxy);
MString& operator<<(MString& ms, const JString::Proxy& proxy);

}  // namespace ostrel

#endif  // OSTREL_JSTRING_H
