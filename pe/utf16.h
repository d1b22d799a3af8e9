// UTF-8, as texts arrive on a command line, to UTF-16, as Windows resources hold them.
#pragma once

#include <string>
#include <string_view>

namespace pe {

// Throws PeError naming `what` when `text` is not valid UTF-8.
std::u16string Utf16FromUtf8(std::string_view text, const std::string& what);

}  // namespace pe
