// File: an owned file descriptor with a buffer for what was last read.
#ifndef OSTREL_FILE_H
#define OSTREL_FILE_H

#include <cstddef>
#include <string>

#include "Exception.h"
#include "ZString.h"

namespace ostrel {

// Opens a file with the caller's open(2) flags and permission bits and sizes its buffer to the
// file's current size, so a first read() takes the whole file in one system read.
// Not copyable: it owns its descriptor and its buffer.
//
//   File log("app.log", O_WRONLY | O_CREAT | O_APPEND, 0644);
//   log.write(std::string("started\n"));
class File {
 public:
  // Throws Exception "Error opening file <name>." with the open's errno when open(2) fails.
  File(ZString fileName, int mode, int authority);
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  virtual ~File();  // closes the descriptor, then frees the buffer

  // Resizes the buffer to `size` bytes.
  void setBufferSize(size_t size);
  // One system read of up to `size` bytes; the buffer then holds exactly what was read.
  // Returns the count (0 at the end of data). When the system read fails, throws Exception
  // "Error reading file <name>." with its errno and leaves the buffer as it was.
  int read();
  // Reads the next line, one byte per system read so the descriptor stands just after its LF.
  // The LF and every CR are dropped; the buffer grows for long lines. Returns the line's length;
  // eof() turns true at the end of data. A failed system read throws as read() does; the bytes
  // it consumed are gone, but the buffer keeps its previous content.
  int readLine();
  // One system write of all bytes; short writes and failures are not reported.
  void write(std::string data);
  void write(ZString& data);  // the unparsed part of the window
  std::string asString();     // a copy of the buffer's `size` bytes
  // A window onto the buffer, valid until the next read, readLine, setBufferSize or destruction.
  ZString asZString();
  bool eof() { return mEof; }  // true once readLine() has met the end of data

  char* buffer;  // the bytes of the last read() or readLine()
  // The bytes in `buffer`; before any read, the file's size when opened (what read() asks for).
  size_t size;
  ZString fileName;  // window onto the caller's name

 private:
  int fd;
  bool mEof;
};

}  // namespace ostrel

#endif  // OSTREL_FILE_H
