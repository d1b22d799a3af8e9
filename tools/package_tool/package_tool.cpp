#include "package_tool.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "file_stream.h"

namespace package_tool {
namespace {

using package_table::EntryOutcome;

std::string ReadName(package_table::ReadableFile& file, const package_table::EntryText& entry) {
  std::string name(static_cast<std::size_t>(entry.name_length), '\0');
  if (!file.SetPosition(entry.name_offset) || !package_table::ReadExactly(file, name.data(), entry.name_length)) {
    return {};
  }
  return name;
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
  std::ifstream stream(path, std::ios::binary);
  if (!stream) return false;
  bytes.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
  return !stream.bad();
}

const char* OutcomeText(EntryOutcome outcome) {
  switch (outcome) {
    case EntryOutcome::kGood: return "good";
    case EntryOutcome::kNoLines: return "damaged: its text has no line, so no package code";
    case EntryOutcome::kCutShort: return "damaged: its fields run past the end of the file";
  }
  return "";
}

}  // namespace

TableReport InspectPackageTable(package_table::ReadableFile& file) {
  TableReport report;
  const package_table::TableLocation location = package_table::FindPackageTable(file);
  report.found = location.found;
  report.k = location.k;
  if (!location.found) return report;
  const package_table::TableHeader header = package_table::ReadPackageTableHeader(file, location.k);
  report.header_intact = header.intact;
  report.count = header.count;
  if (!header.intact) return report;

  std::int64_t position = header.first_entry;
  package_table::EntryText entry;
  for (std::int32_t index = 0; index < header.count; ++index) {
    EntryReport line;
    line.outcome = package_table::ReadPackageEntry(file, position, entry);
    line.text_size = static_cast<std::int32_t>(entry.text.size());
    if (line.outcome == EntryOutcome::kGood) line.package_code = std::string(entry.lines.front());
    if (line.outcome != EntryOutcome::kCutShort) line.name = ReadName(file, entry);
    report.entries.push_back(line);
    if (line.outcome == EntryOutcome::kCutShort) break;
  }
  return report;
}

std::vector<std::string> FindProblems(const TableReport& report) {
  std::vector<std::string> problems;
  if (!report.found) {
    problems.push_back("no package table: the launcher shows \"Invalid file.\"");
    return problems;
  }
  if (!report.header_intact) {
    problems.push_back("the table's length field points outside the file: the launcher shows \"Invalid file.\"");
    return problems;
  }
  if (report.count <= 0) problems.push_back("the table has no entries: the launcher opens nothing");
  for (std::size_t index = 0; index < report.entries.size(); ++index) {
    const EntryReport& entry = report.entries[index];
    if (entry.outcome != EntryOutcome::kGood) {
      problems.push_back("entry " + std::to_string(index + 1) + " is " + OutcomeText(entry.outcome) +
                         ": the launcher shows \"Invalid file.\"");
    }
  }
  const auto listed = static_cast<std::int64_t>(report.entries.size());
  if (report.count > listed) {
    problems.push_back(std::to_string(report.count - listed) + " further entries cannot be located");
  }
  return problems;
}

std::vector<std::string> FindPackageFolderProblems(const std::string& launcher) {
  const std::filesystem::path start_page = std::filesystem::path(launcher).parent_path() / "package" / "start.html";
  std::error_code error;
  if (std::filesystem::is_regular_file(start_page, error)) return {};
  return {"no " + start_page.string() + " beside it: the browser would open a missing page"};
}

std::string DescribeTable(const TableReport& report) {
  std::ostringstream out;
  if (!report.found) {
    out << "no package table\n";
    return out.str();
  }
  out << "package table found";
  if (report.k > 1) out << ", followed by " << 4 * (report.k - 1) << " further bytes";
  out << "\n";
  if (!report.header_intact) {
    out << "length field points outside the file\n";
    return out.str();
  }
  out << "entries: " << report.count << "\n";
  for (std::size_t index = 0; index < report.entries.size(); ++index) {
    const EntryReport& entry = report.entries[index];
    out << "  " << index + 1 << ". ";
    if (entry.outcome == EntryOutcome::kCutShort) {
      out << OutcomeText(entry.outcome) << "\n";
      continue;
    }
    out << '"' << entry.name << "\", " << entry.text_size << " bytes of text, ";
    if (entry.outcome == EntryOutcome::kGood) {
      out << "package code \"" << entry.package_code << "\"\n";
    } else {
      out << OutcomeText(entry.outcome) << "\n";
    }
  }
  return out.str();
}

bool LoadEntry(const std::string& path, package_table::PackageEntry& entry, std::string& error) {
  if (!ReadWholeFile(path, entry.text)) {
    error = "cannot read " + path;
    return false;
  }
  entry.name = std::filesystem::path(path).filename().string();
  if (package_table::SplitIntoLines(entry.text).empty()) {
    error = path + " holds no line of text (it is empty or starts with a NUL byte), so no package code";
    return false;
  }
  return true;
}

bool WritePackage(const std::string& launcher, const std::string& output,
                  const std::vector<package_table::PackageEntry>& entries, std::string& error) {
  std::string image;
  if (!ReadWholeFile(launcher, image)) {
    error = "cannot read " + launcher;
    return false;
  }
  {
    FileStream file(launcher);
    if (file.is_open() && package_table::FindPackageTable(file).found) {
      error = launcher + " already carries a package table; start from the bare launcher";
      return false;
    }
  }
  std::string table;
  if (!package_table::EncodePackageTable(entries, table)) {
    error = "the entries are too large for a package table";
    return false;
  }
  std::ofstream stream(output, std::ios::binary | std::ios::trunc);
  stream << image << table;
  stream.close();
  if (!stream) {
    error = "cannot write " + output;
    return false;
  }
  return true;
}

}  // namespace package_tool
