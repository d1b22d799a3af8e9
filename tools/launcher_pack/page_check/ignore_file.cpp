#include "ignore_file.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <unordered_map>

#include "files.h"
#include "shown_name.h"
#include "tool_error.h"

namespace launcher_pack {
namespace {

// Far more rules than any package needs (some twenty thousand); past it, a file named by
// mistake (an image, a log) is refused before it is read. A glob's tables take up to 32
// bytes a byte of it, so the rules of the largest file fit in 32 MiB.
constexpr std::int64_t kLargestIgnoreFile = std::int64_t{1024} * 1024;

void ShiftInto(const std::uint64_t* from, std::uint64_t* to, std::size_t words) {
  std::uint64_t carry = 0;
  for (std::size_t word = 0; word < words; ++word) {
    to[word] = (from[word] << 1) | carry;
    carry = from[word] >> 63;
  }
}

void SetBit(std::vector<std::uint64_t>& bits, std::size_t first, std::size_t position) {
  bits[first + position / 64] |= std::uint64_t{1} << (position % 64);
}

const FindingKind* KindNamed(std::string_view name) {
  for (const FindingKind& kind : kFindingKinds) {
    if (name == kind.name) return &kind;
  }
  return nullptr;
}

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The fields of one line; none for a comment, a line whose first character but blanks is
// '#'. A '#' after that is part of a field, since a reference may start with a fragment.
std::vector<std::string_view> FieldsOf(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (true) {
    while (at < line.size() && IsSeparator(line[at])) ++at;
    if (at == line.size() || (fields.empty() && line[at] == '#')) return fields;
    const std::size_t start = at;
    while (at < line.size() && !IsSeparator(line[at])) ++at;
    fields.push_back(line.substr(start, at - start));
  }
}

std::string Quoted(std::string_view text) {
  std::string quoted = "\"";
  quoted += ShownName(text);
  quoted += '"';
  return quoted;
}

[[noreturn]] void FailAtLine(const std::string& shown, std::int64_t line, const std::string& why) {
  FailUsage(shown + ":" + std::to_string(line) + ": " + why + " (a rule is KIND PAGE_GLOB [REFERENCE_GLOB]; see the README).");
}

}  // namespace

std::optional<Glob> Glob::Parse(std::string_view pattern, std::string& why_not) {
  enum class Token : char { kByte, kRunInName, kAnyRun };
  std::vector<Token> tokens;
  std::string bytes;  // the byte of each kByte token, in place
  for (std::size_t at = 0; at < pattern.size();) {
    if (pattern[at] != '*') {
      tokens.push_back(Token::kByte);
      bytes.push_back(pattern[at++]);
      continue;
    }
    std::size_t stars = 0;
    while (at < pattern.size() && pattern[at] == '*') ++stars, ++at;
    if (stars > 2) {
      why_not = Quoted(pattern) + " has three stars in a row, which mean no more than two: '*' is any run of "
                                  "characters but '/', \"**\" any run";
      return std::nullopt;
    }
    tokens.push_back(stars == 1 ? Token::kRunInName : Token::kAnyRun);
    bytes.push_back('*');
  }
  Glob glob;
  if (pattern.find('*') != std::string_view::npos) glob.literal_ = std::nullopt;
  else glob.literal_ = std::string(pattern);
  glob.last_ = tokens.size();
  glob.words_ = glob.last_ / 64 + 1;
  const auto bits = [&glob] { return Bits(glob.words_, 0); };
  glob.advances_ = bits();
  glob.any_run_ = bits();
  glob.run_in_name_ = bits();
  glob.after_star_ = bits();
  // Position k (from 1) is reached through the k-th token.
  for (std::size_t token = 0; token < tokens.size(); ++token) {
    const std::size_t position = token + 1;
    switch (tokens[token]) {
      case Token::kByte: {
        std::uint16_t& row = glob.row_of_[static_cast<unsigned char>(bytes[token])];
        if (row == 0) {
          row = static_cast<std::uint16_t>(glob.advances_.size() / glob.words_);
          glob.advances_.resize(glob.advances_.size() + glob.words_, 0);
        }
        SetBit(glob.advances_, row * glob.words_, position);
        break;
      }
      case Token::kRunInName:
        SetBit(glob.run_in_name_, 0, position);
        SetBit(glob.after_star_, 0, position);
        break;
      case Token::kAnyRun:
        SetBit(glob.any_run_, 0, position);
        SetBit(glob.after_star_, 0, position);
        break;
    }
  }
  return glob;
}

// A star matches nothing too: the position before it reaches the one after it at once. Two
// stars are never neighbours (those are one token, or refused), so one step reaches all.
void Glob::Close(std::uint64_t* states, std::uint64_t* scratch) const {
  ShiftInto(states, scratch, words_);
  for (std::size_t word = 0; word < words_; ++word) states[word] |= scratch[word] & after_star_[word];
}

bool Glob::Matches(std::string_view text) const {
  // The positions reached, and room to shift them: on the stack for a pattern of up to 255
  // bytes, as nearly every one is.
  constexpr std::size_t kOnStack = 4;
  std::uint64_t on_stack[2 * kOnStack] = {};
  std::vector<std::uint64_t> on_heap;
  std::uint64_t* states = on_stack;
  if (words_ > kOnStack) {
    on_heap.assign(2 * words_, 0);
    states = on_heap.data();
  }
  std::uint64_t* const shifted = states + words_;
  states[0] = 1;
  Close(states, shifted);
  for (const char c : text) {
    ShiftInto(states, shifted, words_);
    const std::size_t row = std::size_t{row_of_[static_cast<unsigned char>(c)]} * words_;
    const std::uint64_t in_name = c == '/' ? 0 : ~std::uint64_t{0};
    std::uint64_t any = 0;
    for (std::size_t word = 0; word < words_; ++word) {
      states[word] = (shifted[word] & advances_[row + word]) | (states[word] & any_run_[word]) |
                     (states[word] & run_in_name_[word] & in_name);
      any |= states[word];
    }
    if (any == 0) return false;
    Close(states, shifted);
  }
  return (states[last_ / 64] >> (last_ % 64)) & 1;
}

bool IgnoreRule::Silences(const PageFinding& finding) const {
  return finding.kind == kind->name && page.Matches(finding.page) && (!reference || reference->Matches(finding.reference));
}

IgnoreFile ParseIgnoreFile(std::string_view bytes, const std::string& shown) {
  // A byte order mark, which some editors write at the start of a UTF-8 file.
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  IgnoreFile file{shown, {}};
  std::int64_t line_number = 0;
  for (std::size_t start = 0; start <= bytes.size();) {
    const std::size_t end = std::min(bytes.find('\n', start), bytes.size());
    const std::string_view line = bytes.substr(start, end - start);
    start = end + 1;
    ++line_number;
    const std::vector<std::string_view> fields = FieldsOf(line);
    if (fields.empty()) continue;
    if (fields.size() == 1) FailAtLine(shown, line_number, "the rule " + Quoted(fields[0]) + " names no page; give a glob of the pages after the kind");
    if (fields.size() > 3) {
      const bool note = std::any_of(fields.begin() + 3, fields.end(), [](std::string_view field) { return field.starts_with('#'); });
      FailAtLine(shown, line_number, "the rule has " + std::to_string(fields.size()) +
                 " fields, and a rule has three at most; a space in a name or a reference is matched by '*'" +
                 (note ? ", and a comment is a line of its own that starts with '#'" : ""));
    }
    IgnoreRule rule;
    rule.line = line_number;
    for (const std::string_view field : fields) {
      if (!rule.text.empty()) rule.text += ' ';
      rule.text += field;
    }
    rule.kind = KindNamed(fields[0]);
    if (rule.kind == nullptr) FailAtLine(shown, line_number, Quoted(fields[0]) + " is no kind of finding; a rule starts with one, such as missing-target");
    if (rule.kind->when == FindingWhen::kListing) {
      FailAtLine(shown, line_number, std::string(rule.kind->name) +
           " cannot be ignored: it is what a disc cannot hold, which bundle refuses whatever the page check says");
    }
    const std::string_view page = fields[1];
    if (page.starts_with('/')) FailAtLine(shown, line_number, "the page's glob " + Quoted(page) + " starts with '/'; pages are named relative to the package folder");
    if (page.find('\\') != std::string_view::npos) {
      FailAtLine(shown, line_number, "the page's glob " + Quoted(page) + " holds a backslash; pages are named with '/' between their folders");
    }
    std::string why_not;
    std::optional<Glob> page_glob = Glob::Parse(page, why_not);
    if (!page_glob) FailAtLine(shown, line_number, why_not);
    rule.page = std::move(*page_glob);
    if (fields.size() == 3) {
      rule.reference = Glob::Parse(fields[2], why_not);
      if (!rule.reference) FailAtLine(shown, line_number, why_not);
    }
    file.rules.push_back(std::move(rule));
  }
  return file;
}

std::optional<IgnoreFileLocation> DefaultIgnoreFile(const std::string& beside) {
  const fs::path given = PathFromUtf8(beside);
  fs::path folder = fs::absolute(given).lexically_normal();
  if (!folder.has_filename() && folder.has_parent_path() && folder != folder.root_path()) folder = folder.parent_path();
  if (!folder.has_filename()) return std::nullopt;
  fs::path name = folder.filename();
  name += ".ignore";
  IgnoreFileLocation location{folder.parent_path() / name, {}};
  // Shown beside the folder as the user named it, where that name is the folder's own.
  fs::path named = given.lexically_normal();
  if (!named.has_filename() && named.has_parent_path()) named = named.parent_path();
  const bool own_name = named.has_filename() && named.filename() != "." && named.filename() != "..";
  location.shown = ShownPath(own_name ? named.parent_path() / name : location.path);
  return location;
}

std::optional<IgnoreFile> LoadIgnoreFile(const std::optional<std::string>& named, const std::string& beside) {
  fs::path path;
  std::string shown;
  if (named) {
    path = PathFromUtf8(*named);
    shown = ShownPath(path);
  } else {
    const std::optional<IgnoreFileLocation> location = DefaultIgnoreFile(beside);
    if (!location || StatusOf(location->path).type() == fs::file_type::not_found) return std::nullopt;
    path = location->path;
    shown = location->shown;
  }
  InputFile file(path);
  if (file.Size() > kLargestIgnoreFile) {
    FailUsage(shown + " is larger than an ignore file can be (1 MiB); is it the file you meant?");
  }
  const std::string bytes = file.ReadAt(0, file.Size());
  file.ThrowIfReadFailed();
  return ParseIgnoreFile(bytes, shown);
}

IgnoreOutcome SilenceFindings(const IgnoreFile& ignore, std::vector<PageFinding>& findings, bool unused, bool browser) {
  // A finding is held only to the rules of its own kind that may match it: those that name
  // its page or its reference or both without a star are found by them, the rest, whose
  // globs both have stars, are held to every finding of the kind. A key is the kind, what
  // it names ('p' the page, 'r' the reference, 'b' both), and those names, after a NUL each,
  // which no name holds.
  std::unordered_map<std::string, std::vector<std::size_t>> by_name;
  std::unordered_map<std::string_view, std::vector<std::size_t>> by_kind;
  const auto key = [](std::string_view kind, const std::string_view* page, const std::string_view* reference) {
    std::string joined(kind);
    joined += '\0';
    joined += page && reference ? 'b' : page ? 'p' : 'r';
    for (const std::string_view* name : {page, reference}) {
      if (!name) continue;
      joined += '\0';
      joined += *name;
    }
    return joined;
  };
  for (std::size_t rule = 0; rule < ignore.rules.size(); ++rule) {
    const IgnoreRule& named = ignore.rules[rule];
    const std::optional<std::string_view> page = named.page.literal();
    const std::optional<std::string_view> reference =
        named.reference ? named.reference->literal() : std::optional<std::string_view>();
    if (!page && !reference) {
      by_kind[named.kind->name].push_back(rule);
    } else {
      by_name[key(named.kind->name, page ? &*page : nullptr, reference ? &*reference : nullptr)].push_back(rule);
    }
  }
  std::vector<bool> used(ignore.rules.size(), false);
  IgnoreOutcome outcome{ignore.shown, 0, {}};
  const auto silenced = [&](const PageFinding& finding) {
    bool any = false;
    // Every rule that names the finding counts as used, not only the first: one that a wider
    // rule covers is not stale.
    const auto hold = [&](const std::vector<std::size_t>& rules) {
      for (const std::size_t rule : rules) {
        if (ignore.rules[rule].Silences(finding)) used[rule] = any = true;
      }
    };
    const std::string_view page = finding.page;
    const std::string_view reference = finding.reference;
    for (const std::string& named : {key(finding.kind, &page, &reference), key(finding.kind, &page, nullptr),
                                     key(finding.kind, nullptr, &reference)}) {
      if (const auto rules = by_name.find(named); rules != by_name.end()) hold(rules->second);
    }
    if (const auto rules = by_kind.find(finding.kind); rules != by_kind.end()) hold(rules->second);
    return any;
  };
  const auto kept_end = std::remove_if(findings.begin(), findings.end(), silenced);
  outcome.silenced = static_cast<std::size_t>(std::distance(kept_end, findings.end()));
  findings.erase(kept_end, findings.end());
  for (std::size_t rule = 0; rule < ignore.rules.size(); ++rule) {
    const FindingWhen when = ignore.rules[rule].kind->when;
    const bool looked_for = when == FindingWhen::kAlways || (when == FindingWhen::kUnused && unused) ||
                            (when == FindingWhen::kBrowser && browser);
    if (!used[rule] && looked_for) outcome.unused.push_back({ignore.rules[rule].line, ignore.rules[rule].text});
  }
  return outcome;
}

}  // namespace launcher_pack
