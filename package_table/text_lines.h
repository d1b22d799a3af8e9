// The lines of an entry's text, one rule for every reader: CR LF, lone CR and lone LF end a
// line, a NUL ends the text, and an ending at the very end adds no line. Told the text as it
// streams by, so that a tool can count the lines of a text it never holds whole.
#pragma once

#include <cstdint>

namespace package_table {

struct TextLines {
  std::int64_t count = 0;
  std::int64_t line0_size = 0;  // where line 0 ends: the first CR, LF or NUL, or the text's end
};

// Told only of the bytes below 14, which alone can end a line or the text, and of the runs
// of other bytes between them. Inline: a listing tells it of every line end of a large table.
class LineCounter {
 public:
  // Bytes that end nothing.
  void Others() {
    open_line_ = true;
    after_cr_ = false;
  }
  // A byte below 14 at `position` in the text; false once the text has ended.
  bool Low(char c, std::int64_t position) {
    if (ended_) return false;
    if (c == '\0') {
      if (!line0_done_) lines_.line0_size = position;
      if (open_line_) ++lines_.count;
      ended_ = true;
      return false;
    }
    if (c != '\r' && c != '\n') {
      Others();
      return true;
    }
    if (!line0_done_) {
      lines_.line0_size = position;
      line0_done_ = true;
    }
    if (!(c == '\n' && after_cr_)) ++lines_.count;
    open_line_ = false;
    after_cr_ = c == '\r';
    return true;
  }
  // The lines ended so far.
  std::int64_t ended_lines() const { return lines_.count; }
  // The lines of a text of `size` bytes, all told.
  TextLines Finish(std::int64_t size) {
    if (!ended_) {  // the text ran to its end without a NUL
      if (!line0_done_) lines_.line0_size = size;
      if (open_line_) ++lines_.count;
    }
    return lines_;
  }

 private:
  TextLines lines_;
  bool line0_done_ = false;
  bool after_cr_ = false;
  bool open_line_ = false;  // a line has begun that no ending has closed yet
  bool ended_ = false;
};

}  // namespace package_table
