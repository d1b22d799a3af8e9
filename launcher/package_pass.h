// The launcher's one pass over the package table of its own executable.
#pragma once

#include <cstdint>

#include "package_table.h"

namespace launcher {

// What the pass does for each good entry; the executable wires in the shell, tests fakes.
// The pass also tells what it read, for a tool that shows the table as the launcher reads it;
// the launcher itself ignores that.
class EntryActions {
 public:
  virtual ~EntryActions() = default;
  // Starts the browser on the start page. Returns false when resolving the browser
  // failed, which fails the entry; a browser that will not start is reported inside and
  // is not a failure.
  virtual bool OpenStartPage() = 0;
  // Dispatches every message already waiting in the thread's queue, without waiting.
  virtual void DispatchPendingMessages() = 0;
  // Where the table lies, once it has been searched for: `header` is left as it is
  // default-made when no marker was found.
  virtual void TableRead(const package_table::TableLocation& /*location*/,
                         const package_table::TableHeader& /*header*/) {}
  // Each entry as it is read, before it is acted on: `index` counts from 0, `offset` is
  // where its DataSize lies, `entry` holds its sizes, where its name and text lie, its first
  // block and line 0; `outcome` says whether it is good or why not. An entry cut short is
  // the last one told.
  virtual void EntryRead(std::int32_t /*index*/, std::int64_t /*offset*/, package_table::EntryOutcome /*outcome*/,
                         const package_table::EntryText& /*entry*/) {}
};

// True when the table was found and every entry was read and handled without error.
bool RunPackagePass(package_table::ReadableFile& file, EntryActions& actions);

// The same pass over a table already searched for: a tool that shows the table too need
// not search a large file twice.
bool RunPackagePass(package_table::ReadableFile& file, const package_table::TableLocation& location,
                    EntryActions& actions);

}  // namespace launcher
