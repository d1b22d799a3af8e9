/*
 * Runs a program as a child process and gathers its output and exit status, with a small model of
 * how a terminal would draw that output. RunCommand builds the argument and environment arrays,
 * opens the pipes and perhaps a pseudo-terminal, and only then forks. The child wires up its
 * descriptors, applies the limits asked for and execs, while the parent drops its copies of the
 * write ends, drains the output and then reaps the child. ScreenAfter stands apart from this and
 * works on bytes alone.
 */
#include "run_command.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace tool_test {
namespace {

// Reads each descriptor into its sink until its end, which for a terminal is the error (EIO)
// that reading it gives once the program's side is closed.
void ReadAll(std::vector<std::pair<int, std::string*>> sources) {
  // All sources are polled together, because a program blocked on one full pipe would never close
  // the other. An index means the same source in fds and sinks.
  std::vector<pollfd> fds;
  std::vector<std::string*> sinks;
  for (const auto& [fd, sink] : sources) {
    fds.push_back({fd, POLLIN, 0});
    sinks.push_back(sink);
  }
  std::size_t open_count = fds.size();
  while (open_count > 0) {
    if (poll(fds.data(), fds.size(), -1) < 0) continue;
    for (std::size_t index = 0; index < fds.size(); ++index) {
      // A hangup also sets revents, so a closed source still reaches read, which then reports the
      // end.
      if (fds[index].fd < 0 || fds[index].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = read(fds[index].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[index]->append(buffer, static_cast<std::size_t>(got));
      } else {
        close(fds[index].fd);
        // poll skips negative descriptors, so a finished source keeps its slot and the indexes
        // stay aligned.
        fds[index].fd = -1;
        --open_count;
      }
    }
  }
}

// A pseudo-terminal's two ends, closed on exec, in raw mode: no line end is translated.
struct PseudoTerminal {
  int ours = -1;
  int programs = -1;
};

PseudoTerminal OpenPseudoTerminal() {
  PseudoTerminal terminal;
  terminal.ours = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char name[128];
  if (terminal.ours < 0 || grantpt(terminal.ours) != 0 || unlockpt(terminal.ours) != 0 ||
      ptsname_r(terminal.ours, name, sizeof name) != 0) {
    throw std::runtime_error("cannot open a pseudo-terminal");
  }
  terminal.programs = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios mode{};
  if (terminal.programs < 0 || tcgetattr(terminal.programs, &mode) != 0) {
    throw std::runtime_error("cannot open the program's end of a pseudo-terminal");
  }
  cfmakeraw(&mode);
  if (tcsetattr(terminal.programs, TCSANOW, &mode) != 0) throw std::runtime_error("cannot set a terminal raw");
  return terminal;
}

}  // namespace

std::string CommandResult::Describe() const {
  return "exit code " + std::to_string(exit_code) + "\n--- stdout\n" + out + "--- stderr\n" + err +
         (terminal.empty() ? "" : "--- terminal\n" + terminal + "\n");
}

Screen ScreenAfter(std::string_view bytes) {
  Screen screen;
  // There is one line from the start, so empty input gives a single empty line and back() is
  // valid.
  std::vector<std::string> cells{""};
  for (const char c : bytes) {
    std::string& line = cells.back();
    if (c == '\r') {
      screen.column = 0;
    } else if (c == '\n') {
      cells.emplace_back();
      screen.column = 0;
    } else if (c == '\b') {
      if (screen.column > 0) --screen.column;
    } else {
      // The column is never past the line's end, so this adds at most one cell. For "ab\rX", X
      // replaces a, giving "Xb" with column 1.
      if (line.size() <= screen.column) line.resize(screen.column + 1, ' ');
      line[screen.column++] = c;
    }
  }
  screen.lines.clear();
  for (std::string& line : cells) {
    // On a line of blanks the search gives npos, and npos + 1 wraps to 0, which erases the whole
    // line.
    line.erase(line.find_last_not_of(' ') + 1);
    screen.lines.push_back(line);
  }
  return screen;
}

// The child's environment, made before fork: between fork and exec, a child of a process
// with other threads may only make calls that take no lock, which setenv does.
std::vector<std::string> ChildEnvironment(const CommandOptions& options) {
  std::vector<std::pair<std::string, std::string>> changes = options.environment;
  if (options.path) changes.emplace_back("PATH", *options.path);
  std::vector<std::string> variables;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string text = *variable;
    const std::string name = text.substr(0, text.find('='));
    const auto same_name = [&name](const auto& change) { return change.first == name; };
    const bool unset = std::find(options.unset.begin(), options.unset.end(), name) != options.unset.end();
    // A changed variable is left out here and added below: "A=1" with a change of A to 2 yields
    // only "A=2". A name both unset and changed is still set.
    if (!unset && std::none_of(changes.begin(), changes.end(), same_name)) variables.push_back(text);
  }
  for (const auto& [name, value] : changes) variables.push_back(name + "=" + value);
  return variables;
}

CommandResult RunCommand(const std::vector<std::string>& argv, const CommandOptions& options) {
  // The pointer array below points into these strings, so they must stay alive and unmodified
  // until the exec.
  std::vector<std::string> variables = ChildEnvironment(options);
  std::vector<char*> child_environment;
  for (std::string& variable : variables) child_environment.push_back(variable.data());
  child_environment.push_back(nullptr);
  std::vector<char*> words;
  for (const std::string& word : argv) words.push_back(const_cast<char*>(word.c_str()));
  words.push_back(nullptr);
  int out_pipe[2];
  int err_pipe[2];
  // Close-on-exec is set as the pipes are made, so a program started by another thread can't
  // inherit a write end and delay the end of output. The copies dup2 makes lack the flag and
  // survive the exec.
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  PseudoTerminal terminal;
  if (options.terminal != Terminal::kNone) terminal = OpenPseudoTerminal();
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    dup2(options.terminal == Terminal::kStdoutAndStderr ? terminal.programs : out_pipe[1], 1);
    dup2(options.terminal == Terminal::kNone ? err_pipe[1] : terminal.programs, 2);
    close(out_pipe[0]);
    close(err_pipe[0]);
    // Standard input is empty, so a program that reads it meets the end at once instead of
    // waiting.
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    if (options.file_size_limit) {
      // A write past the limit then fails with EFBIG instead of killing the writer.
      signal(SIGXFSZ, SIG_IGN);
      const auto limit = static_cast<rlim_t>(*options.file_size_limit);
      const rlimit limits{limit, limit};
      setrlimit(RLIMIT_FSIZE, &limits);
    }
    if (options.obey_permissions && geteuid() == 0) {
      // Without these in its bounding set, root's next program starts without them.
      if (prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0 ||
          prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) != 0) {
        static const char message[] = "run_command: cannot give up the right to pass file permissions\n";
        (void)!write(2, message, sizeof message - 1);
        // _exit skips the exit handlers and stdio buffers copied from the parent, which would
        // otherwise run or be flushed twice.
        _exit(126);
      }
    }
    environ = child_environment.data();  // execvp searches the child's own PATH
    execvp(words[0], words.data());
    // Reached only when execvp fails; 127 is what a shell reports for a command it can't find.
    _exit(127);
  }
  // While the parent holds a write end, reading its pipe never reaches the end, so these must
  // close before ReadAll.
  close(out_pipe[1]);
  close(err_pipe[1]);
  CommandResult result;
  std::vector<std::pair<int, std::string*>> sources{{out_pipe[0], &result.out}, {err_pipe[0], &result.err}};
  if (options.terminal != Terminal::kNone) {
    close(terminal.programs);
    sources.emplace_back(terminal.ours, &result.terminal);
  }
  // Draining comes before waitpid, since a child with more output than a pipe holds can't exit
  // until someone reads it.
  ReadAll(std::move(sources));
  int status = 0;
  waitpid(child, &status, 0);
  // Death by a signal is told as shells do: signal 9 gives 137.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::string ToolPath() { return LAUNCHER_PACK_PATH; }

CommandResult RunTool(const std::vector<std::string>& arguments, const CommandOptions& options) {
  std::vector<std::string> argv{ToolPath()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return RunCommand(argv, options);
}

}  // namespace tool_test
