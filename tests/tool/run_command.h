// Runs a program the way a user's shell would, and keeps what it said and how it ended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tool_test {

struct CommandResult {
  int exit_code = -1;
  std::string out;
  std::string err;
  std::string terminal;  // what the program wrote to its terminal, when it had one
  std::string Describe() const;
};

// Where a program's output goes: pipes of its own, or a terminal (a pseudo-terminal in raw
// mode, whose bytes arrive as written) for stderr alone or for both streams.
enum class Terminal { kNone, kStderr, kStdoutAndStderr };

struct CommandOptions {
  std::optional<std::string> path;          // PATH for the program, when set
  std::optional<std::int64_t> file_size_limit;  // RLIMIT_FSIZE, so that writes past it fail
  std::vector<std::pair<std::string, std::string>> environment;  // set on top of the test's own
  std::vector<std::string> unset;  // names taken out of the test's own
  // Run as root, the program still meets each file's permissions: it loses the right to
  // read, write and search past them.
  bool obey_permissions = false;
  Terminal terminal = Terminal::kNone;
};

// What a terminal shows after `bytes`: its lines, and where the cursor is. Characters
// overwrite what is under the cursor; carriage return, backspace and line feed move it.
struct Screen {
  std::vector<std::string> lines{""};  // each without the blanks at its end
  std::size_t column = 0;
  // The cursor's line holds nothing, and the cursor is at its start: the next text begins
  // a line of its own.
  bool AtFreshLine() const { return lines.back().empty() && column == 0; }
};
Screen ScreenAfter(std::string_view bytes);

// Safe to call from several threads at once.
CommandResult RunCommand(const std::vector<std::string>& argv, const CommandOptions& options = {});

// launcher-pack itself, with `arguments`.
CommandResult RunTool(const std::vector<std::string>& arguments, const CommandOptions& options = {});
std::string ToolPath();

}  // namespace tool_test
