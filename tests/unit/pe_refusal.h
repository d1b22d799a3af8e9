// What a reader or writer of pe/ says when it refuses, for tables of damaged inputs.
#pragma once

#include <string>

#include "pe_error.h"

namespace test {

// The refusal `action` raises, or "(none)" when it raises none.
template <typename Action>
std::string PeRefusal(Action&& action) {
  try {
    action();
  } catch (const pe::PeError& error) {
    return error.what();
  }
  return "(none)";
}

}  // namespace test
