// IMFHeader: one header field of an Internet message (RFC 5322 section 2.2, RFC 9112 section 5),
// as windows onto the caller's message text.
#ifndef OSTREL_IMFHEADER_H
#define OSTREL_IMFHEADER_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "IMFDefect.h"
#include "IMFLimits.h"
#include "ZString.h"

namespace ostrel {

namespace detail::imf {
struct FieldAccess;
}

// A field name (`key`) and a field body (`value`). Both are windows onto the message text, which
// the caller keeps alive and unchanged while the header or any window taken from it is in use.
// A header is a record of 32 bytes (where each window starts and how long it is), so a parsed
// block costs 32 bytes per field; getKey() and getValue() make the windows. Copying a header
// copies the record, never text.
//
// A field name is a run of visible US-ASCII bytes other than ':' (0x21 to 0x7E; RFC 5322 ftext,
// which covers every RFC 9110 token). A field may be folded (RFC 5322 section 2.2.3, obs-fold of
// RFC 9112): a line that begins with a blank or a tab continues the field before it. The value
// window then runs over the folds as they stand in the text; getUnfoldedValue() removes them.
//
//   ZString text("Received: by x;\r\n\tFri, 05 Jul 2013\r\nNext: 1\r\n");
//   IMFHeader header(text);   // value "by x;\r\n\tFri, 05 Jul 2013", cursor on "Next"
class IMFHeader {
 public:
  // An empty header: key and value empty.
  IMFHeader();

  // Parses one field at the cursor of `in`: the name, a colon, then the value, which starts at
  // its first byte that is neither a blank, a tab nor a fold, and ends before the line end of the
  // field's last line (trailing blanks stay). A line ends at CR LF or at a bare LF (RFC 9112
  // section 2.2), or at the end of `in`. Only the first colon separates name from value. The
  // cursor of `in` ends after the line end of the field's last line (continuation lines
  // included), or at the end of `in`.
  //
  // At a line end (CR LF or LF) or at the end of `in`, key and value stay empty and nothing is
  // consumed: that is the empty line closing a header block, not a field.
  //
  // Throws Exception, and the cursor of `in` is left inside the field:
  //   - "Invalid character in expected header token." when the name is not followed directly by
  //     a colon (a blank before the colon, a byte that no name may hold, or no colon at all).
  //     Before throwing it logs, at LOG_DEBUG_1, the line "key=<name> <byte>", <byte> being the
  //     first byte of `in`'s window as a signed char in "%02X" (so 0xC3 reads FFFFFFC3);
  //   - "Header continuation line without a field before it." when the cursor is on a blank or
  //     a tab;
  //   - "CR not followed by LF in a header field." for a CR inside a line (RFC 9112 section 2.2);
  //   - "Control byte in a header field value." for NUL or another byte below 0x20 other than
  //     tab inside the value (8-bit bytes are allowed: real mail holds them).
  explicit IMFHeader(ZString& in);

  // A header made of the whole windows of `key` and `value` (from their starts, whatever their
  // cursors); they keep pointing at the caller's bytes.
  IMFHeader(ZString key, ZString value);

  // The key and value windows, cursors at their starts.
  ZString getKey() const { return ZString(const_cast<char*>(name), nameLength); }
  ZString getValue() const { return ZString(const_cast<char*>(valueStart), valueLength); }

  // The value with its folds removed: each CR LF or bare LF that a blank or a tab follows is
  // dropped, the blank or tab stays (RFC 5322 section 2.2.3). Allocates the returned string; the
  // parse itself never unfolds.
  //
  //   // Subject: a\r\n  b
  //   header.getUnfoldedValue();   // "a  b"
  std::string getUnfoldedValue() const;

  // Appends "<key>: <value>\r\n" to `out`, each window written whole from its start (a folded
  // value keeps its folds). A header cannot split itself into two: throws Exception, writing
  // nothing, "Header name is not a token." for a name that is empty or holds a byte outside the
  // RFC 9110 token set, and "Header value holds CR, LF or NUL." for a NUL, or a CR or an LF that
  // is not part of a fold (CR LF or LF followed by a blank or a tab; RFC 9112 section 5.2).
  //
  //   IMFHeader("Accept", "text/html").output(out);   // "Accept: text/html\r\n"
  void output(std::ostream& out) const;

  // The checks of output(): throw "Header name is not a token." unless `name` is an RFC 9110
  // token, and "Header value holds CR, LF or NUL." for such a byte in `value` (folds allowed
  // only when `foldsAllowed`).
  static void checkName(const ZString& name);
  static void checkValue(const ZString& value, bool foldsAllowed);

  // Which rules a header block is read by.
  enum class Rules {
    // RFC 5322 and MIME (RFC 2045): names of visible bytes, folds read (see getUnfoldedValue),
    // trailing blanks kept in the value window.
    mime,
    // HTTP as a server must read it (RFC 9112 section 5, RFC 9110 section 5): names are RFC 9110
    // tokens, values lose the blanks and tabs after them, obsolete line folding is rejected (not
    // replaced: the text is the caller's and is not changed).
    http,
  };

  // Parses a header block at the cursor of `in` by `rules` (RFC 5322 section 2.1: fields up to
  // an empty line, which is CR LF or a bare LF on its own) and appends its fields to `headers`.
  // Returns true when the empty line was read; the cursor of `in` is then after it. At the end
  // of `in` before the empty line it returns false: the text stops early, which is not an
  // error. The
  // fields read so far stay appended (a last field that the end cuts inside its value keeps what
  // it has; a line cut inside its name is left unread, the cursor on its first byte).
  //
  // Throws the exceptions of IMFHeader(ZString&) for a field it cannot parse, and "CR not
  // followed by LF in a header field." for an empty line whose CR no LF follows; `headers` is
  // then left as it was and the cursor of `in` inside the field. Besides:
  //   - by the http rules, "Invalid character in expected header token." for a name byte outside
  //     the token set, and "Obsolete line folding in a header field." for a line that starts with
  //     a blank or a tab after a field;
  //   - the limits of `limits`, checked before the memory they guard is spent: "Header block
  //     longer than the limit." when no empty line ends the block within headerBytes bytes (a
  //     text that ends sooner is only cut), "More header fields than the limit.", "Header line
  //     longer than the limit.";
  //   - "Not enough memory to parse the message." when the list cannot grow (no std::bad_alloc
  //     leaves the parse).
  //
  //   ZString text("A: 1\r\nB: 2\r\n\r\nbody");
  //   std::vector<IMFHeader> fields;
  //   bool closed = IMFHeader::parseBlock(text, fields);   // true, 2 fields, cursor on "body"
  static bool parseBlock(ZString& in, std::vector<IMFHeader>& headers,
                         const IMFLimits& limits = IMFLimits(), Rules rules = Rules::mime);

  // The same parse in the reading mode `mode`: IMFReadMode::strict is parseBlock above;
  // IMFReadMode::mail throws nothing for any text within the default limits (IMFLimits: header
  // bytes, fields, line length, with the texts of parseBlock): a continuation line before the
  // first field is skipped, blanks before a colon, a bare CR and control bytes in a value are
  // accepted, and a line that is no field ends the block (true; the cursor on that line, where
  // the content starts). Each defect is appended to `defects` when given, its offset counted from
  // `origin` (by default the cursor of `in` at the start). A limit passed, or memory running out
  // ("Not enough memory to parse the message."), throws and leaves `headers` and `defects` as
  // they were.
  //
  //   std::vector<IMFDefect> defects;
  //   IMFHeader::parseBlock(text, fields, IMFReadMode::mail, &defects);
  static bool parseBlock(ZString& in, std::vector<IMFHeader>& headers, IMFReadMode mode,
                         std::vector<IMFDefect>* defects = nullptr, const char* origin = nullptr);

  // The same parse into `headers` from its first entry on: entries already there are re-pointed
  // in place and the ones after the last field read are removed, so a list that is parsed into
  // again keeps its storage and the parse allocates nothing. On a throw `headers` holds some of
  // the new fields; the caller clears it.
  static bool refillBlock(ZString& in, std::vector<IMFHeader>& headers,
                          const IMFLimits& limits = IMFLimits(), Rules rules = Rules::mime);

  // Lets only parseBlock reach the constructor that parses a field inside a header block.
  class BlockParse {
    friend class IMFHeader;
    BlockParse() = default;
  };

  // The parse of a field inside a header block, as IMFHeader(ZString&) with one difference: when
  // the end of `in` cuts the field name before its colon, the text is incomplete rather than
  // wrong, so nothing throws: key and value stay empty and the cursor of `in` does not move.
  IMFHeader(ZString& in, BlockParse);

 private:
  friend struct detail::imf::FieldAccess;
  IMFHeader(ZString& in, bool nameMayBeCut);
  // Parses one field into this header as the constructor does: a message that is parsed again
  // reads its headers in place instead of making them anew.
  void read(ZString& in, bool nameMayBeCut);
  // Points this header at a field that the message's block scan has read.
  void assign(const char* key, size_t keyLength, const char* value, size_t length) {
    name = key;
    nameLength = keyLength;
    valueStart = value;
    valueLength = length;
  }
  // Reads a header block into `headers` from index `first` on (see refillBlock). With `names`,
  // sets there the set of the names read (detail::imf::nameBit).
  static bool readBlock(ZString& in, std::vector<IMFHeader>& headers, size_t first,
                        const IMFLimits& limits, Rules rules, uint64_t* names = nullptr);

  const char* name = nullptr;
  size_t nameLength = 0;
  const char* valueStart = nullptr;
  size_t valueLength = 0;
};

}  // namespace ostrel

#endif  // OSTREL_IMFHEADER_H
