// The file layer's calls on Windows.
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cwchar>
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

std::string LastSystemError() {
  return system_files::WithoutTrailingStop(std::system_category().message(static_cast<int>(GetLastError())));
}

void CloseSystemHandle(SystemHandle handle) { ::CloseHandle(handle); }

bool CloseReportingFailure(FileHandle& file) {
  const HANDLE handle = file.release();
  return handle == nullptr || ::CloseHandle(handle);
}

namespace {

// CreateFile's failure is INVALID_HANDLE_VALUE, which an owner takes for a handle.
FileHandle Owned(HANDLE handle) { return FileHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle); }

OVERLAPPED At(std::int64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFF);
  at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  return at;
}

}  // namespace

namespace system_files {

FileHandle OpenToRead(const fs::path& path) {
  return Owned(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
}

FileHandle CreateNew(const fs::path& path, bool& taken) {
  FileHandle file =
      Owned(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  taken = !file && GetLastError() == ERROR_FILE_EXISTS;
  return file;
}

void KeepPermissionsOf(const fs::path&, SystemHandle) {}  // a file's rights on Windows come from its folder

std::int64_t ReadSomeAt(SystemHandle file, std::int64_t offset, char* buffer, std::int64_t count) {
  OVERLAPPED at = At(offset);
  DWORD got = 0;
  if (ReadFile(file, buffer, static_cast<DWORD>(count), &got, &at)) return got;
  return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
}

std::int64_t WriteSome(SystemHandle file, std::string_view bytes) {
  DWORD written = 0;
  if (!WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) return -1;
  return written;
}

bool WriteAllAt(SystemHandle file, std::int64_t offset, std::string_view bytes) {
  OVERLAPPED at = At(offset);
  DWORD written = 0;
  return WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, &at) && written == bytes.size();
}

bool Flush(SystemHandle file) { return FlushFileBuffers(file); }

}  // namespace system_files

void MoveOver(const fs::path& from, const fs::path& to) {
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    FailIo("cannot put " + ShownPath(to) + " in place: " + LastSystemError() + ".");
  }
}

bool MoveWithoutReplacing(const fs::path& from, const fs::path& to) {
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return true;
  const DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return false;
  FailIo("cannot put " + ShownPath(to) + " in place: " + LastSystemError() + ".");
}

void CopyToNewFile(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::copy_file(from, to, fs::copy_options::none, error);
  if (error) {
    FailIo("cannot copy " + ShownPath(from) + " to " + ShownPath(to) + ": " +
           system_files::WithoutTrailingStop(error.message()) + ".");
  }
  FlushToDisk({to});
}

void FlushToDisk(const std::vector<fs::path>& paths) {
  for (const fs::path& path : paths) {
    std::error_code error;
    if (fs::is_directory(path, error)) continue;
    const FileHandle file = Owned(CreateFileW(path.c_str(), GENERIC_WRITE,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file || !FlushFileBuffers(file.get())) {
      FailIo("cannot write " + ShownPath(path) + " to the disk: " + LastSystemError() + ".");
    }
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

TargetLock::TargetLock(const fs::path& target) : path_(PathFor(target)) {
  // Opened by no one else, and gone when the last handle closes, also when the process is killed.
  file_ = Owned(CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  if (!file_) {
    if (GetLastError() == ERROR_SHARING_VIOLATION) {
      FailIo("another launcher-pack is writing " + ShownPath(target) + " now; nothing was written.");
    }
    FailIo("cannot create a file in " + ShownPath(FolderOf(target)) + " to claim " + ShownPath(target) + ": " +
           LastSystemError() + ".");
  }
}

TargetLock::~TargetLock() = default;  // the lock's file goes with its handle

fs::path OwnExecutableFolder() {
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
}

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

}  // namespace launcher_pack
