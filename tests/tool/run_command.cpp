#include "run_command.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace tool_test {
namespace {

void ReadBoth(int out_fd, int err_fd, std::string& out, std::string& err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open_count = 2;
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) continue;
    for (int index = 0; index < 2; ++index) {
      if (fds[index].fd < 0 || fds[index].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = read(fds[index].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[index]->append(buffer, static_cast<std::size_t>(got));
      } else {
        close(fds[index].fd);
        fds[index].fd = -1;
        --open_count;
      }
    }
  }
}

}  // namespace

std::string CommandResult::Describe() const {
  return "exit code " + std::to_string(exit_code) + "\n--- stdout\n" + out + "--- stderr\n" + err;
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
    if (!unset && std::none_of(changes.begin(), changes.end(), same_name)) variables.push_back(text);
  }
  for (const auto& [name, value] : changes) variables.push_back(name + "=" + value);
  return variables;
}

CommandResult RunCommand(const std::vector<std::string>& argv, const CommandOptions& options) {
  std::vector<std::string> variables = ChildEnvironment(options);
  std::vector<char*> child_environment;
  for (std::string& variable : variables) child_environment.push_back(variable.data());
  child_environment.push_back(nullptr);
  std::vector<char*> words;
  for (const std::string& word : argv) words.push_back(const_cast<char*>(word.c_str()));
  words.push_back(nullptr);
  int out_pipe[2];
  int err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(err_pipe[0]);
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
        _exit(126);
      }
    }
    environ = child_environment.data();  // execvp searches the child's own PATH
    execvp(words[0], words.data());
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  CommandResult result;
  ReadBoth(out_pipe[0], err_pipe[0], result.out, result.err);
  int status = 0;
  waitpid(child, &status, 0);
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
