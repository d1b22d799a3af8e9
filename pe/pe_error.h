// Why an executable or an icon cannot be read or changed: a sentence's worth of words,
// without the file's name, which the caller knows.
#pragma once

#include <stdexcept>
#include <string>

namespace pe {

class PeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

[[noreturn]] inline void Fail(const std::string& why) { throw PeError(why); }

}  // namespace pe
