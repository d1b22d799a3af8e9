// package_tool: makes, shows and checks launcher packages.
#include <iostream>
#include <string>
#include <vector>

#include "file_stream.h"
#include "package_tool.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitProblems = 1;
constexpr int kExitUsage = 2;

int Usage() {
  std::cerr << "usage:\n"
               "  package_tool write LAUNCHER OUTPUT TEXT_FILE...\n"
               "      appends a package table to a bare LAUNCHER and writes OUTPUT;\n"
               "      each TEXT_FILE becomes an entry named after it, whose first line is the package code\n"
               "  package_tool show FILE\n"
               "      lists the package table of FILE as the launcher reads it\n"
               "  package_tool check FILE\n"
               "      exits 0 only when the launcher opens the start page for every entry of FILE\n";
  return kExitUsage;
}

bool Inspect(const std::string& path, package_tool::TableReport& report) {
  package_tool::FileStream file(path);
  if (!file.is_open()) {
    std::cerr << "cannot open " << path << "\n";
    return false;
  }
  report = package_tool::InspectPackageTable(file);
  return true;
}

int Write(const std::vector<std::string>& arguments) {
  if (arguments.size() < 3) return Usage();
  std::vector<package_table::PackageEntry> entries;
  std::string error;
  for (std::size_t index = 2; index < arguments.size(); ++index) {
    package_table::PackageEntry entry;
    if (!package_tool::LoadEntry(arguments[index], entry, error)) {
      std::cerr << error << "\n";
      return kExitProblems;
    }
    entries.push_back(std::move(entry));
  }
  if (!package_tool::WritePackage(arguments[0], arguments[1], entries, error)) {
    std::cerr << error << "\n";
    return kExitProblems;
  }
  std::cout << "wrote " << arguments[1] << " with " << entries.size() << " entries\n";
  return kExitOk;
}

int Show(const std::string& path) {
  package_tool::TableReport report;
  if (!Inspect(path, report)) return kExitProblems;
  std::cout << package_tool::DescribeTable(report);
  return kExitOk;
}

int Check(const std::string& path) {
  package_tool::TableReport report;
  if (!Inspect(path, report)) return kExitProblems;
  std::vector<std::string> problems = package_tool::FindProblems(report);
  for (std::string& problem : package_tool::FindPackageFolderProblems(path)) problems.push_back(std::move(problem));
  for (const std::string& problem : problems) std::cout << path << ": " << problem << "\n";
  if (problems.empty()) std::cout << path << ": " << report.count << " entries, all good\n";
  return problems.empty() ? kExitOk : kExitProblems;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.empty()) return Usage();
  const std::string& command = arguments[0];
  const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
  if (command == "write") return Write(rest);
  if (command == "show" && rest.size() == 1) return Show(rest[0]);
  if (command == "check" && rest.size() == 1) return Check(rest[0]);
  return Usage();
}
