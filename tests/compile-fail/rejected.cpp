// Uses that must not compile, one per macro; without any macro the file compiles, which shows
// that each failure comes from the use itself. Checked by cmake/CompileCheck.cmake.
#include <string>
#include <utility>

#include "File.h"
#include "IMFMessage.h"
#include "JString.h"
#include "MString.h"
#include "ZString.h"

void uses(ostrel::File& file, ostrel::File& otherFile, ostrel::IMFMessage& message,
          ostrel::IMFMessage& otherMessage) {
#if defined(COPY_FILE)
  ostrel::File copy(file);  // one descriptor, one owner
#elif defined(ASSIGN_FILE)
  otherFile = file;
#elif defined(COPY_MESSAGE)
  ostrel::IMFMessage copy(message);  // it owns its body object
#elif defined(ASSIGN_MESSAGE)
  otherMessage = message;
#elif defined(VIEW_OF_TEMPORARY_STRING)
  ostrel::ZString view(std::string("gone at the end of the statement"));
#else
  ostrel::IMFMessage moved(std::move(message));  // moving is fine
  otherMessage = std::move(moved);
  (void)file;
  (void)otherFile;
#endif
}

void jsonUses(ostrel::JString& doc, const ostrel::JString& constDoc, ostrel::MString& text,
              int* pointer) {
  (void)doc;
  (void)constDoc;
  (void)text;
  (void)pointer;
#if defined(PROXY_TO_CHAR)
  char c = doc["c"];  // a char goes in as a one-character string: read a std::string
  (void)c;
#elif defined(PROXY_FROM_WIDE_CHAR)
  doc["c"] = L'c';  // no one-byte form
#elif defined(PROXY_FROM_POINTER)
  doc["p"] = pointer;                // would go in as true
#elif defined(PROXY_FROM_PROXY)
  doc["a"] = doc["b"];  // copy the JSON text or the string? Convert first
#elif defined(CONST_PROXY_ASSIGNMENT)
  constDoc["a"] = 1;  // a const document's proxy only reads
#elif defined(CONST_DOCUMENT_WRITE)
  constDoc.set("a", "1");
#elif defined(MSTRING_FROM_POINTER)
  text = pointer;  // would go in as true
#else
  std::string c = doc["c"];
  doc["c"] = 'c';
  doc["p"] = *pointer;
  doc["a"] = std::string(doc["b"]);
  int n = constDoc["n"];
  doc.set("a", "1");
  text = *pointer;
  (void)c;
  (void)n;
#endif
}
