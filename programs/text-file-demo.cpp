// text-file-demo: loads "testdata.data", prints its text, and writes it back on the way out.
#include <iostream>

#include "MFile.h"

int main() {
  ostrel::MFile file("testdata.data");
  std::cout << file << std::endl;
  return 0;
}
