// The bytes a JSON listing's field stands for: its `_hex` sibling when the bytes are not
// valid UTF-8, else the string itself. For nlohmann's json and ordered_json alike.
#pragma once

#include <cstddef>
#include <string>

namespace test {

template <typename Json>
std::string JsonBytes(const Json& object, const std::string& key) {
  if (!object.contains(key + "_hex")) return object.at(key).template get<std::string>();
  const std::string hex = object.at(key + "_hex").template get<std::string>();
  std::string bytes;
  for (std::size_t index = 0; index + 1 < hex.size(); index += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(index, 2), nullptr, 16));
  }
  return bytes;
}

}  // namespace test
