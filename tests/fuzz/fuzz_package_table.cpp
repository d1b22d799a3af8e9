// The launcher's own reading of a file: the search, the header, the entries and the pass,
// over arbitrary bytes held in memory.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "memory_file.h"
#include "package_pass.h"

namespace {

class CountingActions final : public launcher::EntryActions {
 public:
  bool OpenStartPage() override { return ++opens % 3 != 0; }  // now and then, resolving fails
  void DispatchPendingMessages() override {}
  int opens = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  test::MemoryFile file(std::string(reinterpret_cast<const char*>(data), size));
  CountingActions actions;
  const bool passed = launcher::RunPackagePass(file, actions);
  // Each start page needs an entry of at least eight bytes, really in the file.
  if (actions.opens > static_cast<int>(size / 8)) __builtin_trap();
  if (passed && !package_table::FindPackageTable(file).found) __builtin_trap();
  package_table::SplitIntoLines(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
