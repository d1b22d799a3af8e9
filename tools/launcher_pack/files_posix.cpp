// The file layer's calls on Linux and other POSIX systems.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "files.h"
#include "files_system.h"
#include "shown_name.h"
#include "tool_error.h"

namespace launcher_pack {

using system_files::FolderOf;

// Reads errno, so it must be called straight after the call that failed: a later system call, even
// a successful close, may put another value there.
std::string LastSystemError() {
  return system_files::WithoutTrailingStop(std::generic_category().message(errno));
}

void CloseSystemHandle(SystemHandle handle) { close(handle); }

// The handle is released before the close, so the owner cannot close the same descriptor again,
// whatever close answers. An empty handle counts as success.
bool CloseReportingFailure(FileHandle& file) {
  const int descriptor = file.release();
  return descriptor < 0 || close(descriptor) == 0;
}

namespace system_files {

// A failed open gives -1, which is kNoSystemHandle, so the owner comes out empty and errno still
// says why. O_CLOEXEC keeps the descriptor out of programs the tool starts.
FileHandle OpenToRead(const fs::path& path) { return FileHandle(open(path.c_str(), O_RDONLY | O_CLOEXEC)); }

// O_EXCL makes the check and the creation one step, and refuses a name held by a link too, even
// one that leads nowhere.
FileHandle CreateNew(const fs::path& path, bool& taken) {
  FileHandle file(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  // errno means something only after a failure, hence the test of `file` first.
  taken = !file && errno == EEXIST;
  return file;
}

// fchmod is not subject to the umask, so the new file gets the old one's bits exactly: 0755 stays
// 0755, though CreateNew asked for 0666 less the umask. With no file at `target`, the mode from
// creation stays.
void KeepPermissionsOf(const fs::path& target, SystemHandle file) {
  struct stat existing {};
  if (stat(target.c_str(), &existing) == 0) fchmod(file, existing.st_mode & 07777);
}

std::int64_t SizeOf(SystemHandle file) {
  struct stat facts {};
  return fstat(file, &facts) == 0 ? static_cast<std::int64_t>(facts.st_size) : -1;
}

// pread leaves the file's position alone. A signal that interrupts it before any byte arrives is
// no error, so the call is repeated; a short read is returned as it is.
std::int64_t ReadSomeAt(SystemHandle file, std::int64_t offset, char* buffer, std::int64_t count) {
  for (;;) {
    const ssize_t got = pread(file, buffer, static_cast<std::size_t>(count), static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    return got;
  }
}

// May take fewer bytes than given, and moves the file's position by what it took, so a caller goes
// on with the rest from there.
std::int64_t WriteSome(SystemHandle file, std::string_view bytes) {
  for (;;) {
    const ssize_t written = write(file, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    return written;
  }
}

// pwrite does not move the position, so a later WriteSome still continues where the last one
// ended. A short write counts as failure.
bool WriteAllAt(SystemHandle file, std::int64_t offset, std::string_view bytes) {
  const ssize_t written = pwrite(file, bytes.data(), bytes.size(), static_cast<off_t>(offset));
  return written >= 0 && static_cast<std::size_t>(written) == bytes.size();
}

bool Flush(SystemHandle file) { return fsync(file) == 0; }

}  // namespace system_files

// Counts the bytes of the path as spelled, without the closing NUL; a relative path is not made
// absolute first.
std::size_t OpenedLength(const fs::path& path) { return path.native().size(); }

fs::file_status StatusOf(const fs::path& path, std::error_code& error) { return fs::status(path, error); }

fs::file_status LinkStatusOf(const fs::path& path, std::error_code& error) { return fs::symlink_status(path, error); }

std::uintmax_t FileSizeOf(const fs::path& path, std::error_code& error) { return fs::file_size(path, error); }

bool CreateFolder(const fs::path& path, std::error_code& error) { return fs::create_directory(path, error); }

void RemoveAll(const fs::path& path, std::error_code& error) { fs::remove_all(path, error); }

// When the listing breaks off, the names gathered so far are returned with `error` set, so `error`
// has to be looked at before the list is taken as whole.
std::vector<fs::path> NamesIn(const fs::path& folder, std::error_code& error) {
  std::vector<fs::path> names;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    names.push_back(it->path().filename());
  }
  return names;
}

fs::path ResolvedPath(const fs::path& path, std::error_code& error) {
  // Made absolute first because weakly_canonical can leave a relative path relative when not even
  // its first name exists.
  const fs::path whole = fs::absolute(path, error);
  return error ? fs::path() : fs::weakly_canonical(whole, error);
}

bool SameFile(const fs::path& a, const fs::path& b, std::error_code& error) { return fs::equivalent(a, b, error); }

void WalkFolder(const fs::path& folder, const std::function<void(const fs::path& path, FoundKind kind)>& visit) {
  std::error_code error;
  const auto unreadable = [&folder](const std::error_code& why) {
    FailIo("cannot read the folder " + ShownPath(folder) + ": " + why.message() + ".");
  };
  fs::recursive_directory_iterator walk(folder, fs::directory_options::none, error);
  if (error) unreadable(error);
  for (const fs::recursive_directory_iterator end; walk != end; walk.increment(error)) {
    if (error) unreadable(error);
    // The type comes from the folder's listing where the file system gives it there: asked
    // in this order, none of the three examines the file again.
    std::error_code unknown;
    FoundKind kind = FoundKind::kOther;
    // Links are asked about first because is_directory and is_regular_file follow them: a link to
    // a folder would otherwise be reported as kFolder. An entry whose type cannot be told stays
    // kOther.
    if (walk->is_symlink(unknown)) {
      kind = FoundKind::kLink;
    } else if (walk->is_directory(unknown)) {
      kind = FoundKind::kFolder;
    } else if (walk->is_regular_file(unknown)) {
      kind = FoundKind::kFile;
    }
    visit(walk->path(), kind);
  }
  // A failed increment turns the iterator into the end iterator, which leaves the loop just as a
  // finished walk does; only `error` tells the two apart.
  if (error) unreadable(error);
}

// rename works only within one file system, so `from` has to lie on the same one as `to`.
void MoveOver(const fs::path& from, const fs::path& to) {
  if (rename(from.c_str(), to.c_str()) != 0) FailIo("cannot put " + ShownPath(to) + " in place: " + LastSystemError() + ".");
}

bool MoveWithoutReplacing(const fs::path& from, const fs::path& to) {
  // RENAME_NOREPLACE has the kernel check and rename in one step, so nothing can take the name
  // `to` in between.
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  if (errno == EINVAL) {
    // A file system without the flag: the caller's TargetLock keeps other launcher-packs away.
    std::error_code error;
    // symlink_status looks at the name itself, so a link that leads nowhere still counts as
    // existing. The check is needed because plain rename would replace a file or an empty folder.
    if (fs::exists(fs::symlink_status(to, error))) return false;
    if (rename(from.c_str(), to.c_str()) == 0) return true;
  }
  FailIo("cannot put " + ShownPath(to) + " in place: " + LastSystemError() + ".");
}

namespace {

// Copies the first `count` bytes of `in` to `out` in the kernel, fewer when `in` ends sooner;
// false, with nothing copied, where the system cannot copy between these two files so
// (another file system, or a kernel without the call).
bool CopyInKernel(int in, int out, std::int64_t count, const fs::path& from, const fs::path& to) {
  bool copied_some = false;
  while (count > 0) {
    // Asks for at most 1 GiB a call: a file of 2.5 GiB takes at least three, for 1, 1 and 0.5 GiB.
    const auto chunk = static_cast<std::size_t>(std::min<std::int64_t>(count, std::int64_t{1} << 30));
    // With null offsets the call uses and advances both files' own positions, so each round goes
    // on where the last ended.
    const ssize_t copied = copy_file_range(in, nullptr, out, nullptr, chunk, 0);
    if (copied < 0 && errno == EINTR) continue;
    // Falling back is allowed only while nothing has been copied: both positions are then still at
    // the start, where CopyThroughBuffer begins. After the first bytes, the same errors are
    // failures.
    if (copied < 0 && !copied_some &&
        (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
      return false;
    }
    if (copied < 0) FailIo("cannot copy " + ShownPath(from) + " to " + ShownPath(to) + ": " + LastSystemError() + ".");
    if (copied == 0) break;
    copied_some = true;
    count -= copied;
  }
  return true;
}

void CopyThroughBuffer(int in, int out, const fs::path& from, const fs::path& to) {
  std::vector<char> buffer(std::size_t{1} << 18);
  for (;;) {
    const ssize_t got = read(in, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) FailIo("cannot read " + ShownPath(from) + ": " + LastSystemError() + ".");
    if (got == 0) return;
    // write may take only part of the buffer: of 262,144 bytes read, a write of 100,000 leaves
    // 162,144 for the next round. A result of 0 is treated as a failure, so the loop cannot spin
    // without progress.
    for (ssize_t done = 0; done < got;) {
      const ssize_t written = write(out, buffer.data() + done, static_cast<std::size_t>(got - done));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) FailIo("cannot write " + ShownPath(to) + ": " + LastSystemError() + ".");
      done += written;
    }
  }
}

// 2 s and 5 ns become 2,000,000,005. The seconds are widened to 64 bits before the multiplication,
// which holds dates until the year 2262.
std::int64_t Nanoseconds(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

}  // namespace

void CopyToNewFile(const fs::path& from, const fs::path& to) {
  const FileHandle in(open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) FailIo("cannot open " + ShownPath(from) + ": " + LastSystemError() + ".");
  struct stat facts {};
  // Examined through the open descriptor, not the path, so the type, size and mode belong to the
  // very file that is read, even if the name is given to another meanwhile.
  if (fstat(in.get(), &facts) != 0) FailIo("cannot examine " + ShownPath(from) + ": " + LastSystemError() + ".");
  if (!S_ISREG(facts.st_mode)) FailIo(ShownPath(from) + " is not a regular file.");
  // The mode governs later opens, not this one: a copy of a 0444 file can still be written through
  // `out`.
  FileHandle out(open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, facts.st_mode & 07777));
  if (!out) FailIo("cannot create " + ShownPath(to) + ": " + LastSystemError() + ".");
  if (!CopyInKernel(in.get(), out.get(), facts.st_size, from, to)) CopyThroughBuffer(in.get(), out.get(), from, to);
  // Closed by hand because some file systems report a failed write only at close, and the owner's
  // destructor would have no way to pass that on.
  if (!CloseReportingFailure(out)) FailIo("cannot write " + ShownPath(to) + ": " + LastSystemError() + ".");
}

void FlushToDisk(const std::vector<fs::path>& paths) {
  std::vector<dev_t> flushed;
  for (const fs::path& path : paths) {
    const FileHandle file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat facts {};
    if (!file || fstat(file.get(), &facts) != 0) {
      FailIo("cannot open " + ShownPath(path) + " to write it to the disk: " + LastSystemError() + ".");
    }
    // One flush of the file system writes its files as the kernel orders them; a write-back
    // begun for each copy as it was made cost more on 20,000 small files than it saved.
    if (std::find(flushed.begin(), flushed.end(), facts.st_dev) != flushed.end()) continue;
    if (syncfs(file.get()) != 0) FailIo("cannot write " + ShownPath(path) + " to the disk: " + LastSystemError() + ".");
    flushed.push_back(facts.st_dev);
  }
}

// The status change time is kept beside the modification time because a program can set the latter
// back, while the system moves the former on at each such change.
std::optional<FileState> StateOf(const fs::path& path) {
  struct stat facts {};
  if (stat(path.c_str(), &facts) != 0) return std::nullopt;
  return FileState{static_cast<std::uint64_t>(facts.st_dev), static_cast<std::uint64_t>(facts.st_ino),
                   static_cast<std::int64_t>(facts.st_size), Nanoseconds(facts.st_mtim), Nanoseconds(facts.st_ctim)};
}

TargetLock::TargetLock(const fs::path& target) : path_(PathFor(target)) {
  for (;;) {
    // On a further pass, reset closes the file of the pass before, and its lock goes with it.
    // O_NOFOLLOW refuses a link under the lock's name, and O_CLOEXEC keeps a program started by
    // the tool from holding the lock on.
    file_.reset(open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (!file_) {
      FailIo("cannot create a file in " + ShownPath(FolderOf(target)) + " to claim " + ShownPath(target) + ": " +
             LastSystemError() + ".");
    }
    if (flock(file_.get(), LOCK_EX | LOCK_NB) != 0) {
      const bool held = errno == EWOULDBLOCK;
      // The text is taken before reset, whose close may change errno.
      const std::string why = LastSystemError();
      file_.reset();
      // Thrown from the constructor, so the destructor does not run and the other run's lock file
      // keeps its name.
      if (held) FailIo("another launcher-pack is writing " + ShownPath(target) + " now; nothing was written.");
      FailIo("cannot lock " + ShownPath(path_) + " to claim " + ShownPath(target) + ": " + why + ".");
    }
    // The run before may have removed the file between our open and our lock: a lock on a
    // file that no longer has this name would keep no one away.
    struct stat held {};
    struct stat named {};
    if (fstat(file_.get(), &held) == 0 && stat(path_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      return;
    }
  }
}

// The lock itself ends after this body, when the member file_ is destroyed and closes the
// descriptor.
TargetLock::~TargetLock() {
  // Removed while still held, so that no one locks the name we are about to let go of.
  unlink(path_.c_str());
}

fs::path OwnExecutableFolder() {
  std::error_code error;
  // The link names the program's file itself, so a start through a symbolic link still gives the
  // folder where the file lies.
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) {
    FailIo("cannot tell where launcher-pack lies: " + system_files::WithoutTrailingStop(error.message()) + ".");
  }
  return self.parent_path();
}

std::optional<std::string> VolumeRootKind(const fs::path& folder) {
  struct stat own {};
  struct stat above {};
  if (stat(folder.c_str(), &own) != 0 || !S_ISDIR(own.st_mode)) return std::nullopt;
  // "..", not the parent of the spelling: through a link it is the folder above the one it leads to.
  if (stat((folder / "..").c_str(), &above) != 0) {
    FailIo("cannot examine the folder above " + ShownPath(folder) + ": " + LastSystemError() + ".");
  }
  // "/" is its own "..", so device and inode both match there; comparing devices alone would miss
  // it.
  const bool top = own.st_dev == above.st_dev && own.st_ino == above.st_ino;
  if (own.st_dev != above.st_dev || top) return "a mount point";
  return std::nullopt;
}

}  // namespace launcher_pack
