// Scratch directories and whole-file reads and writes shared by the tests that touch the disk.
#ifndef OSTREL_TESTS_TEST_FILES_H
#define OSTREL_TESTS_TEST_FILES_H

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace ostrel {

// A fresh directory of its own under $OSTREL_TEST_TMP (or /tmp), made with mkdtemp and removed
// with everything in it when this goes out of scope, even after a test took away permissions.
class ScratchDir {
 public:
  // `prefix` starts the directory's name; throws std::runtime_error when it cannot be made.
  explicit ScratchDir(const std::string& prefix) {
    const char* base = std::getenv("OSTREL_TEST_TMP");
    std::filesystem::path root = base != nullptr && *base != '\0' ? base : "/tmp";
    std::filesystem::create_directories(root);
    std::string pattern = (root / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed: " + pattern);
    path_ = pattern;
  }
  ~ScratchDir() {
    // Give back directory permissions a test took away, so that everything can be removed.
    std::error_code ignored;
    chmod(path_.c_str(), 0755);
    for (std::filesystem::recursive_directory_iterator it(path_, ignored), end; it != end;
         it.increment(ignored)) {
      if (it->is_directory(ignored) && !it->is_symlink(ignored)) chmod(it->path().c_str(), 0755);
    }
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // The directory's path.
  const std::string& path() const { return path_; }
  // The path of `name` inside the directory.
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The whole content of `file`; empty when it cannot be read.
inline std::string readFile(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Replaces the content of `file` with `content`, creating the file when missing.
inline void writeFile(const std::string& file, const std::string& content) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << content;
}

// The names in `directory`, sorted; a temporary file left behind shows up here.
inline std::vector<std::string> sortedEntryNames(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace ostrel

#endif  // OSTREL_TESTS_TEST_FILES_H
