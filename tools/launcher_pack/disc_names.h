// The names a disc can hold: names that Windows can open, which the image's Joliet tree (the
// names Windows reads from a disc) keeps whole, and the volume name a label gives.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace launcher_pack {

// The most UTF-16 units a Joliet name holds when the image is made with xorriso's
// -joliet-long; the format's own 64 cut names that pages link to.
inline constexpr std::size_t kLongestDiscName = 103;

// Why `name`, one file or folder name in UTF-8, cannot be a name on the disc: a phrase such as
// "holds a colon, which Windows does not allow in a name"; empty when it can.
std::string WhyNotADiscName(std::string_view name);

// The form in which Windows compares names: two names of one folder with the same key are
// one name on the disc, and one of the two files could not be opened. `name` must be one
// that WhyNotADiscName accepts, or a path of such names with '/' between them, which keys
// each name and keeps the '/'.
std::u16string DiscNameKey(std::string_view name);

// The image's volume name for `label` (valid UTF-8): as many whole characters from its start
// as both the ISO 9660 field (32 bytes) and the Joliet one (16 UTF-16 units, no character
// beyond U+FFFF) hold.
std::string VolumeName(std::string_view label);

}  // namespace launcher_pack
