#include "Cli.h"
#include "Commands.h"
namespace tool {
const char* const kMailUsage = "";
int mailCommand(const std::vector<std::string>&) { return 2; }
}  // namespace tool
