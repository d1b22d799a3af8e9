// The ignore file: findings that the publisher has looked at and accepts, one rule a line,
// `KIND PAGE_GLOB [REFERENCE_GLOB]`, taken out of the page check's findings before anything
// shows them, so that check and bundle, and every way of showing a report, see one list.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "page_check.h"

namespace launcher_pack {

// A pattern over a page's path or a reference, byte for byte: `*` any run of bytes without
// '/', `**` any run at all, every other byte itself. Matched by following every way through
// the pattern at once, one bit a position, so that a match costs the text's length times the
// pattern's length in 64-bit words, whatever the stars.
class Glob {
 public:
  // None, with `why_not` set, for a pattern that means nothing: three stars in a row.
  static std::optional<Glob> Parse(std::string_view pattern, std::string& why_not);

  bool Matches(std::string_view text) const;
  // The one text a pattern without a star matches.
  std::optional<std::string_view> literal() const {
    return literal_ ? std::optional<std::string_view>(*literal_) : std::nullopt;
  }

 private:
  using Bits = std::vector<std::uint64_t>;
  void Close(std::uint64_t* states, std::uint64_t* scratch) const;

  // As made, the empty pattern, which matches the empty text alone.
  std::optional<std::string> literal_ = std::string();
  std::size_t words_ = 1;
  std::size_t last_ = 0;  // the position where the whole pattern has matched
  // For each byte, the row of `advances_` whose bits are the positions that byte moves into.
  std::array<std::uint16_t, 256> row_of_{};
  Bits advances_ = Bits(1, 0);     // rows of `words_` words; row 0 has no bit
  Bits any_run_ = Bits(1, 0);      // positions just after a `**`, which any byte keeps
  Bits run_in_name_ = Bits(1, 0);  // positions just after a `*`, which any byte but '/' keeps
  Bits after_star_ = Bits(1, 0);   // both, which the position before reaches without a byte
};

struct IgnoreRule {
  std::int64_t line = 0;  // from 1
  std::string text;       // the rule's fields, one space between them
  const FindingKind* kind = nullptr;
  Glob page;
  std::optional<Glob> reference;  // none: any reference, or none at all

  bool Silences(const PageFinding& finding) const;
};

struct IgnoreFile {
  std::string shown;  // its path, as messages show it
  std::vector<IgnoreRule> rules;
};

// The rules of `bytes`, the ignore file shown as `shown`. A line that does not parse (an
// unknown kind, a kind that no rule may silence, a glob that means nothing, too many or too
// few fields) fails as a usage error naming the file and the line.
IgnoreFile ParseIgnoreFile(std::string_view bytes, const std::string& shown);

// The ignore file of a page check: `named` when given, which must exist; else NAME.ignore
// in the folder above `beside` (a package folder, or a bundle's folder, as the user named
// it), when it is there. None without either. Throws a ToolError when the file cannot be
// read or does not parse.
std::optional<IgnoreFile> LoadIgnoreFile(const std::optional<std::string>& named, const std::string& beside);

// Where the default ignore file of the folder `beside` lies, and how messages show it; none
// for a drive's or the system's root, which has no name to add ".ignore" to.
struct IgnoreFileLocation {
  std::filesystem::path path;
  std::string shown;
};
std::optional<IgnoreFileLocation> DefaultIgnoreFile(const std::string& beside);

struct UnusedRule {
  std::int64_t line = 0;
  std::string text;
};

// What an ignore file did to one report.
struct IgnoreOutcome {
  std::string file;  // as messages show it
  std::size_t silenced = 0;
  // The rules that silenced nothing, of the kinds this check could give.
  std::vector<UnusedRule> unused;
};

// Takes out of `findings` every one that a rule of `ignore` silences, keeping the others in
// their order. A rule that names its page or its reference without a star is found by that
// name, so that a long list of such rules costs a few look-ups a finding; only rules whose
// two globs both have stars are held to every finding of their kind. A rule silenced nothing when no finding matched it; one of a kind that the
// check did not look for (unused: without --unused; browser: without --browser) is not
// counted among those.
IgnoreOutcome SilenceFindings(const IgnoreFile& ignore, std::vector<PageFinding>& findings, bool unused, bool browser);

}  // namespace launcher_pack
