// json-demo: builds a JSON document in memory, updates it through element proxies, reads values
// back by path and prints every step.
#include <iostream>
#include <string>

#include "JString.h"
#include "MString.h"
#include "ZString.h"

using ostrel::JString;
using ostrel::MString;
using ostrel::ZString;

int main() {
  MString source("{ \"Number\": \"0\", \"id\": \"XXXXX\" }");
  JString document;
  JString second;

  document = ZString(source);
  std::cout << document << std::endl;
  std::cout << document[ZString("id")] << std::endl;

  document[ZString("name")] = "Vexal";
  std::cout << document << std::endl;

  document[ZString("health")] = "100";
  document[ZString("comment")] = "this is a comment";
  document[ZString("racex")] = "elvin";
  document[ZString("race")] = "human";
  // The assigned text is itself a JSON array; the paths array[0] to array[2] below ask for its
  // three elements.
  document[ZString("array")] = "[\"test1\",\"test2\",\"test3\"]";
  document[ZString("tester")] = "test field";
  document[ZString("object1")] = "{\"attr1\":\"value1\",\"attr2\":\"value2\",\"attr3\":\"value3\"}";
  // Aims at a member inside object1 and puts an object where "value2" stood, so that the path
  // object1.attr2.xattr3 below has a third level to reach.
  document[ZString("object1.attr2")] =
      "{\"xattr1\":\"xvalue1\",\"xattr2\":\"xvalue2\",\"xattr3\":\"xvalue3\"}";
  document[ZString("object1.attr3")] = "Im not an object";
  std::cout << document << std::endl;

  ZString name = document[ZString("name")];
  std::cout << name << std::endl;

  // A dot in a path goes down into an object and brackets index an array from zero. The list reads
  // whole values as well as parts of them: object1, then object1.attr2, then object1.attr2.xattr3.
  const char* paths[] = {
      "name",          "health",   "comment",  "racex",         "race",
      "array",         "tester",   "object1",  "object1.attr2", "object1.attr2.xattr3",
      "object1.attr3", "array[0]", "array[1]", "array[2]"};
  for (const char* path : paths) std::cout << document[ZString(path)] << std::endl;

  std::string tester = document[ZString("tester")];
  std::cout << "from string: " << tester << std::endl;

  MString work;
  work << "this is a test: ";
  work << document[ZString("comment")];
  std::cout << work << std::endl;

  // Takes the nested object out and makes it a document of its own, so its members are now named
  // from the root: attr3 here, where document needs object1.attr3.
  ZString object1 = document[ZString("object1")];
  second = object1;
  std::cout << second << std::endl;
  std::cout << second[ZString("attr3")] << std::endl;

  MString rendering = document.pretty();
  std::cout << rendering << std::endl;
  return 0;
}
