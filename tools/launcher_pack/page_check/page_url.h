// Where a reference in a page leads when the page is opened from a disc with `file:`, as a
// browser resolves it: whitespace trimmed, backslashes read as slashes, query and fragment
// split off, the path percent-decoded and its dot segments removed.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace launcher_pack::page_check {

enum class UrlKind {
  kIgnored,        // mailto:, javascript:, data: and the like: nothing on the disc
  kNetwork,        // http:, https:, or relative to a web base
  kAbsoluteLocal,  // file:, C:\..., \\server\... or //server/...
  kRootRelative,   // /css/site.css: the root of the drive, not of the package
  kLocal,          // a path inside or outside the package, in `path`
};

struct ResolvedUrl {
  UrlKind kind = UrlKind::kIgnored;
  bool has_backslash = false;   // in the part before the fragment
  bool leaves_package = false;  // a ".." went above the package's root
  std::string path;             // '/'-separated, decoded, relative to the package's root
  bool names_folder = false;    // ends with '/', "." or ".."
  bool has_fragment = false;
  std::string fragment;  // decoded
};

// The document's base: the page itself, or its `<base href>` resolved against the page.
struct BaseUrl {
  std::string path;  // '/'-separated, relative to the package's root; may end with '/'
  bool network = false;
};

ResolvedUrl ResolveUrl(std::string_view reference, const BaseUrl& base);

// The fragment of a reference, decoded, as ResolveUrl gives it; empty when there is none.
std::string UrlFragment(std::string_view reference);

// %XX escapes decoded; a '%' not followed by two hex digits stays as it is.
std::string PercentDecoded(std::string_view text);

// Every byte but the unreserved characters (letters, digits, "-._~") and '/' as a %XX
// escape: a path of names, any bytes, as a URL's path holds it.
std::string PercentEncoded(std::string_view path);

// file:///... of an absolute path, each byte outside the unreserved ones escaped: '/' between
// the names on every system; a Windows drive's letter a capital (file:///C:/...), as Chromium
// writes it in the URLs it reports, and a share's server the URL's host (file://server/...).
std::string FileUrl(const std::filesystem::path& absolute);

// A URL pattern (the URL Pattern Standard's constructor string) that matches every file:
// URL inside the folder `absolute` and no other: the folder's FileUrl, each character the
// pattern syntax gives a meaning (a drive's colon, which would start a group's name) escaped,
// then "/*".
std::string FilesInFolderPattern(const std::filesystem::path& absolute);

}  // namespace launcher_pack::page_check
