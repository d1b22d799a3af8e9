#include "bundle_image.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>
#include <string_view>

#include "files.h"
#include "in_threads.h"
#include "progress.h"
#include "run_program.h"
#include "shown_name.h"
#include "tool_error.h"

namespace launcher_pack {
namespace {

// The state of the package folder and of everything the listing found in it, in its order;
// none for one that cannot be examined.
std::vector<std::optional<FileState>> PackageStates(const fs::path& folder, const std::vector<PackageEntry>& items) {
  std::vector<std::optional<FileState>> states(items.size() + 1);
  states[0] = StateOf(folder);
  ProgressStage examined("examining the package", items.size(), "entry", "entries");
  InThreads(items.size(), kFileThreads, [&](std::size_t at) {
    states[at + 1] = StateOf(SourceOf(folder, items[at]));
    examined.Advance();
  });
  return states;
}

std::time_t SecondsOf(const FileState& state) {
  return static_cast<std::time_t>(
      std::chrono::floor<std::chrono::seconds>(std::chrono::nanoseconds(state.modified)).count());
}

// The date every file and the volume of the image carry: SOURCE_DATE_EPOCH when it is set,
// so that a build can pin it, else the newest modification time among the bundle's inputs.
// Either way the same inputs make the same image, byte for byte. `states` are the package's,
// as PackageStates gives them.
std::time_t ImageDate(const BundleRequest& request, const std::vector<PackageEntry>& items,
                      const std::vector<std::optional<FileState>>& states, std::optional<std::time_t> pinned) {
  if (pinned) return *pinned;
  std::time_t newest = 0;
  for (std::size_t at = 0; at < items.size(); ++at) {
    if (!items[at].is_folder && states[at + 1]) newest = std::max(newest, SecondsOf(*states[at + 1]));
  }
  std::vector<fs::path> inputs = request.entry_files;
  inputs.push_back(request.launcher);
  if (request.icon) inputs.push_back(*request.icon);
  for (const fs::path& input : inputs) {
    if (const std::optional<FileState> state = StateOf(input)) newest = std::max(newest, SecondsOf(*state));
  }
  return newest;
}

// xorriso's form of a date: YYYYMMDDhhmmsscc, in UTC.
std::string IsoDate(std::time_t date) {
  const auto day = std::chrono::floor<std::chrono::days>(std::chrono::sys_seconds(std::chrono::seconds(date)));
  const std::chrono::year_month_day calendar(day);
  const std::chrono::hh_mm_ss time(std::chrono::seconds(date) - day.time_since_epoch());
  char text[64];  // room for any value of each field, which the format cannot bound
  std::snprintf(text, sizeof text, "%04d%02u%02u%02lld%02lld%02lld00", static_cast<int>(calendar.year()),
                static_cast<unsigned>(calendar.month()), static_cast<unsigned>(calendar.day()),
                static_cast<long long>(time.hours().count()), static_cast<long long>(time.minutes().count()),
                static_cast<long long>(time.seconds().count()));
  return text;
}

// A path on the disk as the right-hand side of a graft point, where "=" would end it and a
// backslash escapes.
std::string GraftSource(const fs::path& path) {
  std::string escaped;
  for (const char c : Utf8Of(fs::absolute(path))) {
    if (c == '\\' || c == '=') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// xorriso's arguments for the image of the bundle. Joliet names as long as Windows reads them
// (103 characters), so that none is cut; the names were checked to fit. The pages are read
// where they are, a link as the file it leads to, as the copy has it; the launcher and
// autorun.inf from the staging folder. Every date is `date`, so the image depends on nothing
// else than the bytes and names.
std::vector<std::string> IsoArguments(const fs::path& package_folder, const fs::path& staging, const fs::path& image,
                                      std::time_t date, const std::string& volume) {
  const std::string when = IsoDate(date);
  std::vector<std::string> arguments{"-as", "mkisofs", "-quiet", "-J", "-joliet-long", "-r", "-follow-links",
                                     "--modification-date=" + when, "--set_all_file_dates", when};
  if (!volume.empty()) arguments.insert(arguments.end(), {"-V", volume});
  // Absolute paths: a name that starts with a dash must never read as an option.
  arguments.insert(arguments.end(), {"-o", Utf8Of(fs::absolute(image)), "-graft-points",
                                     "package/=" + GraftSource(package_folder),
                                     "launcher.exe=" + GraftSource(staging / "launcher.exe"),
                                     "autorun.inf=" + GraftSource(staging / "autorun.inf")});
  return arguments;
}

}  // namespace

std::optional<std::time_t> PinnedDate() {
  const char* text = std::getenv("SOURCE_DATE_EPOCH");
  if (text == nullptr) return std::nullopt;
  // 9999-12-31 23:59:59, the last moment an ISO 9660 date can hold.
  constexpr std::int64_t kLastSecond = 253402300799;
  const std::string_view digits(text);
  std::int64_t seconds = 0;
  bool valid = !digits.empty() && digits.size() <= 12;
  for (const char c : digits) {
    valid = valid && c >= '0' && c <= '9';
    if (valid) seconds = seconds * 10 + (c - '0');
  }
  if (!valid || seconds > kLastSecond) {
    FailIo("SOURCE_DATE_EPOCH is \"" + std::string(digits) + "\", not a whole number of seconds since 1970 (0 to " +
           std::to_string(kLastSecond) + "); set it to one, or unset it.");
  }
  return static_cast<std::time_t>(seconds);
}

Temporary ImageWhileCopying(const fs::path& xorriso, const BundleRequest& request,
                            const std::vector<PackageEntry>& items, const fs::path& staging,
                            std::optional<std::time_t> pinned, const std::string& volume,
                            const std::function<void()>& copy) {
  const std::vector<std::optional<FileState>> before = PackageStates(request.package_folder, items);
  Temporary image(CreateTemporaryFileBeside(fs::absolute(*request.iso)));
  const std::vector<std::string> arguments =
      IsoArguments(request.package_folder, staging, image.path(), ImageDate(request, items, before, pinned), volume);
  auto imaging = std::async(std::launch::async, [&xorriso, &arguments] { return RunProgram(xorriso, arguments); });
  std::exception_ptr copy_failure;
  try {
    copy();
  } catch (...) {
    copy_failure = std::current_exception();
  }
  ProgramRun run;
  try {
    const ProgressStage waiting("making the image");
    run = imaging.get();
  } catch (...) {
    if (copy_failure) std::rethrow_exception(copy_failure);
    throw;
  }
  if (copy_failure) std::rethrow_exception(copy_failure);
  if (run.exit_code != 0) {
    FailIo("xorriso could not write " + ShownPath(*request.iso) + " (exit code " + std::to_string(run.exit_code) +
           "): " + run.output);
  }
  const std::vector<std::optional<FileState>> after = PackageStates(request.package_folder, items);
  for (std::size_t at = 0; at < after.size(); ++at) {
    if (after[at] == before[at]) continue;
    const fs::path changed = at == 0 ? request.package_folder : SourceOf(request.package_folder, items[at - 1]);
    FailIo(ShownPath(changed) + " changed while the bundle was made, so the image might not hold what the folder " +
           "holds; nothing was written. Bundle again when nothing writes to the package.");
  }
  return image;
}

}  // namespace launcher_pack
