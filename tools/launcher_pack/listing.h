// What `list` and `check` print, written entry by entry as the launcher's pass reads them, so
// that memory stays a few blocks whatever the table holds. Every name and text taken from a
// file goes out through JsonWriter, escaped once: in a text listing as ShownName shows a
// name, in JSON with its `_hex` sibling where it is not valid UTF-8.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "table_report.h"

namespace launcher_pack {

class JsonWriter;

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
// without the texts, then the start page and the verdict; with `page_check`, which writes
// the report of the package's pages as the value of "page_check", that too, and `passes`
// then holds for both. Returns what the pass found.
TableCheck WriteCheckAsJson(std::ostream& out, const std::string& name, package_table::ReadableFile& file,
                            const std::optional<std::filesystem::path>& start_page,
                            const std::function<void(JsonWriter&)>& page_check = {}, bool pages_pass = true);

}  // namespace launcher_pack
