/*
 * Walks a script once, left to right, with `at` as the position and `line` as the line it stands
 * on, and collects the blocked calls and the file-like string literals in one ScriptFacts.
 * Comments and strings are consumed whole, so words inside them are never tested as calls. Each
 * identifier is read whole and judged by the characters around it: a '.' or `new` before it, a '('
 * after it. LocalFileReads is the same scan with the names dropped.
 */
#include "script_scan.h"

#include <cstddef>

namespace launcher_pack::page_check {
namespace {

bool IsIdentifierChar(char c) {
  // Bytes of a multi-byte UTF-8 character count as part of a name, so a word next to one is not
  // cut short and mistaken for a keyword.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool StartsWithNetworkScheme(std::string_view text) {
  std::string lowered;
  for (const char c : text.substr(0, 8)) lowered += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lowered.starts_with("http://") || lowered.starts_with("https://") || lowered.starts_with("//");
}

// A literal that may be a file's name, such as "annotated.html" or 'img/a.png#x'.
bool MayNameFile(std::string_view text) {
  // A text with no '.' cannot pass, so "annotated" is dropped and "annotated.html" kept.
  if (text.empty() || text.size() > 1024 || text.find('.') == std::string_view::npos) return false;
  for (const char c : text) {
    if (IsSpace(c) || c == '\\' || c == '<' || c == '>' || c == '$' || c == '{' || c == '"' || c == '\'') return false;
  }
  return true;
}

// Whether the word at `begin` follows `new`: a constructor called, not a function of the
// script's own of that name.
bool AfterNew(std::string_view script, std::size_t begin) {
  while (begin > 0 && IsSpace(script[begin - 1])) --begin;
  // The character before `new` must not belong to a name, so `renew Worker(` does not count; at
  // `begin == 3` the script starts with `new` and there is none to look at.
  return begin >= 3 && script.substr(begin - 3, 3) == "new" && (begin == 3 || !IsIdentifierChar(script[begin - 4]));
}

}  // namespace

std::vector<LocalRead> LocalFileReads(std::string_view script, std::int64_t first_line) {
  return ScanScript(script, first_line).reads;
}

ScriptFacts ScanScript(std::string_view script, std::int64_t first_line) {
  ScriptFacts facts;
  std::vector<LocalRead>& reads = facts.reads;
  std::int64_t line = first_line;
  std::size_t at = 0;
  const std::size_t size = script.size();
  auto skip_string = [&](char quote) {
    // Steps past the opening quote; `begin` is the first character of the content.
    const std::size_t begin = ++at;
    while (at < size && script[at] != quote) {
      if (script[at] == '\\' && at + 1 < size) {
        // An escaped newline is jumped over together with its backslash, so it has to be counted
        // here or later findings would report too low a line.
        if (script[at + 1] == '\n') ++line;
        at += 2;
        continue;
      }
      if (script[at] == '\n') {
        ++line;
        // Only a template literal runs on over lines. For the other quotes the line's end closes
        // the string, so a stray quote cannot swallow the rest of the script.
        if (quote != '`') break;
      }
      ++at;
    }
    if (const std::string_view text = script.substr(begin, at - begin); MayNameFile(text)) facts.names.emplace_back(text);
    // Steps past the closing quote, or past the newline that ended the string, which is already
    // counted.
    if (at < size) ++at;
  };
  // The next character that is not a space, from `next`.
  auto after_spaces = [&](std::size_t next) {
    while (next < size && IsSpace(script[next])) ++next;
    return next;
  };
  while (at < size) {
    const char c = script[at];
    if (c == '\n') {
      ++line;
      ++at;
    } else if (c == '/' && at + 1 < size && script[at + 1] == '/') {
      while (at < size && script[at] != '\n') ++at;
    } else if (c == '/' && at + 1 < size && script[at + 1] == '*') {
      at += 2;
      while (at < size && !(script[at] == '*' && at + 1 < size && script[at + 1] == '/')) {
        if (script[at] == '\n') ++line;
        ++at;
      }
      // May pass `size` when the comment is never closed; the loops test `at < size`, so the scan
      // just ends.
      at += 2;
    } else if (c == '"' || c == '\'' || c == '`') {
      skip_string(c);
    } else if (IsIdentifierChar(c)) {
      // The whole run of name characters is taken before any comparison, so `prefetch(` is never
      // read as `fetch(`.
      const std::size_t begin = at;
      while (at < size && IsIdentifierChar(script[at])) ++at;
      const std::string_view word = script.substr(begin, at - begin);
      // A method of another object (`cache.fetch(`) is not the global one.
      const bool member = begin > 0 && script[begin - 1] == '.' &&
                          !(begin >= 7 && script.substr(begin - 7, 7) == "window.");
      // Looks ahead without moving `at`, so that newlines between the word and its '(' are still
      // counted by the main loop.
      const bool called = after_spaces(at) < size && script[after_spaces(at)] == '(';
      // Needs no '(' and no `new`: the bare name is enough, also after a '.'.
      if (word == "XMLHttpRequest") {
        reads.push_back({line, "XMLHttpRequest"});
      } else if ((word == "Worker" || word == "SharedWorker") && !member && called && AfterNew(script, begin)) {
        reads.push_back({line, std::string(word)});
      } else if (word == "import" && !member && called) {
        reads.push_back({line, std::string(word)});
      } else if (word == "serviceWorker") {
        // Matches `serviceWorker . register (` with spaces allowed between the parts. An offset
        // past the end fails the `< size` tests before it is used as an index.
        const std::size_t dot = after_spaces(at);
        if (dot < size && script[dot] == '.' && script.substr(after_spaces(dot + 1), 8) == "register" &&
            after_spaces(after_spaces(dot + 1) + 8) < size && script[after_spaces(after_spaces(dot + 1) + 8)] == '(') {
          reads.push_back({line, "serviceWorker.register"});
        }
      } else if (word == "fetch" && !member) {
        std::size_t next = at;
        while (next < size && IsSpace(script[next])) ++next;
        if (next < size && script[next] == '(') {
          ++next;
          while (next < size && IsSpace(script[next])) ++next;
          const bool literal = next < size && (script[next] == '"' || script[next] == '\'' || script[next] == '`');
          // Only a literal's beginning can prove a network address. `fetch("data.json")` and
          // `fetch(url)` are both reported, the second because its value is not known here.
          if (!(literal && StartsWithNetworkScheme(script.substr(next + 1)))) reads.push_back({line, "fetch"});
        }
      }
    } else {
      ++at;
    }
  }
  return facts;
}

}  // namespace launcher_pack::page_check
