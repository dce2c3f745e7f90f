// ostrel: edit JSON files in place keeping their layout, take mail apart, read HTTP messages.
#include <iostream>
#include <string>
#include <vector>

#include "Cli.h"
#include "Commands.h"
#include "Exception.h"

namespace {

const char* const kUsage =
    "usage: ostrel <group> <command> [options] [arguments]\n"
    "\n"
    "  ostrel json get|set|erase|append|size|keys|entries|validate|pretty|compact ...\n"
    "  ostrel mail headers|parts|text|extract|split|check ...\n"
    "  ostrel http parse FILE\n"
    "\n"
    "`ostrel <group> --help` and `ostrel <group> <command> --help` describe each command.\n"
    "FILE may be '-' for standard input. Exit status: 0 done, 1 not found, 2 bad use or bad "
    "input.\n";

}  // namespace

// Takes the first argument as the group and passes the rest to that group's function, whose return
// value becomes the exit status. Exceptions of the types caught below become one message on
// standard error plus a status.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::cerr << kUsage;
    return tool::kBadInput;
  }
  // Requested help goes to standard output with status 0, while the same text after a missing
  // group goes to standard error as bad use.
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    std::cout << kUsage;
    return 0;
  }
  std::string group = args[0];
  // `json get a.json` leaves `get a.json`, so the group was copied out first.
  args.erase(args.begin());
  try {
    if (group == "json") return tool::jsonCommand(args);
    if (group == "mail") return tool::mailCommand(args);
    if (group == "http") return tool::httpCommand(args);
    std::cerr << "ostrel: unknown command group '" << group << "'\n" << kUsage;
    return tool::kBadInput;
  } catch (const tool::Failure& failure) {
    // Pushes out results already written, so they come before the error on a shared terminal.
    std::cout.flush();
    // Adds a newline only when the message lacks one.
    std::cerr << "ostrel: " << failure.message << (failure.message.ends_with('\n') ? "" : "\n");
    // A Failure carries its own status; the handlers below return a fixed one.
    return failure.status;
  } catch (const ostrel::Exception& exception) {
    std::cout.flush();
    std::cerr << "ostrel: " << exception.text << '\n';
    return tool::kBadInput;
  } catch (const std::bad_alloc&) {
    std::cerr << "ostrel: out of memory\n";
    return tool::kBadInput;
  }
}
