// A name taken from a file or folder, as it may reach a terminal, on its own or inside a
// sentence: control characters, DEL, C1 controls and bytes that are not valid UTF-8 become
// \xHH, a backslash \\, a double quote \", CR, LF and tab \r, \n and \t, so that a hostile
// name cannot drive the terminal and its bytes can be told back. The listings show names so.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace launcher_pack {

std::string ShownName(std::string_view name);

// A path, each name in it shown as ShownName shows it, between the separators of the
// system's own spelling (Windows' backslashes stay single; on Linux a backslash is part of
// a name).
std::string ShownPath(const std::filesystem::path& path);

}  // namespace launcher_pack
