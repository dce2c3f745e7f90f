#include "MFile.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "Log.h"
#include "detail/file/disk_file.h"

namespace ostrel {

namespace {

const char* const kUnreadable = "File could not be read when it was loaded.";

std::string errorText(int error) { return std::system_category().message(error); }

// The last byte of a file of `size` bytes, or -1 when it cannot be read.
int lastByte(int fd, size_t size) {
  unsigned char byte = 0;
  if (size == 0 || pread(fd, &byte, 1, static_cast<off_t>(size - 1)) != 1) return -1;
  return byte;
}

}  // namespace

MFile::MFile(MString name, FileLock lock) : fileName(name) {
  loadedPath = name.c_str();
  disk = std::make_unique<detail::DiskFile>(loadedPath, lock == FileLock::exclusive);
  switch (disk->found()) {
    case detail::DiskFile::Found::missing:
      missing = unsaved = true;
      return;
    case detail::DiskFile::Found::unreadable:
      unreadable = true;
      return;
    case detail::DiskFile::Found::readable:
      break;
  }
  // A file created empty to be locked is as good as missing: it is written at the end.
  missing = unsaved = disk->createdEmpty();
  load(disk->descriptor(), disk->openedRegular(), static_cast<size_t>(disk->openedSize()));
  disk->noteLoaded();
}

// Reads straight into the block while the file's size says more is coming, then through a small
// buffer, so the block is not grown ahead of what the file holds (it may be growing, or not be a
// regular file at all).
void MFile::load(int fd, bool regular, size_t size) {
  if (regular && (size > maxTextLength || (size == maxTextLength && lastByte(fd, size) != '\n'))) {
    throw Exception("Text too long.");
  }
  size_t hint = regular ? size : 0;
  char spill[65536];
  for (;;) {
    size_t before = length;
    bool direct = hint > before;
    // One byte more than the size says, to meet the end in the same read.
    size_t want = direct ? hint - before + 1 : sizeof spill;
    if (want > maxTextLength - before) want = maxTextLength - before;
    if (want == 0) {  // full: one more byte would be too long
      direct = false;
      want = 1;
    }
    if (direct) setSize(static_cast<int>(before + want));
    ssize_t got;
    do {
      got = ::read(fd, direct ? data + before : spill, want);
    } while (got < 0 && errno == EINTR);
    size_t count = got > 0 ? static_cast<size_t>(got) : 0;
    if (count > maxTextLength - before) throw Exception("Text too long.");
    setSize(static_cast<int>(before + count));
    if (!direct && count > 0) memcpy(data + before, spill, count);
    if (got < 0) unreadable = true;
    if (got <= 0) break;
  }
  // Each line ends in a line feed, the last one included. Loading adds it: no change of the text.
  if (length > 0 && data[length - 1] != '\n') {
    if (length == maxTextLength) throw Exception("Text too long.");
    setSize(static_cast<int>(length + 1));
    data[length - 1] = '\n';
  }
}

void MFile::onChange() { unsaved = true; }

void MFile::keepLoadedText() { unsaved = missing; }

MFile::~MFile() {
  try {
    std::string path = fileName.c_str();
    detail::WriteFailure failure = writeBack();
    if (!failure.failed()) return;
    if (failure.text == kUnreadable) {
      Log(LOG_EXCEPT) << "Not writing back " << path << ": it could not be read when loaded.";
    } else if (failure.text.rfind("Error writing file ", 0) == 0) {
      Log(LOG_EXCEPT) << "Could not write back " << path << ": " << errorText(failure.error) << ".";
    } else {
      Log(LOG_EXCEPT) << "Could not write back " << path << ": " << failure.text
                      << (failure.error != 0 ? " (" + errorText(failure.error) + ")" : "");
    }
  } catch (...) {
    // A destructor must not throw; the log line could not be built either.
  }
}

void MFile::save() {
  detail::WriteFailure failure = writeBack();
  if (failure.failed()) throw Exception(failure.text, __FILE__, __LINE__, failure.error);
}

detail::WriteFailure MFile::writeBack() {
  std::string path = fileName.c_str();
  if (path == loadedPath) {
    if (!unsaved) return {};  // the file holds the text already
    if (unreadable) return {kUnreadable, 0};
    detail::WriteFailure failure = disk->write(data, length);
    if (!failure.failed()) unsaved = missing = false;
    return failure;
  }
  // Another path: it is resolved now, and replaced as it stands now.
  auto target = std::make_unique<detail::DiskFile>(path, false);
  detail::WriteFailure failure = target->write(data, length);
  if (failure.failed()) return failure;
  disk = std::move(target);
  loadedPath = path;
  unreadable = unsaved = missing = false;
  return failure;
}

}  // namespace ostrel
