// The one way launcher-pack fails: a sentence for the user and the exit code that goes
// with it. Thrown where the failure is found, caught once in main.
#pragma once

#include <stdexcept>
#include <string>

namespace launcher_pack {

inline constexpr int kExitOk = 0;
// The file is not what the command needs (damaged, signed, no table): nothing was written.
inline constexpr int kExitRefused = 1;
// The command line is wrong, or a file cannot be read or written.
inline constexpr int kExitUsageOrIo = 2;

class ToolError : public std::runtime_error {
 public:
  ToolError(int exit_code, const std::string& sentence) : std::runtime_error(sentence), exit_code_(exit_code) {}
  int exit_code() const { return exit_code_; }

 private:
  int exit_code_;
};

[[noreturn]] inline void Refuse(const std::string& sentence) { throw ToolError(kExitRefused, sentence); }
[[noreturn]] inline void FailIo(const std::string& sentence) { throw ToolError(kExitUsageOrIo, sentence); }

}  // namespace launcher_pack
