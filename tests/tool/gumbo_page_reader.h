// The page check's facts of a page as gumbo's HTML5 parser reads it, the reader the tool
// had before its own: kept as the oracle that the tool's reader is held to.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "page_reader.h"

namespace launcher_pack::page_check::oracle {

PageFacts ReadPageWithGumbo(std::string_view html);

struct GumboPage {
  PageFacts facts;
  std::string public_identifier;  // the DOCTYPE's, as gumbo read it; empty without one
};

// The page as gumbo reads it; with `quirks`, its <a name>s are taken in that document mode
// instead of gumbo's own, for the DOCTYPEs where gumbo's choice of mode is known to be wrong.
GumboPage ReadGumboPage(std::string_view html, std::optional<bool> quirks = std::nullopt);

}  // namespace launcher_pack::page_check::oracle
