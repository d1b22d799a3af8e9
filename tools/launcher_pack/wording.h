// Small pieces of the sentences launcher-pack prints.
#pragma once

#include <cstdint>
#include <string>

namespace launcher_pack {

// "1 entry", "2 entries".
inline std::string Plural(std::int64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace launcher_pack
