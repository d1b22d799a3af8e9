// What check found, in the forms that CI systems read: JUnit XML, SARIF 2.1.0 and GitHub's
// workflow annotations, from the final list of findings the check hands to its output, and
// the launcher's own checks beside them. Names reach each form as the messages show them
// (ShownName, ShownPath); where a form can carry more, the exact bytes go as the JSON
// document gives them (`page_hex`).
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "page_check_command.h"
#include "table_report.h"

namespace launcher_pack {

enum class ReportFormat { kText, kJson, kJunit, kSarif, kGithub };

// "text", "json", "junit", "sarif", "github".
std::string_view ReportFormatName(ReportFormat format);
std::optional<ReportFormat> ReportFormatNamed(std::string_view name);

// The launcher that check read, and what its checks found.
struct LauncherReport {
  std::string shown;            // as the user named it
  std::filesystem::path file;   // its path, for its name and folder
  const CheckVerdict* verdict = nullptr;
};

// `pages` (when given) and `launcher` (when given) in `format`, which is one of the CI forms
// (not text or JSON), on `out`.
void WriteCiReport(std::ostream& out, ReportFormat format, const PageCheckRun* pages, const LauncherReport* launcher);

// A run that failed (`sentence`, `exit_code`) in `format`, one of the CI forms: an error of
// `file` for JUnit, a run that did not succeed for SARIF, an annotation for GitHub.
void WriteCiFailure(std::ostream& out, ReportFormat format, const std::string& file, const std::string& sentence,
                    int exit_code);

// One annotation's property value, and its message, escaped as GitHub's workflow commands
// read them.
std::string GithubProperty(std::string_view value);
std::string GithubMessage(std::string_view message);

}  // namespace launcher_pack
