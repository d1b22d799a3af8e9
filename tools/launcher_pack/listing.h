// What `list` and `check` print, written entry by entry as the launcher's pass reads them, so
// that memory stays a few blocks whatever the table holds. Every name and text taken from a
// file goes out escaped once: in a text listing so that a hostile file cannot drive the
// terminal, in JSON as JSON escapes it, and in both so that its bytes can be told back
// exactly.
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "table_report.h"

namespace launcher_pack {

// For a text listing, which goes to a terminal. Printable characters, ASCII or any other
// valid UTF-8, stay as they are; a backslash becomes \\, a double quote \", CR, LF and
// tab \r, \n and \t; every other byte (control characters, DEL, C1 controls, bytes that
// are not valid UTF-8) becomes \xHH. The bytes can always be told back from the text.
std::string EscapeBytes(std::string_view bytes);

// `--json`'s account of a failure: the file, the sentence and the exit code, so that a
// reader of the output never meets an empty document.
std::string DescribeErrorAsJson(const std::string& file, const std::string& message, int exit_code);

// list: the text listing, or one JSON document, of the packed launcher `file`, written as the
// launcher's pass reads it (in that one pass); `name` is what the file is called in it. Each
// entry's name and whole text are read from `file` as the entry is written, and what only
// the whole pass tells (the table's padding, the launcher's verdict) comes after the entries.
void WriteListing(std::ostream& out, const std::string& name, package_table::ReadableFile& file);
void WriteListingAsJson(std::ostream& out, const std::string& name, package_table::ReadableFile& file);

// check --json: CheckTable of `file`, written as its one pass reads it: the listing
// without the texts, then the start page and the verdict; with `page_check`, the report of
// the package's pages too, and `passes` then holds for both. Returns what the pass found.
TableCheck WriteCheckAsJson(std::ostream& out, const std::string& name, package_table::ReadableFile& file,
                              const std::optional<std::filesystem::path>& start_page,
                              const nlohmann::json* page_check = nullptr, bool pages_pass = true);

}  // namespace launcher_pack
