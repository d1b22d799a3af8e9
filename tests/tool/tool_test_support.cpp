#include "tool_test_support.h"

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <vector>

#include <stdlib.h>

namespace tool_test {

void ScratchFolder::SetUp() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // A new folder for every run of every test, so that any number of test runs can share
  // a machine; the test's name only helps a reader find it.
  // A parameterized test's names hold '/'.
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  std::replace(name.begin(), name.end(), '/', '.');
  std::string pattern = (fs::temp_directory_path() / ("launcher_pack_tests." + name + ".XXXXXX")).string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr) << "cannot create a folder " << pattern;
  folder_ = pattern;
}

void ScratchFolder::TearDown() {
  if (folder_.empty()) return;
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
}

std::string ScratchFolder::Package(const Files& extra, const std::string& name) const {
  fs::remove_all(folder_ / name);
  Files files = kCleanPackage;
  for (const auto& [file, bytes] : extra) files[file] = bytes;
  for (const auto& [file, bytes] : files) Put(name + "/" + file, bytes);
  return PathOf(name);
}

std::string ScratchFolder::Put(const std::string& name, const std::string& bytes) const {
  const fs::path path = folder_ / name;
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  return path.string();
}

CommandOptions ScratchFolder::WithProgram(const std::string& name, const std::string& script) const {
  const std::string path = Put("bin/" + name, "#!/bin/sh\n" + script);
  fs::permissions(path, fs::perms::owner_all);
  CommandOptions options;
  options.path = PathOf("bin") + ":" + (std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin");
  return options;
}

std::vector<std::string> ScratchFolder::Names() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder_)) {
    names.push_back(entry.path().lexically_relative(folder_).string());  // a link by its own name
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Unescape(const std::string& text) {
  std::string bytes;
  for (std::size_t index = 0; index < text.size(); ++index) {
    if (text[index] != '\\' || index + 1 == text.size()) {
      bytes += text[index];
      continue;
    }
    const char kind = text[++index];
    if (kind == 'r') {
      bytes += '\r';
    } else if (kind == 'n') {
      bytes += '\n';
    } else if (kind == 't') {
      bytes += '\t';
    } else if (kind == 'x' && index + 2 < text.size()) {
      bytes += static_cast<char>(std::stoi(text.substr(index + 1, 2), nullptr, 16));
      index += 2;
    } else {
      bytes += kind;
    }
  }
  return bytes;
}

nlohmann::json ListJson(const std::string& file) {
  const CommandResult listed = RunTool({"list", file, "--json"});
  EXPECT_EQ(listed.exit_code, 0) << listed.Describe();
  try {
    return nlohmann::json::parse(listed.out);
  } catch (const nlohmann::json::exception& error) {
    ADD_FAILURE() << "list --json printed no JSON document: " << error.what() << "\n" << listed.Describe();
    return {};
  }
}

}  // namespace tool_test
