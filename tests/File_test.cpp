// Tests of the buffered file: opening, whole-buffer reads, line reads, writes and read failures.
#include "File.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "support/Exceptions.h"
#include "support/Files.h"

using ostrel::File;
using ostrel::test::readFile;
using namespace std::string_literals;

namespace {

// The destructor closes the descriptor, so a copy would close the same one a second time.
static_assert(!std::is_copy_constructible_v<File>);
static_assert(!std::is_copy_assignable_v<File>);

// Each test gets a scratch directory of its own.
class FileTest : public ::testing::Test {
 protected:
  // Must be declared before dir, whose initializer calls it: members are initialized in the order
  // of declaration.
  ostrel::test::ScratchDir scratch{"file-test"};
  std::string dir = scratch.path();
};

TEST_F(FileTest, OpeningMissingFileThrowsWithNameAndErrno) {
  std::string path = dir + "/missing.txt";
  if (auto e = EXPECT_THROW_TEXT(File file(path.c_str(), O_RDONLY, 0),
                                 "Error opening file " + path + ".")) {
    EXPECT_EQ(e->errorNumber, ENOENT);
    // The recorded place is the throw inside the library, not the line of this test.
    EXPECT_NE(e->file.find("File.cpp"), std::string::npos) << e->file;
  }
}

TEST_F(FileTest, CreatingNewFileGivesEmptyBuffer) {
  std::string path = dir + "/new.txt";
  File file(path.c_str(), O_WRONLY | O_CREAT, 0600);
  EXPECT_EQ(file.size, 0u);
  EXPECT_EQ(file.asString(), "");
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(file.fileName.str(), path);
}

TEST_F(FileTest, FirstReadTakesWholeFileThenEndOfData) {
  File file(scratch.write("abc.txt", "abc").c_str(), O_RDONLY, 0);
  // Opening sets size to the file's length, and read() asks for size bytes, so the first call
  // takes everything.
  EXPECT_EQ(file.size, 3u);
  EXPECT_EQ(file.read(), 3);
  EXPECT_EQ(file.asString(), "abc");
  EXPECT_EQ(file.asZString().str(), "abc");
  EXPECT_EQ(file.read(), 0);
  // read() sets size to the count it got. After the end it is 0, and later calls ask for nothing
  // until setBufferSize() is called.
  EXPECT_EQ(file.size, 0u);
  EXPECT_EQ(file.asString(), "");
  EXPECT_EQ(file.read(), 0);
  EXPECT_FALSE(file.eof());  // only readLine() notes the end
}

TEST_F(FileTest, ReadUsesCurrentBufferSizeFromCurrentPosition) {
  File file(scratch.write("six.txt", "abcdef").c_str(), O_RDONLY, 0);
  file.setBufferSize(2);
  EXPECT_EQ(file.read(), 2);
  EXPECT_EQ(file.asString(), "ab");
  // Asks for 10 with 4 bytes left: the result is 4 and size shrinks to match, so asString() shows
  // no stale bytes.
  file.setBufferSize(10);
  EXPECT_EQ(file.read(), 4);
  EXPECT_EQ(file.asString(), "cdef");
  file.setBufferSize(0);
  EXPECT_EQ(file.read(), 0);
}

TEST_F(FileTest, ReadLineDropsLineEndsAndEveryCarriageReturn) {
  struct Line {
    std::string text;
    bool eof;
  };
  struct Case {
    std::string content;
    std::vector<Line> lines;
  };
  // eof() turns true only when the data ends before a line feed is found. "abc" gives its line and
  // the end in one call, while "\n\n" gives two empty lines with eof() false and needs a third
  // call. A result of 0 alone therefore does not mean the end. The s suffix keeps the zero byte,
  // so that line counts 3 characters.
  const Case cases[] = {
      {"one\r\ntwo\nx\ry", {{"one", false}, {"two", false}, {"xy", true}, {"", true}}},
      {"\n\n", {{"", false}, {"", false}, {"", true}}},
      {"abc", {{"abc", true}}},
      {"", {{"", true}, {"", true}}},
      {"a\r\r\nb\n", {{"a", false}, {"b", false}, {"", true}}},
      {"z\0y\n"s, {{"z\0y"s, false}}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    File file(scratch.write("lines" + std::to_string(n++), c.content).c_str(), O_RDONLY, 0);
    for (const Line& expected : c.lines) {
      EXPECT_EQ(file.readLine(), static_cast<int>(expected.text.size()));
      EXPECT_EQ(file.asString(), expected.text);
      EXPECT_EQ(file.asZString().str(), expected.text);
      EXPECT_EQ(file.eof(), expected.eof);
    }
  }
}

TEST_F(FileTest, ReadLineReturnsLinesLongerThanItsFirstBufferWhole) {
  // The lengths lie just below, at and above 4096, and 100000 is many times that.
  for (size_t length : {size_t{4095}, size_t{4096}, size_t{4097}, size_t{100000}}) {
    SCOPED_TRACE(length);
    std::string line(length, 'x');
    // A letter at every 7th place makes a pattern that repeats only after 182 bytes, so a block of
    // 4096 that is lost, doubled or moved shows up.
    for (size_t i = 0; i < length; i += 7) line[i] = static_cast<char>('a' + i % 26);
    File file(scratch.write("long" + std::to_string(length), line + "\nnext\n").c_str(), O_RDONLY,
              0);
    EXPECT_EQ(file.readLine(), static_cast<int>(length));
    // Compared inside EXPECT_TRUE so that a failure does not print up to 100000 characters.
    EXPECT_TRUE(file.asString() == line);
    EXPECT_EQ(file.readLine(), 4);
    EXPECT_EQ(file.asString(), "next");
    EXPECT_FALSE(file.eof());
  }
}

TEST_F(FileTest, ReadLineReadsNothingBeyondTheLineFeed) {
  File file(scratch.write("rest.txt", "first\nrest of file").c_str(), O_RDONLY, 0);
  EXPECT_EQ(file.readLine(), 5);
  file.setBufferSize(100);
  // Only "first\n" has been consumed, so all 12 remaining bytes are still there; any reading ahead
  // would lower this count.
  EXPECT_EQ(file.read(), 12);
  EXPECT_EQ(file.asString(), "rest of file");
}

TEST_F(FileTest, WritesStringsAndUnparsedPartOfViews) {
  std::string path = dir + "/out.txt";
  {
    File file(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    file.write(std::string());
    file.write(std::string("abc"));
    ostrel::ZString view("skip:def");
    // Moves past "skip:", so only "def" is written: a view is written from its cursor on.
    view.incrementCursor(5);
    file.write(view);
    ostrel::ZString empty;
    file.write(empty);
    // Two bytes starting with a zero: the string's length decides how much is written, not a
    // terminator.
    file.write("\0g"s);
  }
  EXPECT_EQ(readFile(path), "abcdef\0g"s);
}

TEST_F(FileTest, AppendModeAddsToTheEnd) {
  std::string path = scratch.write("append.txt", "one\n");
  {
    File file(path.c_str(), O_WRONLY | O_APPEND, 0);
    EXPECT_EQ(file.size, 4u);
    file.write(std::string("two\n"));
  }
  EXPECT_EQ(readFile(path), "one\ntwo\n");
}

TEST_F(FileTest, FailedSystemReadThrowsWithItsErrnoAndKeepsBuffer) {
  // A directory opens read-only, but read(2) on it fails with EISDIR.
  File file(dir.c_str(), O_RDONLY, 0);
  // Gives the buffer room for exactly the 3 bytes copied in next, and makes asString() return just
  // those.
  file.setBufferSize(3);
  memcpy(file.buffer, "xyz", 3);
  const std::string message = "Error reading file " + dir + ".";

  if (auto e = EXPECT_THROW_TEXT(file.read(), message)) {
    EXPECT_EQ(e->errorNumber, EISDIR);
  }
  EXPECT_EQ(file.asString(), "xyz");

  if (auto e = EXPECT_THROW_TEXT(file.readLine(), message)) {
    EXPECT_EQ(e->errorNumber, EISDIR);
  }
  // The failed readLine() must not leave a partial or emptied line behind, nor count as the end of
  // the data.
  EXPECT_EQ(file.asString(), "xyz");
  EXPECT_FALSE(file.eof());
}

TEST_F(FileTest, DestructionClosesTheDescriptor) {
  std::string path = scratch.write("fd.txt", "x");
  int descriptor = -1;
  {
    File file(path.c_str(), O_RDONLY, 0);
    // If the file holds 5, this gives 6 or higher. Once the file is closed, the dup below gets 5
    // again; with a leaked descriptor both results would be equal. Nothing else may open or close
    // descriptors in between.
    descriptor = dup(0);  // the lowest free descriptor while the file is open
    close(descriptor);
  }
  int after = dup(0);
  close(after);
  EXPECT_LT(after, descriptor);
}

}  // namespace
