/*
 * Reads the URLs a page writes and builds file: URLs from paths. ResolveUrl works on text alone:
 * it cuts off the fragment, sorts the reference into a kind by its opening characters, and only
 * for a kLocal one merges it with the base and works out a decoded path. The order of its tests
 * matters, since each relies on the forms the earlier ones have already taken away. In the other
 * direction, FilesInFolderPattern builds on FileUrl, which builds on PercentEncoded.
 */
#include "page_url.h"

#include <cstddef>
#include <vector>

#include "files.h"

namespace launcher_pack::page_check {
namespace {

bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Gives -1 for a character that is no hex digit, which keeps it apart from the digit 0.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// What a browser keeps of an attribute's URL: leading and trailing controls and spaces go,
// and tabs and line breaks anywhere in it.
std::string Trimmed(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 0x20) --end;
  std::string kept;
  kept.reserve(end - begin);
  for (std::size_t index = begin; index < end; ++index) {
    // Spaces inside stay: " my\n page.html " becomes "my page.html".
    if (text[index] != '\t' && text[index] != '\n' && text[index] != '\r') kept += text[index];
  }
  return kept;
}

// The scheme before the first ':', lower-cased; empty when the text does not start with one.
std::string SchemeOf(std::string_view text) {
  if (text.empty() || !IsAsciiAlpha(text[0])) return {};
  for (std::size_t index = 1; index < text.size(); ++index) {
    const char c = text[index];
    if (c == ':') {
      std::string scheme;
      for (std::size_t at = 0; at < index; ++at) scheme += AsciiLower(text[at]);
      return scheme;
    }
    // Any other character before the colon, a slash above all, means the colon belongs to a path:
    // "img/a:b.png" has no scheme.
    if (!IsAsciiAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return {};
  }
  return {};
}

// Takes "C:", "C:/x" and "C|\x", but not "C:x", where the third character is no slash.
bool IsDriveLetterPath(std::string_view text) {
  return text.size() >= 2 && IsAsciiAlpha(text[0]) && (text[1] == ':' || text[1] == '|') &&
         (text.size() == 2 || text[2] == '/' || text[2] == '\\');
}

bool IsDotSegment(const std::string& decoded) { return decoded == "."; }
bool IsDoubleDotSegment(const std::string& decoded) { return decoded == ".."; }

}  // namespace

// An escape that is cut short or has no two hex digits stays as written, so "100%" is unchanged.
// Decoding is a single pass: "%2541" gives "%41", not "A".
std::string PercentDecoded(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t index = 0; index < text.size(); ++index) {
    if (text[index] == '%' && index + 2 < text.size()) {
      const int high = HexValue(text[index + 1]);
      const int low = HexValue(text[index + 2]);
      if (high >= 0 && low >= 0) {
        decoded += static_cast<char>(high * 16 + low);
        index += 2;
        continue;
      }
    }
    decoded += text[index];
  }
  return decoded;
}

// Slashes are kept so that a whole path can be passed at once. Each byte of a UTF-8 character is
// escaped by itself, and a space, 0x20, becomes "%20".
std::string PercentEncoded(std::string_view path) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(path.size());
  for (const char c : path) {
    // A negative char would index kDigits out of its range, hence the unsigned byte.
    const auto byte = static_cast<unsigned char>(c);
    const bool kept = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                      byte == '-' || byte == '.' || byte == '_' || byte == '~' || byte == '/';
    if (kept) {
      encoded += c;
    } else {
      encoded += '%';
      encoded += kDigits[byte >> 4];
      encoded += kDigits[byte & 0xF];
    }
  }
  return encoded;
}

// The path must be absolute: a relative one would put its first name where the host goes.
std::string FileUrl(const std::filesystem::path& absolute) {
  // '/' between the names on every system; a Windows path is a drive's (C:/...), whose colon
  // the URL keeps and whose letter is a capital, as Chromium writes it in the URLs it reports,
  // or a share's (//server/share/...), whose server is the URL's host.
  std::string url = "file://";
  if (std::string root = Utf8Of(absolute.root_name().generic_u8string()); root.starts_with("//")) {
    url += root.substr(2);
  } else if (!root.empty()) {
    if (root[0] >= 'a' && root[0] <= 'z') root[0] = static_cast<char>(root[0] - 'a' + 'A');
    url += "/" + root;
  }
  url += absolute.has_root_directory() ? "/" : "";
  return url + PercentEncoded(Utf8Of(absolute.relative_path().generic_u8string()));
}

std::string FilesInFolderPattern(const std::filesystem::path& absolute) {
  constexpr std::string_view kScheme = "file://";
  const std::string url = FileUrl(absolute);
  std::string pattern(kScheme);
  for (const char c : std::string_view(url).substr(kScheme.size())) {
    if (std::string_view("\\:*(){}?+#").find(c) != std::string_view::npos) pattern += '\\';
    pattern += c;
  }
  // The slash keeps a sibling such as "Games2" from matching "Games"; a root folder already ends
  // with one.
  if (!pattern.ends_with('/')) pattern += '/';
  return pattern + "*";
}

// Cuts at the first '#', so a later one is part of the fragment. No '#' and a bare "#" both give
// an empty string; has_fragment in ResolveUrl tells them apart.
std::string UrlFragment(std::string_view reference) {
  const std::string text = Trimmed(reference);
  const std::size_t hash = text.find('#');
  return hash == std::string::npos ? std::string() : PercentDecoded(std::string_view(text).substr(hash + 1));
}

ResolvedUrl ResolveUrl(std::string_view reference, const BaseUrl& base) {
  ResolvedUrl url;
  std::string text = Trimmed(reference);
  const std::size_t hash = text.find('#');
  const std::string before_fragment = text.substr(0, hash);
  // Noted now, because the backslashes of the path are turned into slashes below.
  url.has_backslash = before_fragment.find('\\') != std::string::npos;

  // Comes before the scheme test, which would read "C:/x" as a scheme named "c" and make it
  // kIgnored.
  if (IsDriveLetterPath(before_fragment)) {
    url.kind = UrlKind::kAbsoluteLocal;
    return url;
  }
  const std::string scheme = SchemeOf(before_fragment);
  if (!scheme.empty()) {
    if (scheme == "file") {
      url.kind = UrlKind::kAbsoluteLocal;
    } else if (scheme == "http" || scheme == "https" || scheme == "ftp" || scheme == "ws" || scheme == "wss") {
      url.kind = UrlKind::kNetwork;
    } else {
      url.kind = UrlKind::kIgnored;
    }
    return url;
  }
  std::string path = before_fragment.substr(0, before_fragment.find('?'));
  for (char& c : path) {
    // Done before the slash tests, so "\\server\x" is taken for a host name just as "//server/x"
    // is.
    if (c == '\\') c = '/';
  }
  // Must precede the test for a single '/', which such a path would pass too.
  if (path.starts_with("//")) {
    // A host name: on a `file:` page that is a share on another machine.
    url.kind = base.network ? UrlKind::kNetwork : UrlKind::kAbsoluteLocal;
    return url;
  }
  // From a network base, whatever has no scheme of its own stays on the network, so no path is
  // worked out.
  if (base.network) {
    url.kind = UrlKind::kNetwork;
    return url;
  }
  if (path.starts_with('/')) {
    url.kind = UrlKind::kRootRelative;
    return url;
  }
  url.kind = UrlKind::kLocal;
  if (hash != std::string::npos) {
    url.has_fragment = true;
    url.fragment = UrlFragment(text);
  }

  // Merged with the base's folder, unless the reference is empty (or only a query or a
  // fragment), which names the base document itself.
  std::string merged;
  if (path.empty()) {
    merged = base.path;
  } else {
    const std::size_t slash = base.path.rfind('/');
    // Only the folder of the base is kept: from "docs/a.html", "../img/b.png" merges to
    // "docs/../img/b.png" and ends as "img/b.png".
    merged = (slash == std::string::npos ? std::string() : base.path.substr(0, slash + 1)) + path;
  }
  std::vector<std::string> segments;
  std::size_t begin = 0;
  bool last_was_dot = false;
  // With <=, a trailing slash gives one last empty segment and an empty text one round; both add
  // nothing to segments.
  while (begin <= merged.size()) {
    std::size_t end = merged.find('/', begin);
    if (end == std::string::npos) end = merged.size();
    // Decoded before the dot tests, so "%2e%2e" climbs a folder just as ".." does.
    const std::string segment = PercentDecoded(std::string_view(merged).substr(begin, end - begin));
    last_was_dot = false;
    if (IsDotSegment(segment)) {
      last_was_dot = true;
    } else if (IsDoubleDotSegment(segment)) {
      last_was_dot = true;
      if (segments.empty()) {
        // The flag stays set even when later segments follow: from "a.html", "../x.png" sets it
        // and still gives the path "x.png".
        url.leaves_package = true;
      } else {
        segments.pop_back();
      }
    } else if (!segment.empty()) {
      segments.push_back(segment);
    }
    begin = end + 1;
  }
  // A dot segment at the end names a folder without a trailing slash: "docs/.." ends with an empty
  // path, the top folder.
  url.names_folder = last_was_dot || merged.empty() || merged.back() == '/';
  for (std::size_t index = 0; index < segments.size(); ++index) {
    if (index > 0) url.path += '/';
    url.path += segments[index];
  }
  return url;
}

}  // namespace launcher_pack::page_check
