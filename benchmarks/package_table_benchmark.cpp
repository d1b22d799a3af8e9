#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>

#include "memory_file.h"
#include "package_pass.h"
#include "package_table.h"
#include "table_bytes.h"

namespace {

class NoActions final : public launcher::EntryActions {
 public:
  bool OpenStartPage() override { return true; }
  void DispatchPendingMessages() override {}
};

// The worst search: a file without a table is examined all the way to its start.
void SearchWithoutTable(benchmark::State& state) {
  test::MemoryFile file(std::string(static_cast<std::size_t>(state.range(0)), 'x'));
  for (auto _ : state) {
    benchmark::DoNotOptimize(package_table::FindPackageTable(file));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(SearchWithoutTable)->Arg(1 << 20)->Arg(64 << 20);

// The usual case: a launcher of `size` bytes whose one-entry table ends the file. The
// counters are what the pass asks of the file, whatever its size.
void TypicalPackageReads(benchmark::State& state) {
  const std::string launcher(static_cast<std::size_t>(state.range(0)), 'x');
  const std::string bytes = launcher + test::RawTable(1, test::Entry("info.txt", "EXAMPLE-0001\r\nThe example\r\n"));
  test::MemoryFile file(bytes);
  NoActions actions;
  for (auto _ : state) {
    benchmark::DoNotOptimize(launcher::RunPackagePass(file, actions));
  }
  const auto passes = static_cast<double>(state.iterations());
  state.counters["read_calls"] = file.reads() / passes;
  state.counters["bytes_read"] = static_cast<double>(file.bytes_read()) / passes;
}
BENCHMARK(TypicalPackageReads)->Arg(40 << 10)->Arg(64 << 20);

// An entry of 64 MiB that is really there: one block of its text is read, not all of it.
void PassOverALargeEntry(benchmark::State& state) {
  const std::string text = "LARGE\r\n" + std::string(64 << 20, 'x');
  const std::string bytes = test::kImage + test::RawTable(1, test::Entry("large.txt", text));
  test::MemoryFile file(bytes);
  NoActions actions;
  for (auto _ : state) {
    benchmark::DoNotOptimize(launcher::RunPackagePass(file, actions));
  }
  state.counters["bytes_read"] = static_cast<double>(file.bytes_read()) / static_cast<double>(state.iterations());
}
BENCHMARK(PassOverALargeEntry);

// A whole pass over a table of many small entries.
void PassOverEntries(benchmark::State& state) {
  std::string entries;
  for (std::int64_t i = 0; i < state.range(0); ++i) entries += test::Entry("info.txt", "CODE\r\nline\r\n");
  test::MemoryFile file(test::kImage + test::RawTable(static_cast<std::int32_t>(state.range(0)), entries));
  NoActions actions;
  for (auto _ : state) {
    benchmark::DoNotOptimize(launcher::RunPackagePass(file, actions));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(PassOverEntries)->Arg(1)->Arg(10000);

// A damaged count far beyond the entries present.
void PassWithHugeCount(benchmark::State& state) {
  test::MemoryFile file(test::kImage + test::RawTable(0x7FFFFFFF, test::Entry("info.txt", "CODE")));
  NoActions actions;
  for (auto _ : state) {
    benchmark::DoNotOptimize(launcher::RunPackagePass(file, actions));
  }
}
BENCHMARK(PassWithHugeCount);

}  // namespace
