// What the JSON commands need from the library beyond reading and plain writes: the document
// loaded exactly as written, string and raw-JSON writes, JSON Pointer paths and the safe in-place
// save. Each is one function here, so a change of the library's interface is a change in one place.
#ifndef OSTREL_TOOL_JSON_BRIDGE_H
#define OSTREL_TOOL_JSON_BRIDGE_H

#include <memory>
#include <string>
#include <string_view>

#include "JString.h"

namespace tool {

// A JSON document holding exactly the bytes it was given (no compaction), cursor at the start.
class Document : public ostrel::JString {
 public:
  Document() : JString(KeepText{}) {}
  explicit Document(std::string_view text) : Document() { load(text); }
  void load(std::string_view text);
  // Loads the file `path` ("-" is standard input) straight into the text. Throws Failure.
  void loadFile(const std::string& path);
  std::string_view view() const { return {data, length}; }
  using JString::operator=;
};

// The path as the library takes it: the empty path names the whole document, a path that starts
// with '/' is a JSON Pointer (RFC 6901), any other one is in the dotted syntax. Throws Failure
// (status 2) for a malformed path.
ostrel::JString::Path libraryPath(const std::string& path);
// True when `path` names the whole document.
inline bool isRoot(const std::string& path) { return path.empty(); }

// Writes `text` at `path` as a JSON string, whatever it looks like ("01234" stays a string).
void writeText(ostrel::JString& doc, const std::string& path, std::string_view text);
// Writes `json` at `path` as it is; Failure (status 2) unless it is exactly one JSON value.
void writeRaw(ostrel::JString& doc, const std::string& path, std::string_view json);
// Appends `text` (as a string) or `json` (as it is) to the array at `path` ("" is the root),
// creating the array when the member is missing.
void appendText(ostrel::JString& doc, const std::string& path, std::string_view text);
void appendRaw(ostrel::JString& doc, const std::string& path, std::string_view json);

// A JSON file edited in place through the library's file (MFile): loaded once, saved once,
// atomically, never over a file that changed on disk since it was loaded; with `lock` its
// exclusive mode holds a lock from load to save, so that concurrent edits of the same file are
// applied one after the other. A file that lacks a final line feed keeps lacking it.
class EditedFile {
 public:
  EditedFile(const std::string& path, bool lock);
  ~EditedFile();
  EditedFile(const EditedFile&) = delete;
  EditedFile& operator=(const EditedFile&) = delete;
  // The text as loaded.
  std::string_view text() const;
  // Replaces the file's content by `text` (nothing happens when it is the same). Throws Failure
  // (status 2) when the file changed on disk or cannot be written.
  void save(std::string_view text);

 private:
  struct State;
  std::unique_ptr<State> state;
};

// Writes `text` to the file `path`, atomically, creating it when missing. Throws Failure.
void saveAs(const std::string& path, std::string_view text);

}  // namespace tool

#endif  // OSTREL_TOOL_JSON_BRIDGE_H
