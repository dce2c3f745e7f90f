// The parts of `ostrel json get FILE PATH` timed one by one inside one process: reading the file
// and JString::find of the path on the text as it stands (not compacted). Used by
// bench/tool-json-get.sh to compare the tool's whole run with what it is made of.
//
//   tool_find_time FILE PATH [RUNS]   prints "read <ms> find <ms> value <text>", best of RUNS
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "JString.h"

namespace {

// A document holding the file's bytes as they are.
class Document : public ostrel::JString {
 public:
  Document() : JString(KeepText{}) {}
  void read(const char* path) {
    int fd = open(path, O_RDONLY);
    struct stat status;
    if (fd < 0 || fstat(fd, &status) != 0) {
      std::perror(path);
      std::exit(2);
    }
    size_t size = static_cast<size_t>(status.st_size);
    setSize(static_cast<int>(size));
    size_t used = 0;
    while (used < size) {
      ssize_t got = ::read(fd, data + used, size - used);
      if (got <= 0) break;
      used += static_cast<size_t>(got);
    }
    close(fd);
    setSize(static_cast<int>(used));
    cursor = data;
    onChange();  // a text from outside: the next search checks it
  }
};

double millisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: tool_find_time FILE PATH [RUNS]\n");
    return 2;
  }
  int runs = argc > 3 ? std::atoi(argv[3]) : 5;
  double bestRead = 1e300;
  double bestFind = 1e300;
  std::string value;
  for (int run = 0; run < runs; ++run) {
    Document doc;
    auto start = std::chrono::steady_clock::now();
    doc.read(argv[1]);
    double read = millisecondsSince(start);
    start = std::chrono::steady_clock::now();
    ostrel::ZString found = doc.find(argv[2]);
    double find = millisecondsSince(start);
    value = found.str();
    if (read < bestRead) bestRead = read;
    if (find < bestFind) bestFind = find;
  }
  std::printf("read %.1f find %.1f value %s\n", bestRead, bestFind, value.c_str());
  return value.empty() ? 1 : 0;
}
