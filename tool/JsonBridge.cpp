// The JSON commands' use of the library: loading, string and raw writes, pointer paths, saving.
#include "JsonBridge.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>

#include "Cli.h"
#include "Exception.h"
#include "MFile.h"

namespace tool {

using ostrel::JString;
using ostrel::ZString;

void Document::load(std::string_view text) {
  setSize(MString::checkedLength(text.size()));
  if (!text.empty()) std::memcpy(data, text.data(), text.size());
  cursor = data;
  onChange();  // a text from outside: the next search checks it
}

void Document::loadFile(const std::string& path) {
  if (path == "-") {
    load(readFile(path));
    return;
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail(kBadInput, shownName(path) + ": cannot open: " + std::strerror(errno));
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    load(readFile(path));  // a pipe or device: read it as a stream (directories fail there)
    return;
  }
  // Reads straight into the document's block: a large file is copied once, by the kernel.
  size_t size = static_cast<size_t>(status.st_size);
  setSize(MString::checkedLength(size));
  size_t used = 0;
  while (used < size) {
    ssize_t got = ::read(fd, data + used, size - used);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      int error = errno;
      ::close(fd);
      fail(kBadInput, path + ": cannot read: " + std::strerror(error));
    }
    if (got == 0) break;
    used += static_cast<size_t>(got);
  }
  ::close(fd);
  setSize(static_cast<int>(used));
  cursor = data;
  onChange();  // a text from outside: the next search checks it
}

namespace {

bool isPointer(const std::string& path) { return path.empty() || path[0] == '/'; }

std::string checkedJson(std::string_view json) {
  Document value(json);
  JString::Validity validity = value.validate();
  if (!validity)
    fail(kBadInput,
         located("value", json, validity.offset, validity.reason ? validity.reason : "not JSON"));
  return std::string(json);
}

// The path of element `index` of the array at `path`, in the path's own syntax.
std::string elementPath(const std::string& path, size_t index) {
  if (isPointer(path)) return path + "/" + std::to_string(index);
  return path + "[" + std::to_string(index) + "]";
}

// Appends a placeholder with the library's append (which creates a missing array) and returns the
// path of the element it added.
std::string appendPlaceholder(JString& doc, const std::string& path) {
  JString::Path parsed = libraryPath(path);
  if (isRoot(path))
    doc.append(JString::Text("0"));
  else
    doc.append(parsed, "0");
  size_t size =
      isRoot(path) ? static_cast<size_t>(std::ranges::distance(doc.entries())) : doc.size(parsed);
  return elementPath(path, size - 1);
}

}  // namespace

JString::Path libraryPath(const std::string& path) {
  try {
    if (isPointer(path)) return JString::Path::pointer(path);
    return JString::Path(path);
  } catch (const ostrel::Exception& exception) {
    fail(kBadInput, "path '" + path + "': " + exception.text);
  }
}

void writeText(JString& doc, const std::string& path, std::string_view text) {
  doc.setText(libraryPath(path), JString::Text(text));
}

void writeRaw(JString& doc, const std::string& path, std::string_view json) {
  std::string checked = checkedJson(json);
  if (isRoot(path)) {
    doc = JString::Text(checked);  // the whole document, compact
    return;
  }
  doc.setRaw(libraryPath(path), JString::Text(checked));
}

void appendText(JString& doc, const std::string& path, std::string_view text) {
  std::string element = appendPlaceholder(doc, path);
  writeText(doc, element, text);
}

void appendRaw(JString& doc, const std::string& path, std::string_view json) {
  std::string checked = checkedJson(json);
  std::string element = appendPlaceholder(doc, path);
  writeRaw(doc, element, checked);
}

// --- Saving ------------------------------------------------------------------------------------

namespace {

// The library's file with a way to drop the edits that were not saved, so that nothing is
// written back when the tool gives up.
class ToolFile : public ostrel::MFile {
 public:
  ToolFile(const std::string& path, ostrel::FileLock lock)
      : MString(), MFile(ostrel::MString(path), lock) {}
  void replace(std::string_view text) { static_cast<ostrel::MString&>(*this) = std::string(text); }
  void forget(std::string_view loaded) {
    replace(loaded);
    keepLoadedText();
  }
  std::string_view view() const { return {data, length}; }
};

void saveFile(ToolFile& file, const std::string& path, std::string_view text,
              std::string_view loaded) {
  file.replace(text);
  try {
    file.save();
  } catch (const ostrel::Exception& exception) {
    file.forget(loaded);
    fail(kBadInput, path + ": not saved: " + exception.text);
  }
}

}  // namespace

struct EditedFile::State {
  std::string path;
  std::unique_ptr<ToolFile> file;
  std::string loaded;
};

EditedFile::EditedFile(const std::string& path, bool lock) : state(std::make_unique<State>()) {
  state->path = path;
  struct stat status;
  if (::stat(path.c_str(), &status) != 0)
    fail(kBadInput, path + ": cannot open: " + std::strerror(errno));
  if (!S_ISREG(status.st_mode)) fail(kBadInput, path + ": not a regular file");
  if (::access(path.c_str(), R_OK) != 0)
    fail(kBadInput, path + ": cannot read: " + std::strerror(errno));
  try {
    state->file = std::make_unique<ToolFile>(
        path, lock ? ostrel::FileLock::exclusive : ostrel::FileLock::none);
  } catch (const ostrel::Exception& exception) {
    fail(kBadInput, path + ": " + exception.text);
  }
  state->loaded = state->file->view();
  // Loading adds a line feed after a last line without one; the file keeps its last line as is.
  struct stat loadedStatus;
  if (::stat(path.c_str(), &loadedStatus) == 0 &&
      static_cast<size_t>(loadedStatus.st_size) + 1 == state->loaded.size() &&
      state->loaded.ends_with('\n'))
    state->loaded.pop_back();
}

EditedFile::~EditedFile() = default;

std::string_view EditedFile::text() const { return state->loaded; }

void EditedFile::save(std::string_view text) {
  if (text == state->loaded) return;
  saveFile(*state->file, state->path, text, state->loaded);
  state->loaded = text;
}

void saveAs(const std::string& path, std::string_view text) {
  ToolFile file(path, ostrel::FileLock::none);
  std::string loaded(file.view());
  saveFile(file, path, text, loaded);
}

}  // namespace tool
