#include "listing.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "json_output.h"
#include "text_lines.h"
#include "wording.h"

namespace launcher_pack {
namespace {

using package_table::EntryOutcome;

// The text listing's line count and line 0 of a text, which it shows before the text's
// line 0: only the bytes below 14 are looked at, sixteen at a time.
package_table::TextLines LinesOf(const Bytes& text, std::vector<char>& buffer) {
  package_table::LineCounter counter;
  std::int64_t position = 0;
  ForEachPiece(text, buffer, [&](std::string_view piece, bool) -> std::int64_t {
    for (std::size_t start = 0; start < piece.size(); start += kLanes) {
      const std::size_t stop = std::min(start + kLanes, piece.size());
      std::uint32_t low = (1u << (stop - start)) - 1;
      if (stop - start == kLanes) {
        Lanes lanes;
        LoadLanes(piece.data() + start, lanes);
        low = LaneBits(reinterpret_cast<Lanes>(lanes < 14));
      }
      std::size_t next = start;  // the first byte not yet looked at
      for (; low != 0; low &= low - 1) {
        const std::size_t index = start + static_cast<std::size_t>(__builtin_ctz(low));
        if (index > next) counter.Others();
        next = index + 1;
        if (!counter.Low(piece[index], position + static_cast<std::int64_t>(index))) return -1;
      }
      if (next < stop) counter.Others();
    }
    position += static_cast<std::int64_t>(piece.size());
    return static_cast<std::int64_t>(piece.size());
  });
  return counter.Finish(text.size);
}

std::string SignatureText(const TableFacts& facts) {
  if (!facts.pe.intact) return "none: the file is " + facts.pe.what;
  if (!facts.pe.is_signed()) return "none";
  std::string text = "an Authenticode certificate table at offset " + std::to_string(facts.pe.certificate_offset) +
                     ", " + Plural(facts.pe.certificate_size, "byte", "bytes");
  if (facts.pe.certificate_end() > facts.size) text += ", running past the end of the file";
  if (!facts.found) return text;
  return text + (facts.table_before_signature() ? "; the table lies before it, inside what was signed"
                                                : "; the table lies after it, outside what was signed");
}

std::string VerdictText(const TableFacts& facts) {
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

enum class EntryTexts { kSkip, kRead };

// The text listing's line of each entry.
class TextEntries final : public EntryListener {
 public:
  TextEntries(JsonWriter& writer, package_table::ReadableFile& file) : writer_(writer), file_(file) {}

  void Entry(const EntryReport& report) override {
    Output& out = writer_.out();
    const package_table::EntryText& entry = *report.entry;
    out.Put("  ");
    out.Number(report.index + 1);
    out.Put(". at offset ");
    out.Number(report.offset);
    out.Put(": ");
    if (report.outcome == EntryOutcome::kCutShort) {
      out.Put("damaged: " + DamageText(report.outcome) + "\n");
      return;
    }
    out.Put("name ");
    writer_.Quoted(InFile(file_, entry.name_offset, entry.name_length));
    out.Put(", ");
    out.Counted(entry.data_size, "byte", "bytes");
    out.Put(" of text, ");
    if (report.outcome != EntryOutcome::kGood) {
      out.Put("damaged: " + DamageText(report.outcome) + "\n");
      return;
    }
    const package_table::TextLines lines = LinesOf(InFile(file_, entry.data_offset, entry.data_size), writer_.buffer());
    out.Put("package code ");
    writer_.Quoted(InFile(file_, entry.data_offset, lines.line0_size));
    out.Put(", ");
    out.Counted(lines.count, "line", "lines");
    out.Put('\n');
  }

 private:
  JsonWriter& writer_;
  package_table::ReadableFile& file_;
};

// Each entry as a JSON object: with its whole text for a listing, without for check, whose
// package code is then what the launcher's first block of the text holds.
class JsonEntries final : public EntryListener {
 public:
  JsonEntries(JsonWriter& writer, package_table::ReadableFile& file, EntryTexts texts)
      : writer_(writer), file_(file), texts_(texts) {}

  void Entry(const EntryReport& report) override {
    const package_table::EntryText& entry = *report.entry;
    writer_.Next();
    writer_.BeginObject();
    writer_.Key("offset");
    writer_.Number(report.offset);
    if (report.outcome == EntryOutcome::kCutShort) {
      writer_.Key("damaged");
      writer_.Text(DamageText(report.outcome));
      writer_.EndObject();
      return;
    }
    writer_.BytesMember("name", InFile(file_, entry.name_offset, entry.name_length));
    writer_.Key("text_size");
    writer_.Number(entry.data_size);
    // The text first, for a listing, so that its lines are counted as it is written.
    const Bytes text = InFile(file_, entry.data_offset, entry.data_size);
    package_table::TextLines lines;
    if (texts_ == EntryTexts::kRead) {
      lines = writer_.TextMember("text", text);
      writer_.Key("lines");
      writer_.Number(lines.count);
    }
    if (report.outcome != EntryOutcome::kGood) {
      writer_.Key("package_code");
      writer_.Null();
    } else if (texts_ == EntryTexts::kRead) {
      writer_.BytesMember("package_code", writer_.StartOfText(text, lines.line0_size));
    } else {
      writer_.BytesMember("package_code", InMemory(entry.package_code));
    }
    writer_.Key("damaged");
    if (report.outcome == EntryOutcome::kGood) {
      writer_.Null();
    } else {
      writer_.Text(DamageText(report.outcome));
    }
    writer_.EndObject();
  }

 private:
  JsonWriter& writer_;
  package_table::ReadableFile& file_;
  EntryTexts texts_;
};

// The document's members that come before its entries: what the file is and where its
// marker lies.
void HeadMembers(JsonWriter& writer, const std::string& name, const TableFacts& facts) {
  writer.BytesMember("file", InMemory(name));
  writer.Key("size");
  writer.Number(facts.size);
  writer.Key("marker");
  if (facts.found) {
    writer.BeginObject();
    writer.Key("offset");
    writer.Number(facts.marker_offset);
    writer.Key("k");
    writer.Number(facts.k);
    writer.Key("trailing_bytes");
    writer.Number(facts.trailing_bytes);
    writer.EndObject();
  } else {
    writer.Null();
  }
}

// The members after the entries, which the whole pass tells: the table with its padding,
// and what the launcher makes of it all. The verdict's are left open for check to add to.
void TailMembers(JsonWriter& writer, const TableFacts& facts) {
  writer.Key("table");
  if (facts.found && facts.header_intact) {
    writer.BeginObject();
    writer.Key("offset");
    writer.Number(facts.table_offset);
    writer.Key("length");
    writer.Number(facts.length);
    writer.Key("count");
    writer.Number(facts.count);
    writer.Key("padding");
    writer.Number(facts.padding);
    writer.EndObject();
  } else {
    writer.Null();
  }
  // "is_launcher" decides: the other two are what the launcher's pass makes of the table,
  // which only matters once the file is a program that can be the launcher.
  writer.Key("launcher");
  writer.BeginObject();
  writer.Key("program");
  writer.Text(facts.pe.what);
  writer.Key("is_launcher");
  writer.Bool(facts.pe.is_gui32());
  writer.Key("reports_invalid_file");
  writer.Bool(facts.reports_invalid_file);
  writer.Key("start_page_opens");
  writer.Number(facts.start_page_opens);
  writer.EndObject();
  writer.Key("signature");
  writer.BeginObject();
  writer.Key("present");
  writer.Bool(facts.pe.is_signed());
  if (facts.pe.is_signed()) {
    writer.Key("offset");
    writer.Number(facts.pe.certificate_offset);
    writer.Key("size");
    writer.Number(facts.pe.certificate_size);
    writer.Key("table_before_signature");
    writer.Bool(facts.table_before_signature());
  }
  writer.EndObject();
}

// list --json and check --json: the head as soon as the pass has looked for the table, then
// each entry as it is read; the caller closes the entries and writes the tail.
class JsonListing final : public EntryListener {
 public:
  JsonListing(JsonWriter& writer, const std::string& name, package_table::ReadableFile& file, EntryTexts texts)
      : writer_(writer), name_(name), entries_(writer, file, texts) {}

  void TableRead(const TableFacts& facts) override {
    writer_.BeginObject();
    HeadMembers(writer_, name_, facts);
    writer_.Key("entries");
    writer_.BeginArray();
  }
  void Entry(const EntryReport& report) override { entries_.Entry(report); }

 private:
  JsonWriter& writer_;
  const std::string& name_;
  JsonEntries entries_;
};

// The text listing's lines before the entries, as soon as the pass has looked for the table.
class TextListing final : public EntryListener {
 public:
  TextListing(JsonWriter& writer, const std::string& name, package_table::ReadableFile& file)
      : writer_(writer), name_(name), entries_(writer, file) {}

  void TableRead(const TableFacts& facts) override {
    Output& out = writer_.out();
    out.Put(name_ + ": " + Plural(facts.size, "byte", "bytes") + "\n");
    if (!facts.found) {
      out.Put("marker: none at any offset the launcher examines\n");
      return;
    }
    out.Put("marker: at offset " + std::to_string(facts.marker_offset) + " (step count k = " +
            std::to_string(facts.k) + ", " + Plural(facts.trailing_bytes, "byte", "bytes") + " after it)\n");
    if (!facts.header_intact) {
      out.Put("table: its length field places it outside the file\n");
      return;
    }
    out.Put("table: at offset " + std::to_string(facts.table_offset) + ", length " + std::to_string(facts.length) +
            ", " + Plural(facts.count, "entry", "entries") + "\n");
  }
  void Entry(const EntryReport& report) override { entries_.Entry(report); }

 private:
  JsonWriter& writer_;
  const std::string& name_;
  TextEntries entries_;
};

}  // namespace

void WriteListing(std::ostream& stream, const std::string& name, package_table::ReadableFile& file) {
  JsonWriter writer(stream);
  TextListing listing(writer, name, file);
  const TableFacts facts = CheckTable(file, {}, &listing).facts;
  Output& out = writer.out();
  if (facts.found && facts.header_intact) {
    if (facts.count > facts.entries_located) {
      out.Put("  (" + std::to_string(facts.count - facts.entries_located) + " more cannot be located)\n");
    }
    if (facts.padding > 0) out.Put("  then " + Plural(facts.padding, "zero byte", "zero bytes") + " of padding\n");
  }
  out.Put("launcher: " + VerdictText(facts) + "\n");
  out.Put("signature: " + SignatureText(facts) + "\n");
  writer.Finish();
}

void WriteListingAsJson(std::ostream& stream, const std::string& name, package_table::ReadableFile& file) {
  JsonWriter writer(stream);
  JsonListing listing(writer, name, file, EntryTexts::kRead);
  const TableFacts facts = CheckTable(file, {}, &listing).facts;
  writer.EndArray();
  TailMembers(writer, facts);
  writer.EndObject();
  writer.out().Put('\n');
  writer.Finish();
}

TableCheck WriteCheckAsJson(std::ostream& stream, const std::string& name, package_table::ReadableFile& file,
                            const std::optional<std::filesystem::path>& start_page,
                            const std::function<void(JsonWriter&)>& page_check, bool pages_pass) {
  JsonWriter writer(stream);
  JsonListing listing(writer, name, file, EntryTexts::kSkip);
  TableCheck check = CheckTable(file, start_page, &listing);
  const CheckVerdict& verdict = check.verdict;
  writer.EndArray();
  TailMembers(writer, check.facts);
  writer.Key("start_page");
  writer.BeginObject();
  writer.BytesMember("path", InMemory(verdict.start_page));
  writer.Key("exists");
  writer.Bool(verdict.start_page_exists);
  writer.EndObject();
  writer.Key("passes");
  writer.Bool(verdict.passes() && pages_pass);
  writer.Key("problems");
  writer.BeginArray();
  for (const std::string& problem : verdict.problems) {
    writer.Next();
    writer.Text(problem);
  }
  writer.EndArray();
  if (page_check) {
    writer.Key("page_check");
    page_check(writer);
  }
  writer.EndObject();
  writer.out().Put('\n');
  writer.Finish();
  return check;
}

std::string DescribeErrorAsJson(const std::string& file, const std::string& message, int exit_code) {
  std::ostringstream text;
  JsonWriter writer(text);
  writer.BeginObject();
  writer.BytesMember("file", InMemory(file));
  writer.Key("error");
  writer.BeginObject();
  writer.Key("message");
  writer.Text(message);
  writer.Key("exit_code");
  writer.Number(exit_code);
  writer.EndObject();
  writer.EndObject();
  writer.out().Put('\n');
  writer.Finish();
  return text.str();
}

}  // namespace launcher_pack
