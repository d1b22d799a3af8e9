// The page check's facts of a page as gumbo's HTML5 parser reads it, the reader the tool
// had before its own: kept as the oracle that the tool's reader is held to.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "page_reader.h"

namespace launcher_pack::page_check::oracle {

PageFacts ReadPageWithGumbo(std::string_view html);

struct GumboPage {
  PageFacts facts;
  std::string public_identifier;  // the DOCTYPE's, as gumbo read it; empty without one
  // The page's quirks_names were it in quirks mode, for the DOCTYPEs where gumbo's choice of
  // mode is known to be wrong.
  std::vector<std::string> names_in_quirks_mode;
};

GumboPage ReadGumboPage(std::string_view html);

}  // namespace launcher_pack::page_check::oracle
