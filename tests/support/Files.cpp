/*
 * Gives tests a directory of their own and helpers to fill and inspect it. ScratchDir creates the
 * directory on construction and removes it on destruction, so paths from write() are good only
 * during its lifetime. The free functions keep no state and accept paths outside such a directory
 * too.
 */
#include "support/Files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace ostrel::test {

ScratchDir::ScratchDir(const std::string& prefix) {
  const char* base = std::getenv("OSTREL_TEST_TMP");
  std::filesystem::path root = base != nullptr && *base != '\0' ? base : "/tmp";
  // mkdtemp creates only the last path component, so the root must exist first.
  std::filesystem::create_directories(root);
  std::string pattern = (root / (prefix + "-XXXXXX")).string();
  // mkdtemp replaces the X's in place, so pattern holds the real path afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed: " + pattern);
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  // Give back directory permissions a test took away, so that everything can be removed.
  std::error_code ignored;
  // The top directory comes first because the iterator must open it; below, each directory is
  // reopened before the increment descends into it.
  chmod(path_.c_str(), 0755);
  for (std::filesystem::recursive_directory_iterator it(path_, ignored), end; it != end;
       it.increment(ignored)) {
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) chmod(it->path().c_str(), 0755);
  }
  std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDir::write(const std::string& name, const std::string& content) const {
  std::string path = file(name);
  writeFile(path, content);
  return path;
}

std::string readFile(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void writeFile(const std::string& file, const std::string& content) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << content;
}

std::vector<std::string> sortedEntryNames(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no specified order.
  std::sort(names.begin(), names.end());
  return names;
}

int modeOf(const std::string& file) {
  struct stat status {};
  EXPECT_EQ(stat(file.c_str(), &status), 0) << file;
  // Drops the file type bits: 0100644 gives 0644.
  return static_cast<int>(status.st_mode & 07777);
}

}  // namespace ostrel::test
