#include "File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>

#include "Exception.h"

namespace ostrel {

namespace {

// Resizes `block` to `size` bytes, keeping at least one byte allocated so a zero size never
// turns into a freed pointer.
char* resizeBlock(char* block, size_t size) {
  char* resized = static_cast<char*>(realloc(block, size ? size : 1));
  if (resized == nullptr) throw std::bad_alloc();
  return resized;
}

// Throws the failure of a system read with the errno it left.
[[noreturn]] void throwReadError(const ZString& fileName, int readErrno) {
  ZString name(fileName);
  throw Exception("Error reading file " + name.str() + ".", __FILE__, __LINE__, readErrno);
}

// read(2), retried when a signal interrupts it.
ssize_t readRetrying(int fd, void* into, size_t count) {
  ssize_t n;
  do {
    n = ::read(fd, into, count);
  } while (n < 0 && errno == EINTR);
  return n;
}

}  // namespace

File::File(ZString name, int mode, int authority)
    : buffer(nullptr), size(0), fileName(name), fd(-1), mEof(false) {
  const char* path = fileName.c_str();
  struct stat status {};
  if (stat(path, &status) == 0 && status.st_size > 0) size = static_cast<size_t>(status.st_size);
  fd = ::open(path, mode, authority);
  if (fd < 0) {
    int openErrno = errno;
    throw Exception("Error opening file " + fileName.str() + ".", __FILE__, __LINE__, openErrno);
  }
  try {
    buffer = resizeBlock(nullptr, size);
  } catch (...) {
    ::close(fd);
    throw;
  }
}

File::~File() {
  if (fd >= 0) ::close(fd);
  free(buffer);
}

void File::setBufferSize(size_t newSize) {
  buffer = resizeBlock(buffer, newSize);
  size = newSize;
}

int File::read() {
  ssize_t n = size ? readRetrying(fd, buffer, size) : 0;
  if (n < 0) throwReadError(fileName, errno);
  size = static_cast<size_t>(n);
  buffer = resizeBlock(buffer, size);
  return static_cast<int>(n);
}

int File::readLine() {
  // The line is built in a block of its own, so a failed read leaves the buffer as it was.
  size_t capacity = 4096;
  char* line = resizeBlock(nullptr, capacity);
  size_t count = 0;
  for (;;) {
    if (count == capacity) {
      capacity *= 2;
      char* grown = static_cast<char*>(realloc(line, capacity));
      if (grown == nullptr) {
        free(line);
        throw std::bad_alloc();
      }
      line = grown;
    }
    // One byte per read: nothing is read ahead of the line's end.
    ssize_t n = readRetrying(fd, line + count, 1);
    if (n < 0) {
      int readErrno = errno;
      free(line);
      throwReadError(fileName, readErrno);
    }
    if (n == 0) {
      mEof = true;
      break;
    }
    char c = line[count];
    if (c == '\n') break;
    if (c != '\r') ++count;
  }
  free(buffer);
  buffer = line;
  size = count;
  return static_cast<int>(size);
}

void File::write(std::string text) {
  if (!text.empty()) (void)!::write(fd, text.data(), text.size());
}

void File::write(ZString& text) {
  if (text.getLength()) (void)!::write(fd, text.getCursor(), text.getLength());
}

std::string File::asString() { return size ? std::string(buffer, size) : std::string(); }

ZString File::asZString() { return ZString(buffer, size); }

}  // namespace ostrel
