// Runs another program with an argument vector, never through a shell, so that no path or
// label can change what is run.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifndef _WIN32
#include <sys/types.h>
#endif

#include "files.h"

namespace launcher_pack {

// The program's full path, found on PATH; empty when it is not installed.
std::optional<std::filesystem::path> FindOnPath(const std::string& program);
// In the first folder on PATH that holds any of `programs`, the first of them it holds: the
// order of PATH decides, then the order of the names.
std::optional<std::filesystem::path> FindOnPath(std::initializer_list<std::string_view> programs);

struct ProgramRun {
  int exit_code = -1;
  std::string output;  // its standard output and error, together
};

// Runs `program` with `arguments` and waits for it. Throws a ToolError when it cannot start.
ProgramRun RunProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments);

#ifdef _WIN32
// The command line that starts `program` with `arguments`: each one quoted so that the C
// runtime splits it back into the same arguments.
std::wstring CommandLine(const std::filesystem::path& program, const std::vector<std::string>& arguments);
#else
// Which of a started program's streams reach the pipe; the others read or write /dev/null.
enum class Captured { kOutputAndError, kErrorOnly };

struct StartedProgram {
  pid_t id = 0;
  FileHandle output;  // the pipe's read end; the program holds the only write end
};

// Starts `program` with `arguments`, its standard input from /dev/null, in this process's
// environment with each of `settings` ("NAME=value") in place of the variable it names.
// With `own_group`, it and what it starts are in a process group of their own, which
// kill(-id, ...) ends whole. Throws a ToolError when it cannot start.
StartedProgram StartProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                            Captured captured, bool own_group, const std::vector<std::string>& settings = {});
#endif

}  // namespace launcher_pack
