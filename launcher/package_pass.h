// The launcher's one pass over the package table of its own executable.
#pragma once

#include "package_table.h"

namespace launcher {

// What the pass does for each good entry; the executable wires in the shell, tests fakes.
class EntryActions {
 public:
  virtual ~EntryActions() = default;
  // Starts the browser on the start page. Returns false when resolving the browser
  // failed, which fails the entry; a browser that will not start is reported inside and
  // is not a failure.
  virtual bool OpenStartPage() = 0;
  // Dispatches every message already waiting in the thread's queue, without waiting.
  virtual void DispatchPendingMessages() = 0;
};

// True when the table was found and every entry was read and handled without error.
bool RunPackagePass(package_table::ReadableFile& file, EntryActions& actions);

// The same pass over a table already searched for: a tool that shows the table too need
// not search a large file twice.
bool RunPackagePass(package_table::ReadableFile& file, const package_table::TableLocation& location,
                    EntryActions& actions);

}  // namespace launcher
