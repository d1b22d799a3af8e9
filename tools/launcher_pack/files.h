// Files as launcher-pack reads and writes them: inputs that are checked before they are
// opened, and outputs that appear complete or not at all.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "package_table.h"
#include "unique_handle.h"

namespace launcher_pack {

namespace fs = std::filesystem;

// A file as the system hands it out, a descriptor on POSIX and a HANDLE on Windows, and
// its owner, which every open file of the tool is held by.
#ifdef _WIN32
using SystemHandle = void*;
inline constexpr SystemHandle kNoSystemHandle = nullptr;
#else
using SystemHandle = int;
inline constexpr SystemHandle kNoSystemHandle = -1;
#endif
void CloseSystemHandle(SystemHandle handle);
using FileHandle = platform::UniqueHandle<SystemHandle, &CloseSystemHandle, kNoSystemHandle>;

// Closes `file` now, and says whether the system took every byte written to it.
bool CloseReportingFailure(FileHandle& file);

// The longest path, in the system's own units, that the file calls of this build open:
// on Windows the 32,767 characters of a "\\?\" path, its prefix and ending NUL among them,
// which is as far as Windows itself goes; on POSIX, no bound of the tool's own.
#ifdef _WIN32
inline constexpr std::size_t kLongestPathOpened = 32766;
#else
inline constexpr std::size_t kLongestPathOpened = static_cast<std::size_t>(-1);
#endif

// How many of those units `path` is as the file calls take it: on Windows the absolute
// "\\?\" path.
std::size_t OpenedLength(const fs::path& path);

// Paths arrive on the command line and go out in messages as UTF-8, on every system.
fs::path PathFromUtf8(std::string_view text);
std::string Utf8Of(const fs::path& path);

// What is at `path`, links followed: file_type::not_found when nothing is there. Throws a
// ToolError (I/O) when the system cannot say, as for a folder that may not be searched or
// a loop of links: that is never taken for "absent" or "not a file".
fs::file_status StatusOf(const fs::path& path);

// True when `folder` holds nothing; throws a ToolError (I/O) when it cannot be read.
bool IsEmptyFolder(const fs::path& folder);

// The calls of std::filesystem that the tool makes on its files, with their results and
// errors, on every path the system opens: the Windows build's std::filesystem stops at
// MAX_PATH, and these go as far as Windows does. Nothing in the tool reaches a file through
// std::filesystem's own calls, but for the paths it is given and the folders beside them.
fs::file_status StatusOf(const fs::path& path, std::error_code& error);      // links followed
fs::file_status LinkStatusOf(const fs::path& path, std::error_code& error);  // a link itself
std::uintmax_t FileSizeOf(const fs::path& path, std::error_code& error);
// True when the folder was made; false, without an error, when a folder is there already.
bool CreateFolder(const fs::path& path, std::error_code& error);
// Removes the file or folder at `path` with all it holds (a link, not what it leads to);
// nothing there is no error.
void RemoveAll(const fs::path& path, std::error_code& error);
// The names in `folder`, in the system's order.
std::vector<fs::path> NamesIn(const fs::path& folder, std::error_code& error);
// `path` made absolute, with links, "." and ".." resolved as far as it exists, as
// fs::weakly_canonical makes it.
fs::path ResolvedPath(const fs::path& path, std::error_code& error);
// True when `a` and `b` are one file or folder, as fs::equivalent tells.
bool SameFile(const fs::path& a, const fs::path& b, std::error_code& error);

// What the walk of a folder finds at each path. A link is only ever told on POSIX: Windows
// lists a symbolic link or junction as the file or folder it stands for.
enum class FoundKind { kFile, kFolder, kLink, kOther };

// Every file and folder at any depth below `folder`, each folder before what it holds:
// `visit` takes its path, spelled as `folder` and a separator and the names below, and
// what it is. A link is not followed. Throws a ToolError (I/O) naming `folder` when a
// folder of it cannot be read.
void WalkFolder(const fs::path& folder, const std::function<void(const fs::path& path, FoundKind kind)>& visit);

// A regular file, opened for the table reader. The constructor throws a ToolError naming
// the file when it is missing, a folder or anything but a regular file (a pipe would
// block the reader), or cannot be opened. Reads are served from blocks that are read
// from the system at the position asked for, so a walk forward through the table costs
// one system call per block, not two per field, and reads each byte once; a read as large
// as a block goes straight to the caller's buffer.
class InputFile final : public package_table::ReadableFile {
 public:
  explicit InputFile(const fs::path& path);
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile() override;

  std::int64_t Size() override { return size_; }
  bool SetPosition(std::int64_t offset) override;
  std::int32_t Read(void* buffer, std::int32_t count) override;

  const fs::path& path() const { return path_; }
  // Throws when a read has failed for another reason than the end of the file, so that an
  // I/O error is never mistaken for a damaged table.
  void ThrowIfReadFailed() const;
  // Exactly `count` bytes at `offset`; throws when they cannot be read.
  std::string ReadAt(std::int64_t offset, std::int64_t count);
  void Close();

  static constexpr std::int64_t kBlock = std::int64_t{256} * 1024;

 private:
  // Up to `count` bytes at `offset` from the system; 0 at the end of the file or on an error.
  std::int64_t ReadFromSystem(std::int64_t offset, char* buffer, std::int64_t count);

  struct Block {
    std::vector<char> bytes;
    std::int64_t offset = 0;
    std::int64_t size = 0;
    bool Holds(std::int64_t position) const { return position >= offset && position < offset + size; }
  };

  fs::path path_;
  FileHandle file_;
  std::int64_t size_ = 0;
  std::int64_t position_ = 0;
  // Two, so that a reader that goes back a little across the newer block's start (to an
  // entry's name, after its text ran into the next block) finds the bytes still there.
  Block blocks_[2];
  std::size_t newer_ = 0;  // the block read last
  bool read_failed_ = false;
};

// The whole of a regular file, refused before it is read when it holds more than `limit` bytes.
std::string ReadWholeFile(const fs::path& path, std::int64_t limit, const std::string& too_large);

// Written to a temporary file in the target's folder, flushed and renamed over the target
// by Commit(). Destroyed without Commit(), after a failure, it removes the temporary
// file: the target is either the old file or the complete new one, never half of one.
class OutputFile {
 public:
  explicit OutputFile(const fs::path& target);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  void Write(std::string_view bytes);
  // Writes `bytes` over what was written at `offset`, before Commit().
  void WriteAt(std::int64_t offset, std::string_view bytes);
  void Commit();

 private:
  fs::path target_;
  fs::path temporary_;
  FileHandle file_;
  bool committed_ = false;
};

// Writes `bytes` as the whole of `path` through an OutputFile.
void WriteFileAtomically(const fs::path& path, std::string_view bytes);

// A name for a temporary file or folder beside `target`, in the same folder so that it can
// be renamed over it: ".NAME.launcher-pack-NUMBER.tmp". A leading dot keeps it out of the
// way while it exists; the pattern tells one that a killed run left behind for what it is.
fs::path TemporaryBeside(const fs::path& target);

// Creates an empty file of a TemporaryBeside name that nothing else had, for another program
// to write; never opens one that exists.
fs::path CreateTemporaryFileBeside(const fs::path& target);

// Where a folder that is being replaced waits until its successor is in place:
// ".NAME.launcher-pack-previous.tmp", one of the temporaries beside `target`.
fs::path PreviousBeside(const fs::path& target);

// The temporaries beside `target` that exist now, by their names' pattern.
std::vector<fs::path> TemporariesBeside(const fs::path& target);

// Renames the file `from` over `to`, replacing it in one step on every system.
void MoveOver(const fs::path& from, const fs::path& to);

// Renames `from` (a file or a folder) to `to`, which must not exist: never replaces
// anything, not even an empty folder that appeared in the meantime. False when `to` exists;
// throws a ToolError on any other failure.
bool MoveWithoutReplacing(const fs::path& from, const fs::path& to);

// Copies the bytes of the regular file `from` (the file it leads to, for a link) into the
// new file `to`, which must not exist. On Linux the copy has `from`'s permissions as the
// umask allows, and the kernel copies the bytes itself where it can (a reflink, or
// copy_file_range), in a handful of calls whatever the file's size; FlushToDisk then
// flushes the copies together. On Windows the copy has its folder's rights, never a
// read-only page's attribute, and is flushed before this returns.
void CopyToNewFile(const fs::path& from, const fs::path& to);

// Waits until every file written at or below each of `paths`, and every folder's list of
// names there, is on the disk; throws a ToolError when the system says one could not be
// written. On Linux one flush (syncfs) of each file system that holds them; on Windows each
// file of `paths` is flushed, the copies having been flushed as they were made.
void FlushToDisk(const std::vector<fs::path>& paths);

// What tells one state of a file or folder from another: writing a file changes it, and so
// does adding, removing or renaming a name in a folder. Taken through links.
struct FileState {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified = 0;  // nanoseconds since 1970
  std::int64_t changed = 0;   // the status change, nanoseconds since 1970; 0 where unknown
  bool operator==(const FileState&) const = default;
};

// The state of `path` now; none when it cannot be examined (it is gone, for one).
std::optional<FileState> StateOf(const fs::path& path);

// The right to write `target`, held for as long as the object lives: a lock on the file
// ".NAME.launcher-pack.lock" beside it, which the system releases when the process ends,
// however it ends. Fails as I/O does (exit 2) when another launcher-pack holds it: the
// target is in use, and the same command succeeds once that run ends.
class TargetLock {
 public:
  explicit TargetLock(const fs::path& target);
  TargetLock(const TargetLock&) = delete;
  TargetLock& operator=(const TargetLock&) = delete;
  ~TargetLock();

  static fs::path PathFor(const fs::path& target);

 private:
  fs::path path_;
  FileHandle file_;
};

// The text of the last system error, without a trailing full stop.
std::string LastSystemError();

}  // namespace launcher_pack

namespace launcher_pack {

// The folder of the running launcher-pack, where the bare launcher is installed beside it.
fs::path OwnExecutableFolder();

}  // namespace launcher_pack

namespace launcher_pack {

// What the existing folder `folder` is when a volume starts there, so that it cannot be
// renamed or replaced whole: "a mount point" (on another device than the folder above it,
// or "/"), "the root of a drive" (E:\), "the root of a network share" (\\server\share) or
// "a volume's mount point" (a volume mounted on a folder); none for a folder that can be
// moved whole, and for a path where no folder is. Told from what the system says of the
// folder, before anything is written there.
std::optional<std::string> VolumeRootKind(const fs::path& folder);

}  // namespace launcher_pack
