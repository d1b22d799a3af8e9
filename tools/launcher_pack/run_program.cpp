#include "run_program.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include "files.h"

namespace launcher_pack {
namespace {

#ifdef _WIN32
constexpr char kPathSeparator = ';';
constexpr const char* kExecutableSuffix = ".exe";
#else
constexpr char kPathSeparator = ':';
constexpr const char* kExecutableSuffix = "";
#endif

}  // namespace

std::optional<std::filesystem::path> FindOnPath(const std::string& program) { return FindOnPath({program}); }

std::optional<std::filesystem::path> FindOnPath(std::initializer_list<std::string_view> programs) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  const std::string folders = path;
  std::size_t begin = 0;
  while (begin <= folders.size()) {
    const std::size_t end = std::min(folders.find(kPathSeparator, begin), folders.size());
    if (end > begin) {
      for (const std::string_view program : programs) {
        const std::filesystem::path candidate = PathFromUtf8(folders.substr(begin, end - begin)) /
                                                PathFromUtf8(std::string(program) + kExecutableSuffix);
        std::error_code error;
        if (std::filesystem::is_regular_file(StatusOf(candidate, error))) return candidate;
      }
    }
    begin = end + 1;
  }
  return std::nullopt;
}

}  // namespace launcher_pack
