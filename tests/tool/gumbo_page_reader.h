// The page check's facts of a page as gumbo's HTML5 parser reads it, the reader the tool
// had before its own: kept as the oracle that the tool's reader is held to.
#pragma once

#include <string_view>

#include "page_reader.h"

namespace launcher_pack::page_check::oracle {

PageFacts ReadPageWithGumbo(std::string_view html);

}  // namespace launcher_pack::page_check::oracle
