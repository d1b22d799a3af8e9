// The image of a bundle: xorriso's arguments and the one date of every file in it, made
// while the package is copied beside it.
#pragma once

#include <cstddef>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "bundle.h"
#include "files.h"
#include "package_folder.h"

namespace launcher_pack {

namespace fs = std::filesystem;

// Copies and examinations wait on the system alone, which a few threads then get done in a
// fraction of the time.
inline constexpr std::size_t kFileThreads = 4;

// A file or folder that is removed, with all it holds, on every path unless it was released.
class Temporary {
 public:
  explicit Temporary(fs::path path) : path_(std::move(path)) {}
  Temporary(Temporary&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  Temporary& operator=(Temporary&&) = delete;
  ~Temporary() {
    std::error_code ignored;
    if (!path_.empty()) RemoveAll(path_, ignored);
  }
  const fs::path& path() const { return path_; }
  void Release() { path_.clear(); }

 private:
  fs::path path_;
};

// SOURCE_DATE_EPOCH, when it is set: the date a build pins every date of the image to. A
// value that is not a whole number of seconds is never ignored, since the image would then
// not be the one the build asked for.
std::optional<std::time_t> PinnedDate();

// Makes the image with `xorriso` in a temporary file beside the --iso target, from the
// package itself, while `copy` copies the package into `staging`: the two take as long as
// the longer of them. A page that changes meanwhile might then differ between the two, so
// that is checked after both: all that the listing found must be as it was before they began.
Temporary ImageWhileCopying(const fs::path& xorriso, const BundleRequest& request,
                            const std::vector<PackageEntry>& items, const fs::path& staging,
                            std::optional<std::time_t> pinned, const std::string& volume,
                            const std::function<void()>& copy);

}  // namespace launcher_pack
