// Scratch directories and whole-file reads and writes, for the tests that touch the disk.
#ifndef OSTREL_TESTS_SUPPORT_FILES_H
#define OSTREL_TESTS_SUPPORT_FILES_H

#include <string>
#include <vector>

namespace ostrel::test {

// A fresh directory of its own under $OSTREL_TEST_TMP (or /tmp), made with mkdtemp and removed
// with everything in it when this goes out of scope, even after a test took away permissions.
class ScratchDir {
 public:
  // `prefix` starts the directory's name; throws std::runtime_error when it cannot be made.
  explicit ScratchDir(const std::string& prefix);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // The directory's path.
  const std::string& path() const { return path_; }
  // The path of `name` inside the directory.
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Writes `content` to the file `name` inside the directory and returns its path.
  std::string write(const std::string& name, const std::string& content) const;

 private:
  std::string path_;
};

// The whole content of `file`; empty when it cannot be read.
std::string readFile(const std::string& file);

// Replaces the content of `file` with `content`, creating the file when missing.
void writeFile(const std::string& file, const std::string& content);

// The names in `directory`, sorted; a temporary file left behind shows up here.
std::vector<std::string> sortedEntryNames(const std::string& directory);

// The permission bits of `file` (a failure of the test when it cannot be examined).
int modeOf(const std::string& file);

}  // namespace ostrel::test

#endif  // OSTREL_TESTS_SUPPORT_FILES_H
