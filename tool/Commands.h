// The command groups of the tool; each takes the arguments after its group name and returns the
// exit status (or throws Failure).
#ifndef OSTREL_TOOL_COMMANDS_H
#define OSTREL_TOOL_COMMANDS_H

#include <string>
#include <vector>

namespace tool {

int jsonCommand(const std::vector<std::string>& args);
int mailCommand(const std::vector<std::string>& args);
int httpCommand(const std::vector<std::string>& args);

extern const char* const kJsonUsage;
extern const char* const kMailUsage;
extern const char* const kHttpUsage;

}  // namespace tool

#endif  // OSTREL_TOOL_COMMANDS_H
