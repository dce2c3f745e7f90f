// ostrel mail ...: headers, the part tree, the text, attachments, mbox splitting and defects.
#include <sys/stat.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "Cli.h"
#include "Commands.h"
#include "MailBridge.h"

namespace tool {

// Printed for help and also appended to the errors of mailCommand. The commands listed here must
// be kept in step with the comparisons there.
const char* const kMailUsage =
    "usage: ostrel mail <command> [options] FILE\n"
    "\n"
    "  headers FILE [NAME...]   header fields decoded to UTF-8 (--raw: as written)\n"
    "  parts FILE               the part tree: depth, media type, charset, transfer encoding,\n"
    "                           size, file name (tab-separated, one part a line)\n"
    "  text FILE                the text body as UTF-8 (text/plain preferred; --html)\n"
    "  extract FILE [--dir D]   the attachments, under their decoded file names made safe\n"
    "  split MBOX --dir D       one file per message of an mbox\n"
    "  check FILE...            the defects found, one a line\n"
    "\n"
    "FILE is a message (.eml, lines ended by CR LF or LF) or an mbox (--message N picks the\n"
    "message, from 1). FILE '-' is standard input. `ostrel mail <command> --help` for more.\n";

namespace {

const char* const kHeadersUsage =
    "usage: ostrel mail headers [--raw] [--message N] FILE [NAME...]\n"
    "Prints the message's header fields, one a line as NAME: VALUE, unfolded and with encoded\n"
    "words (RFC 2047) decoded to UTF-8; only the fields NAME (any case) when given.\n"
    "  --raw  values as written (folds kept)\n"
    "Exit status 1 when a NAME is not among the fields.\n";
const char* const kPartsUsage =
    "usage: ostrel mail parts [--message N] FILE\n"
    "One line per entity, depth first (the message itself at depth 0), tab-separated:\n"
    "depth, media type, charset (- if none), transfer encoding, size in bytes (decoded\n"
    "content; raw content for a multipart), file name (- if none).\n";
const char* const kTextUsage =
    "usage: ostrel mail text [--html] [--message N] FILE\n"
    "Prints the message's text body decoded (transfer encoding, then charset) to UTF-8: the\n"
    "first text/plain part that is not an attachment, else the first text/html one.\n"
    "  --html  prefer text/html\n"
    "Exit status 1 when the message has no text body.\n";
const char* const kExtractUsage =
    "usage: ostrel mail extract [--dir D] [--force] [--message N] FILE\n"
    "Writes each attachment, decoded, into D (default: the current directory) under its file\n"
    "name (RFC 2231 and RFC 2047 names decoded to UTF-8) made safe: no path separators, no\n"
    "leading '.' or '-', no control bytes; an attachment without a name is attachment-N.\n"
    "Existing files are not overwritten (nothing is written) unless --force is given; symbolic\n"
    "links are never followed. Prints each path written. Exit status 1 when there is none.\n";
const char* const kSplitUsage =
    "usage: ostrel mail split --dir D [--mboxrd] [--force] MBOX\n"
    "Writes each message of the mbox into D as 0001.eml, 0002.eml, ... without its \"From \"\n"
    "line. --mboxrd removes one '>' from each \">From \" line. Existing files are kept unless\n"
    "--force is given. Prints each path written.\n";
const char* const kCheckUsage =
    "usage: ostrel mail check FILE...\n"
    "Prints FILE:LINE:COLUMN: defect for each defect of each message (every message of an\n"
    "mbox). Exit status 0 when none is found, 1 when some are, 2 when a FILE cannot be read.\n";

// `message` is a window into `text` and not a copy: requireParsed subtracts their start addresses
// to place an error in the whole file.
struct Input {
  std::string path;
  std::string text;
  std::string_view message;  // the message chosen
};

// A file that does not start as an mbox is taken whole as one message, and --message is then not
// looked at. For an mbox the first message is the default.
Input readMessage(const std::string& path, const Arguments& parsed) {
  Input input{path, readFile(path), {}};
  input.message = input.text;
  if (isMbox(input.text)) {
    std::vector<std::string_view> messages = splitMbox(input.text);
    std::string wanted = parsed.value("message", "1");
    size_t index = 0;
    // std::stoul throws for text without a leading number, such as "abc", and for a number too
    // large for its type. Both become the same error for the user.
    try {
      index = std::stoul(wanted);
    } catch (...) {
      fail(kBadInput, "--message needs a number from 1");
    }
    // The number counts from 1, so 0 has to be refused before `index - 1` is computed, where it
    // would wrap round. In an mbox of 3 messages, 3 picks messages[2] and 4 is reported as not
    // found. An mbox that gave no messages fails here for any number.
    if (index < 1 || index > messages.size())
      fail(kNotFound, shownName(path) + ": no message " + wanted + " (the mbox holds " +
                          std::to_string(messages.size()) + ")");
    input.message = messages[index - 1];
  }
  return input;
}

// Must be called before the entities are used, since a message that failed has none. The failure's
// offset counts from the message, while the line shown to the user counts from the file: a message
// that starts at byte 500 and fails at its byte 20 is located at 520.
void requireParsed(const MailMessage& message, const Input& input) {
  if (message.parsed()) return;
  size_t base = static_cast<size_t>(input.message.data() - input.text.data());
  fail(kBadInput, located(shownName(input.path), input.text, base + message.parseFailure().offset,
                          message.parseFailure().text));
}

std::string orDash(const std::string& text) { return text.empty() ? "-" : text; }

// Prints in the order of the message, not in the order of the names asked for, and prints every
// field that has a wanted name. The fields are those of the message itself, not of its parts.
int headersCommand(const std::vector<std::string>& args) {
  Arguments parsed = parseArguments(args, {{"raw", 0, 0}, {"message", 0, 1}}, kHeadersUsage);
  // The comma operator prints first and then gives kFound as the exit status; the other commands
  // use the same form.
  if (parsed.has("help")) return writeOut(kHeadersUsage), kFound;
  if (parsed.positional.empty()) fail(kBadInput, std::string("FILE is missing\n") + kHeadersUsage);
  Input input = readMessage(parsed.positional[0], parsed);
  MailMessage message(input.message);
  requireParsed(message, input);
  std::vector<std::string> names(parsed.positional.begin() + 1, parsed.positional.end());
  // Holds positions in `names`, not field names, so a name given twice is tracked, and reported
  // when missing, once for each time it was given.
  std::set<size_t> matched;
  std::string out;
  // front() needs a non-empty list, which the requireParsed call above ensures.
  for (const ostrel::IMFHeader& header : message.entities().front().headers) {
    std::string key = header.getKey().str();
    if (!names.empty()) {
      bool wanted = false;
      for (size_t i = 0; i < names.size(); ++i) {
        // A span of this one header lets findHeader do the comparison, so case is treated here as
        // it is elsewhere. The loop does not stop at the first match, because every name that fits
        // must be marked as matched.
        if (findHeader(std::span<const ostrel::IMFHeader>(&header, 1), names[i]) != nullptr) {
          wanted = true;
          matched.insert(i);
        }
      }
      if (!wanted) continue;
    }
    out += key + ": " + (parsed.has("raw") ? header.getValue().str() : decodedValue(header)) + "\n";
  }
  // Written before the missing names are reported, so the fields that were found are printed even
  // when the exit status is kNotFound.
  writeOut(out);
  int status = kFound;
  for (size_t i = 0; i < names.size(); ++i) {
    if (matched.count(i) == 0) {
      std::fprintf(stderr, "ostrel: %s: no field %s\n", shownName(input.path).c_str(),
                   names[i].c_str());
      status = kNotFound;
    }
  }
  return status;
}

// An empty charset or file name is printed as "-" so that each line keeps its six columns.
int partsCommand(const std::vector<std::string>& args) {
  Arguments parsed = parseArguments(args, {{"message", 0, 1}}, kPartsUsage);
  if (parsed.has("help")) return writeOut(kPartsUsage), kFound;
  if (parsed.positional.size() != 1)
    fail(kBadInput, std::string("mail parts takes one FILE\n") + kPartsUsage);
  Input input = readMessage(parsed.positional[0], parsed);
  MailMessage message(input.message);
  requireParsed(message, input);
  std::string out;
  for (const Entity& entity : message.entities()) {
    // A container's size is that of its raw text; other entities are measured after decoding, so a
    // base64 content of "SGk=" counts as 2 bytes.
    size_t size = entity.multipart ? entity.content.size() : decodedContent(entity).size();
    out += std::to_string(entity.depth) + "\t" + mediaType(entity) + "\t" +
           orDash(charsetOf(entity)) + "\t" + transferEncoding(entity) + "\t" +
           std::to_string(size) + "\t" + orDash(fileName(entity)) + "\n";
  }
  writeOut(out);
  return kFound;
}

int textCommand(const std::vector<std::string>& args) {
  Arguments parsed = parseArguments(args, {{"html", 0, 0}, {"message", 0, 1}}, kTextUsage);
  if (parsed.has("help")) return writeOut(kTextUsage), kFound;
  if (parsed.positional.size() != 1)
    fail(kBadInput, std::string("mail text takes one FILE\n") + kTextUsage);
  Input input = readMessage(parsed.positional[0], parsed);
  MailMessage message(input.message);
  requireParsed(message, input);
  // These point into the message's own entity list, which lives until the end of the function.
  const Entity* plain = nullptr;
  const Entity* html = nullptr;
  for (const Entity& entity : message.entities()) {
    // A text file sent as an attachment must not be taken for the body, even when it comes before
    // it.
    if (entity.multipart || isAttachment(entity)) continue;
    std::string type = mediaType(entity);
    // Only the first of each type is kept, in depth-first order.
    if (type == "text/plain" && plain == nullptr) plain = &entity;
    if (type == "text/html" && html == nullptr) html = &entity;
  }
  // Each preference falls back to the other type, so --html still prints a plain body when there
  // is no HTML one. The result is null only when neither was found.
  const Entity* chosen = parsed.has("html") ? (html ? html : plain) : (plain ? plain : html);
  if (chosen == nullptr) fail(kNotFound, shownName(input.path) + ": no text body");
  bool unknownCharset = false;
  std::string text = decodedText(*chosen, &unknownCharset);
  // Only a warning: the text is still printed and the status stays kFound.
  if (unknownCharset)
    std::fprintf(stderr, "ostrel: %s: unknown charset %s; text left as written\n",
                 shownName(input.path).c_str(), charsetOf(*chosen).c_str());
  // Ends the output with a line end; an empty body stays empty.
  if (!text.empty() && text.back() != '\n') text += '\n';
  writeOut(text);
  return kFound;
}

// `name` made safe as one file name: its last path component, without control bytes or invalid
// UTF-8 (each replaced by '_'), without a leading '.', '-' or blank (each replaced by '_') and
// trailing dots and blanks, at most 200 bytes (cut at a character, the extension kept);
// `fallback` when nothing is left.
std::string safeFileName(const std::string& name, const std::string& fallback) {
  // Both kinds of separator count on every platform, so "docs\\a.pdf" and "docs/a.pdf" both give
  // "a.pdf". A name that ends in a separator gives an empty component and so the fallback.
  size_t slash = name.find_last_of("/\\");
  std::string_view last = slash == std::string::npos ? std::string_view(name)
                                                     : std::string_view(name).substr(slash + 1);
  std::string safe;
  for (size_t i = 0; i < last.size();) {
    unsigned char c = static_cast<unsigned char>(last[i]);
    // The length of the UTF-8 character, read from the high bits of its first byte: 0xC3 >> 5 is
    // 6, so 2 bytes; 0xE2 >> 4 is 14, so 3; 0xF0 >> 3 is 30, so 4. A stray continuation byte such
    // as 0x80 fits none and gives 0, which marks it invalid.
    size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // The bound is tested first, so the loop below never reads past the end for a character that
    // is cut short.
    bool valid = length > 0 && i + length <= last.size();
    for (size_t k = 1; valid && k < length; ++k)
      valid = (static_cast<unsigned char>(last[i + k]) & 0xC0) == 0x80;
    // Only one byte is consumed, so the bytes after a broken start are judged afresh: 0xC3
    // followed by "A" becomes "_A", and the "A" is not lost.
    if (!valid || c < 0x20 || c == 0x7F) {
      safe += '_';
      ++i;
      continue;
    }
    safe.append(last.substr(i, length));
    i += length;
  }
  while (!safe.empty() && (safe.back() == '.' || safe.back() == ' ')) safe.pop_back();
  // Stops at the first other character, so only the leading run changes: "-rf" becomes "_rf" and
  // "..a" becomes "__a", while dots further in are kept.
  for (char& c : safe) {
    if (c != '.' && c != '-' && c != ' ') break;
    c = '_';
  }
  if (safe.size() > 200) {
    size_t dot = safe.rfind('.');
    // A last dot counts as the start of an extension only when at most 16 bytes follow from it,
    // the dot included. A longer tail is treated as part of the name and may be cut.
    std::string extension =
        dot != std::string::npos && safe.size() - dot <= 16 ? safe.substr(dot) : "";
    // Leaves room for the extension: a 300-byte name ending in ".pdf" keeps up to 196 bytes, which
    // makes 200 with the extension. The loop below then steps back while the first byte dropped is
    // a continuation byte, so a character is never split; the result may be a few bytes shorter.
    size_t keep = 200 - extension.size();
    while (keep > 0 && (static_cast<unsigned char>(safe[keep]) & 0xC0) == 0x80) --keep;
    safe = safe.substr(0, keep) + extension;
  }
  // A name made only of underscores tells the user nothing, so "-", which has become "_", gives
  // the fallback as well.
  if (safe.empty() || safe.find_first_not_of('_') == std::string::npos) return fallback;
  return safe;
}

std::string joinPath(const std::string& dir, const std::string& name) {
  // For the current directory the bare name is used, so the printed path has no "./" before it.
  // Otherwise exactly one '/' is added when `dir` does not end in one: "out" and "out/" both give
  // "out/a.pdf".
  return dir.empty() || dir == "." ? name : (dir.ends_with('/') ? dir + name : dir + "/" + name);
}

bool exists(const std::string& path) {
  struct stat status;
  // lstat looks at a symbolic link itself, so a link counts as existing even when its target does
  // not. Any failure of the call is read as "not there".
  return ::lstat(path.c_str(), &status) == 0;
}

// A name not yet taken in this run: "a.pdf", then "a-2.pdf", "a-3.pdf", ...
std::string uniqueName(const std::string& name, std::set<std::string>& taken) {
  std::string candidate = name;
  size_t dot = name.rfind('.');
  // Without a dot, or with one only at the start, there is no extension and the number goes at the
  // end: "README" becomes "README-2".
  if (dot == 0 || dot == std::string::npos) dot = name.size();
  // The insert is both the test and the reservation: it fails while the candidate is taken, and
  // the first that succeeds is recorded for later calls. If "a.pdf" and "a-2.pdf" are both taken,
  // another "a.pdf" tries "a-2.pdf", then settles on "a-3.pdf".
  for (int n = 2; !taken.insert(candidate).second; ++n)
    candidate = name.substr(0, dot) + "-" + std::to_string(n) + name.substr(dot);
  return candidate;
}

void requireDirectory(const std::string& dir) {
  struct stat status;
  // stat follows symbolic links, so a link to a directory is accepted here.
  if (::stat(dir.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
    fail(kBadInput, dir + ": not a directory");
}

// Works in two passes: first every output path is settled and checked, then the files are written.
// That is how a name that already exists can stop the command before the first file is written.
int extractCommand(const std::vector<std::string>& args) {
  Arguments parsed =
      parseArguments(args, {{"dir", 'd', 1}, {"force", 'f', 0}, {"message", 0, 1}}, kExtractUsage);
  if (parsed.has("help")) return writeOut(kExtractUsage), kFound;
  if (parsed.positional.size() != 1)
    fail(kBadInput, std::string("mail extract takes one FILE\n") + kExtractUsage);
  std::string dir = parsed.value("dir", ".");
  requireDirectory(dir);
  bool force = parsed.has("force");
  Input input = readMessage(parsed.positional[0], parsed);
  MailMessage message(input.message);
  requireParsed(message, input);
  struct Output {
    std::string path;
    const Entity* entity;
  };
  std::vector<Output> outputs;
  // Two attachments with the same name would otherwise get the same path, and the second would
  // collide with the first.
  std::set<std::string> taken;
  int unnamed = 0;
  for (const Entity& entity : message.entities()) {
    // The message itself, at depth 0, is not written out as an attachment of its own, even if its
    // header fields would make it one.
    if (entity.depth == 0 || !isAttachment(entity)) continue;
    // The number goes up for each attachment, named or not, so the name matches its place: a
    // nameless one after a named one is "attachment-2".
    std::string fallback = "attachment-" + std::to_string(++unnamed);
    outputs.push_back(
        {joinPath(dir, uniqueName(safeFileName(fileName(entity), fallback), taken)), &entity});
  }
  if (outputs.empty()) fail(kNotFound, shownName(input.path) + ": no attachments");
  if (!force) {
    for (const Output& output : outputs)
      if (exists(output.path))
        fail(kBadInput, output.path + ": exists (use --force to overwrite); nothing written");
  }
  std::string out;
  for (const Output& output : outputs) {
    // Decoded one at a time as it is written, so the decoded contents are not all held in memory
    // together. `force` is passed on, so the write itself is also told whether it may replace a
    // file.
    writeNewFile(output.path, decodedContent(*output.entity), force);
    out += output.path + "\n";
  }
  writeOut(out);
  return kFound;
}

// As in extractCommand, the paths are built and checked in a first loop and written in a second.
// `paths[i]` belongs to `messages[i]`, so the two lists must keep the same order and length.
int splitCommand(const std::vector<std::string>& args) {
  Arguments parsed =
      parseArguments(args, {{"dir", 'd', 1}, {"mboxrd", 0, 0}, {"force", 'f', 0}}, kSplitUsage);
  if (parsed.has("help")) return writeOut(kSplitUsage), kFound;
  if (parsed.positional.size() != 1 || !parsed.has("dir"))
    fail(kBadInput, std::string("mail split takes one MBOX and --dir\n") + kSplitUsage);
  std::string dir = parsed.value("dir");
  requireDirectory(dir);
  const std::string& path = parsed.positional[0];
  std::string text = readFile(path);
  // A single message is refused, not written out as a lone file; the error is placed at offset 0,
  // the start of the file.
  if (!isMbox(text))
    fail(kBadInput,
         located(shownName(path), text, 0, "not an mbox: no \"From \" line at its start"));
  std::vector<std::string_view> messages = splitMbox(text);
  std::vector<std::string> paths;
  for (size_t i = 0; i < messages.size(); ++i) {
    char name[32];
    // Padded to four digits so that the names sort in message order, up to 9999; larger numbers
    // simply take more digits. `i + 1` makes the first file 0001.eml.
    std::snprintf(name, sizeof name, "%04zu.eml", i + 1);
    paths.push_back(joinPath(dir, name));
    if (!parsed.has("force") && exists(paths.back()))
      fail(kBadInput, paths.back() + ": exists (use --force to overwrite); nothing written");
  }
  std::string out;
  for (size_t i = 0; i < messages.size(); ++i) {
    // Unquoting is done only on request, since a '>' before "From " may also be part of what the
    // sender wrote. Without the option the message's bytes go out as they are in the mbox.
    if (parsed.has("mboxrd"))
      writeNewFile(paths[i], unquoteMbox(messages[i]), parsed.has("force"));
    else
      writeNewFile(paths[i], messages[i], parsed.has("force"));
    out += paths[i] + "\n";
  }
  writeOut(out);
  return kFound;
}

// Unlike the other commands it does not call requireParsed: defects() returns the failure of an
// unreadable message as a defect, so the check goes on with the next one.
int checkCommand(const std::vector<std::string>& args) {
  Arguments parsed = parseArguments(args, {}, kCheckUsage);
  if (parsed.has("help")) return writeOut(kCheckUsage), kFound;
  if (parsed.positional.empty())
    fail(kBadInput, std::string("mail check needs FILE\n") + kCheckUsage);
  int status = kFound;
  for (const std::string& path : parsed.positional) {
    std::string text;
    // A file that cannot be read is reported and skipped, so the remaining files are still
    // checked.
    try {
      text = readFile(path);
    } catch (const Failure& failure) {
      std::fprintf(stderr, "ostrel: %s\n", failure.message.c_str());
      // Overrides an earlier kNotFound, and is itself not replaced by later defects, because those
      // change the status only while it is still kFound.
      status = kBadInput;
      continue;
    }
    std::vector<std::string_view> messages;
    if (isMbox(text))
      messages = splitMbox(text);
    else
      messages.push_back(text);
    std::string out;
    for (std::string_view window : messages) {
      MailMessage message(window);
      // Defect offsets count from the message; adding where its window starts gives the offset in
      // the file, from which the line and column are worked out. This needs the windows to point
      // into `text`.
      size_t base = static_cast<size_t>(window.data() - text.data());
      for (const Defect& defect : message.defects()) {
        out += located(shownName(path), text, base + defect.offset, defect.text) + "\n";
        if (status == kFound) status = kNotFound;
      }
    }
    // Written after each file, so the results of one file are out before the next is read.
    writeOut(out);
  }
  return status;
}

}  // namespace

int mailCommand(const std::vector<std::string>& args) {
  if (args.empty()) fail(kBadInput, std::string("mail needs a command\n") + kMailUsage);
  const std::string& command = args[0];
  // The command word is dropped, so each command sees only its own options and arguments.
  std::vector<std::string> rest(args.begin() + 1, args.end());
  if (command == "--help" || command == "-h" || command == "help")
    return writeOut(kMailUsage), kFound;
  if (command == "headers") return headersCommand(rest);
  if (command == "parts") return partsCommand(rest);
  if (command == "text") return textCommand(rest);
  if (command == "extract") return extractCommand(rest);
  if (command == "split") return splitCommand(rest);
  if (command == "check") return checkCommand(rest);
  // Nothing is returned after this call, so the function relies on fail never coming back.
  fail(kBadInput, "unknown mail command '" + command + "'\n" + kMailUsage);
}

}  // namespace tool
