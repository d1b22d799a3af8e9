// The fields of a browser protocol's JSON messages as the browser check reads them, the
// same for Chromium's protocol and Firefox's: a field that is missing, or of another type,
// is absent, never an exception.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace launcher_pack {

std::string StringAt(const nlohmann::json& object, const char* key);
// -1 when absent.
std::int64_t NumberAt(const nlohmann::json& object, const char* key);
// An empty object when absent.
const nlohmann::json& ObjectAt(const nlohmann::json& object, const char* key);

std::string WithoutFragment(const std::string& url);

// The first line of what the browser said, without the trailing full stop or newline, as
// names are shown: the words come from the page.
std::string FirstLine(std::string text);

// How a browser finding of a script or a load ends.
inline constexpr const char* kMend = "; the page breaks there for the user too: mend the script or the load it names";

}  // namespace launcher_pack
