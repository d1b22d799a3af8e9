#include "package_pass.h"

#include <cstdint>

namespace launcher {

bool RunPackagePass(package_table::ReadableFile& file, EntryActions& actions) {
  return RunPackagePass(file, package_table::FindPackageTable(file), actions);
}

bool RunPackagePass(package_table::ReadableFile& file, const package_table::TableLocation& location,
                    EntryActions& actions) {
  using package_table::EntryOutcome;
  if (!location.found) {
    actions.TableRead(location, {});
    return false;
  }
  const package_table::TableHeader header = package_table::ReadPackageTableHeader(file, location.k);
  actions.TableRead(location, header);
  if (!header.intact) return false;

  bool result = true;
  std::int64_t position = header.first_entry;
  package_table::EntryText entry;
  for (std::int32_t index = 0; index < header.count; ++index) {
    const std::int64_t offset = position;
    const EntryOutcome outcome = package_table::ReadPackageEntry(file, position, entry);
    actions.EntryRead(index, offset, outcome, entry);
    if (outcome == EntryOutcome::kCutShort) {
      // Every later entry would start at or past the end of the file and fail the same
      // way; stopping here saves one failed read per entry of a huge Count.
      return false;
    }
    if (outcome != EntryOutcome::kGood || !actions.OpenStartPage()) {
      result = false;
      continue;
    }
    actions.DispatchPendingMessages();
  }
  return result;
}

}  // namespace launcher
