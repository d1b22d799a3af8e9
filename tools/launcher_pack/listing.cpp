#include "listing.h"

#include <nlohmann/json.hpp>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include "wording.h"

namespace launcher_pack {
namespace {

using package_table::EntryOutcome;
using Json = nlohmann::ordered_json;

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the UTF-8 character that starts `bytes` and its code point, or 0 when its
// first byte starts none: a stray continuation byte, an overlong form, a surrogate, a code
// point past U+10FFFF or a sequence cut short.
std::size_t Utf8Character(std::string_view bytes, char32_t& code_point) {
  const auto at = [&bytes](std::size_t index) { return static_cast<unsigned char>(bytes[index]); };
  const unsigned char lead = at(0);
  if (lead < 0x80) {
    code_point = lead;
    return 1;
  }
  std::size_t length = 0;
  unsigned char low = 0x80;  // the range of the second byte, which rules out the bad forms
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
  } else {
    return 0;
  }
  if (bytes.size() < length || at(1) < low || at(1) > high) return 0;
  code_point = lead & (0xFF >> (length + 1));
  for (std::size_t index = 1; index < length; ++index) {
    if (!IsContinuation(at(index))) return 0;
    code_point = code_point << 6 | (at(index) & 0x3F);
  }
  return length;
}

bool IsControl(char32_t code_point) { return code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F); }

// `bytes` as the JSON string `key`. Valid UTF-8 goes in as it is, and JSON's own escapes
// are the only ones. Where the bytes are not valid UTF-8, each byte that is not part of a
// character stands as U+FFFD, and `key`_hex holds every byte of the original, two hex
// digits each; without `key`_hex, the string is the bytes.
void PutBytes(Json& json, const std::string& key, std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  bool replaced = false;
  for (std::size_t index = 0; index < bytes.size();) {
    char32_t code_point = 0;
    const std::size_t length = Utf8Character(bytes.substr(index), code_point);
    if (length == 0) {
      text += kReplacementCharacter;
      replaced = true;
      ++index;
    } else {
      text += bytes.substr(index, length);
      index += length;
    }
  }
  json[key] = std::move(text);
  if (!replaced) return;
  std::string hex;
  hex.reserve(2 * bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    hex += kHexDigits[byte >> 4];
    hex += kHexDigits[byte & 0xF];
  }
  json[key + "_hex"] = std::move(hex);
}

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
  PutBytes(json, "name", entry.name);
  json["text_size"] = entry.text_size;
  if (texts_read) json["lines"] = entry.line_count;
  if (entry.outcome == EntryOutcome::kGood) {
    PutBytes(json, "package_code", entry.package_code);
  } else {
    json["package_code"] = nullptr;
  }
  if (texts_read) PutBytes(json, "text", entry.text);
  json["damaged"] = entry.outcome == EntryOutcome::kGood ? Json(nullptr) : Json(DamageText(entry.outcome));
  return json;
}

Json PackageJson(const std::string& file, const PackageFacts& facts) {
  Json json = Json::object();
  PutBytes(json, "file", file);
  json["size"] = facts.size;
  json["marker"] = facts.found ? Json{{"offset", facts.marker_offset}, {"k", facts.k}, {"trailing_bytes", facts.trailing_bytes}}
                               : Json(nullptr);
  if (facts.found && facts.header_intact) {
    json["table"] = {{"offset", facts.table_offset}, {"length", facts.length}, {"count", facts.count},
                     {"padding", facts.padding}};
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
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t index = 0; index < bytes.size();) {
    char32_t code_point = 0;
    const std::size_t length = Utf8Character(bytes.substr(index), code_point);
    if (length == 0 || (IsControl(code_point) && code_point != '\r' && code_point != '\n' && code_point != '\t')) {
      // One byte at a time: a control character, or a byte that starts no character.
      const auto byte = static_cast<unsigned char>(bytes[index]);
      text += "\\x";
      text += kHexDigits[byte >> 4];
      text += kHexDigits[byte & 0xF];
      index += 1;
      continue;
    }
    if (code_point == '\\' || code_point == '"') {
      text += '\\';
      text += static_cast<char>(code_point);
    } else if (code_point == '\r') {
      text += "\\r";
    } else if (code_point == '\n') {
      text += "\\n";
    } else if (code_point == '\t') {
      text += "\\t";
    } else {
      text += bytes.substr(index, length);
    }
    index += length;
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
          << Plural(facts.count, "entry", "entries");
      if (facts.padding > 0) out << ", then " << Plural(facts.padding, "zero byte", "zero bytes") << " of padding";
      out << "\n";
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

std::string DescribeErrorAsJson(const std::string& file, const std::string& message, int exit_code) {
  Json json = Json::object();
  PutBytes(json, "file", file);
  json["error"] = {{"message", message}, {"exit_code", exit_code}};
  return Dump(json);
}

std::string DescribePackageAsJson(const std::string& file, const PackageFacts& facts) {
  return Dump(PackageJson(file, facts));
}

std::string DescribeCheckAsJson(const std::string& file, const PackageFacts& facts, const CheckVerdict& verdict) {
  Json json = PackageJson(file, facts);
  json["start_page"] = Json::object();
  PutBytes(json["start_page"], "path", verdict.start_page);
  json["start_page"]["exists"] = verdict.start_page_exists;
  json["passes"] = verdict.problems.empty();
  json["problems"] = verdict.problems;
  return Dump(json);
}

}  // namespace launcher_pack
