// The JSON commands' use of the library: loading, string and raw writes, pointer paths, saving.
#include "JsonBridge.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>

#include "Cli.h"
#include "Exception.h"
#include "Log.h"
#include "MFile.h"

namespace tool {

using ostrel::JString;
using ostrel::ZString;

void Document::load(std::string_view text) {
  setSize(MString::checkedLength(text.size()));
  if (!text.empty()) std::memcpy(data, text.data(), text.size());
  cursor = data;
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
}

namespace {

JString::JSONType rootType(const JString& doc) {
  for (const char* p = doc.getData(); p < doc.getData() + doc.getLength(); ++p) {
    switch (*p) {
      case ' ':
      case '\t':
      case '\r':
      case '\n':
        continue;
      case '{':
        return JString::OBJECT;
      case '[':
        return JString::ARRAY;
      default:
        return JString::STRING;  // a scalar: nothing to step into
    }
  }
  return JString::NOT_FOUND;
}

bool isIndex(const std::string& token) {
  if (token.empty() || token.size() > 18) return false;
  if (token.size() > 1 && token[0] == '0') return false;
  for (char c : token)
    if (c < '0' || c > '9') return false;
  return true;
}

size_t sizeAt(const JString& doc, const std::string& path) {
  if (path.empty()) return static_cast<size_t>(std::ranges::distance(doc.entries()));
  return doc.size(path);
}

// Replaces the placeholder string value "x" just written at `path` by `json`.
void replacePlaceholder(JString& doc, const std::string& path, std::string_view json) {
  ZString placeholder = doc.find(path);
  int offset = static_cast<int>(placeholder.getData() - doc.getData()) - 1;  // its opening quote
  doc.remove(offset, 3);
  std::string text(json);
  doc.insert(ZString(text), offset);
}

std::string compactJson(std::string_view json) {
  Document value(json);
  JString::Validity validity = value.validate();
  if (!validity) {
    fail(kBadInput,
         located("value", json, validity.offset, validity.reason ? validity.reason : "not JSON"));
  }
  value = JString::Text(json);  // assignment compacts
  return std::string(value.view());
}

void writeJson(JString& doc, const std::string& path, const std::string& json) {
  if (path.empty()) {
    static_cast<ostrel::MString&>(doc) = json;
    return;
  }
  doc.set(path, "x");
  replacePlaceholder(doc, path, json);
}

void appendJson(JString& doc, const std::string& path, const std::string& json) {
  if (path.empty())
    doc.append(JString::Text("x"));
  else
    doc.append(path, "x");
  replacePlaceholder(doc, elementPath(path, sizeAt(doc, path) - 1), json);
}

}  // namespace

std::string elementPath(const std::string& path, size_t index) {
  return path + "[" + std::to_string(index) + "]";
}

std::optional<std::string> libraryPath(const JString& doc, const std::string& path) {
  if (path.empty() || path[0] != '/') return path;
  std::string result;
  size_t start = 1;
  for (;;) {
    size_t end = path.find('/', start);
    std::string raw =
        path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string token;
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != '~') {
        token += raw[i];
      } else if (i + 1 < raw.size() && (raw[i + 1] == '0' || raw[i + 1] == '1')) {
        token += raw[++i] == '0' ? '~' : '/';
      } else {
        fail(kBadInput, "path " + path + ": '~' must be followed by 0 or 1");
      }
    }
    JString::JSONType type = result.empty() ? rootType(doc) : doc.getType(result);
    if (type == JString::ARRAY) {
      if (token == "-")
        result = elementPath(result, sizeAt(doc, result));
      else if (isIndex(token))
        result = elementPath(result, std::stoul(token));
      else
        return std::nullopt;  // names nothing
    } else {
      if (token.find_first_of(".[]=\\") != std::string::npos)
        fail(kBadInput, "path " + path + ": the member name '" + token +
                            "' holds '.', '[', ']', '=' or '\\', which paths cannot name yet");
      result += result.empty() ? token : "." + token;
    }
    if (end == std::string::npos) return result;
    start = end + 1;
  }
}

void writeText(JString& doc, const std::string& path, std::string_view text) {
  writeJson(doc, path, "\"" + JString::jsonEscape(JString::Text(text)) + "\"");
}

void writeRaw(JString& doc, const std::string& path, std::string_view json) {
  writeJson(doc, path, compactJson(json));
}

void appendText(JString& doc, const std::string& path, std::string_view text) {
  appendJson(doc, path, "\"" + JString::jsonEscape(JString::Text(text)) + "\"");
}

void appendRaw(JString& doc, const std::string& path, std::string_view json) {
  appendJson(doc, path, compactJson(json));
}

// --- Saving ------------------------------------------------------------------------------------

namespace {

// Collects the lines the library logs while a file is written back: a failed write-back is
// reported only there.
class LineCollector : public ostrel::LogListener {
 public:
  void onLogLine(const std::string& line) override { lines += line; }
  std::string lines;
};

// The message of a log line, without its time stamp, thread and level.
std::string messageOf(const std::string& line) {
  size_t bracket = line.find("] ");
  std::string message = bracket == std::string::npos ? line : line.substr(bracket + 2);
  while (!message.empty() && message.back() == '\n') message.pop_back();
  return message;
}

// Destroys `file`, which writes its text back, and throws Failure if that was logged as failed.
template <typename FileType>
void writeBack(std::unique_ptr<FileType>& file, const std::string& path) {
  LineCollector collector;
  {
    ostrel::LogRegistration registration(collector);
    file.reset();
  }
  if (!collector.lines.empty())
    fail(kBadInput, path + ": not saved: " + messageOf(collector.lines));
}

struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec modified {};
  bool operator==(const Identity& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
  }
};

Identity identityOf(const struct stat& status) {
  return Identity{status.st_dev, status.st_ino, status.st_size, status.st_mtim};
}

}  // namespace

struct EditedFile::State {
  std::string path;
  int lockDescriptor = -1;
  Identity loadedIdentity;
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
  if (lock) {
    // The lock is taken on the file the path names when it is held: the save replaces the file,
    // so a lock won on a file that was replaced meanwhile is given up and taken again.
    for (;;) {
      int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) fail(kBadInput, path + ": cannot open: " + std::strerror(errno));
      if (::flock(fd, LOCK_EX) != 0) {
        ::close(fd);
        fail(kBadInput, path + ": cannot lock: " + std::strerror(errno));
      }
      struct stat held;
      struct stat named;
      if (fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
          held.st_ino == named.st_ino && held.st_dev == named.st_dev) {
        state->lockDescriptor = fd;
        break;
      }
      ::close(fd);
    }
  }
  if (::stat(path.c_str(), &status) == 0) state->loadedIdentity = identityOf(status);
  state->loaded = readFile(path);
}

EditedFile::~EditedFile() {
  if (state->lockDescriptor >= 0) ::close(state->lockDescriptor);
}

std::string_view EditedFile::text() const { return state->loaded; }

void EditedFile::save(std::string_view text) {
  if (text == state->loaded) return;
  struct stat status;
  if (::stat(state->path.c_str(), &status) != 0 || !(identityOf(status) == state->loadedIdentity))
    fail(kBadInput, state->path + ": changed on disk since it was read; not saved");
  saveAs(state->path, text);
  state->loaded = text;
}

void saveAs(const std::string& path, std::string_view text) {
  auto file = std::make_unique<ostrel::MFile>(ostrel::MString(path));
  static_cast<ostrel::MString&>(*file) = std::string(text);
  writeBack(file, path);
}

}  // namespace tool
