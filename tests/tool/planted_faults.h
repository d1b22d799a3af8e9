// The page check's planted faults: a small package without a fault, and each kind of
// finding planted in it once, with the one finding it gives (and what browsers do without a
// fault, though the check once took it for one, with none). The check's tests hold each
// finding to its row; the test of bundle and check together holds both verdicts to it.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace tool_test {

using Files = std::map<std::string, std::string>;

extern const Files kCleanPackage;

struct PlantedFault {
  const char* name;
  Files files;  // beside, or in place of, those of the clean package
  std::string finding;  // "PAGE:LINE severity kind"; empty where the row is no fault at all
  bool unused = false;  // checked with --unused
};

std::vector<PlantedFault> PlantedFaults();

}  // namespace tool_test
