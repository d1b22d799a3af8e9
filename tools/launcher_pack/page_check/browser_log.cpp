// What the browser writes to its log, read alike on every system.
#include <fstream>
#include <string>

#include "browser_process.h"
#include "shown_name.h"

namespace launcher_pack {

std::string FatalLine(const std::filesystem::path& log) {
  std::ifstream in(log, std::ios::binary);
  std::string line;
  std::string fatal;
  while (std::getline(in, line)) {
    const std::size_t at = line.find(":FATAL:");
    const std::size_t text = line.find("] ", at);
    if (at == std::string::npos || text == std::string::npos) continue;
    fatal = line.substr(text + 2);
    while (fatal.ends_with('.') || fatal.ends_with('\r')) fatal.pop_back();
  }
  // The browser's words, shown as names are: they reach the terminal.
  return ShownName(fatal);
}

}  // namespace launcher_pack
