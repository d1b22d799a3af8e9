// Runs a program the way a user's shell would, and keeps what it said and how it ended.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tool_test {

struct CommandResult {
  int exit_code = -1;
  std::string out;
  std::string err;
  std::string Describe() const;
};

struct CommandOptions {
  std::optional<std::string> path;          // PATH for the program, when set
  std::optional<std::int64_t> file_size_limit;  // RLIMIT_FSIZE, so that writes past it fail
  std::vector<std::pair<std::string, std::string>> environment;  // set on top of the test's own
  std::vector<std::string> unset;  // names taken out of the test's own
  // Run as root, the program still meets each file's permissions: it loses the right to
  // read, write and search past them.
  bool obey_permissions = false;
};

// Safe to call from several threads at once.
CommandResult RunCommand(const std::vector<std::string>& argv, const CommandOptions& options = {});

// launcher-pack itself, with `arguments`.
CommandResult RunTool(const std::vector<std::string>& arguments, const CommandOptions& options = {});
std::string ToolPath();

}  // namespace tool_test
