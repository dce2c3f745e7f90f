// ostrel json ...: read and edit JSON files by path, keeping every byte that is not edited.
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "Cli.h"
#include "Commands.h"
#include "Exception.h"
#include "JString.h"
#include "JsonBridge.h"

namespace tool {

// Runs the JSON commands: jsonCommand picks a handler by the first word, and the handler parses
// its options, loads the file into a Document and prints or saves the result. Reading commands
// search the text as loaded, while editing commands apply their whole list of edits in memory and
// write once after the last, so a failing edit leaves the file untouched. Library exceptions met
// while using a path go to pathFailure, which decides whether the document, a missing value or the
// path is at fault. Views taken from a Document must be used before its text changes.
const char* const kJsonUsage =
    "usage: ostrel json <command> [options] FILE [arguments]\n"
    "\n"
    "  get FILE PATH...            the JSON text of each value, one a line\n"
    "  set FILE PATH VALUE...      write values (pairs of PATH VALUE), in place\n"
    "  erase FILE PATH...          remove members or elements, in place\n"
    "  append FILE PATH VALUE...   add values at the end of arrays, in place\n"
    "  size FILE [PATH]            the number of members or elements\n"
    "  keys FILE [PATH]            member names (array indexes), one a line\n"
    "  entries FILE [PATH]         name, a tab and the compact JSON value, one a line\n"
    "  validate FILE...            FILE:LINE:COLUMN: reason for each file that is not JSON\n"
    "  pretty FILE                 the document laid out with three blanks per level\n"
    "  compact FILE                the document without whitespace between tokens\n"
    "\n"
    "PATH is dotted (server.ports[0], list[id=7].name) or a JSON Pointer (/server/ports/0);\n"
    "the empty path names the whole document. FILE '-' is standard input.\n"
    "`ostrel json <command> --help` describes a command.\n";

namespace {

using ostrel::JString;
using ostrel::ZString;

const char* const kGetUsage =
    "usage: ostrel json get [--text | --type | --exists] FILE PATH...\n"
    "Prints the JSON text of the value at each PATH, one a line (a string with its quotes and\n"
    "escapes, a container as it is laid out in the file).\n"
    "  --text    a string's content unescaped (UTF-8); other values as JSON text\n"
    "  --type    the kind of each value: object, array, string, number, boolean or null\n"
    "  --exists  print nothing; the exit status tells whether every PATH names a value\n"
    "Exit status 1 when a PATH names nothing.\n";

const char* const kEditUsage =
    "usage: ostrel json set FILE PATH VALUE [PATH VALUE]... [options]\n"
    "       ostrel json erase FILE PATH... [options]\n"
    "       ostrel json append FILE PATH VALUE [PATH VALUE]... [options]\n"
    "Edits the file in place: only the bytes of the values written or removed change, the rest\n"
    "of the layout stays. All edits are applied in order (the command's own, then each --set,\n"
    "--erase and --append in order) and the file is saved once, atomically, and only when every\n"
    "edit succeeded; never over a file that changed on disk since it was read.\n"
    "  --text            every VALUE is stored as a JSON string (\"01234\" stays a string)\n"
    "  --raw             every VALUE is JSON text (checked: exactly one JSON value)\n"
    "                    (without either: a number, true, false, null, an array or an object\n"
    "                    written as valid JSON goes in as such, anything else as a string)\n"
    "  --set PATH VALUE  one more value to write\n"
    "  --erase PATH      one more member or element to remove\n"
    "  --append PATH VALUE  one more value to append (PATH '' is the root array)\n"
    "  -o, --output OUT  write the result to OUT instead ('-' is standard output)\n"
    "  --lock            hold an exclusive lock on FILE from reading to saving, so that\n"
    "                    concurrent ostrel edits of one file are applied one after the other\n"
    "A new member goes after the last one with its indentation. Exit status 1 when erase names\n"
    "nothing.\n";

const char* const kContainerUsage =
    "usage: ostrel json size|keys|entries [--raw] FILE [PATH]\n"
    "  size     the number of members of the object, or elements of the array, at PATH\n"
    "  keys     the member names, one a line, unescaped (--raw: as written in the file);\n"
    "           for an array its indexes\n"
    "  entries  each member's name (or element's index), a tab, and its value as compact JSON\n"
    "PATH defaults to the whole document.\n";

const char* const kValidateUsage =
    "usage: ostrel json validate FILE...\n"
    "Checks that each FILE holds exactly one JSON value (RFC 8259) and prints\n"
    "FILE:LINE:COLUMN: reason on standard error for each one that does not.\n"
    "Exit status 0 when all are valid, 2 otherwise.\n";

const char* const kFormUsage =
    "usage: ostrel json pretty|compact [-o OUT] FILE\n"
    "  pretty   the document with a line per value, three blanks per level\n"
    "  compact  the document without whitespace between tokens\n"
    "  -o, --output OUT  write to OUT (atomically) instead of standard output\n";

// getCommand skips values that were not found before it asks for a name, so "none" does not reach
// its output.
const char* typeName(JString::JSONType type) {
  switch (type) {
    case JString::STRING:
      return "string";
    case JString::NUMBER:
      return "number";
    case JString::BOOLEAN:
      return "boolean";
    case JString::JNULL:
      return "null";
    case JString::ARRAY:
      return "array";
    case JString::OBJECT:
      return "object";
    default:
      return "none";
  }
}

// Looks at the first byte alone, so the text must be a JSON value without leading whitespace: "
// [1]" would count as a number. Digits and '-' reach the default case.
JString::JSONType typeOfText(std::string_view raw) {
  if (raw.empty()) return JString::NOT_FOUND;
  switch (raw.front()) {
    case '"':
      return JString::STRING;
    case '{':
      return JString::OBJECT;
    case '[':
      return JString::ARRAY;
    case 't':
    case 'f':
      return JString::BOOLEAN;
    case 'n':
      return JString::JNULL;
    default:
      return JString::NUMBER;
  }
}

// Strips the four whitespace characters of JSON. For "\n [1] \n" first is 2 and last is 4, which
// leaves the 3 bytes "[1]"; text of whitespace alone gives an empty view.
std::string_view trimmed(std::string_view text) {
  size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

void requireValid(const Document& doc, const std::string& file) {
  // The offset refers to the Document's own text, so the same view has to be passed to located().
  // A missing reason is replaced, as a null pointer cannot become a string_view.
  JString::Validity validity = doc.validate();
  if (!validity)
    fail(kBadInput, located(shownName(file), doc.view(), validity.offset,
                            validity.reason ? validity.reason : "not JSON"));
}

// Turns a library failure met at `path` into the tool's: a fault of the document is named by
// its place, "Path not found." is status 1, anything else is a fault of the path.
[[noreturn]] void pathFailure(const Document& doc, const std::string& file, const std::string& path,
                              const ostrel::Exception& exception) {
  // get, size, keys and entries do not validate after loading, so the check happens here, once a
  // search has failed. It must come first: in broken JSON the search may fail although the path is
  // good. If the document is invalid, this call does not return.
  requireValid(doc, file);
  // The comparison is with the library's exact wording; a changed message there would turn status
  // 1 into status 2.
  if (exception.text == "Path not found.")
    fail(kNotFound, shownName(file) + ": " + path + ": not found");
  fail(kBadInput, shownName(file) + ": path '" + path + "': " + exception.text);
}

struct Value {
  bool found = false;
  JString::JSONType type = JString::NOT_FOUND;
  // Points into the Document, or at a literal for the empty string, so it is valid only while the
  // Document lives unchanged.
  std::string_view raw;  // the value's JSON text
};

// The value at `path`, read with one search.
Value lookup(const Document& doc, const std::string& path) {
  Value value;
  if (isRoot(path)) {
    // The root needs no search, but the file may have whitespace around its value, which
    // typeOfText cannot take.
    value.raw = trimmed(doc.view());
  } else {
    JString::Path libPath = libraryPath(path);
    // The window of a string is its content without the quotes.
    ZString window = doc.find(libPath);
    const char* start = window.getData();
    size_t length = window.getLength();
    if (length == 0) {
      // An empty window stands for a missing value or for an empty string, and this second search
      // tells them apart.
      if (doc.getType(libPath) == JString::NOT_FOUND) return value;
      value.raw = "\"\"";  // only an empty string finds an empty window
    } else if (start > doc.getData() && start[-1] == '"') {
      // Widens the window by one byte on each side to take the quotes back in: content xy of
      // length 2 becomes the 4 bytes "xy". The comparison of start with the document's first byte
      // keeps start[-1] inside the text.
      value.raw = std::string_view(start - 1, length + 2);
    } else {
      value.raw = std::string_view(start, length);
    }
  }
  value.type = typeOfText(value.raw);
  // A document of whitespace alone leaves raw empty, so the root counts as not found there.
  value.found = value.type != JString::NOT_FOUND;
  return value;
}

std::string compactText(std::string_view json) {
  Document value;
  // Compaction comes from the library's assignment; passing the text to the constructor would keep
  // its layout. The result is returned as a copy because `value` ends with this function.
  value = JString::Text(json);
  return std::string(value.view());
}

int getCommand(const std::vector<std::string>& args) {
  Arguments parsed =
      parseArguments(args, {{"text", 0, 0}, {"type", 0, 0}, {"exists", 0, 0}}, kGetUsage);
  if (parsed.has("help")) return writeOut(kGetUsage), kFound;
  if (parsed.positional.size() < 2)
    fail(kBadInput, std::string("json get needs FILE and PATH\n") + kGetUsage);
  const std::string& file = parsed.positional[0];
  Document doc;
  doc.loadFile(file);
  std::string out;
  int status = kFound;
  // Position 0 is FILE. A path that names nothing does not stop the loop, so the other values are
  // still printed and the status stays 1.
  for (size_t i = 1; i < parsed.positional.size(); ++i) {
    const std::string& path = parsed.positional[i];
    Value value;
    try {
      value = lookup(doc, path);
    } catch (const ostrel::Exception& exception) {
      pathFailure(doc, file, path, exception);
    }
    if (!value.found) {
      if (!parsed.has("exists")) {
        // Flushes the values found so far, so that they come out before the message about the
        // missing one; clearing keeps them from being printed twice.
        writeOut(out);
        out.clear();
        std::fprintf(stderr, "ostrel: %s: %s: not found\n", shownName(file).c_str(), path.c_str());
      }
      status = kNotFound;
      continue;
    }
    // When several of these options are given, --exists wins over --type, and --type over --text.
    if (parsed.has("exists")) continue;
    if (parsed.has("type")) {
      out += typeName(value.type);
    } else if (parsed.has("text") && value.type == JString::STRING) {
      // Cuts the quotes off before unescaping; an empty string has size 2 and gives a length of 0.
      out += JString::jsonUnescape(JString::Text(value.raw.substr(1, value.raw.size() - 2)));
    } else {
      out += value.raw;
    }
    out += '\n';
  }
  writeOut(out);
  return status;
}

// One edit of a set, erase or append command.
struct Edit {
  enum Kind { SET, ERASE, APPEND } kind;
  // Kept as the user typed it, in either syntax, for messages as well as for applyEdit.
  std::string path;
  // Empty for ERASE, which does not use it.
  std::string value;
};

// TEXT stores any value as a string and RAW insists on valid JSON. LITERAL leaves the choice to
// the library's set and append, except when the whole document is set.
enum class ValueMode { LITERAL, TEXT, RAW };

bool isOneJsonValue(const std::string& text) {
  Document value(text);
  return static_cast<bool>(value.validate());
}

// Takes the edit by value because its kind may change below.
void applyEdit(Document& doc, Edit edit, ValueMode mode) {
  const std::string& path = edit.path;
  // Converted before the switch, so a malformed path fails before the document is touched, even in
  // the branches that pass the path on as a string.
  JString::Path libPath = libraryPath(path);
  // A pointer to the place after the last element ("/list/-") names where an append goes.
  if (edit.kind == Edit::APPEND && edit.path.starts_with('/') && edit.path.ends_with("/-"))
    edit.kind = Edit::SET;
  // The whole document has no member for the library's set to write, so the choice is made here:
  // {"a":1} goes in as JSON, hello as a string.
  if (mode == ValueMode::LITERAL && path.empty() && edit.kind == Edit::SET)
    mode = isOneJsonValue(edit.value) ? ValueMode::RAW : ValueMode::TEXT;  // the whole document
  switch (edit.kind) {
    case Edit::SET:
      if (mode == ValueMode::TEXT)
        writeText(doc, path, edit.value);
      else if (mode == ValueMode::RAW)
        writeRaw(doc, path, edit.value);
      else
        doc.set(libPath, edit.value);
      break;
    case Edit::ERASE:
      if (path.empty()) fail(kBadInput, "the whole document cannot be erased");
      doc.erase(libPath);
      break;
    case Edit::APPEND:
      // The text and raw forms append a placeholder first and then write over it. If the second
      // step fails, the placeholder stays in `doc`, but the command ends without saving.
      if (mode == ValueMode::TEXT)
        appendText(doc, path, edit.value);
      else if (mode == ValueMode::RAW)
        appendRaw(doc, path, edit.value);
      else if (path.empty())
        doc.append(JString::Text(edit.value));
      else
        doc.append(libPath, edit.value);
      break;
  }
}

int editCommand(Edit::Kind kind, const std::vector<std::string>& args) {
  Arguments parsed = parseArguments(args,
                                    {{"text", 0, 0},
                                     {"raw", 0, 0},
                                     {"set", 0, 2},
                                     {"erase", 0, 1},
                                     {"append", 0, 2},
                                     {"output", 'o', 1},
                                     {"lock", 0, 0}},
                                    kEditUsage);
  if (parsed.has("help")) return writeOut(kEditUsage), kFound;
  if (parsed.has("text") && parsed.has("raw"))
    fail(kBadInput, "--text and --raw exclude each other");
  ValueMode mode = parsed.has("text")  ? ValueMode::TEXT
                   : parsed.has("raw") ? ValueMode::RAW
                                       : ValueMode::LITERAL;
  if (parsed.positional.empty()) fail(kBadInput, std::string("FILE is missing\n") + kEditUsage);
  const std::string file = parsed.positional[0];
  std::vector<Edit> edits;
  // set and append take pairs, erase single paths. For "set FILE a 1 b 2" four words follow FILE,
  // which gives the edits (a, 1) and (b, 2).
  size_t step = kind == Edit::ERASE ? 1 : 2;
  // No words after FILE also passes, since the edits may all come from options.
  if ((parsed.positional.size() - 1) % step != 0)
    fail(kBadInput, std::string("PATH without VALUE\n") + kEditUsage);
  for (size_t i = 1; i < parsed.positional.size(); i += step)
    edits.push_back({kind, parsed.positional[i], step == 2 ? parsed.positional[i + 1] : ""});
  // Options are added after the positional edits, in the order given, so they see the results of
  // those.
  for (const GivenOption& option : parsed.options) {
    if (option.name == "set") edits.push_back({Edit::SET, option.values[0], option.values[1]});
    if (option.name == "erase") edits.push_back({Edit::ERASE, option.values[0], ""});
    if (option.name == "append")
      edits.push_back({Edit::APPEND, option.values[0], option.values[1]});
  }
  if (edits.empty()) fail(kBadInput, std::string("nothing to do\n") + kEditUsage);

  // Input from standard input or an explicit output leaves FILE alone; --lock has an effect only
  // in the in-place case.
  bool inPlace = file != "-" && !parsed.has("output");
  std::unique_ptr<EditedFile> edited;
  Document doc;
  if (inPlace) {
    // Must live until the save below: it holds the loaded text that save compares with and, with
    // --lock, the lock.
    edited = std::make_unique<EditedFile>(file, parsed.has("lock"));
    doc.load(edited->text());
  } else {
    doc.loadFile(file);
  }
  // Checked before the first edit, so a fault anywhere in the file stops the command, even one far
  // from the edited paths.
  requireValid(doc, file);
  // Each edit works on the result of the one before: erasing list[0] twice removes the first two
  // elements. A failure leaves the loop through an exception, so the saving code is not reached.
  for (const Edit& edit : edits) {
    try {
      applyEdit(doc, edit, mode);
    } catch (const ostrel::Exception& exception) {
      pathFailure(doc, file, edit.path, exception);
    }
  }
  if (inPlace) {
    edited->save(doc.view());
  } else {
    // Reading from '-' without --output ends here too and goes to standard output.
    std::string output = parsed.value("output", "-");
    if (output == "-")
      writeOut(doc.view());
    else
      saveAs(output, doc.view());
  }
  return kFound;
}

int containerCommand(const std::string& command, const std::vector<std::string>& args) {
  Arguments parsed = parseArguments(args, {{"raw", 0, 0}}, kContainerUsage);
  if (parsed.has("help")) return writeOut(kContainerUsage), kFound;
  if (parsed.positional.empty() || parsed.positional.size() > 2)
    fail(kBadInput,
         std::string("json ") + command + " takes FILE and at most one PATH\n" + kContainerUsage);
  const std::string& file = parsed.positional[0];
  std::string path = parsed.positional.size() > 1 ? parsed.positional[1] : "";
  Document doc;
  doc.loadFile(file);
  std::string out;
  try {
    JString::Path libPath = libraryPath(path);
    // Failure is not a library exception, so it passes the catch below and keeps status 1.
    if (!isRoot(path) && !doc.exists(libPath))
      fail(kNotFound, shownName(file) + ": " + path + ": not found");
    JString::Entries entries = isRoot(path) ? doc.entries() : doc.entries(libPath);
    // The root's type is read from the first byte of the trimmed text; other paths ask the
    // library.
    bool isArray =
        (isRoot(path) ? typeOfText(trimmed(doc.view())) : doc.getType(libPath)) == JString::ARRAY;
    if (command == "size") {
      // Counts by walking over the entries, so the time grows with the size of the container.
      out = std::to_string(std::ranges::distance(entries)) + "\n";
    } else {
      size_t index = 0;
      for (const JString::Entry& entry : entries) {
        std::string name;
        // Array elements have no names, so the running index is printed, and --raw changes nothing
        // for them.
        if (isArray) {
          name = std::to_string(index);
        } else if (parsed.has("raw")) {
          name = entry.name.str();
        } else {
          name = JString::jsonUnescape(entry.name);
        }
        ++index;
        out += name;
        if (command == "entries") {
          // The value of a string entry comes without its quotes, so they are put back to make it
          // JSON again.
          std::string raw =
              entry.type == JString::STRING ? "\"" + entry.value.str() + "\"" : entry.value.str();
          out += '\t';
          // Containers may span several lines in the file; compacting them keeps each entry on one
          // line.
          out += entry.type == JString::ARRAY || entry.type == JString::OBJECT ? compactText(raw)
                                                                               : raw;
        }
        out += '\n';
      }
    }
  } catch (const ostrel::Exception& exception) {
    pathFailure(doc, file, path, exception);
  }
  writeOut(out);
  return kFound;
}

int validateCommand(const std::vector<std::string>& args) {
  Arguments parsed = parseArguments(args, {}, kValidateUsage);
  if (parsed.has("help")) return writeOut(kValidateUsage), kFound;
  if (parsed.positional.empty())
    fail(kBadInput, std::string("json validate needs FILE\n") + kValidateUsage);
  int status = kFound;
  for (const std::string& file : parsed.positional) {
    try {
      Document doc;
      doc.loadFile(file);
      requireValid(doc, file);
    } catch (const Failure& failure) {
      std::fprintf(stderr, "%s\n", failure.message.c_str());
      status = kBadInput;
    }
  }
  return status;
}

int formCommand(const std::string& command, const std::vector<std::string>& args) {
  Arguments parsed = parseArguments(args, {{"output", 'o', 1}}, kFormUsage);
  if (parsed.has("help")) return writeOut(kFormUsage), kFound;
  if (parsed.positional.size() != 1)
    fail(kBadInput, "json " + command + " takes one FILE\n" + kFormUsage);
  const std::string& file = parsed.positional[0];
  Document doc;
  doc.loadFile(file);
  requireValid(doc, file);
  std::string result;
  if (command == "pretty") {
    // Kept in a variable because trimmed returns a view into it; the assignment to `result` copies
    // the bytes before it goes away.
    ostrel::MString pretty = doc.pretty();
    result = trimmed(std::string_view(pretty.getData(), pretty.getLength()));
  } else {
    // The assignment below replaces the text that view() points to, so it works from a separate
    // copy.
    std::string text(doc.view());
    doc = JString::Text(text);
    result = trimmed(doc.view());
  }
  // The text was trimmed before, so the output ends with one line feed however the file ended.
  result += '\n';
  std::string output = parsed.value("output", "-");
  if (output == "-")
    writeOut(result);
  else
    saveAs(output, result);
  return kFound;
}

}  // namespace

int jsonCommand(const std::vector<std::string>& args) {
  if (args.empty()) fail(kBadInput, std::string("json needs a command\n") + kJsonUsage);
  const std::string& command = args[0];
  // Handlers get the arguments without the command name; those that serve several commands receive
  // it separately.
  std::vector<std::string> rest(args.begin() + 1, args.end());
  if (command == "--help" || command == "-h" || command == "help")
    return writeOut(kJsonUsage), kFound;
  if (command == "get") return getCommand(rest);
  if (command == "set") return editCommand(Edit::SET, rest);
  if (command == "erase") return editCommand(Edit::ERASE, rest);
  if (command == "append") return editCommand(Edit::APPEND, rest);
  if (command == "size" || command == "keys" || command == "entries")
    return containerCommand(command, rest);
  if (command == "validate") return validateCommand(rest);
  if (command == "pretty" || command == "compact") return formCommand(command, rest);
  // fail does not return, so no return statement is needed after it.
  fail(kBadInput, "unknown json command '" + command + "'\n" + kJsonUsage);
}

}  // namespace tool
