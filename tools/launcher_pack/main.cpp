// launcher-pack: makes launcher packages, and lists, checks and strips them.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "branding_options.h"
#include "bundle.h"
#include "files.h"
#include "json_output.h"
#include "listing.h"
#include "package_folder.h"
#include "progress.h"
#include "report_formats.h"
#include "shown_name.h"
#include "table_edit.h"
#include "table_report.h"
#include "tool_error.h"
#include "utf8.h"
#include "version_info.h"
#include "wording.h"

#include "page_check_command.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using namespace launcher_pack;

// A folder named with a trailing separator, or as ".", still has a name of its own.
fs::path FolderPath(const std::string& text) {
  fs::path path = fs::absolute(PathFromUtf8(text)).lexically_normal();
  if (!path.has_filename() && path.has_parent_path() && path != path.root_path()) path = path.parent_path();
  return path;
}

std::vector<EntrySource> Entries(const std::optional<std::string>& code, const std::vector<std::string>& files) {
  std::vector<EntrySource> entries;
  entries.reserve(files.size() + 1);
  if (code) entries.push_back(CodeEntry(*code));
  for (const std::string& file : files) entries.push_back(FileEntry(PathFromUtf8(file)));
  return entries;
}

// The checks of option values that cannot be right whatever the files hold: each runs as
// its option is parsed, before any file is opened, and fails as every usage error does.
// What they let through, the layers below take as valid.
CLI::Validator OptionCheck(std::function<std::string(const std::string&)> why_not) {
  return CLI::Validator([why_not = std::move(why_not)](std::string& value) { return why_not(value); }, "");
}

// A text for the version resource: Windows keeps it in UTF-16.
const CLI::Validator kText = OptionCheck([](const std::string& value) -> std::string {
  if (value.empty()) return "the value is empty; leave the option out to keep the launcher's own text";
  if (!IsValidUtf8(value)) return "the value is not valid UTF-8";
  return {};
});

// autorun.inf holds the label on a line of its own, in UTF-16 when it is not ASCII.
const CLI::Validator kLabel = OptionCheck([](const std::string& value) -> std::string {
  if (value.empty()) return "the value is empty; leave it out for a disc without a label";
  if (!IsValidUtf8(value)) return "the value is not valid UTF-8, so autorun.inf cannot spell it";
  for (const char c : value) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      return "the value holds a control character, which autorun.inf cannot carry";
    }
  }
  return {};
});

// The launcher reads the package code as line 0 of info.txt: any bytes but a line break.
const CLI::Validator kPackageCode = OptionCheck([](const std::string& value) -> std::string {
  if (value.empty()) return "the value is empty";
  if (value.find_first_of("\r\n") != std::string::npos) {
    return "the value holds a line break; a package code is one line";
  }
  return {};
});

const CLI::Validator kVersionNumber = OptionCheck([](const std::string& value) -> std::string {
  if (pe::ParseVersionNumber(value)) return {};
  return "must be four numbers from 0 to 65535 as a.b.c.d, not \"" + value + "\"";
});

// The long commands tell how far they have come on stderr, when it is a terminal.
constexpr const char* kQuietHelp = "shows no progress line on stderr, which is drawn only on a terminal";

// A mistake in the command line, worded alike whether the parser or a check found it.
[[noreturn]] void FailCommandLine(const std::string& what) { FailUsage(what + " (see launcher-pack --help)."); }

// pack and bundle write a table, which needs an entry.
void RequireEntries(const char* command, const std::optional<std::string>& code, const std::vector<std::string>& files) {
  if (!code && files.empty()) FailCommandLine(std::string(command) + ": no entries: give --code or at least one entry file");
}

// The branding options, the same on every command that writes a launcher.
void AddBrandingOptions(CLI::App* command, BrandingOptions& options) {
  const char* group = "Branding";
  command->add_option("--icon", options.icon, "replaces the launcher's icon with every image of this .ico file")
      ->group(group);
  command->add_option("--product-name", options.product_name, "ProductName in the version resource")
      ->group(group)
      ->check(kText);
  command->add_option("--company", options.company, "CompanyName")->group(group)->check(kText);
  command->add_option("--description", options.description, "FileDescription")->group(group)->check(kText);
  command->add_option("--copyright", options.copyright, "LegalCopyright")->group(group)->check(kText);
  command->add_option("--product-version", options.product_version, "ProductVersion, as a.b.c.d")
      ->group(group)
      ->check(kVersionNumber);
  command->add_option("--file-version", options.file_version, "FileVersion, as a.b.c.d")
      ->group(group)
      ->check(kVersionNumber);
}

// --format, whose value is checked as it is parsed.
void AddFormatOption(CLI::App* command, std::string& format, const char* description) {
  command->add_option("--format", format, description)->check(OptionCheck([](const std::string& value) -> std::string {
    if (ReportFormatNamed(value)) return {};
    return "must be text, json, junit, sarif or github, not \"" + value + "\"";
  }));
}

bool GivesBranding(const BrandingOptions& options) {
  return options.icon || options.product_name || options.company || options.description || options.copyright ||
         options.product_version || options.file_version;
}

struct PackOptions {
  std::string launcher;
  std::string output;
  std::optional<std::string> code;
  std::vector<std::string> entry_files;
  bool force = false;
  BrandingOptions branding;
};

int Pack(const PackOptions& options) {
  const EditResult result =
      WriteTable(PathFromUtf8(options.launcher), PathFromUtf8(options.output), Entries(options.code, options.entry_files),
                   options.force ? DoubtfulLauncher::kTake : DoubtfulLauncher::kRefuseOfferingForce,
                   LoadBranding(options.branding));
  const std::size_t entries = options.entry_files.size() + (options.code ? 1 : 0);
  std::cout << options.output << ": packed " << Plural(static_cast<std::int64_t>(entries), "entry", "entries") << ", " << result.size
            << " bytes" << (result.replaced_table ? ", in place of the table it carried" : "") << ".\n";
  if (result.removed_signature) std::cout << "Its signature went with the old table: sign it again.\n";
  return kExitOk;
}

struct BundleOptions {
  std::string package_folder;
  std::string output_folder;
  std::optional<std::string> code;
  std::vector<std::string> entry_files;
  std::optional<std::string> launcher;
  std::optional<std::string> label;
  std::optional<std::string> iso;
  bool force = false;
  bool allow_page_errors = false;
  std::optional<std::string> ignore_file;
  ReportFormat format = ReportFormat::kText;
  bool quiet = false;
  BrandingOptions branding;
};

// The page check's report in `format`: text and JSON as check has always printed them, the
// rest as CI systems read them.
void PrintPages(const PageCheckRun& run, ReportFormat format) {
  if (format == ReportFormat::kText || format == ReportFormat::kJson) {
    PrintPageCheck(run, format == ReportFormat::kJson);
  } else {
    WriteCiReport(std::cout, format, &run, nullptr);
  }
}

// The package's pages, checked before anything is written: tells the findings, and refuses
// an error unless --allow-page-errors. The listing's own problems are not among them:
// bundle has refused those already, in the same words.
void CheckPagesBeforeBundling(const BundleOptions& options, const PackageListing& listing, const fs::path& folder) {
  PageCheckOptions page_options;
  page_options.listing_problems = false;
  page_options.ignore_file = options.ignore_file;
  page_options.ignore_beside = options.package_folder;
  const PageCheckRun run = RunPageCheck(listing, folder, options.package_folder, page_options, std::nullopt, false);
  // A report for CI is one whole document, also when it holds no finding; a text report
  // tells what the ignore file silenced also when nothing is left.
  const bool silenced = run.ignored && run.ignored->silenced > 0;
  if (run.report.findings.empty() && !silenced && options.format == ReportFormat::kText) return;
  PrintPages(run, options.format);
  const std::size_t errors = run.report.errors();
  if (errors > 0 && !options.allow_page_errors) {
    Refuse(options.package_folder + ": the page check found " +
           Plural(static_cast<std::int64_t>(errors), "error", "errors") +
           " (above), which break the pages on the user's machine; mend them, or pass --allow-page-errors to "
           "bundle the pages as they are. Nothing was written.");
  }
}

int Bundle(const BundleOptions& options) {
  BundleRequest request;
  request.package_folder = FolderPath(options.package_folder);
  request.output_folder = FolderPath(options.output_folder);
  request.launcher = options.launcher ? PathFromUtf8(*options.launcher) : OwnExecutableFolder() / "launcher.exe";
  if (!options.launcher && !fs::exists(StatusOf(request.launcher))) {
    FailIo("there is no bare launcher at " + Utf8Of(request.launcher) + ", beside launcher-pack; give one with --launcher.");
  }
  request.entries = Entries(options.code, options.entry_files);
  for (const std::string& file : options.entry_files) request.entry_files.push_back(PathFromUtf8(file));
  if (options.branding.icon) request.icon = PathFromUtf8(*options.branding.icon);
  if (options.ignore_file) request.ignore_file = PathFromUtf8(*options.ignore_file);
  request.label = options.label;
  if (options.iso) request.iso = PathFromUtf8(*options.iso);
  request.force = options.force;
  request.branding = LoadBranding(options.branding);
  // Listed once: the bundle copies what the page check reads.
  const PackageListing listing = ListPackageFolder(request.package_folder);
  request.before_writing = [&] { CheckPagesBeforeBundling(options, listing, request.package_folder); };
  const BundleResult result = WriteBundle(request, listing);
  // With a report in another format, stdout holds that report alone.
  std::ostream& said = options.format == ReportFormat::kText ? std::cout : std::cerr;
  said << options.output_folder << ": launcher.exe with "
       << Plural(static_cast<std::int64_t>(request.entries.size()), "entry", "entries") << ", package" << static_cast<char>(fs::path::preferred_separator)
       << " and autorun.inf.\n";
  if (result.made_inside) {
    said << options.output_folder << " is " << *result.made_inside
         << ", which cannot be replaced whole: the bundle was made inside it, ";
    if (result.left_alone == 0) {
      said << "where nothing else is.\n";
    } else {
      said << "and the " << Plural(result.left_alone, "other entry", "other entries") << " there "
           << (result.left_alone == 1 ? "was" : "were") << " left as "
           << (result.left_alone == 1 ? "it was" : "they were") << ".\n";
    }
  }
  if (options.iso) {
    said << *options.iso << ": an ISO 9660 image of it, with Joliet names";
    if (result.volume_name && !result.volume_name->empty()) {
      said << ", volume name \"" << *result.volume_name << "\"";
    }
    said << ".\n";
    if (result.volume_name && *result.volume_name != *options.label) {
      said << "The volume name is the label cut to what the image holds (16 characters, 32 bytes); "
              "autorun.inf holds the label whole.\n";
    }
  }
  return kExitOk;
}

int List(const std::string& path, bool json) {
  InputFile file(PathFromUtf8(path));
  if (json) {
    WriteListingAsJson(std::cout, path, file);
  } else {
    WriteListing(std::cout, path, file);
  }
  file.ThrowIfReadFailed();
  return kExitOk;
}

struct CheckOptions {
  std::string path;
  bool json = false;
  ReportFormat format = ReportFormat::kText;
  bool strict = false;
  bool unused = false;
  // --browser's value: "" when it is not given, "true" for plain --browser, as CLI11 sets a
  // flag without a value.
  std::string browser;
  bool online = false;
  std::optional<std::string> ignore_file;
  bool quiet = false;
};

// `beside`: the folder whose NAME.ignore is the default ignore file, as the user named it.
PageCheckRun PageCheckOf(const fs::path& folder, const std::string& shown, const std::string& beside,
                         const CheckOptions& options) {
  PageCheckOptions page_options;
  page_options.unused = options.unused;
  page_options.online = options.online;
  page_options.ignore_file = options.ignore_file;
  page_options.ignore_beside = beside;
  const std::optional<std::string> browser = options.browser.empty() ? std::nullopt : std::optional(options.browser);
  return RunPageCheck(ListPackageFolder(folder), folder, shown, page_options, browser, options.strict);
}

// check PACKAGE_DIR: the pages alone, before they are bundled.
int CheckPackageFolder(const CheckOptions& options) {
  const PageCheckRun run = PageCheckOf(FolderPath(options.path), options.path, options.path, options);
  PrintPages(run, options.format);
  return run.exit_code;
}

// A folder that bundle made: its launcher beside its package folder, and no start page of
// its own, which a folder of pages would have.
bool IsBundleFolder(const fs::path& folder) {
  return fs::is_regular_file(StatusOf(folder / "launcher.exe")) && fs::is_directory(StatusOf(folder / "package")) &&
         !fs::exists(StatusOf(folder / "start.html"));
}

int CheckLauncher(const CheckOptions& options) {
  const std::string& path = options.path;
  const bool json = options.format == ReportFormat::kJson;
  InputFile file(PathFromUtf8(path));
  const fs::path start_page = (file.path().parent_path() / "package" / "start.html").make_preferred();
  int pages_exit_code = kExitOk;
  // The pages of the package folder beside the launcher, when there is one: checked first,
  // so that the JSON document is written in the one pass over the launcher, after which
  // nothing can fail it.
  std::optional<PageCheckRun> pages;
  const fs::path package_folder = file.path().parent_path() / "package";
  if (fs::is_directory(StatusOf(package_folder))) {
    // A bundle's ignore file lies beside the bundle's folder, the launcher's, outside what a
    // disc of that folder holds.
    const fs::path bundle_folder = PathFromUtf8(path).parent_path();
    pages = PageCheckOf(package_folder, Utf8Of((bundle_folder / "package").make_preferred()),
                        bundle_folder.empty() ? std::string(".") : Utf8Of(bundle_folder), options);
    pages_exit_code = pages->exit_code;
  }
  TableCheck check;
  if (json) {
    std::function<void(JsonWriter&)> page_report;
    page_report = [&pages](JsonWriter& writer) {
      if (pages) {
        WritePageCheckAsJson(writer, *pages);
      } else {
        writer.Null();
      }
    };
    check = WriteCheckAsJson(std::cout, path, file, start_page, page_report, pages_exit_code == kExitOk);
  } else {
    check = CheckTable(file, start_page);
  }
  file.ThrowIfReadFailed();
  if (options.format != ReportFormat::kText && !json) {
    const LauncherReport launcher{path, file.path(), &check.verdict};
    WriteCiReport(std::cout, options.format, pages ? &*pages : nullptr, &launcher);
  }
  for (const std::string& problem : check.verdict.problems) std::cerr << "launcher-pack: " << ShownPath(file.path()) << ": " << problem << ".\n";
  const int exit_code = std::max(check.verdict.passes() ? kExitOk : kExitRefused, pages_exit_code);
  if (options.format != ReportFormat::kText) return exit_code;
  if (check.verdict.passes()) {
    std::cout << ShownPath(file.path()) << ": the launcher opens " << ShownPath(start_page) << " for "
              << (check.facts.count == 1 ? "its one entry" : "each of its " + std::to_string(check.facts.count) + " entries")
              << ".\n";
  }
  if (pages) PrintPageCheck(*pages);
  return exit_code;
}

int Check(const CheckOptions& options) {
  const fs::path path = PathFromUtf8(options.path);
  std::error_code is_folder_error;
  if (!fs::is_directory(StatusOf(path, is_folder_error))) return CheckLauncher(options);
  if (IsBundleFolder(path)) {
    CheckOptions launcher = options;
    launcher.path = Utf8Of((path / "launcher.exe").make_preferred());
    if (options.format == ReportFormat::kText) std::cout << options.path << ": a bundle's folder: checking " << launcher.path << ".\n";
    return CheckLauncher(launcher);
  }
  return CheckPackageFolder(options);
}

int Brand(const std::string& launcher, const std::string& output, const BrandingOptions& options) {
  WriteBranded(PathFromUtf8(launcher), PathFromUtf8(output), LoadBranding(options));
  std::cout << output << ": " << launcher << " with the icon and texts given.\n";
  return kExitOk;
}

int Strip(const std::string& path, const std::string& output, bool force) {
  const EditResult result = WriteStripped(PathFromUtf8(path), PathFromUtf8(output), force);
  std::cout << output << ": the launcher without its table, " << result.size << " bytes.\n";
  if (result.removed_signature) std::cout << "Its signature went with the table: sign it again.\n";
  return kExitOk;
}

std::string CheckDescription() {
  std::string text =
      "Exits 0 when the launcher opens the start page for every entry of FILE and package\\start.html lies beside "
      "it; 1 when not, with each reason on stderr; 2 on a usage or I/O error. A folder that bundle made (launcher.exe "
      "and package beside each other, no start.html of its own) is checked as its launcher.exe.";
  text +=
      " Then checks the pages of that package folder, or of FILE when it is a folder: every reference as a "
      "browser resolves it from a disc, one finding a line, PAGE:LINE: severity: reason. Exit 1 with any error "
      "(--strict: any warning).";
  return text;
}

// How a failure is told: one sentence on stderr, and for `list --json` and `check` in a
// format other than text a report in that format on stdout as well, so that a reader of
// the output learns of it too.
struct FailureReport {
  bool json = false;
  std::string file;
  ReportFormat format = ReportFormat::kText;
};

int ReportFailure(const FailureReport& report, int exit_code, const std::string& sentence) {
  std::cerr << "launcher-pack: " << sentence << "\n";
  if (report.json) std::cout << DescribeErrorAsJson(report.file, sentence, exit_code);
  if (report.format != ReportFormat::kText && report.format != ReportFormat::kJson) {
    WriteCiFailure(std::cout, report.format, report.file, sentence, exit_code);
  }
  return exit_code;
}

int Run(int argc, char** argv, FailureReport& report) {
  CLI::App app{"Makes launcher packages: a launcher.exe with a package table, beside a folder package\\ whose "
               "start.html the launcher opens in the web browser.",
               "launcher-pack"};
  app.set_version_flag("--version", "launcher-pack " LAUNCHER_PACK_VERSION);
  app.footer("Exit codes: 0 done; 1 the input is not what the command needs, and nothing was written (check: "
             "the launcher would not open the start page for every entry); 2 the command line is wrong, or a file "
             "cannot be read or written.");
  app.require_subcommand(1);
  app.fallthrough(false);
  // Options start with a dash on every system: a path such as /media/disc is never one.
  app.allow_windows_style_options(false);

  PackOptions pack;
  CLI::App* pack_command = app.add_subcommand(
      "pack", "Writes OUT: LAUNCHER without any table it carries, and a new table, padded inside to end OUT on a "
              "multiple of 8 bytes. Sign OUT after packing, never before.");
  pack_command->add_option("LAUNCHER", pack.launcher, "the launcher to pack")->required();
  pack_command->add_option("-o,--output", pack.output, "the package to write")->required();
  pack_command->add_option("--code", pack.code, "adds the entry info.txt whose text is CODE and CR LF")
      ->check(kPackageCode);
  pack_command->add_option("ENTRY_FILE", pack.entry_files, "adds an entry named after the file, its bytes the text");
  pack_command->add_flag("--force", pack.force,
                         "packs a signed launcher, or one whose table does not read cleanly (bundle's --force "
                         "does not)");
  AddBrandingOptions(pack_command, pack.branding);

  BundleOptions bundle;
  CLI::App* bundle_command = app.add_subcommand(
      "bundle", "Writes OUT_DIR with launcher.exe (packed), a copy of PACKAGE_DIR as package, and autorun.inf.");
  bundle_command->add_option("PACKAGE_DIR", bundle.package_folder, "the package's pages; must hold start.html")->required();
  bundle_command->add_option("-o,--output", bundle.output_folder,
                             "the folder to write; in a drive's root or a mount point, only the bundle's own "
                             "three names in it")->required();
  CLI::Option* bundle_code =
      bundle_command->add_option("--code", bundle.code, "adds the entry info.txt whose text is CODE and CR LF")
          ->check(kPackageCode);
  CLI::Option* bundle_files =
      bundle_command->add_option("ENTRY_FILE", bundle.entry_files, "adds an entry named after the file");
  bundle_code->excludes(bundle_files);
  bundle_command->add_option("--launcher", bundle.launcher, "the bare launcher (default: launcher.exe beside this tool)");
  bundle_command->add_option("--label", bundle.label,
                             "the disc's name, for autorun.inf and the image's volume name (which holds 16 "
                             "characters)")
      ->check(kLabel);
  bundle_command->add_option("--iso", bundle.iso,
                             "also writes an ISO 9660 image of OUT_DIR (needs xorriso); its dates are "
                             "SOURCE_DATE_EPOCH when that is set");
  bundle_command->add_flag("--force", bundle.force,
                           "replaces an OUT_DIR that is not empty (in a drive's root or a mount point, the bundle's "
                           "names there), and what is at the --iso path; only those: unlike "
                           "pack's --force, it never takes a signed launcher or one whose table does not read "
                           "cleanly");
  bundle_command->add_flag("--allow-page-errors", bundle.allow_page_errors,
                           "bundles the pages although the page check (see check) finds errors in them");
  bundle_command->add_option("--ignore-file", bundle.ignore_file,
                             "the findings to let through, one rule a line (default: PACKAGE_DIR.ignore beside "
                             "PACKAGE_DIR, when it is there)");
  std::string bundle_format = "text";
  AddFormatOption(bundle_command, bundle_format,
                  "the page check's findings as text, json, junit, sarif or github (annotations); with any but "
                  "text, stdout holds that report alone and bundle's own lines go to stderr");
  bundle_command->add_flag("--quiet", bundle.quiet, kQuietHelp);
  AddBrandingOptions(bundle_command, bundle.branding);

  std::string brand_launcher;
  std::string brand_output;
  BrandingOptions brand;
  CLI::App* brand_command = app.add_subcommand(
      "brand", "Writes OUT: LAUNCHER with the publisher's icon and version texts, for a launcher packed later.");
  brand_command->add_option("LAUNCHER", brand_launcher, "the launcher to brand")->required();
  brand_command->add_option("-o,--output", brand_output, "the launcher to write")->required();
  AddBrandingOptions(brand_command, brand);

  std::string list_file;
  bool list_json = false;
  CLI::App* list_command = app.add_subcommand("list", "Shows FILE's package table as the launcher reads it.");
  list_command->add_option("FILE", list_file, "the file to show")->required();
  list_command->add_flag("--json", list_json, "prints one JSON document");

  CheckOptions check;
  CLI::App* check_command = app.add_subcommand("check", CheckDescription());
  check_command->add_option("FILE", check.path, "the launcher to check, or a folder of pages")->required();
  check_command->add_flag("--json", check.json, "prints one JSON document: --format json");
  std::string check_format;
  AddFormatOption(check_command, check_format,
                  "text (the default), json, junit (JUnit XML), sarif (SARIF 2.1.0) or github (GitHub workflow "
                  "annotations)");
  check_command->add_flag("--strict", check.strict, "exits 1 on warnings too");
  check_command->add_flag("--unused", check.unused,
                          "also lists pages that start.html does not reach and files that nothing refers to");
  check_command->add_flag("--browser", check.browser,
                          "also opens start.html and every page it reaches in headless browsers and reports what breaks "
                          "there: --browser=chromium, --browser=firefox, --browser=chromium,firefox; plain --browser "
                          "runs whichever of the two are installed")
      ->option_text("[=ENGINES]");
  check_command->add_flag("--online", check.online, "lets --browser load what the pages ask of the network");
  check_command->add_option("--ignore-file", check.ignore_file,
                            "the findings to let through, one rule a line (default: FOLDER.ignore beside the folder "
                            "of pages, or beside the launcher's folder, when it is there)");
  check_command->add_flag("--quiet", check.quiet, kQuietHelp);

  std::string strip_file;
  std::string strip_output;
  bool strip_force = false;
  CLI::App* strip_command =
      app.add_subcommand("strip", "Writes OUT: FILE without its table, the launcher as pack was given it.");
  strip_command->add_option("FILE", strip_file, "the package to strip")->required();
  strip_command->add_option("-o,--output", strip_output, "the launcher to write")->required();
  strip_command->add_flag("--force", strip_force, "strips a signed package, or a table that does not read cleanly");

  const auto note_json = [&] {
    if (*list_command && list_json) report = {true, list_file};
    if (*check_command && (check.json || check_format == "json")) report = {true, check.path};
    // A usage error of --format itself is told on stderr alone.
    const std::optional<ReportFormat> format = ReportFormatNamed(check_format);
    if (*check_command && !check.json && format && *format != ReportFormat::kJson) {
      report = {false, check.path, *format};
    }
  };
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help);
  } catch (const CLI::CallForVersion& version) {
    return app.exit(version);
  } catch (const CLI::ParseError& error) {
    // As far as the parser got: a --json given before the mistake is honoured.
    note_json();
    FailCommandLine(error.what());
  }
  note_json();
  if (*pack_command) RequireEntries("pack", pack.code, pack.entry_files);
  if (*bundle_command) RequireEntries("bundle", bundle.code, bundle.entry_files);
  if (*brand_command && !GivesBranding(brand)) FailCommandLine("brand: give --icon or at least one version text");
  if (*check_command) {
    if (check.json && !check_format.empty() && check_format != "json") {
      FailCommandLine("check: --json is --format json, which --format " + check_format + " contradicts");
    }
    check.format = check.json ? ReportFormat::kJson : *ReportFormatNamed(check_format.empty() ? "text" : check_format);
  }
  if (*bundle_command) bundle.format = *ReportFormatNamed(bundle_format);

  if (*pack_command) return Pack(pack);
  if (*bundle_command) ShowProgressOnStderr(!bundle.quiet);
  if (*check_command) ShowProgressOnStderr(!check.quiet);
  if (*bundle_command) return Bundle(bundle);
  if (*brand_command) return Brand(brand_launcher, brand_output, brand);
  if (*list_command) return List(list_file, list_json);
  if (*check_command) return Check(check);
  return Strip(strip_file, strip_output, strip_force);
}

// The one place errors are caught: each ends the run with one sentence on stderr (and, for
// a --json listing, its JSON document).
template <typename Body>
int RunAndReport(const Body& body) {
  FailureReport report;
  try {
    return body(report);
  } catch (const ToolError& error) {
    return ReportFailure(report, error.exit_code(), error.what());
  } catch (const fs::filesystem_error& error) {
    return ReportFailure(report, kExitUsageOrIo, std::string(error.what()) + ".");
  } catch (const std::bad_alloc&) {
    return ReportFailure(report, kExitUsageOrIo, "there is not enough memory for the files given.");
  } catch (const std::exception& error) {
    return ReportFailure(report, kExitUsageOrIo, std::string("the run ended on an unexpected error: ") + error.what() + ".");
  } catch (...) {
    return ReportFailure(report, kExitUsageOrIo, "the run ended on an unexpected error.");
  }
}

}  // namespace

#ifdef _WIN32
// Arguments arrive as UTF-16 and go on as UTF-8, so that any file name can be given.
int wmain(int argc, wchar_t** wide_argv) {
  SetConsoleOutputCP(CP_UTF8);
  return RunAndReport([&](FailureReport& report) {
    std::vector<std::string> arguments;
    for (int index = 0; index < argc; ++index) arguments.push_back(Utf8Of(fs::path(wide_argv[index])));
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    return Run(argc, argv.data(), report);
  });
}
#else
int main(int argc, char** argv) {
  return RunAndReport([&](FailureReport& report) { return Run(argc, argv, report); });
}
#endif
