// Small pieces of the sentences launcher-pack prints.
#pragma once

#include <cstdint>
#include <string>

namespace launcher_pack {

// "1 entry", "2 entries".
inline std::string Plural(std::int64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Why a start page named in other capitals (name, such as "Start.html") does not do, and
// what to do: bundle and the page check say it alike.
inline std::string StartPageInOtherCase(const std::string& name) {
  return "the page the launcher opens, but " + name +
         ": Windows would open that, not a disc read with Rock Ridge names, and the launcher asks for start.html "
         "exactly; rename it start.html";
}

}  // namespace launcher_pack
