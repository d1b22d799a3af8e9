// The one way launcher-pack fails: a sentence for the user and the exit code that goes
// with it. Thrown where the failure is found, caught once in main; a thread pool passes it
// on unchanged.
//
// The exit codes, for every command:
//   0  done.
//   1  the input is not what the command needs: a damaged or signed file, a launcher that
//      is not one, an entry file without a package code, a folder a disc cannot hold, pages
//      with errors, a target that is not to be replaced. Nothing was written. (check: the
//      launcher would not open the start page for every entry.)
//   2  the command line is wrong: an option's value that cannot be right whatever the files
//      hold (usage, checked beside the options before any file is opened); or a file
//      cannot be read or written, or is in use by another launcher-pack (I/O).
#pragma once

#include <stdexcept>
#include <string>

namespace launcher_pack {

inline constexpr int kExitOk = 0;
inline constexpr int kExitRefused = 1;
inline constexpr int kExitUsageOrIo = 2;

class ToolError : public std::runtime_error {
 public:
  ToolError(int exit_code, const std::string& sentence) : std::runtime_error(sentence), exit_code_(exit_code) {}
  int exit_code() const { return exit_code_; }

 private:
  int exit_code_;
};

// The input is not what the command needs.
[[noreturn]] inline void Refuse(const std::string& sentence) { throw ToolError(kExitRefused, sentence); }
// The command line is wrong, whatever the files hold.
[[noreturn]] inline void FailUsage(const std::string& sentence) { throw ToolError(kExitUsageOrIo, sentence); }
// A file cannot be read or written, now.
[[noreturn]] inline void FailIo(const std::string& sentence) { throw ToolError(kExitUsageOrIo, sentence); }

}  // namespace launcher_pack
