// Uses an installed ostrel the way any other project would; exits non-zero on a wrong result.
#include <ostrel/Exception.h>
#include <ostrel/JString.h>
#include <ostrel/MString.h>
#include <ostrel/ZString.h>

#include <iostream>
#include <string>

namespace {

int failures = 0;

void expect(bool ok, const std::string& what) {
  if (!ok) {
    std::cerr << "consumer: wrong result: " << what << '\n';
    ++failures;
  }
}

}  // namespace

int main() {
  ostrel::ZString request("Content-Type: text/plain; charset=utf-8");
  // Stops before the colon and leaves it unread, which is why the next check can consume ": " as a
  // whole.
  ostrel::ZString name = request.getTokenExclude(":");
  expect(name.str() == "Content-Type", "header name");
  expect(request.ifNext(": "), "separator");
  auto& parts = request.split("; ");
  expect(parts.size() == 2 && parts[1].str() == "charset=utf-8", "split");

  // The length 4 keeps the leading zero byte, where a plain literal would end at once; bytes 00 6F
  // 6B encode as AG9r and the lone FF as /w==.
  ostrel::MString bytes(std::string("\x00ok\xFF", 4));
  expect(bytes.toBase64().str() == "AG9r/w==", "toBase64");
  expect(bytes.toBase64().fromBase64().str() == bytes.str(), "fromBase64");

  ostrel::JString doc;
  doc["name"] = "Vexal";
  // The text goes in as a nested object, not a quoted string, so the path stats.level can reach
  // the 3 and replace it.
  doc["stats"] = "{\"level\":3}";
  doc.setInt("stats.level", 4);
  expect(doc.str() == "{\"name\":\"Vexal\",\"stats\":{\"level\":4}}", "JSON text");
  expect(doc.getString("name") == "Vexal" && doc.getInt("stats.level") == 4, "JSON values");

  try {
    ostrel::ZString empty;
    empty.setCursor(request.getData());
    // Reached only when setCursor returns normally.
    expect(false, "setCursor outside the window throws");
  } catch (const ostrel::Exception& e) {
    expect(e.text == "Cursor out of range on setCursor.", "exception text");
  }

  if (failures == 0) std::cout << "consumer: ok\n";
  // An exit status keeps just eight bits, so a raw count of 256 would pass for success.
  return failures == 0 ? 0 : 1;
}
