/*
 * Each lookup tests for an object, then the key, then the type before it reads, since `get` throws
 * on a mismatched type; lookups can therefore be nested, ObjectAt's empty object giving the next
 * one its default.
 */
#include "protocol_json.h"

#include "shown_name.h"

namespace launcher_pack {

using nlohmann::json;

std::string StringAt(const json& object, const char* key) {
  if (!object.is_object()) return {};
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::int64_t NumberAt(const json& object, const char* key) {
  if (!object.is_object()) return -1;
  const auto found = object.find(key);
  return found != object.end() && found->is_number() ? found->get<std::int64_t>() : -1;
}

const json& ObjectAt(const json& object, const char* key) {
  // Static, because a reference is returned; a found object's reference lives only as long as
  // `object` does.
  static const json kNone = json::object();
  if (!object.is_object()) return kNone;
  const auto found = object.find(key);
  return found != object.end() && found->is_object() ? *found : kNone;
}

std::string WithoutFragment(const std::string& url) { return url.substr(0, url.find('#')); }

std::string FirstLine(std::string text) {
  text = text.substr(0, text.find('\n'));
  while (text.ends_with('.') || text.ends_with('\r') || text.ends_with(' ')) text.pop_back();
  return ShownName(text);
}

}  // namespace launcher_pack
