#include "Cli.h"
#include "Commands.h"
namespace tool {
const char* const kHttpUsage = "";
int httpCommand(const std::vector<std::string>&) { return 2; }
}  // namespace tool
