// The table shapes, good and damaged, that the unit tests of the pass, the tool's tests and
// the end-to-end tests of launcher.exe all try, each with what the launcher makes of it:
// one list, so that the three cannot drift apart.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "table_bytes.h"

namespace test {

struct TableShape {
  const char* name;
  std::string table;     // the bytes that follow the launcher's own
  int opens;             // how often the launcher opens the start page
  bool invalid_file;     // whether it then reports "Invalid file."
  const char* problem;   // part of check's first reason; empty when check passes
};

inline std::vector<TableShape> TableShapes() {
  const std::string good = Entry("info.txt", "PKG-1\r\nA package of the tests\r\n");
  const std::string marker = Int32(package_table::TableMarker());
  return {
      {"one good entry", RawTable(1, good), 1, false, ""},
      {"two good entries", RawTable(2, good + good), 2, false, ""},
      {"trailing bytes, a multiple of 4", RawTable(1, good) + "12345678", 1, false, ""},
      {"no table", "", 0, true, "carries no package table"},
      {"count 0", RawTable(0, ""), 0, false, "has no entries"},
      {"negative count", RawTable(-3, good), 0, false, "has no entries"},
      {"text starting with NUL before a good entry", RawTable(2, Entry("nul.txt", std::string("\0PKG-0\r\n", 8)) + good),
       1, true, "entry 1 is damaged"},
      {"empty entry before a good one", RawTable(2, Entry("empty.txt", "") + good), 1, true, "entry 1 is damaged"},
      {"count 2 with one entry present", RawTable(2, good), 1, true, "entry 2 is damaged"},
      {"good entry before one cut short", RawTable(2, good + Int32(500) + Int32(0) + "x"), 1, true,
       "entry 2 is damaged"},
      {"huge count", RawTable(0x7FFFFFFF, good), 1, true, "entry 2 is damaged"},
      {"length field past the start of the file", Int32(1) + Int32(0x7FFFFF00) + marker, 0, true, "outside the file"},
      {"length field below 4", Int32(1) + Int32(2) + marker, 0, true, "outside the file"},
      {"data size past the end", RawTable(1, Int32(0x7FFFFFFF) + Int32(8) + "info.txtPKG-1\r\n"), 0, true,
       "entry 1 is damaged"},
      {"negative name length", RawTable(1, Int32(7) + Int32(-8) + "info.txtPKG-1\r\n"), 0, true, "entry 1 is damaged"},
      {"trailing bytes, not a multiple of 4", RawTable(1, good) + "123", 0, true, "carries no package table"},
  };
}

}  // namespace test
