// ostrel json: reads and edits by path, in place with the layout kept, and its errors.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "support/Files.h"

namespace ostrel::test {
namespace {

// A configuration file laid out by hand, as the edits must leave it.
const std::string kConfig =
    "{\n"
    "  \"name\": \"demo\",\n"
    "  \"server\": {\n"
    "    \"port\": 8080,\n"
    "    \"hosts\": [\"a\", \"b\"],\n"
    "    \"tls\": {\"on\": true, \"cert\": null}\n"
    "  },\n"
    "  \"a/b\": \"slash\",\n"
    "  \"quote\": \"say \\\"hi\\\" \\u00e9\",\n"
    "  \"list\": [\n"
    "    {\"id\": 1, \"n\": \"x\"},\n"
    "    {\"id\": 2, \"n\": \"y\"}\n"
    "  ]\n"
    "}\n";

// Gives each test a scratch directory of its own with a fresh config.json in it. Tests that edit
// the file several times write kConfig back between the cases.
class JsonTool : public ::testing::Test {
 protected:
  // Must stay declared before config, whose initializer writes into this directory.
  ScratchDir dir{"json-tool"};
  std::string config = dir.write("config.json", kConfig);
};

TEST_F(JsonTool, GetPrintsTheJsonTextOfEachValue) {
  struct Case {
    // An option, if there is one, comes first and the paths follow; the loop below puts the file
    // name between them.
    std::vector<std::string> args;
    // 1 means that at least one path was not found. The other paths still print their values:
    // "name", "missing", "server.port" gives two lines and status 1.
    int status;
    std::string out;
  } cases[] = {
      {{"server.port"}, 0, "8080\n"},
      {{"/server/port"}, 0, "8080\n"},
      {{"name"}, 0, "\"demo\"\n"},
      {{"server.hosts[1]"}, 0, "\"b\"\n"},
      {{"/server/hosts/1"}, 0, "\"b\"\n"},
      {{"server.hosts"}, 0, "[\"a\", \"b\"]\n"},  // as laid out in the file
      {{"server.tls"}, 0, "{\"on\": true, \"cert\": null}\n"},
      {{"server.tls.cert"}, 0, "null\n"},
      {{"/a~1b"}, 0, "\"slash\"\n"},
      {{"quote"}, 0, "\"say \\\"hi\\\" \\u00e9\"\n"},
      {{"--text", "quote"}, 0, "say \"hi\" \xC3\xA9\n"},
      {{"--text", "server.port"}, 0, "8080\n"},
      {{"list[id=2].n"}, 0, "\"y\"\n"},
      {{"/list/0/id"}, 0, "1\n"},
      {{"--type", "server", "server.hosts", "name", "server.port", "server.tls.on",
        "server.tls.cert"},
       0,
       "object\narray\nstring\nnumber\nboolean\nnull\n"},
      {{"name", "server.port"}, 0, "\"demo\"\n8080\n"},
      {{"--exists", "name", "/list/1"}, 0, ""},
      {{"--exists", "name", "nothing"}, 1, ""},
      {{"missing"}, 1, ""},
      {{"name", "missing", "server.port"}, 1, "\"demo\"\n8080\n"},
      {{"/list/7"}, 1, ""},
      {{"/server/hosts/x"}, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    std::vector<std::string> args{"json", "get"};
    // Only the first argument is passed on as an option. The loop after it leaves out whatever
    // starts with "--", so a second option in a case would never reach the tool.
    if (c.args.front().starts_with("--")) args.push_back(c.args.front());
    args.push_back("config.json");
    for (const std::string& arg : c.args)
      if (!arg.starts_with("--")) args.push_back(arg);
    ToolResult result = runTool(dir, args);
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_EQ(result.out, c.out);
    // A path that is not found is reported under the name of the file, whereas --exists answers by
    // its status alone and keeps standard error empty for both outcomes.
    if (c.status == 1 && c.args.front() != "--exists") {
      EXPECT_NE(result.err.find("config.json: "), std::string::npos) << result.err;
    }
    if (c.args.front() == "--exists") {
      EXPECT_EQ(result.err, "");
    }
  }
}

TEST_F(JsonTool, GetOfTheEmptyPathIsTheWholeDocumentAndReadsStandardInput) {
  // The white space around the document is not part of the value: the two leading spaces
  // disappear, the spacing inside stays, and the output ends in one line feed.
  ToolResult result = runTool(dir, {"json", "get", "-", ""}, "  [1, {\"a\": 2}]\n");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "[1, {\"a\": 2}]\n");
  // In "/1/a" the 1 is an index counted from zero, so it picks the object, and a picks its member.
  result = runTool(dir, {"json", "get", "-", "/1/a"}, "  [1, {\"a\": 2}]\n");
  EXPECT_EQ(result.out, "2\n");
}

// An edit changes exactly the lines of the values it touches; every other line stays as written.
TEST_F(JsonTool, EditsChangeOnlyTheLinesOfTheirValues) {
  // Lines are compared whole, commas included, so an edit may also touch a neighbour. Adding
  // server.timeout puts a comma after the tls line, and erasing the last item of list takes the
  // comma from the item before it.
  struct Case {
    // The command comes first, then its own arguments; "json" is put in front below.
    std::vector<std::string> args;
    std::vector<std::string> removed;
    // A value given with --raw is stored compact, so {"on": false} arrives as {"on":false} while
    // the text around it keeps its spacing. Appending to "/server/hosts/-", where "-" is the JSON
    // Pointer token for the place after the last item, does the same as naming the array.
    std::vector<std::string> added;
  } cases[] = {
      {{"set", "config.json", "server.port", "9090"},
       {"    \"port\": 8080,"},
       {"    \"port\": 9090,"}},
      {{"set", "config.json", "/server/port", "9090"},
       {"    \"port\": 8080,"},
       {"    \"port\": 9090,"}},
      {{"set", "config.json", "name", "new name"},
       {"  \"name\": \"demo\","},
       {"  \"name\": \"new name\","}},
      {{"set", "config.json", "list[id=2].n", "z"},
       {"    {\"id\": 2, \"n\": \"y\"}"},
       {"    {\"id\": 2, \"n\": \"z\"}"}},
      {{"set", "--raw", "config.json", "server.tls", "{\"on\": false}"},
       {"    \"tls\": {\"on\": true, \"cert\": null}"},
       {"    \"tls\": {\"on\":false}"}},
      {{"set", "config.json", "server.timeout", "30"},
       {"    \"tls\": {\"on\": true, \"cert\": null}"},
       {"    \"tls\": {\"on\": true, \"cert\": null},", "    \"timeout\": 30"}},
      {{"erase", "config.json", "name"}, {"  \"name\": \"demo\","}, {}},
      {{"erase", "config.json", "/list/1"},
       {"    {\"id\": 1, \"n\": \"x\"},", "    {\"id\": 2, \"n\": \"y\"}"},
       {"    {\"id\": 1, \"n\": \"x\"}"}},
      {{"append", "config.json", "server.hosts", "c"},
       {"    \"hosts\": [\"a\", \"b\"],"},
       {"    \"hosts\": [\"a\", \"b\", \"c\"],"}},
      {{"append", "config.json", "/server/hosts/-", "c"},
       {"    \"hosts\": [\"a\", \"b\"],"},
       {"    \"hosts\": [\"a\", \"b\", \"c\"],"}},
      {{"append", "--raw", "config.json", "list", "{\"id\": 3}"},
       {"    {\"id\": 2, \"n\": \"y\"}"},
       {"    {\"id\": 2, \"n\": \"y\"},", "    {\"id\":3}"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    // The case before has changed the file, and the expected lines are relative to the original.
    writeFile(config, kConfig);
    std::vector<std::string> args{"json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ToolResult result = runTool(dir, args);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    LineChange change = changedLines(kConfig, readFile(config));
    EXPECT_EQ(change.removed, c.removed);
    EXPECT_EQ(change.added, c.added);
  }
}

// The operands after the file name are pairs for set, and later options switch to another kind of
// edit. The port is set to 1 by the first edit and to 2 by the last, so finding 2 in the file
// shows that they ran in order.
TEST_F(JsonTool, SeveralEditsInOneCallAreAppliedInOrderAndSavedTogether) {
  ToolResult result =
      runTool(dir, {"json", "set", "config.json", "server.port", "1", "name", "n", "--erase",
                    "/a~1b", "--append", "server.hosts", "c", "--set", "server.port", "2"});
  ASSERT_EQ(result.status, 0) << result.err;
  LineChange change = changedLines(kConfig, readFile(config));
  // The change is expected as one block from the first differing line to the last, so lines in
  // between that stay the same, such as the opening of server, stand in both lists. The erased
  // "a/b" line is only in this one.
  EXPECT_EQ(change.removed,
            (std::vector<std::string>{"  \"name\": \"demo\",", "  \"server\": {",
                                      "    \"port\": 8080,", "    \"hosts\": [\"a\", \"b\"],",
                                      "    \"tls\": {\"on\": true, \"cert\": null}", "  },",
                                      "  \"a/b\": \"slash\","}));
  EXPECT_EQ(change.added,
            (std::vector<std::string>{"  \"name\": \"n\",", "  \"server\": {", "    \"port\": 2,",
                                      "    \"hosts\": [\"a\", \"b\", \"c\"],",
                                      "    \"tls\": {\"on\": true, \"cert\": null}", "  },"}));

  // One edit that fails leaves the file as it was, the edits before it included.
  writeFile(config, kConfig);
  // Equal text alone would not show that the file was left alone: a new file put in its place
  // would have another inode number.
  struct stat before;
  ASSERT_EQ(stat(config.c_str(), &before), 0);
  // The first edit is valid and the second one fails because the name is not there; neither the
  // first nor the third may reach the file.
  result = runTool(dir, {"json", "set", "config.json", "server.port", "1", "--erase", "nothing",
                         "--set", "name", "x"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "ostrel: config.json: nothing: not found\n");
  EXPECT_EQ(readFile(config), kConfig);
  struct stat after;
  ASSERT_EQ(stat(config.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
}

// Member names holding the path syntax's own characters are reached by a JSON Pointer or by
// escapes in the dotted syntax, for reads and writes alike.
TEST_F(JsonTool, NamesWithPathCharactersAreReachable) {
  // The names contain a dot, brackets, an equals sign, a tilde and a slash. In a JSON Pointer only
  // the last two need escapes, ~0 for the tilde and ~1 for the slash, so "/k=v/~0~1" reaches the
  // member "~/". The text has no final line feed, which the last check relies on.
  const std::string text = "{\n  \"a.b\": 1,\n  \"x[0]\": 2,\n  \"k=v\": {\"~/\": 3}\n}";
  std::string path = dir.write("names.json", text);
  struct Case {
    std::string path;
    std::string value;
  } cases[] = {
      {"/a.b", "1"}, {"a\\.b", "1"}, {"/x[0]", "2"}, {"x\\[0\\]", "2"}, {"/k=v/~0~1", "3"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(runTool(dir, {"json", "get", "names.json", c.path}).out, c.value + "\n");
  }
  // The two edits use one syntax each, the dotted one with a backslash and the pointer, within a
  // single call.
  ToolResult result =
      runTool(dir, {"json", "set", "names.json", "a\\.b", "10", "--set", "/k=v/~0~1", "30"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(readFile(path),
            "{\n  \"a.b\": 10,\n  \"x[0]\": 2,\n  \"k=v\": {\"~/\": 30}\n}");  // no final LF added
}

// An edit that leaves every byte as it was does not write the file.
TEST_F(JsonTool, AnEditThatChangesNothingDoesNotWrite) {
  struct stat before;
  ASSERT_EQ(stat(config.c_str(), &before), 0);
  // Both values equal the stored ones, also in their spelling, so the edited text is the same byte
  // for byte.
  ToolResult result =
      runTool(dir, {"json", "set", "config.json", "server.port", "8080", "--set", "name", "demo"});
  EXPECT_EQ(result.status, 0) << result.err;
  struct stat after;
  ASSERT_EQ(stat(config.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  // A rewrite in place would keep the inode but move the modification time, so both are compared.
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(readFile(config), kConfig);
}

// Without an option, a value that is valid JSON is stored as JSON and anything else as a string.
// With --text it becomes a string in either case, and with --raw it has to be valid JSON or the
// edit is refused.
TEST_F(JsonTool, ValueModesDecideHowAValueIsStored) {
  struct Case {
    std::string mode;
    std::string value;
    int status;
    // JSON values come back compact, so "[1, 2]" is stored as [1,2]. After a refused edit this is
    // the port from the original file, 8080.
    std::string stored;  // the JSON text at the path afterwards
  } cases[] = {
      {"", "42", 0, "42"},
      {"", "01234", 0, "\"01234\""},  // not a JSON number: a string
      {"", "true", 0, "true"},
      {"", "[1, 2]", 0, "[1,2]"},
      {"", "12 apples", 0, "\"12 apples\""},
      {"--text", "42", 0, "\"42\""},
      {"--text", "true", 0, "\"true\""},
      {"--text", "tab\there \"q\"", 0, "\"tab\\there \\\"q\\\"\""},
      {"--raw", "\"quoted\"", 0, "\"quoted\""},
      {"--raw", " { \"a\" : [ 1 ] } ", 0, "{\"a\":[1]}"},
      {"--raw", "[1 2]", 2, "8080"},
      {"--raw", "nope", 2, "8080"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode + " " + c.value);
    writeFile(config, kConfig);
    std::vector<std::string> args{"json", "set", "config.json", "server.port", c.value};
    // The option follows the operands here and precedes the file name in the last check of this
    // test; both places are accepted.
    if (!c.mode.empty()) args.push_back(c.mode);
    ToolResult result = runTool(dir, args);
    EXPECT_EQ(result.status, c.status) << result.err;
    if (c.status == 2) {
      // The argument is reported under the name "value", with a line and column of its own,
      // because the fault is not in the file.
      EXPECT_TRUE(result.err.starts_with("ostrel: value:1:")) << result.err;
      EXPECT_EQ(readFile(config), kConfig);
    }
    // Reading the value back through the tool adds a line feed to what is stored.
    EXPECT_EQ(runTool(dir, {"json", "get", "config.json", "server.port"}).out, c.stored + "\n");
  }
  // --text and --raw exclude each other, so giving both is a usage error.
  EXPECT_EQ(runTool(dir, {"json", "set", "--text", "--raw", "config.json", "a", "1"}).status, 2);
}

TEST_F(JsonTool, OutputToStandardOutputLeavesTheFileAlone) {
  // With "-" as the output the edited document goes to standard output and the input file is only
  // read.
  ToolResult result = runTool(dir, {"json", "set", "-o", "-", "config.json", "server.port", "1"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(changedLines(kConfig, result.out).added, std::vector<std::string>{"    \"port\": 1,"});
  EXPECT_EQ(readFile(config), kConfig);

  // A document read from standard input is written to standard output without being asked. The
  // comma before the erased member goes with it, and no line feed is added because the input had
  // none.
  result = runTool(dir, {"json", "erase", "-", "b"}, "{\"a\": 1, \"b\": 2}");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "{\"a\": 1}");

  // The name of the output file is resolved in the scratch directory, where the check below looks
  // for it.
  result = runTool(dir, {"json", "set", "config.json", "name", "copy", "--output", "copy.json"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(readFile(config), kConfig);
  EXPECT_EQ(changedLines(kConfig, readFile(dir.file("copy.json"))).added,
            std::vector<std::string>{"  \"name\": \"copy\","});
}

TEST_F(JsonTool, AMalformedDocumentIsNamedByFileLineAndColumnAndNeverEdited) {
  const std::string broken = "{\n  \"a\": 1,\n  \"b\": tru\n}\n";
  std::string path = dir.write("broken.json", broken);
  struct Case {
    // The edits and reads touch places other than the fault. Member a lies before it, yet its edit
    // is refused, and the absent member c gives status 2 for the document instead of the 1 of a
    // path that is not found.
    std::vector<std::string> args;
  } cases[] = {
      {{"json", "set", "broken.json", "a", "2"}},
      {{"json", "erase", "broken.json", "a"}},
      {{"json", "append", "broken.json", "c", "2"}},
      {{"json", "get", "broken.json", "c"}},
      {{"json", "pretty", "broken.json"}},
      {{"json", "compact", "broken.json"}},
      {{"json", "validate", "config.json", "broken.json"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    ToolResult result = runTool(dir, c.args);
    EXPECT_EQ(result.status, 2);
    // For validate this also shows that the valid config.json, checked first, prints nothing.
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("broken.json:3:8: "), std::string::npos) << result.err;
    EXPECT_EQ(readFile(path), broken);
  }
  EXPECT_EQ(runTool(dir, {"json", "validate", "config.json"}).status, 0);
  // Empty input is not a JSON document. The error names standard input as <stdin> and points to
  // its first position.
  ToolResult empty = runTool(dir, {"json", "validate", "-"}, "");
  EXPECT_EQ(empty.status, 2);
  EXPECT_TRUE(empty.err.starts_with("<stdin>:1:1: ")) << empty.err;
}

// The members of an object are listed by name and the items of an array by index, in the order of
// the file. Without a path the commands work on the whole document.
TEST_F(JsonTool, ContainersListTheirNamesEntriesAndSize) {
  struct Case {
    std::vector<std::string> args;
    // A path that is not found gives 1, while asking for the size of a string, which is no
    // container, gives 2.
    int status;
    // An entry is the name, a tab and the value in compact form, so the spaces that the file has
    // inside hosts and tls are gone here.
    std::string out;
  } cases[] = {
      {{"keys", "config.json"}, 0, "name\nserver\na/b\nquote\nlist\n"},
      {{"keys", "config.json", "server.tls"}, 0, "on\ncert\n"},
      {{"keys", "config.json", "server.hosts"}, 0, "0\n1\n"},
      {{"entries", "config.json", "server"},
       0,
       "port\t8080\nhosts\t[\"a\",\"b\"]\ntls\t{\"on\":true,\"cert\":null}\n"},
      {{"entries", "config.json", "/list/1"}, 0, "id\t2\nn\t\"y\"\n"},
      {{"size", "config.json"}, 0, "5\n"},
      {{"size", "config.json", "list"}, 0, "2\n"},
      {{"size", "config.json", "/server/hosts"}, 0, "2\n"},
      {{"size", "config.json", "missing"}, 1, ""},
      {{"size", "config.json", "name"}, 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    std::vector<std::string> args{"json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ToolResult result = runTool(dir, args);
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_EQ(result.out, c.out);
  }
  ToolResult names = runTool(dir, {"json", "keys", "-"}, "{\"caf\\u00e9\": 1, \"a\\\"b\": 2}");
  EXPECT_EQ(names.out, "caf\xC3\xA9\na\"b\n");
  names = runTool(dir, {"json", "keys", "--raw", "-"}, "{\"caf\\u00e9\": 1}");
  EXPECT_EQ(names.out, "caf\\u00e9\n");
}

TEST_F(JsonTool, PrettyAndCompactRenderTheWholeDocument) {
  // Compacting removes the white space between tokens but not the space inside the string "x y".
  ToolResult result =
      runTool(dir, {"json", "compact", "-"}, "{ \"a\": [1, 2],\n \"s\": \"x y\" }\n");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "{\"a\":[1,2],\"s\":\"x y\"}\n");
  result = runTool(dir, {"json", "pretty", "-"}, "{\"a\":[1,2],\"s\":{}}");
  // Each level is indented by three spaces, and an empty object still gets an indented line of its
  // own between its braces.
  EXPECT_EQ(result.out, "{\n   \"a\": [\n      1,\n      2\n   ],\n   \"s\": {\n      \n   }\n}\n");
  result = runTool(dir, {"json", "compact", "config.json", "-o", "small.json"});
  EXPECT_EQ(result.status, 0) << result.err;
  // get prints a value as it is laid out, so the missing space after the comma shows that
  // small.json itself is compact.
  EXPECT_EQ(runTool(dir, {"json", "get", "small.json", "server.hosts"}).out, "[\"a\",\"b\"]\n");
  EXPECT_EQ(readFile(config), kConfig);
}

// With --lock, edits of one file by processes running at once are applied one after the other:
// none is lost and none fails.
TEST_F(JsonTool, LockedEditsFromManyProcessesAreAllKept) {
  std::string path = dir.write("counter.json", "{\n  \"seen\": []\n}\n");
  std::vector<Started> started;
  // The processes are started in one loop and awaited in another, so that their edits can overlap.
  for (int i = 0; i < 12; ++i) {
    writeFile(dir.file(".in-" + std::to_string(i)), "");
    started.push_back(
        startTool(dir, {"json", "append", "--lock", "counter.json", "seen", std::to_string(i)},
                  std::to_string(i)));
  }
  for (const Started& one : started) {
    ToolResult result = waitTool(one);
    EXPECT_EQ(result.status, 0) << result.err;
  }
  // Twelve items, together with twelve different values found below, leave no room for a lost edit
  // or a double one.
  EXPECT_EQ(runTool(dir, {"json", "size", "counter.json", "seen"}).out, "12\n");
  for (int i = 0; i < 12; ++i) {
    std::string index = std::to_string(i);
    bool present = false;
    // The items stand in the order in which the processes saved, which need not be the order of
    // their start, so each number is searched for from the front. When none is missing this takes
    // 1 + 2 + ... + 12 = 78 runs of the tool.
    for (int k = 0; k < 12 && !present; ++k)
      present =
          runTool(dir, {"json", "get", "counter.json", "seen[" + std::to_string(k) + "]"}).out ==
          index + "\n";
    EXPECT_TRUE(present) << index;
  }
}

// Without the lock, an edit never replaces a file that another process saved after it was read:
// each edit is either kept or refused with the reason, none is lost without a word.
TEST_F(JsonTool, UnlockedEditsAreKeptOrRefusedNeverLost) {
  dir.write("counter.json", "{\n  \"seen\": []\n}\n");
  // The same twelve edits as in the locked test, but here a process may find that the file has
  // changed since it read it.
  std::vector<Started> started;
  for (int i = 0; i < 12; ++i) {
    writeFile(dir.file(".in-" + std::to_string(i)), "");
    started.push_back(startTool(dir, {"json", "append", "counter.json", "seen", std::to_string(i)},
                                std::to_string(i)));
  }
  // How many succeed depends on timing, so the test counts them instead of expecting a number.
  int kept = 0;
  for (const Started& one : started) {
    ToolResult result = waitTool(one);
    if (result.status == 0) {
      ++kept;
    } else {
      // A refused edit must give exactly this reason; any other failure breaks the test.
      EXPECT_EQ(result.status, 2);
      EXPECT_EQ(result.err,
                "ostrel: counter.json: not saved: File changed on disk since it was loaded.\n");
    }
  }
  // Whichever process saves first finds the file as it was loaded, so at least one edit gets
  // through.
  EXPECT_GE(kept, 1);
  // Fewer items than successes would mean a lost edit, and more would mean that a refused one was
  // written after all.
  EXPECT_EQ(runTool(dir, {"json", "size", "counter.json", "seen"}).out,
            std::to_string(kept) + "\n");
}

// Status 2 covers wrong arguments, a file that cannot be opened and a path that cannot be read as
// a path. That sets it apart from status 1, which the other tests expect for a well-formed path
// that leads nowhere.
TEST_F(JsonTool, BadUseExitsWithTwoAndTheUsageOnStandardError) {
  struct Case {
    std::vector<std::string> args;
    // Only the start is compared, so further text may follow it.
    std::string err;  // what standard error starts with
  } cases[] = {
      {{}, "usage: ostrel"},
      {{"yaml"}, "ostrel: unknown command group 'yaml'"},
      {{"json"}, "ostrel: json needs a command"},
      {{"json", "frobnicate"}, "ostrel: unknown json command 'frobnicate'"},
      {{"json", "get", "config.json"}, "ostrel: json get needs FILE and PATH"},
      {{"json", "get", "--colour", "config.json", "a"}, "ostrel: unknown option --colour"},
      {{"json", "set", "config.json", "a"}, "ostrel: PATH without VALUE"},
      {{"json", "set", "config.json", "a", "1", "--set", "b"},
       "ostrel: option --set needs 2 values"},
      {{"json", "erase", "config.json", ""}, "ostrel: the whole document cannot be erased"},
      {{"json", "get", "absent.json", "a"},
       "ostrel: absent.json: cannot open: No such file or directory"},
      {{"json", "set", "absent.json", "a", "1"},
       "ostrel: absent.json: cannot open: No such file or directory"},
      {{"json", "get", "config.json", "list[0"},
       "ostrel: path 'list[0': expecting ] after index value in array selector.\n"},
      {{"json", "set", "config.json", "/a~2", "1"},
       "ostrel: path '/a~2': Invalid '~' escape in JSON Pointer.\n"},
      {{"json", "get", "config.json", "a[99999999999999999999]"},
       "ostrel: path 'a[99999999999999999999]': Array index in path does not fit in 64 bits.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    std::vector<std::string> args = c.args;
    ToolResult result = runTool(dir, args);
    EXPECT_EQ(result.status, 2);
    // Nothing may appear on standard output, so a script that reads it never takes an error
    // message for a value.
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.err.starts_with(c.err)) << result.err;
  }
  // The failed set on absent.json must not have created the file.
  EXPECT_FALSE(std::ifstream(dir.file("absent.json")).good());
  // Several cases name config.json in a set or an erase, and none of them may have written to it.
  EXPECT_EQ(readFile(config), kConfig);
}

TEST_F(JsonTool, EveryCommandHasItsHelp) {
  const std::vector<std::vector<std::string>> commands = {
      {"--help"},          {"json", "--help"},   {"json", "get"},    {"json", "set"},
      {"json", "erase"},   {"json", "append"},   {"json", "size"},   {"json", "keys"},
      {"json", "entries"}, {"json", "validate"}, {"json", "pretty"}, {"json", "compact"},
      {"mail", "--help"},  {"mail", "headers"},  {"mail", "parts"},  {"mail", "text"},
      {"mail", "extract"}, {"mail", "split"},    {"mail", "check"},  {"http", "--help"},
      {"http", "parse"}};
  // The entry is copied because the loop body appends to it.
  for (std::vector<std::string> args : commands) {
    // An entry that names a command gets --help added, which makes it three words long; the
    // general and group entries already end in it.
    if (args.size() == 2 && args[1] != "--help") args.push_back("--help");
    SCOPED_TRACE(args[0] + " " + args.back());
    ToolResult result = runTool(dir, args);
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.out.starts_with("usage: ostrel")) << result.out;
    // Three words mean a single command, whose help has to mention it by name. The other entries
    // are checked only for the usage line.
    if (args.size() == 3) {
      EXPECT_NE(result.out.find(args[1]), std::string::npos);
    }
    EXPECT_EQ(result.err, "");
  }
}

}  // namespace
}  // namespace ostrel::test
