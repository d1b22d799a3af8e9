// What reading one file costs, by the process's own accounting: the read calls and bytes
// that the launcher's pass and launcher-pack's check ask of the file, and the process's
// peak resident memory afterwards.
//
//   reader_accounting FILE
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>

#include "files.h"
#include "package_pass.h"
#include "table_report.h"

namespace {

// Forwards to the file and counts what is asked of it.
class CountingFile final : public package_table::ReadableFile {
 public:
  explicit CountingFile(package_table::ReadableFile& file) : file_(file) {}
  std::int64_t Size() override { return file_.Size(); }
  bool SetPosition(std::int64_t offset) override { return file_.SetPosition(offset); }
  std::int32_t Read(void* buffer, std::int32_t count) override {
    const std::int32_t got = file_.Read(buffer, count);
    ++calls;
    bytes += got;
    return got;
  }
  std::int64_t calls = 0;
  std::int64_t bytes = 0;

 private:
  package_table::ReadableFile& file_;
};

class NoActions final : public launcher::EntryActions {
 public:
  bool OpenStartPage() override { return true; }
  void DispatchPendingMessages() override {}
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: reader_accounting FILE\n");
    return 2;
  }
  launcher_pack::InputFile input(launcher_pack::PathFromUtf8(argv[1]));
  CountingFile pass_file(input);
  NoActions actions;
  const bool passed = launcher::RunPackagePass(pass_file, actions);
  CountingFile check_file(input);
  const launcher_pack::TableFacts facts = launcher_pack::CheckTable(check_file).facts;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%lld bytes; pass: %s, %lld read calls, %lld bytes read; check: %lld read calls, %lld bytes read, "
              "%zu entries listed; peak resident memory %ld KiB\n",
              static_cast<long long>(input.Size()), passed ? "good" : "invalid", static_cast<long long>(pass_file.calls),
              static_cast<long long>(pass_file.bytes), static_cast<long long>(check_file.calls),
              static_cast<long long>(check_file.bytes), static_cast<std::size_t>(facts.entries_located), usage.ru_maxrss);
  return 0;
}
