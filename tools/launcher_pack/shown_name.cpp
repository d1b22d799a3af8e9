#include "shown_name.h"

#include <cstddef>

#include "files.h"
#include "json_output.h"

namespace launcher_pack {

std::string ShownName(std::string_view name) {
  std::string shown;
  shown.reserve(name.size());
  std::size_t index = 0;
  while (index < name.size()) {
    if (ShownAsItIs(name[index])) {
      shown += name[index++];
      continue;
    }
    char escape[4];
    const ShownCharacter character = StoreShownCharacter(escape, name.substr(index));
    shown.append(escape, character.stored);
    index += character.used;
  }
  return shown;
}

std::string ShownPath(const std::filesystem::path& path) {
  const std::string text = Utf8Of(path);
  if constexpr (std::filesystem::path::preferred_separator == '/') return ShownName(text);
  // No name on Windows holds a backslash: the text splits at each one without loss.
  std::string shown;
  std::size_t begin = 0;
  for (std::size_t end = text.find('\\'); end != std::string::npos; begin = end + 1, end = text.find('\\', begin)) {
    shown += ShownName(std::string_view(text).substr(begin, end - begin));
    shown += '\\';
  }
  return shown + ShownName(std::string_view(text).substr(begin));
}

}  // namespace launcher_pack
