// The runner of other programs on Linux and other POSIX systems.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files.h"
#include "run_program.h"
#include "shown_name.h"
#include "tool_error.h"

extern char** environ;

namespace launcher_pack {

namespace {

class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
};

class SpawnAttributes {
 public:
  SpawnAttributes() { posix_spawnattr_init(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_{};
};

// This process's environment, each of `settings` ("NAME=value") replacing the variable
// of its name. The pointers lead into `settings` and `environ`, which must outlive them.
std::vector<char*> EnvironmentWith(std::vector<std::string>& settings) {
  // "NAME=", which a variable of that name starts with.
  auto name_of = [](std::string_view variable) { return variable.substr(0, variable.find('=') + 1); };
  std::vector<char*> variables;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const bool replaced = std::any_of(settings.begin(), settings.end(), [&](const std::string& setting) {
      return name_of(*variable) == name_of(setting);
    });
    if (!replaced) variables.push_back(*variable);
  }
  for (std::string& setting : settings) variables.push_back(setting.data());
  variables.push_back(nullptr);
  return variables;
}

}  // namespace

StartedProgram StartProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                            Captured captured, bool own_group, const std::vector<std::string>& settings) {
  int ends[2];
  // Closed on exec: no other program this one starts meanwhile holds the pipe open.
  if (pipe2(ends, O_CLOEXEC) != 0) FailIo("cannot make a pipe: " + LastSystemError() + ".");
  FileHandle read_end(ends[0]);
  const FileHandle write_end(ends[1]);

  std::vector<std::string> words{program.string()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  SpawnActions actions;
  posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  if (captured == Captured::kOutputAndError) {
    posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), 1);
  } else {
    posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), 2);
  SpawnAttributes attributes;
  if (own_group) {
    posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(attributes.get(), 0);
  }
  std::vector<std::string> replacing(settings);
  const std::vector<char*> environment = EnvironmentWith(replacing);
  pid_t child = 0;
  if (const int error =
          posix_spawn(&child, program.c_str(), actions.get(), attributes.get(), argv.data(), environment.data());
      error != 0) {
    errno = error;
    FailIo("cannot start " + ShownPath(program) + ": " + LastSystemError() + ".");
  }
  return {child, std::move(read_end)};
}

ProgramRun RunProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  const StartedProgram started = StartProgram(program, arguments, Captured::kOutputAndError, false);
  ProgramRun run;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(started.output.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    run.output.append(buffer, static_cast<std::size_t>(got));
  }
  int status = 0;
  while (waitpid(started.id, &status, 0) < 0 && errno == EINTR) {
  }
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

}  // namespace launcher_pack
