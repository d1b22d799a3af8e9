// Runs another program with an argument vector, never through a shell, so that no path or
// label can change what is run.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace launcher_pack {

// The program's full path, found on PATH; empty when it is not installed.
std::optional<std::filesystem::path> FindOnPath(const std::string& program);

struct ProgramRun {
  int exit_code = -1;
  std::string output;  // its standard output and error, together
};

// Runs `program` with `arguments` and waits for it. Throws a ToolError when it cannot start.
ProgramRun RunProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments);

}  // namespace launcher_pack
