// A scratch folder per test, files in it, and the tool's listing read back.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "json_bytes.h"
#include "planted_faults.h"
#include "run_command.h"

namespace tool_test {

namespace fs = std::filesystem;

class ScratchFolder : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string Put(const std::string& name, const std::string& bytes) const;
  // The folder NAME afresh: the planted faults' clean package with `extra` over it.
  std::string Package(const Files& extra, const std::string& name = "pages") const;
  // A shell script in bin/ that stands in for a program; the options run it first on PATH.
  CommandOptions WithProgram(const std::string& name, const std::string& script) const;
  std::string PathOf(const std::string& name) const { return (folder_ / name).string(); }
  // Every name in the folder, so that a test can see that nothing was left behind.
  std::vector<std::string> Names() const;

  fs::path folder_;
};

std::string ReadFile(const std::string& path);

// The bytes that a text listing's escaped text stands for.
std::string Unescape(const std::string& text);

using test::JsonBytes;

// `list --json` of `file`, parsed; fails the test when the output is not one JSON document.
nlohmann::json ListJson(const std::string& file);

}  // namespace tool_test
