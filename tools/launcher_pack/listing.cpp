#include "listing.h"

#include <nlohmann/json.hpp>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string_view>

#include "wording.h"

namespace launcher_pack {
namespace {

using package_table::EntryOutcome;
using Json = nlohmann::ordered_json;

std::string Quoted(std::string_view bytes) {
  std::string quoted(1, '"');
  quoted += EscapeBytes(bytes);
  quoted += '"';
  return quoted;
}

std::string SignatureText(const PackageFacts& facts) {
  if (!facts.pe.is_pe) return "none: the file is " + facts.pe.what;
  if (!facts.pe.is_signed()) return "none";
  std::string text = "an Authenticode certificate table at offset " + std::to_string(facts.pe.certificate_offset) +
                     ", " + Plural(facts.pe.certificate_size, "byte", "bytes");
  if (facts.pe.certificate_end() > facts.size) text += ", running past the end of the file";
  if (!facts.found) return text;
  return text + (facts.table_before_signature() ? "; the table lies before it, inside what was signed"
                                                : "; the table lies after it, outside what was signed");
}

std::string VerdictText(const PackageFacts& facts) {
  const std::string opens = Plural(facts.start_page_opens, "time", "times");
  if (!facts.pe.is_gui32()) {
    // What the table holds is still worth telling, but nothing opens.
    return "none: the file is " + facts.pe.what + ", not a 32-bit x86 Windows GUI program; were it one, the " +
           "launcher would open the start page " + opens +
           (facts.reports_invalid_file ? ", then report \"Invalid file.\"" : " and report nothing");
  }
  return "the launcher opens the start page " + opens +
         (facts.reports_invalid_file ? ", then reports \"Invalid file.\"" : " and reports nothing");
}

Json EntryJson(const EntryFacts& entry, bool texts_read) {
  Json json = {{"offset", entry.offset}};
  if (entry.outcome == EntryOutcome::kCutShort) {
    json["damaged"] = DamageText(entry.outcome);
    return json;
  }
  json["name"] = EscapeBytes(entry.name);
  json["text_size"] = entry.text_size;
  if (texts_read) json["lines"] = entry.line_count;
  json["package_code"] = entry.outcome == EntryOutcome::kGood ? Json(EscapeBytes(entry.package_code)) : Json(nullptr);
  if (texts_read) json["text"] = EscapeBytes(entry.text);
  json["damaged"] = entry.outcome == EntryOutcome::kGood ? Json(nullptr) : Json(DamageText(entry.outcome));
  return json;
}

Json PackageJson(const std::string& file, const PackageFacts& facts) {
  Json json = {{"file", file}, {"size", facts.size}};
  json["marker"] = facts.found ? Json{{"offset", facts.marker_offset}, {"k", facts.k}, {"trailing_bytes", facts.trailing_bytes}}
                               : Json(nullptr);
  if (facts.found && facts.header_intact) {
    json["table"] = {{"offset", facts.table_offset}, {"length", facts.length}, {"count", facts.count}};
    Json entries = Json::array();
    for (const EntryFacts& entry : facts.entries) entries.push_back(EntryJson(entry, facts.texts_read));
    json["entries"] = entries;
  } else {
    json["table"] = nullptr;
    json["entries"] = Json::array();
  }
  // "is_launcher" decides: the other two are what the launcher's pass makes of the table,
  // which only matters once the file is a program that can be the launcher.
  json["launcher"] = {{"program", facts.pe.what},
                      {"is_launcher", facts.pe.is_gui32()},
                      {"reports_invalid_file", facts.reports_invalid_file},
                      {"start_page_opens", facts.start_page_opens}};
  json["signature"] = {{"present", facts.pe.is_signed()}};
  if (facts.pe.is_signed()) {
    json["signature"]["offset"] = facts.pe.certificate_offset;
    json["signature"]["size"] = facts.pe.certificate_size;
    json["signature"]["table_before_signature"] = facts.table_before_signature();
  }
  return json;
}

std::string Dump(const Json& json) { return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n"; }

}  // namespace

std::string EscapeBytes(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\\') {
      text += "\\\\";
    } else if (byte == '\r') {
      text += "\\r";
    } else if (byte == '\n') {
      text += "\\n";
    } else if (byte == '\t') {
      text += "\\t";
    } else if (byte >= 0x20 && byte < 0x7F) {
      text += c;
    } else {
      text += "\\x";
      text += kHex[byte >> 4];
      text += kHex[byte & 0xF];
    }
  }
  return text;
}

std::string DescribePackage(const std::string& file, const PackageFacts& facts) {
  std::ostringstream out;
  out << file << ": " << Plural(facts.size, "byte", "bytes") << "\n";
  if (!facts.found) {
    out << "marker: none at any offset the launcher examines\n";
  } else {
    out << "marker: at offset " << facts.marker_offset << " (step count k = " << facts.k << ", "
        << Plural(facts.trailing_bytes, "byte", "bytes") << " after it)\n";
    if (!facts.header_intact) {
      out << "table: its length field places it outside the file\n";
    } else {
      out << "table: at offset " << facts.table_offset << ", length " << facts.length << ", "
          << Plural(facts.count, "entry", "entries") << "\n";
      for (std::size_t index = 0; index < facts.entries.size(); ++index) {
        const EntryFacts& entry = facts.entries[index];
        out << "  " << index + 1 << ". at offset " << entry.offset << ": ";
        if (entry.outcome == EntryOutcome::kCutShort) {
          out << "damaged: " << DamageText(entry.outcome) << "\n";
          continue;
        }
        out << "name " << Quoted(entry.name) << ", " << Plural(entry.text_size, "byte", "bytes") << " of text, ";
        if (entry.outcome == EntryOutcome::kGood) {
          out << "package code " << Quoted(entry.package_code) << ", "
              << Plural(static_cast<std::int64_t>(entry.line_count), "line", "lines") << "\n";
        } else {
          out << "damaged: " << DamageText(entry.outcome) << "\n";
        }
      }
      const auto located = static_cast<std::int64_t>(facts.entries.size());
      if (facts.count > located) out << "  (" << facts.count - located << " more cannot be located)\n";
    }
  }
  out << "launcher: " << VerdictText(facts) << "\n";
  out << "signature: " << SignatureText(facts) << "\n";
  return out.str();
}

std::string DescribePackageAsJson(const std::string& file, const PackageFacts& facts) {
  return Dump(PackageJson(file, facts));
}

std::string DescribeCheckAsJson(const std::string& file, const PackageFacts& facts, const CheckVerdict& verdict) {
  Json json = PackageJson(file, facts);
  json["start_page"] = {{"path", verdict.start_page}, {"exists", verdict.start_page_exists}};
  json["passes"] = verdict.problems.empty();
  json["problems"] = verdict.problems;
  return Dump(json);
}

}  // namespace launcher_pack
