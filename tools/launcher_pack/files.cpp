// The file layer's own logic, the same on every system; what it asks of the system is in
// files_system.h, answered by files_posix.cpp or files_windows.cpp.
#include "files.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "files_system.h"
#include "shown_name.h"
#include "tool_error.h"

namespace launcher_pack {

using system_files::WithoutTrailingStop;

namespace system_files {

// System messages may end in a stop or a line break, and the callers add a stop of their own:
// "Access is denied.\r\n" becomes "Access is denied". Text made of nothing but such characters
// becomes empty.
std::string WithoutTrailingStop(std::string text) {
  while (!text.empty() && (text.back() == '.' || text.back() == ' ' || text.back() == '\r' || text.back() == '\n')) {
    text.pop_back();
  }
  return text;
}

// A bare name such as "disc.iso" has an empty parent path, which names no folder to list or to
// show, so "." stands for the current one.
fs::path FolderOf(const fs::path& target) {
  return target.parent_path().empty() ? fs::path(".") : target.parent_path();
}

std::string HiddenName(const fs::path& target) {
  std::string name = ".";
  name += Utf8Of(target.filename());
  return name;
}

}  // namespace system_files

using system_files::FolderOf;
using system_files::HiddenName;

namespace {

// Why `path` cannot be read as a file, or empty when it is a regular file.
std::string WhyNotARegularFile(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = StatusOf(path, error);
  // Tested before the error, because a missing file may come with an error set as well and should
  // be told as missing.
  if (status.type() == fs::file_type::not_found) return ShownPath(path) + " does not exist";
  if (error) return "cannot examine " + ShownPath(path) + ": " + WithoutTrailingStop(error.message());
  if (status.type() == fs::file_type::directory) return ShownPath(path) + " is a folder, not a file";
  if (status.type() != fs::file_type::regular) return ShownPath(path) + " is not a regular file";
  return {};
}

}  // namespace

// Going through char8_t makes the path library read the bytes as UTF-8; a plain char string would
// be taken in the system's own narrow encoding, which on Windows is often another.
fs::path PathFromUtf8(std::string_view text) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string Utf8Of(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

// Throws for a path that cannot be examined, but hands back not_found as an ordinary status, so
// callers must still test for it.
fs::file_status StatusOf(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = StatusOf(path, error);
  if (error && status.type() != fs::file_type::not_found) {
    FailIo("cannot examine " + ShownPath(path) + ": " + WithoutTrailingStop(error.message()) + ".");
  }
  return status;
}

bool IsEmptyFolder(const fs::path& folder) {
  std::error_code error;
  // A folder that cannot be listed may also give no names, so the result counts only once the
  // error has been ruled out.
  const bool empty = NamesIn(folder, error).empty();
  if (error) FailIo("cannot read the folder " + ShownPath(folder) + ": " + WithoutTrailingStop(error.message()) + ".");
  return empty;
}

InputFile::InputFile(const fs::path& path) : path_(path) {
  if (const std::string why = WhyNotARegularFile(path); !why.empty()) FailIo(why + ".");
  file_ = system_files::OpenToRead(path);
  if (!file_) FailIo("cannot open " + ShownPath(path) + ": " + LastSystemError() + ".");
  size_ = system_files::SizeOf(file_.get());
  if (size_ < 0) {
    // Taken before Close, which may itself change the last system error.
    const std::string why = LastSystemError();
    Close();
    FailIo("cannot tell the size of " + ShownPath(path) + ": " + why + ".");
  }
}

InputFile::~InputFile() { Close(); }

// From here on SetPosition refuses, Read gives 0 and ReadAt fails, as each of them tests file_.
void InputFile::Close() {
  file_.reset();
  for (Block& block : blocks_) block.size = 0;
}

// Gives fewer bytes than asked for both at the end of the file and on a failure; only the failure
// sets read_failed_, which ThrowIfReadFailed turns into an error later.
std::int64_t InputFile::ReadFromSystem(std::int64_t offset, char* buffer, std::int64_t count) {
  std::int64_t done = 0;
  while (done < count) {
    // One request asks for 1 GiB at most, which fits a signed 32-bit count: 2.5 GiB takes at least
    // three rounds.
    const std::int64_t chunk = std::min<std::int64_t>(count - done, 1 << 30);
    const std::int64_t got = system_files::ReadSomeAt(file_.get(), offset + done, buffer + done, chunk);
    if (got < 0) read_failed_ = true;
    if (got <= 0) break;
    done += got;
  }
  return done;
}

bool InputFile::SetPosition(std::int64_t offset) {
  // The end itself is a valid position, where Read gives 0. A refused offset leaves the position
  // as it was.
  if (offset < 0 || offset > size_ || !file_) return false;
  position_ = offset;
  return true;
}

// May give fewer bytes than asked before the end of the file, so callers must loop until 0. As 0
// also follows a failed read, they need ThrowIfReadFailed to tell the two apart.
std::int32_t InputFile::Read(void* buffer, std::int32_t count) {
  if (count <= 0 || position_ >= size_ || !file_) return 0;
  const std::int64_t wanted = std::min<std::int64_t>(count, size_ - position_);
  auto* out = static_cast<char*>(buffer);
  if (!blocks_[newer_].Holds(position_)) {
    if (blocks_[1 - newer_].Holds(position_)) {
      newer_ = 1 - newer_;
    } else {
      // A request of a block or more goes straight to the caller's buffer, which saves a copy and
      // keeps both blocks for the small reads around it.
      if (wanted >= kBlock) {
        const std::int64_t got = ReadFromSystem(position_, out, wanted);
        position_ += got;
        return static_cast<std::int32_t>(got);
      }
      newer_ = 1 - newer_;  // the older one makes way
      Block& block = blocks_[newer_];
      block.bytes.resize(static_cast<std::size_t>(kBlock));
      block.offset = position_;
      block.size = ReadFromSystem(position_, block.bytes.data(), std::min(kBlock, size_ - position_));
      if (block.size == 0) return 0;
    }
  }
  const Block& block = blocks_[newer_];
  // Stops at the block's end: with a block of 500 bytes at offset 1000 and the position at 1400, a
  // request for 300 gives 100, and the next call loads another block.
  const std::int64_t available = std::min(wanted, block.offset + block.size - position_);
  std::memcpy(out, block.bytes.data() + (position_ - block.offset), static_cast<std::size_t>(available));
  position_ += available;
  return static_cast<std::int32_t>(available);
}

void InputFile::ThrowIfReadFailed() const {
  if (read_failed_) FailIo("cannot read " + ShownPath(path_) + ": a read failed.");
}

std::string InputFile::ReadAt(std::int64_t offset, std::int64_t count) {
  // Tested before the string is allocated. A negative count turns into a huge unsigned one and is
  // refused here too.
  if (static_cast<std::uint64_t>(count) > std::string().max_size()) {
    FailIo("cannot read " + ShownPath(path_) + ": it is too large to hold in memory.");
  }
  std::string bytes(static_cast<std::size_t>(count), '\0');
  // Straight into the string: the blocks would cost a copy, and a block for each small page
  // that the page check reads whole.
  if (offset < 0 || count < 0 || offset > size_ - count || !file_ ||
      ReadFromSystem(offset, bytes.data(), count) != count) {
    FailIo("cannot read " + ShownPath(path_) + ": it ended or failed before its last byte.");
  }
  // A Read after this goes on behind the bytes just given.
  position_ = offset + count;
  return bytes;
}

std::string ReadWholeFile(const fs::path& path, std::int64_t limit, const std::string& too_large) {
  InputFile file(path);
  // Tested before any byte is read; a file of exactly `limit` bytes passes.
  if (file.Size() > limit) Refuse(too_large);
  std::string bytes = file.ReadAt(0, file.Size());
  file.ThrowIfReadFailed();
  return bytes;
}

namespace {

constexpr std::string_view kTemporaryTag = ".launcher-pack-";
constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr std::string_view kPreviousPart = "previous";

// For "out/disc" and the part "123" this gives "out/.disc.launcher-pack-123.tmp". In the target's
// own folder, the file can take the target's place by a rename.
fs::path Beside(const fs::path& target, const std::string& part) {
  return target.parent_path() /
         PathFromUtf8(HiddenName(target) + std::string(kTemporaryTag) + part + std::string(kTemporarySuffix));
}

}  // namespace

// Only picks a name and creates nothing, so the name may already be taken. The number is written
// in decimal digits, the form TemporariesBeside looks for.
fs::path TemporaryBeside(const fs::path& target) {
  static std::random_device random;
  return Beside(target, std::to_string(random()));
}

fs::path CreateTemporaryFileBeside(const fs::path& target) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path path = TemporaryBeside(target);
    bool taken = false;
    // A taken name is worth another try with a new number; any other failure would only repeat, so
    // it ends the loop. The file exists on return, and removing it is up to the caller.
    if (system_files::CreateNew(path, taken)) return path;
    if (!taken) break;
  }
  FailIo("cannot create a file in " + ShownPath(FolderOf(target)) + " to write " + ShownPath(target) + ": " +
         LastSystemError() + ".");
}

// A fixed name, unlike the random ones, so a later run can find it again.
fs::path PreviousBeside(const fs::path& target) { return Beside(target, std::string(kPreviousPart)); }

std::vector<fs::path> TemporariesBeside(const fs::path& target) {
  const std::string prefix = HiddenName(target) + std::string(kTemporaryTag);
  std::vector<fs::path> found;
  std::error_code error;
  for (const fs::path& listed : NamesIn(FolderOf(target), error)) {
    const std::string name = Utf8Of(listed);
    // The "<=" also drops a name with nothing between prefix and suffix, which would otherwise
    // pass as a number, since all_of is true for an empty range.
    if (name.size() <= prefix.size() + kTemporarySuffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        !name.ends_with(kTemporarySuffix)) {
      continue;
    }
    const std::string part = name.substr(prefix.size(), name.size() - prefix.size() - kTemporarySuffix.size());
    const bool number = std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (number || part == kPreviousPart) found.push_back(target.parent_path() / listed);
  }
  if (error) {
    FailIo("cannot read the folder " + ShownPath(FolderOf(target)) + ": " + WithoutTrailingStop(error.message()) + ".");
  }
  std::sort(found.begin(), found.end());
  return found;
}

// If writing or committing throws, the destructor of `out` removes the temporary file.
void WriteFileAtomically(const fs::path& path, std::string_view bytes) {
  OutputFile out(path);
  out.Write(bytes);
  out.Commit();
}

OutputFile::OutputFile(const fs::path& target) : target_(target) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary_ = TemporaryBeside(target);
    bool taken = false;
    file_ = system_files::CreateNew(temporary_, taken);
    if (file_) {
      system_files::KeepPermissionsOf(target, file_.get());
      return;
    }
    if (!taken) break;
  }
  FailIo("cannot create a file in " + ShownPath(FolderOf(target)) + " to write " + ShownPath(target) + ": " +
         LastSystemError() + ".");
}

OutputFile::~OutputFile() {
  if (committed_) return;
  // Closed first, since Windows does not normally remove a file that is still open.
  file_.reset();
  std::error_code ignored;
  RemoveAll(temporary_, ignored);
}

void OutputFile::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::int64_t written =
        system_files::WriteSome(file_.get(), bytes.substr(0, std::min<std::size_t>(bytes.size(), std::size_t{1} << 30)));
    // Zero counts as a failure too, or the loop would never end; a partial write just goes round
    // again with the rest.
    if (written <= 0) FailIo("cannot write " + ShownPath(target_) + ": " + LastSystemError() + ".");
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

void OutputFile::WriteAt(std::int64_t offset, std::string_view bytes) {
  if (!system_files::WriteAllAt(file_.get(), offset, bytes)) {
    FailIo("cannot write " + ShownPath(target_) + ": " + LastSystemError() + ".");
  }
}

void OutputFile::Commit() {
  // The bytes are flushed and the file closed before the move, so that a late write error shows
  // while the target is still untouched.
  if (!system_files::Flush(file_.get()) || !CloseReportingFailure(file_)) {
    FailIo("cannot write " + ShownPath(target_) + ": " + LastSystemError() + ".");
  }
  MoveOver(temporary_, target_);
  // Set last: if the move throws, the destructor still removes the temporary file.
  committed_ = true;
}

fs::path TargetLock::PathFor(const fs::path& target) {
  // There is no dash after "launcher-pack", so TemporariesBeside never lists the lock among the
  // leftovers.
  return target.parent_path() / PathFromUtf8(HiddenName(target) + ".launcher-pack.lock");
}

}  // namespace launcher_pack
