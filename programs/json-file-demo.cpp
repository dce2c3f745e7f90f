// json-file-demo: keeps a JSON document in "json-file-demo.data", updates it through element
// proxies, reads values back by path and prints every step. The file carries the document from
// one run to the next.
#include <iostream>

#include "JFile.h"
#include "MString.h"
#include "ZString.h"

using ostrel::JFile;
using ostrel::MString;
using ostrel::ZString;

int main() {
  JFile document(ZString("json-file-demo.data"));
  std::cout << document << std::endl;

  document[ZString("name")] = "Vexal";
  std::cout << document << std::endl;

  document[ZString("health")] = "100";
  document[ZString("comment")] = "this is a comment";
  document[ZString("racex")] = "elvin";
  document[ZString("race")] = "human";
  document[ZString("array")] = "[\"test1\",\"test2\",\"test3\"]";
  document[ZString("tester")] = "test field";
  document[ZString("object1")] = "{\"attr1\":\"value1\",\"attr2\":\"value2\",\"attr3\":\"value3\"}";
  document[ZString("object1.attr2")] =
      "{\"xattr1\":\"xvalue1\",\"xattr2\":\"xvalue2\",\"xattr3\":\"xvalue3\"}";
  document[ZString("object1.attr3")] = "Im not an object";
  std::cout << document << std::endl;

  const char* paths[] = {
      "name",          "health",   "comment",  "racex",         "race",
      "array",         "tester",   "object1",  "object1.attr2", "object1.attr2.xattr3",
      "object1.attr3", "array[0]", "array[1]", "array[2]"};
  for (const char* path : paths) std::cout << document[ZString(path)] << std::endl;

  MString rendering = document.pretty();
  std::cout << rendering << std::endl;
  return 0;
}
