#include "files.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#endif

#include "tool_error.h"

namespace launcher_pack {
namespace {

std::string WithoutTrailingStop(std::string text) {
  while (!text.empty() && (text.back() == '.' || text.back() == ' ' || text.back() == '\r' || text.back() == '\n')) {
    text.pop_back();
  }
  return text;
}

// Why `path` cannot be read as a file, or empty when it is a regular file.
std::string WhyNotARegularFile(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (status.type() == fs::file_type::not_found) return Utf8Of(path) + " does not exist";
  if (error) return "cannot examine " + Utf8Of(path) + ": " + WithoutTrailingStop(error.message());
  if (status.type() == fs::file_type::directory) return Utf8Of(path) + " is a folder, not a file";
  if (status.type() != fs::file_type::regular) return Utf8Of(path) + " is not a regular file";
  return {};
}

}  // namespace

fs::path PathFromUtf8(std::string_view text) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string Utf8Of(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

std::string LastSystemError() {
#ifdef _WIN32
  return WithoutTrailingStop(std::system_category().message(static_cast<int>(GetLastError())));
#else
  return WithoutTrailingStop(std::generic_category().message(errno));
#endif
}

fs::file_status StatusOf(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (error && status.type() != fs::file_type::not_found) {
    FailIo("cannot examine " + Utf8Of(path) + ": " + WithoutTrailingStop(error.message()) + ".");
  }
  return status;
}

bool IsEmptyFolder(const fs::path& folder) {
  std::error_code error;
  const bool empty = fs::is_empty(folder, error);
  if (error) FailIo("cannot read the folder " + Utf8Of(folder) + ": " + WithoutTrailingStop(error.message()) + ".");
  return empty;
}

InputFile::InputFile(const fs::path& path) : path_(path) {
  if (const std::string why = WhyNotARegularFile(path); !why.empty()) FailIo(why + ".");
#ifdef _WIN32
  descriptor_ = _wopen(path.c_str(), _O_RDONLY | _O_BINARY);
#else
  descriptor_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
#endif
  if (descriptor_ < 0) FailIo("cannot open " + Utf8Of(path) + ": " + LastSystemError() + ".");
  std::error_code error;
  const std::uintmax_t size = fs::file_size(path, error);
  if (error) {
    Close();
    FailIo("cannot tell the size of " + Utf8Of(path) + ": " + WithoutTrailingStop(error.message()) + ".");
  }
  size_ = static_cast<std::int64_t>(size);
}

InputFile::~InputFile() { Close(); }

void InputFile::Close() {
  if (descriptor_ < 0) return;
#ifdef _WIN32
  _close(descriptor_);
#else
  close(descriptor_);
#endif
  descriptor_ = -1;
  for (Block& block : blocks_) block.size = 0;
}

std::int64_t InputFile::ReadFromSystem(std::int64_t offset, char* buffer, std::int64_t count) {
  std::int64_t done = 0;
  while (done < count) {
    const auto chunk = static_cast<unsigned>(std::min<std::int64_t>(count - done, 1 << 30));
#ifdef _WIN32
    if (_lseeki64(descriptor_, offset + done, SEEK_SET) < 0) {
      read_failed_ = true;
      break;
    }
    const int got = _read(descriptor_, buffer + done, chunk);
#else
    const ssize_t got = pread(descriptor_, buffer + done, chunk, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
#endif
    if (got < 0) read_failed_ = true;
    if (got <= 0) break;
    done += got;
  }
  return done;
}

bool InputFile::SetPosition(std::int64_t offset) {
  if (offset < 0 || offset > size_ || descriptor_ < 0) return false;
  position_ = offset;
  return true;
}

std::int32_t InputFile::Read(void* buffer, std::int32_t count) {
  if (count <= 0 || position_ >= size_ || descriptor_ < 0) return 0;
  const std::int64_t wanted = std::min<std::int64_t>(count, size_ - position_);
  auto* out = static_cast<char*>(buffer);
  if (!blocks_[newer_].Holds(position_)) {
    if (blocks_[1 - newer_].Holds(position_)) {
      newer_ = 1 - newer_;
    } else {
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
  const std::int64_t available = std::min(wanted, block.offset + block.size - position_);
  std::memcpy(out, block.bytes.data() + (position_ - block.offset), static_cast<std::size_t>(available));
  position_ += available;
  return static_cast<std::int32_t>(available);
}

void InputFile::ThrowIfReadFailed() const {
  if (read_failed_) FailIo("cannot read " + Utf8Of(path_) + ": a read failed.");
}

std::string InputFile::ReadAt(std::int64_t offset, std::int64_t count) {
  if (static_cast<std::uint64_t>(count) > std::string().max_size()) {
    FailIo("cannot read " + Utf8Of(path_) + ": it is too large to hold in memory.");
  }
  std::string bytes(static_cast<std::size_t>(count), '\0');
  if (!SetPosition(offset) || !package_table::ReadExactly(*this, bytes.data(), count)) {
    FailIo("cannot read " + Utf8Of(path_) + ": it ended or failed before its last byte.");
  }
  return bytes;
}

std::string ReadWholeFile(const fs::path& path, std::int64_t limit, const std::string& too_large) {
  InputFile file(path);
  if (file.Size() > limit) Refuse(too_large);
  std::string bytes = file.ReadAt(0, file.Size());
  file.ThrowIfReadFailed();
  return bytes;
}

namespace {

constexpr std::string_view kTemporaryTag = ".launcher-pack-";
constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr std::string_view kPreviousPart = "previous";

// `target`'s name after a dot, which keeps what is made beside it out of plain listings.
std::string HiddenName(const fs::path& target) {
  std::string name = ".";
  name += Utf8Of(target.filename());
  return name;
}

fs::path Beside(const fs::path& target, const std::string& part) {
  return target.parent_path() /
         PathFromUtf8(HiddenName(target) + std::string(kTemporaryTag) + part + std::string(kTemporarySuffix));
}

// The folder that holds `target`, "." for a bare name.
fs::path FolderOf(const fs::path& target) {
  return target.parent_path().empty() ? fs::path(".") : target.parent_path();
}

}  // namespace

fs::path TemporaryBeside(const fs::path& target) {
  static std::random_device random;
  return Beside(target, std::to_string(random()));
}

fs::path CreateTemporaryFileBeside(const fs::path& target) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path path = TemporaryBeside(target);
#ifdef _WIN32
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      ::CloseHandle(handle);
      return path;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) break;
#else
    const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor >= 0) {
      close(descriptor);
      return path;
    }
    if (errno != EEXIST) break;
#endif
  }
  FailIo("cannot create a file in " + Utf8Of(FolderOf(target)) + " to write " + Utf8Of(target) + ": " +
         LastSystemError() + ".");
}

fs::path PreviousBeside(const fs::path& target) { return Beside(target, std::string(kPreviousPart)); }

std::vector<fs::path> TemporariesBeside(const fs::path& target) {
  const std::string prefix = HiddenName(target) + std::string(kTemporaryTag);
  std::vector<fs::path> found;
  std::error_code error;
  for (fs::directory_iterator it(FolderOf(target), error), end; !error && it != end; it.increment(error)) {
    const std::string name = Utf8Of(it->path().filename());
    if (name.size() <= prefix.size() + kTemporarySuffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        !name.ends_with(kTemporarySuffix)) {
      continue;
    }
    const std::string part = name.substr(prefix.size(), name.size() - prefix.size() - kTemporarySuffix.size());
    const bool number = std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (number || part == kPreviousPart) found.push_back(target.parent_path() / it->path().filename());
  }
  if (error) {
    FailIo("cannot read the folder " + Utf8Of(FolderOf(target)) + ": " + WithoutTrailingStop(error.message()) + ".");
  }
  std::sort(found.begin(), found.end());
  return found;
}

void WriteFileAtomically(const fs::path& path, std::string_view bytes) {
  OutputFile out(path);
  out.Write(bytes);
  out.Commit();
}

OutputFile::OutputFile(const fs::path& target) : target_(target) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary_ = TemporaryBeside(target);
#ifdef _WIN32
    HANDLE handle = CreateFileW(temporary_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      handle_ = handle;
      return;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) break;
#else
    descriptor_ = open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor_ >= 0) {
      // A file replaced in place keeps its permissions, an executable bit among them.
      struct stat existing {};
      if (stat(target.c_str(), &existing) == 0) fchmod(descriptor_, existing.st_mode & 07777);
      return;
    }
    if (errno != EEXIST) break;
#endif
  }
  FailIo("cannot create a file in " + Utf8Of(target.parent_path().empty() ? fs::path(".") : target.parent_path()) +
         " to write " + Utf8Of(target) + ": " + LastSystemError() + ".");
}

OutputFile::~OutputFile() {
  if (committed_) return;
  CloseHandle();
  std::error_code ignored;
  fs::remove(temporary_, ignored);
}

void OutputFile::CloseHandle() {
#ifdef _WIN32
  if (handle_ != nullptr) ::CloseHandle(static_cast<HANDLE>(handle_));
  handle_ = nullptr;
#else
  if (descriptor_ >= 0) close(descriptor_);
  descriptor_ = -1;
#endif
}

void OutputFile::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t chunk = std::min<std::size_t>(bytes.size(), std::size_t{1} << 30);
#ifdef _WIN32
    DWORD written = 0;
    if (!WriteFile(static_cast<HANDLE>(handle_), bytes.data(), static_cast<DWORD>(chunk), &written, nullptr) ||
        written == 0) {
      FailIo("cannot write " + Utf8Of(target_) + ": " + LastSystemError() + ".");
    }
#else
    const ssize_t written = write(descriptor_, bytes.data(), chunk);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) FailIo("cannot write " + Utf8Of(target_) + ": " + LastSystemError() + ".");
#endif
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

void OutputFile::WriteAt(std::int64_t offset, std::string_view bytes) {
#ifdef _WIN32
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFF);
  at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  DWORD written = 0;
  if (!WriteFile(static_cast<HANDLE>(handle_), bytes.data(), static_cast<DWORD>(bytes.size()), &written, &at) ||
      written != bytes.size()) {
    FailIo("cannot write " + Utf8Of(target_) + ": " + LastSystemError() + ".");
  }
#else
  const ssize_t written = pwrite(descriptor_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
  if (written < 0 || static_cast<std::size_t>(written) != bytes.size()) {
    FailIo("cannot write " + Utf8Of(target_) + ": " + LastSystemError() + ".");
  }
#endif
}

void OutputFile::Commit() {
#ifdef _WIN32
  if (!FlushFileBuffers(static_cast<HANDLE>(handle_))) {
    FailIo("cannot write " + Utf8Of(target_) + ": " + LastSystemError() + ".");
  }
  CloseHandle();
#else
  if (fsync(descriptor_) != 0) FailIo("cannot write " + Utf8Of(target_) + ": " + LastSystemError() + ".");
  const int descriptor = descriptor_;
  descriptor_ = -1;
  if (close(descriptor) != 0) FailIo("cannot write " + Utf8Of(target_) + ": " + LastSystemError() + ".");
#endif
  MoveOver(temporary_, target_);
  committed_ = true;
}

void MoveOver(const fs::path& from, const fs::path& to) {
#ifdef _WIN32
  const bool moved = MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
#else
  const bool moved = rename(from.c_str(), to.c_str()) == 0;
#endif
  if (!moved) FailIo("cannot put " + Utf8Of(to) + " in place: " + LastSystemError() + ".");
}

bool MoveWithoutReplacing(const fs::path& from, const fs::path& to) {
#ifdef _WIN32
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return true;
  const DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return false;
#else
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  if (errno == EINVAL) {
    // A file system without the flag: the caller's TargetLock keeps other launcher-packs away.
    std::error_code error;
    if (fs::exists(fs::symlink_status(to, error))) return false;
    if (rename(from.c_str(), to.c_str()) == 0) return true;
  }
#endif
  FailIo("cannot put " + Utf8Of(to) + " in place: " + LastSystemError() + ".");
}

#ifdef _WIN32

void CopyToNewFile(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::copy_file(from, to, fs::copy_options::none, error);
  if (error) {
    FailIo("cannot copy " + Utf8Of(from) + " to " + Utf8Of(to) + ": " + WithoutTrailingStop(error.message()) + ".");
  }
}

std::optional<FileState> StateOf(const fs::path& path) {
  std::error_code error;
  FileState state;
  const fs::file_status status = fs::status(path, error);
  const fs::file_time_type written = error ? fs::file_time_type() : fs::last_write_time(path, error);
  if (!error) {
    const auto modified = std::chrono::file_clock::to_sys(written).time_since_epoch();
    state.modified = std::chrono::duration_cast<std::chrono::nanoseconds>(modified).count();
  }
  if (!error && fs::is_regular_file(status)) state.size = static_cast<std::int64_t>(fs::file_size(path, error));
  if (error) return std::nullopt;
  return state;
}

#else

namespace {

// Copies the first `count` bytes of `in` to `out` in the kernel, fewer when `in` ends sooner;
// false, with nothing copied, where the system cannot copy between these two files so
// (another file system, or a kernel without the call).
bool CopyInKernel(int in, int out, std::int64_t count, const fs::path& from, const fs::path& to) {
  bool copied_some = false;
  while (count > 0) {
    const auto chunk = static_cast<std::size_t>(std::min<std::int64_t>(count, std::int64_t{1} << 30));
    const ssize_t copied = copy_file_range(in, nullptr, out, nullptr, chunk, 0);
    if (copied < 0 && errno == EINTR) continue;
    if (copied < 0 && !copied_some &&
        (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
      return false;
    }
    if (copied < 0) FailIo("cannot copy " + Utf8Of(from) + " to " + Utf8Of(to) + ": " + LastSystemError() + ".");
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
    if (got < 0) FailIo("cannot read " + Utf8Of(from) + ": " + LastSystemError() + ".");
    if (got == 0) return;
    for (ssize_t done = 0; done < got;) {
      const ssize_t written = write(out, buffer.data() + done, static_cast<std::size_t>(got - done));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) FailIo("cannot write " + Utf8Of(to) + ": " + LastSystemError() + ".");
      done += written;
    }
  }
}

std::int64_t Nanoseconds(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

}  // namespace

bool Descriptor::Close() {
  const int descriptor = std::exchange(descriptor_, -1);
  return descriptor < 0 || close(descriptor) == 0;
}

void CopyToNewFile(const fs::path& from, const fs::path& to) {
  const Descriptor in(open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) FailIo("cannot open " + Utf8Of(from) + ": " + LastSystemError() + ".");
  struct stat facts {};
  if (fstat(in.get(), &facts) != 0) FailIo("cannot examine " + Utf8Of(from) + ": " + LastSystemError() + ".");
  if (!S_ISREG(facts.st_mode)) FailIo(Utf8Of(from) + " is not a regular file.");
  Descriptor out(open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, facts.st_mode & 07777));
  if (out.get() < 0) FailIo("cannot create " + Utf8Of(to) + ": " + LastSystemError() + ".");
  if (!CopyInKernel(in.get(), out.get(), facts.st_size, from, to)) CopyThroughBuffer(in.get(), out.get(), from, to);
  if (!out.Close()) FailIo("cannot write " + Utf8Of(to) + ": " + LastSystemError() + ".");
}

std::optional<FileState> StateOf(const fs::path& path) {
  struct stat facts {};
  if (stat(path.c_str(), &facts) != 0) return std::nullopt;
  return FileState{static_cast<std::uint64_t>(facts.st_dev), static_cast<std::uint64_t>(facts.st_ino),
                   static_cast<std::int64_t>(facts.st_size), Nanoseconds(facts.st_mtim), Nanoseconds(facts.st_ctim)};
}

#endif

fs::path TargetLock::PathFor(const fs::path& target) {
  return target.parent_path() / PathFromUtf8(HiddenName(target) + ".launcher-pack.lock");
}

#ifdef _WIN32

TargetLock::TargetLock(const fs::path& target) : path_(PathFor(target)) {
  // Opened by no one else, and gone when the last handle closes, also when the process is killed.
  HANDLE handle = CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    if (GetLastError() == ERROR_SHARING_VIOLATION) {
      FailIo("another launcher-pack is writing " + Utf8Of(target) + " now; nothing was written.");
    }
    FailIo("cannot create a file in " + Utf8Of(FolderOf(target)) + " to claim " + Utf8Of(target) + ": " +
           LastSystemError() + ".");
  }
  handle_ = handle;
}

TargetLock::~TargetLock() { ::CloseHandle(static_cast<HANDLE>(handle_)); }

#else

TargetLock::TargetLock(const fs::path& target) : path_(PathFor(target)) {
  for (;;) {
    descriptor_ = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (descriptor_ < 0) {
      FailIo("cannot create a file in " + Utf8Of(FolderOf(target)) + " to claim " + Utf8Of(target) + ": " +
             LastSystemError() + ".");
    }
    if (flock(descriptor_, LOCK_EX | LOCK_NB) != 0) {
      const bool held = errno == EWOULDBLOCK;
      const std::string why = LastSystemError();
      close(descriptor_);
      if (held) FailIo("another launcher-pack is writing " + Utf8Of(target) + " now; nothing was written.");
      FailIo("cannot lock " + Utf8Of(path_) + " to claim " + Utf8Of(target) + ": " + why + ".");
    }
    // The run before may have removed the file between our open and our lock: a lock on a
    // file that no longer has this name would keep no one away.
    struct stat held {};
    struct stat named {};
    if (fstat(descriptor_, &held) == 0 && stat(path_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      return;
    }
    close(descriptor_);
  }
}

TargetLock::~TargetLock() {
  // Removed while still held, so that no one locks the name we are about to let go of.
  unlink(path_.c_str());
  close(descriptor_);
}

#endif

}  // namespace launcher_pack

namespace launcher_pack {

fs::path OwnExecutableFolder() {
#ifdef _WIN32
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) FailIo("cannot tell where launcher-pack.exe lies: " + LastSystemError() + ".");
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  return fs::path(path).parent_path();
#else
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) FailIo("cannot tell where launcher-pack lies: " + WithoutTrailingStop(error.message()) + ".");
  return self.parent_path();
#endif
}

}  // namespace launcher_pack

namespace launcher_pack {

#ifdef _WIN32

std::optional<std::string> VolumeRootKind(const fs::path& folder) {
  std::error_code error;
  if (!fs::is_directory(folder, error)) return std::nullopt;
  const fs::path whole = fs::absolute(folder, error);
  if (error) return std::nullopt;
  const bool share = whole.root_name().native().starts_with(L"\\\\");
  if (!whole.has_relative_path()) return share ? "the root of a network share" : "the root of a drive";
  std::wstring volume(32768, L'\0');
  if (!GetVolumePathNameW(whole.c_str(), volume.data(), static_cast<DWORD>(volume.size()))) return std::nullopt;
  volume.resize(std::wcslen(volume.c_str()));
  std::wstring own = whole.native();
  for (std::wstring* text : {&volume, &own}) {
    while (!text->empty() && (text->back() == L'\\' || text->back() == L'/')) text->pop_back();
  }
  if (_wcsicmp(volume.c_str(), own.c_str()) != 0) return std::nullopt;
  return share ? "the root of a network share" : "a volume's mount point";
}

#else

std::optional<std::string> VolumeRootKind(const fs::path& folder) {
  struct stat own {};
  struct stat above {};
  if (stat(folder.c_str(), &own) != 0 || !S_ISDIR(own.st_mode)) return std::nullopt;
  // "..", not the parent of the spelling: through a link it is the folder above the one it leads to.
  if (stat((folder / "..").c_str(), &above) != 0) {
    FailIo("cannot examine the folder above " + Utf8Of(folder) + ": " + LastSystemError() + ".");
  }
  const bool top = own.st_dev == above.st_dev && own.st_ino == above.st_ino;
  if (own.st_dev != above.st_dev || top) return "a mount point";
  return std::nullopt;
}

#endif

}  // namespace launcher_pack
