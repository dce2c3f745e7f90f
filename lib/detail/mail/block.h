// The header block of a message or part read as stored mail: obsolete and damaged lines are read
// as well as they can be and recorded as defects instead of thrown.
//
// Internal to the library: not installed.
#ifndef OSTREL_DETAIL_MAIL_BLOCK_H
#define OSTREL_DETAIL_MAIL_BLOCK_H

#include <cstddef>
#include <vector>

#include "IMFDefect.h"
#include "IMFHeader.h"
#include "IMFLimits.h"
#include "ZString.h"

namespace ostrel::detail::mail {

// Where defects go: appended to `list`, offsets counted from `origin`; with `owners`, the index
// `owner` is appended beside each one (the multipart cut sorts them by part afterwards).
struct DefectSink {
  std::vector<IMFDefect>* list = nullptr;
  const char* origin = nullptr;
  std::vector<size_t>* owners = nullptr;
  size_t owner = 0;

  void add(IMFDefect::Kind kind, const char* at) {
    if (list == nullptr) return;
    size_t offset = at > origin ? static_cast<size_t>(at - origin) : 0;
    list->push_back({kind, offset, IMFDefect::describe(kind)});
    if (owners != nullptr) owners->push_back(owner);
  }
};

// At a line "From " (an mbox separator line that stayed in front of a message), moves the cursor
// of `in` past it and records the defect. True when it did.
bool skipFromLine(ZString& in, DefectSink& sink);

// Reads a header block at the cursor of `in` and appends its fields to `headers`, as
// IMFHeader::parseBlock does, but never throws on the text: a continuation line before the first
// field is skipped; blanks before a colon, a bare CR and control bytes in a value are accepted; a
// line that is no field (no colon, a byte no name holds) ends the block and starts the content.
// Each is recorded in `sink`. True when the block ended (the cursor on the content); false when
// the text ended first.
//
// The header limits of `limits` hold as in the strict parse, so hostile text cannot take
// unbounded memory: it throws Exception "Header block longer than the limit." when the block does
// not end within headerBytes bytes (a text that ends sooner is only cut), "More header fields than
// the limit." and "Header line longer than the limit." (a field with its folds); the fields read
// so far stay appended.
bool readBlock(ZString& in, std::vector<IMFHeader>& headers, DefectSink& sink,
               const IMFLimits& limits = IMFLimits());

}  // namespace ostrel::detail::mail

#endif  // OSTREL_DETAIL_MAIL_BLOCK_H
