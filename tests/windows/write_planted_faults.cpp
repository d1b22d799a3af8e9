// Writes the page check's planted faults, for a comparison of the two builds' findings:
// OUT/N/ holds the clean package with row N's files over it, OUT/N.name the row's name, and
// OUT/N.unused is there when the row is checked with --unused. With --ignore-files, only the
// rows whose finding a rule may silence, each with its ignore file OUT/N.ignore beside it: a
// rule of the finding's kind and page, and one that silences nothing. Built for this
// machine, not Windows: some rows hold names that Wine's files cannot.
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
  const bool ignore_files = argc == 3 && std::string(argv[1]) == "--ignore-files";
  if (argc != 2 && !ignore_files) {
    std::fprintf(stderr, "usage: write_planted_faults [--ignore-files] OUT\n");
    return 2;
  }
  try {
    const fs::path out = argv[argc - 1];
    int index = 0;
    for (const tool_test::PlantedFault& row : tool_test::PlantedFaults()) {
      const std::string number = std::to_string(++index);
      if (ignore_files) {
        // "PAGE:LINE severity kind"; what a disc cannot hold is no rule's to silence.
        const std::size_t colon = row.finding.rfind(':');
        const std::string kind = row.finding.substr(row.finding.rfind(' ') + 1);
        if (row.finding.empty() || row.unused ||
            kind == "bad-name" || kind == "same-name" || kind == "bad-link" || kind == "not-a-file" || kind == "no-start-page") {
          continue;
        }
        Write(out / (number + ".ignore"), "# planted\n" + kind + " " + row.finding.substr(0, colon) + "\nworker gone.js\n");
      }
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
