#include "bundle.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <vector>

#include "files.h"
#include "package_edit.h"
#include "run_program.h"
#include "tool_error.h"

namespace launcher_pack {
namespace {

// True when `path` is `folder` or lies anywhere below it.
bool IsWithin(const fs::path& path, const fs::path& folder) {
  std::error_code error;
  const fs::path inner = fs::weakly_canonical(path, error);
  if (error) return false;
  const fs::path outer = fs::weakly_canonical(folder, error);
  if (error) return false;
  auto outer_part = outer.begin();
  auto inner_part = inner.begin();
  for (; outer_part != outer.end(); ++outer_part, ++inner_part) {
    if (outer_part->empty()) continue;  // the trailing separator of a root
    if (inner_part == inner.end() || *inner_part != *outer_part) return false;
  }
  return true;
}

void CheckPackageFolder(const fs::path& folder) {
  if (!fs::is_directory(StatusOf(folder))) FailIo(Utf8Of(folder) + " is not a folder.");
  if (!fs::is_regular_file(StatusOf(folder / "start.html"))) {
    Refuse(Utf8Of(folder) + " holds no start.html, the page the launcher opens.");
  }
}

void CheckLabel(const std::optional<std::string>& label) {
  if (!label) return;
  for (const char c : *label) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      Refuse("the label given with --label holds a control character, which autorun.inf cannot carry.");
    }
  }
}

// Checks that replacing the output folder destroys no input and does not copy a folder
// into itself; refuses a folder with something in it unless --force.
void CheckOutputFolder(const BundleRequest& request) {
  const fs::path& out = request.output_folder;
  if (IsWithin(out, request.package_folder)) {
    Refuse(Utf8Of(out) + " lies inside the package folder " + Utf8Of(request.package_folder) +
           ", which would then be copied into itself.");
  }
  const fs::file_status status = StatusOf(out);
  if (!fs::exists(status)) return;
  if (!fs::is_directory(status)) Refuse(Utf8Of(out) + " exists and is not a folder.");
  if (IsEmptyFolder(out)) return;
  if (!request.force) Refuse(Utf8Of(out) + " exists and is not empty; pass --force to replace it.");
  std::vector<fs::path> inputs = request.inputs;
  inputs.push_back(request.package_folder);
  inputs.push_back(request.launcher);
  if (request.iso) inputs.push_back(request.iso->parent_path());
  for (const fs::path& input : inputs) {
    if (IsWithin(input, out)) {
      Refuse(Utf8Of(input) + " lies inside " + Utf8Of(out) + ", which --force would replace.");
    }
  }
}

// Copies the package folder file by file. A link to a folder is refused rather than
// followed: it may lead back into the folder and never end.
void CopyPackage(const fs::path& from, const fs::path& to) {
  fs::create_directory(to);
  for (auto it = fs::recursive_directory_iterator(from); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path target = to / fs::relative(it->path(), from);
    if (it->is_symlink() && it->is_directory()) {
      Refuse(Utf8Of(it->path()) + " is a link to a folder; put the folder itself in the package.");
    }
    if (it->is_directory()) {
      fs::create_directory(target);
    } else if (it->is_regular_file()) {
      fs::copy_file(it->path(), target);
    } else {
      Refuse(Utf8Of(it->path()) + " is neither a file nor a folder, so it cannot go on a disc.");
    }
  }
}

// A folder beside `target` that is removed on every path unless it was moved into place.
class StagingFolder {
 public:
  explicit StagingFolder(const fs::path& target) : path_(TemporaryBeside(target)) {
    std::error_code error;
    if (!fs::create_directory(path_, error) || error) {
      FailIo("cannot create a folder beside " + Utf8Of(target) + ": " + error.message() + ".");
    }
  }
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;
  ~StagingFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }
  // Puts the folder in the place of `target`, replacing what was there.
  void MoveTo(const fs::path& target) {
    std::error_code error;
    if (fs::exists(target, error)) {
      const fs::path old = path_.string() + ".old";
      fs::rename(target, old, error);
      if (error) FailIo("cannot replace " + Utf8Of(target) + ": " + error.message() + ".");
      fs::rename(path_, target, error);
      if (error) {
        std::error_code ignored;
        fs::rename(old, target, ignored);
        FailIo("cannot put " + Utf8Of(target) + " in place: " + error.message() + ".");
      }
      fs::remove_all(old, error);
    } else {
      fs::rename(path_, target, error);
      if (error) FailIo("cannot put " + Utf8Of(target) + " in place: " + error.message() + ".");
    }
    path_.clear();
  }

 private:
  fs::path path_;
};

// The date every file and the volume of the image carry: SOURCE_DATE_EPOCH when it is set,
// so that a build can pin it, else the newest modification time among the bundle's inputs.
// Either way the same inputs make the same image, byte for byte.
std::time_t ImageDate(const BundleRequest& request) {
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr && *epoch != '\0') {
    char* end = nullptr;
    const long long seconds = std::strtoll(epoch, &end, 10);
    if (*end == '\0' && seconds >= 0) return static_cast<std::time_t>(seconds);
  }
  std::vector<fs::path> inputs = request.inputs;
  inputs.push_back(request.launcher);
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(request.package_folder)) {
    if (entry.is_regular_file()) inputs.push_back(entry.path());
  }
  std::time_t newest = 0;
  for (const fs::path& input : inputs) {
    std::error_code error;
    const fs::file_time_type written = fs::last_write_time(input, error);
    if (error) continue;
    const auto seconds = std::chrono::floor<std::chrono::seconds>(std::chrono::file_clock::to_sys(written));
    newest = std::max(newest, static_cast<std::time_t>(seconds.time_since_epoch().count()));
  }
  return newest;
}

// xorriso's form of a date: YYYYMMDDhhmmsscc, in UTC.
std::string IsoDate(std::time_t date) {
  const auto day = std::chrono::floor<std::chrono::days>(std::chrono::sys_seconds(std::chrono::seconds(date)));
  const std::chrono::year_month_day calendar(day);
  const std::chrono::hh_mm_ss time(std::chrono::seconds(date) - day.time_since_epoch());
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02u%02u%02lld%02lld%02lld00", static_cast<int>(calendar.year()),
                static_cast<unsigned>(calendar.month()), static_cast<unsigned>(calendar.day()),
                static_cast<long long>(time.hours().count()), static_cast<long long>(time.minutes().count()),
                static_cast<long long>(time.seconds().count()));
  return text;
}

void WriteIso(const fs::path& xorriso, const fs::path& folder, const fs::path& iso, std::time_t date) {
  // Absolute paths: a name that starts with a dash must never read as an option.
  const fs::path image = fs::absolute(iso);
  const fs::path temporary = TemporaryBeside(image);
  struct RemoveOnExit {
    fs::path path;
    ~RemoveOnExit() {
      std::error_code ignored;
      fs::remove(path, ignored);
    }
  } cleanup{temporary};
  const std::string when = IsoDate(date);
  const ProgramRun run =
      RunProgram(xorriso, {"-as", "mkisofs", "-quiet", "-J", "-r", "--modification-date=" + when, "--set_all_file_dates",
                           when, "-o", Utf8Of(temporary), Utf8Of(fs::absolute(folder))});
  if (run.exit_code != 0) {
    FailIo("xorriso could not write " + Utf8Of(iso) + " (exit code " + std::to_string(run.exit_code) +
           "): " + run.output);
  }
  MoveOver(temporary, image);
}

}  // namespace

std::string AutorunText(const std::optional<std::string>& label) {
  std::string text = "[autorun]\r\nopen=launcher.exe\r\nicon=launcher.exe,0\r\n";
  if (label) text += "label=" + *label + "\r\n";
  const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) return text;
  // Windows reads an autorun.inf in its ANSI code page unless it is UTF-16 with a byte
  // order mark; only that spells a label of any language.
  std::string utf16 = "\xFF\xFE";
  for (const char16_t unit : PathFromUtf8(text).u16string()) {
    utf16 += static_cast<char>(unit & 0xFF);
    utf16 += static_cast<char>(unit >> 8);
  }
  return utf16;
}

void WriteBundle(const BundleRequest& request) {
  CheckPackageFolder(request.package_folder);
  CheckLabel(request.label);
  CheckOutputFolder(request);
  std::optional<fs::path> xorriso;
  if (request.iso) {
    if (IsWithin(*request.iso, request.output_folder)) {
      Refuse(Utf8Of(*request.iso) + " lies inside " + Utf8Of(request.output_folder) + ", so the image would hold itself.");
    }
    xorriso = FindOnPath("xorriso");
    if (!xorriso) FailIo("--iso needs xorriso, which is not installed (on Debian: apt-get install xorriso).");
  }

  StagingFolder staging(request.output_folder);
  WritePackage(request.launcher, staging.path() / "launcher.exe", request.entries, false, request.branding);
  CopyPackage(request.package_folder, staging.path() / "package");
  WriteFileAtomically(staging.path() / "autorun.inf", AutorunText(request.label));
  staging.MoveTo(request.output_folder);
  if (xorriso) WriteIso(*xorriso, request.output_folder, *request.iso, ImageDate(request));
}

}  // namespace launcher_pack
