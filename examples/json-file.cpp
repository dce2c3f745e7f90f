// Reads and updates a JSON file by path with JFile.
//
// A JFile loads its file when constructed and writes the whole document back when destroyed, if
// it changed; in between, paths such as "stats.level" or "tags[1]" read and change the JSON text
// in place, whatever its layout. Subscripting gives a proxy: assigning to it writes, converting
// it reads.
#include <ostrel/Exception.h>
#include <ostrel/JFile.h>
#include <ostrel/JString.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

int failures = 0;

void expect(bool ok, const std::string& what) {
  if (!ok) {
    std::cerr << "json-file: wrong result: " << what << '\n';
    ++failures;
  }
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int main() {
  std::string dirTemplate =
      (std::filesystem::temp_directory_path() / "ostrel-json-XXXXXX").string();
  if (mkdtemp(dirTemplate.data()) == nullptr) {
    std::cerr << "json-file: cannot make a temporary directory\n";
    return 1;
  }
  const std::filesystem::path dir = dirTemplate;
  std::string file = (dir / "player.json").string();

  {
    // A missing file starts as the empty document {}.
    ostrel::JFile player(file);
    player["name"] = "Vexal";                         // not JSON: stored as a string
    player["health"] = 100;                           // a number
    player["alive"] = true;                           // a boolean
    player["stats"] = "{\"speed\":2.5,\"level\":3}";  // JSON text goes in as it is
    player["tags"] = "[\"fast\",\"quiet\"]";
    player.setInt("stats.level", 4);  // replaces the existing member inside "stats"

    std::string name = player["name"];
    expect(name == "Vexal", "name");
    expect(player.getInt("stats.level") == 4, "stats.level");
    expect(player.getNumber("stats.speed") == 2.5, "stats.speed");
    expect(player.find("tags[1]").str() == "quiet", "tags[1]");
  }  // destroyed: the document is written to the file now

  std::string saved = readFile(file);
  std::cout << "saved:    " << saved << '\n';
  expect(saved ==
             "{\"name\":\"Vexal\",\"health\":100,\"alive\":true,"
             "\"stats\":{\"speed\":2.5,\"level\":4},\"tags\":[\"fast\",\"quiet\"]}",
         "file after the first run");

  {
    // Loaded again: every value is there, found by path.
    ostrel::JFile player(file);
    expect(player.getString("name") == "Vexal", "name after reloading");
    expect(player.getBool("alive"), "alive after reloading");
    expect(player.getType("tags") == ostrel::JString::ARRAY, "tags is an array");
    expect(!player.exists("score"), "no score yet");
    try {
      player.getString("score");
      expect(false, "reading a missing value throws");
    } catch (const ostrel::Exception& e) {
      expect(e.text == "Path not found.", e.text);
    }

    player["health"] = player.getInt("health") - 25;
    player["score"] = 1250;
    player.setNull("tags[0]");
  }

  {
    ostrel::JFile player(file);
    std::cout << "reloaded: " << player.pretty() << '\n';
    expect(player.getInt("health") == 75, "health after the update");
    expect(player.getInt("score") == 1250, "score after the update");
    expect(player.isNull("tags[0]"), "tags[0] is null");
  }

  std::filesystem::remove_all(dir);
  return failures == 0 ? 0 : 1;
}
