// Writes the page check's planted faults, for a comparison of the two builds' findings:
// OUT/N/ holds the clean package with row N's files over it, OUT/N.name the row's name, and
// OUT/N.unused is there when the row is checked with --unused.
// Built for this machine, not Windows: some rows hold names that Wine's files cannot.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "planted_faults.h"

namespace fs = std::filesystem;

namespace {

void Write(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out << bytes;
  if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_planted_faults OUT\n");
    return 2;
  }
  try {
    const fs::path out = argv[1];
    int index = 0;
    for (const tool_test::PlantedFault& row : tool_test::PlantedFaults()) {
      const std::string number = std::to_string(++index);
      tool_test::Files files = tool_test::kCleanPackage;
      for (const auto& [name, bytes] : row.files) files[name] = bytes;
      for (const auto& [name, bytes] : files) Write(out / number / name, bytes);
      Write(out / (number + ".name"), std::string(row.name) + "\n");
      if (row.unused) Write(out / (number + ".unused"), "");
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "write_planted_faults: %s\n", error.what());
    return 1;
  }
  return 0;
}
