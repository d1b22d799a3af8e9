// The file layer's calls on Windows.
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cwchar>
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

// `path` absolute, with backslashes and without "." or "..". Made here rather than by
// GetFullPathNameW, which would drop a name's trailing dots and spaces and so open another
// file than the one the folder's listing named.
fs::path AbsoluteAndNormal(const fs::path& path) {
  fs::path whole = path;
  if (!whole.is_absolute()) {
    std::error_code error;
    whole = fs::absolute(path, error);
    if (error) return path;
  }
  return whole.lexically_normal().make_preferred();
}

// `path` as the wide calls take it past MAX_PATH: AbsoluteAndNormal after "\\?\"
// ("\\?\UNC\" for a share), which Windows then passes on as it is.
std::wstring LongPath(const fs::path& path) {
  const std::wstring& native = path.native();
  if (native.starts_with(L"\\\\?\\") || native.starts_with(L"\\\\.\\")) return native;
  std::wstring text = AbsoluteAndNormal(path).native();
  if (text.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + text.substr(2);
  return L"\\\\?\\" + text;
}

std::error_code LastError() { return {static_cast<int>(GetLastError()), std::system_category()}; }

// Where std::filesystem, through the C library, took an error for "nothing is there".
bool NothingThere(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_DRIVE ||
         error == ERROR_BAD_NETPATH || error == ERROR_BAD_NET_NAME || error == ERROR_BAD_PATHNAME ||
         error == ERROR_FILENAME_EXCED_RANGE;
}

// The attributes, size and date of `path`, the entry itself (a link or junction is not
// followed, as Windows' C library never did); false with the system's error when it cannot
// be examined.
bool FactsOf(const fs::path& path, WIN32_FILE_ATTRIBUTE_DATA& facts) {
  return GetFileAttributesExW(LongPath(path).c_str(), GetFileExInfoStandard, &facts);
}

void CloseSearch(HANDLE search) { ::FindClose(search); }
// FindFirstFileEx's failure is INVALID_HANDLE_VALUE, which is kept out of the owner.
using SearchHandle = platform::UniqueHandle<HANDLE, &CloseSearch>;

struct Found {
  std::wstring name;
  DWORD attributes = 0;
  bool IsFolder() const { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
};

// The entries of the folder at `folder`, a LongPath, but "." and "..": false, with the
// system's error, when it cannot be listed. One search handle at a time, however deep the
// walk that asks.
bool ListFolder(const std::wstring& folder, std::vector<Found>& found) {
  const std::wstring pattern = folder + (folder.ends_with(L'\\') ? L"*" : L"\\*");
  WIN32_FIND_DATAW data{};
  const HANDLE first = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                        FIND_FIRST_EX_LARGE_FETCH);
  if (first == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;  // an empty drive's root
  const SearchHandle search(first);
  do {
    const std::wstring_view name = data.cFileName;
    if (name != L"." && name != L"..") found.push_back({std::wstring(name), data.dwFileAttributes});
  } while (FindNextFileW(search.get(), &data));
  return GetLastError() == ERROR_NO_MORE_FILES;
}

}  // namespace

std::size_t OpenedLength(const fs::path& path) { return LongPath(path).size(); }

fs::file_status StatusOf(const fs::path& path, std::error_code& error) {
  WIN32_FILE_ATTRIBUTE_DATA facts{};
  if (!FactsOf(path, facts)) {
    const DWORD why = GetLastError();
    error = LastError();
    return fs::file_status(NothingThere(why) ? fs::file_type::not_found : fs::file_type::none);
  }
  error.clear();
  return fs::file_status((facts.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? fs::file_type::directory
                                                                                   : fs::file_type::regular);
}

fs::file_status LinkStatusOf(const fs::path& path, std::error_code& error) { return StatusOf(path, error); }

std::uintmax_t FileSizeOf(const fs::path& path, std::error_code& error) {
  WIN32_FILE_ATTRIBUTE_DATA facts{};
  if (!FactsOf(path, facts)) {
    error = LastError();
    return static_cast<std::uintmax_t>(-1);
  }
  if ((facts.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    error = std::make_error_code(std::errc::is_a_directory);
    return static_cast<std::uintmax_t>(-1);
  }
  error.clear();
  return (static_cast<std::uintmax_t>(facts.nFileSizeHigh) << 32) | facts.nFileSizeLow;
}

bool CreateFolder(const fs::path& path, std::error_code& error) {
  error.clear();
  if (CreateDirectoryW(LongPath(path).c_str(), nullptr)) return true;
  error = LastError();
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    std::error_code unknown;
    if (fs::is_directory(StatusOf(path, unknown))) {
      error.clear();
    } else {
      error = std::make_error_code(std::errc::file_exists);
    }
  }
  return false;
}

void RemoveAll(const fs::path& path, std::error_code& error) {
  error.clear();
  const std::wstring top = LongPath(path);
  const DWORD attributes = GetFileAttributesW(top.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    if (!NothingThere(GetLastError())) error = LastError();
    return;
  }
  // Each folder is emptied before it goes, without a call for each level on the stack: a
  // folder of the deepest path Windows opens lies thousands of levels down. A junction goes
  // as the name it is, never what it leads to.
  struct Pending {
    std::wstring path;
    bool listed = false;
  };
  const auto folder = [](DWORD kind) {
    return (kind & FILE_ATTRIBUTE_DIRECTORY) != 0 && (kind & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
  };
  const auto remove = [&error](const std::wstring& at, DWORD kind) {
    const bool removed = (kind & FILE_ATTRIBUTE_DIRECTORY) != 0 ? RemoveDirectoryW(at.c_str())
                                                                       : DeleteFileW(at.c_str());
    if (!removed && !error) error = LastError();
  };
  if (!folder(attributes)) return remove(top, attributes);
  std::vector<Pending> pending{{top}};
  while (!pending.empty()) {
    Pending& at = pending.back();
    if (at.listed) {
      remove(at.path, FILE_ATTRIBUTE_DIRECTORY);
      pending.pop_back();
      continue;
    }
    at.listed = true;
    const std::wstring at_path = at.path;  // `at` moves as the list grows
    std::vector<Found> found;
    if (!ListFolder(at_path, found)) {
      if (!error) error = LastError();
      continue;
    }
    for (const Found& entry : found) {
      const std::wstring inside = at_path + L"\\" + entry.name;
      if (folder(entry.attributes)) {
        pending.push_back({inside});
      } else {
        remove(inside, entry.attributes);
      }
    }
  }
}

std::vector<fs::path> NamesIn(const fs::path& folder, std::error_code& error) {
  std::vector<Found> found;
  error.clear();
  if (!ListFolder(LongPath(folder), found)) error = LastError();
  std::vector<fs::path> names;
  names.reserve(found.size());
  for (Found& entry : found) names.emplace_back(std::move(entry.name));
  return names;
}

namespace {

// The file or folder at `path` itself, opened only to be asked about, links followed; empty
// when it cannot be.
FileHandle OpenToExamine(const fs::path& path) {
  return Owned(CreateFileW(LongPath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

}  // namespace

fs::path ResolvedPath(const fs::path& path, std::error_code& error) {
  // By its spelling, as std::filesystem here always took it, since it sees no link on
  // Windows; SameFile tells two spellings of one folder apart from two folders.
  // GetFinalPathNameByHandle would resolve links too, but Wine 8's fails past MAX_PATH.
  error.clear();
  return AbsoluteAndNormal(path);
}

bool SameFile(const fs::path& a, const fs::path& b, std::error_code& error) {
  error.clear();
  BY_HANDLE_FILE_INFORMATION facts[2]{};
  const fs::path* paths[2] = {&a, &b};
  for (int at = 0; at < 2; ++at) {
    const FileHandle file = OpenToExamine(*paths[at]);
    if (!file || !GetFileInformationByHandle(file.get(), &facts[at])) {
      error = LastError();
      return false;
    }
  }
  return facts[0].dwVolumeSerialNumber == facts[1].dwVolumeSerialNumber &&
         facts[0].nFileIndexHigh == facts[1].nFileIndexHigh && facts[0].nFileIndexLow == facts[1].nFileIndexLow;
}

void WalkFolder(const fs::path& folder, const std::function<void(const fs::path& path, FoundKind kind)>& visit) {
  // The folders still to be listed: one search at a time, each folder after its own entry.
  std::vector<fs::path> pending{folder};
  while (!pending.empty()) {
    const fs::path at = std::move(pending.back());
    pending.pop_back();
    std::vector<Found> found;
    // Named itself: below a junction that leads back up, Windows stops after a few dozen.
    if (!ListFolder(LongPath(at), found)) {
      FailIo("cannot read the folder " + ShownPath(at) + ": " + LastSystemError() + ".");
    }
    for (const Found& entry : found) {
      fs::path path = at / entry.name;
      // A junction or a link to a folder is walked as the folder, and one to a file read as
      // the file, as Windows lists them.
      visit(path, entry.IsFolder() ? FoundKind::kFolder : FoundKind::kFile);
      if (entry.IsFolder()) pending.push_back(std::move(path));
    }
  }
}

namespace system_files {

FileHandle OpenToRead(const fs::path& path) {
  return Owned(CreateFileW(LongPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

FileHandle CreateNew(const fs::path& path, bool& taken) {
  FileHandle file =
      Owned(CreateFileW(LongPath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  taken = !file && GetLastError() == ERROR_FILE_EXISTS;
  return file;
}

void KeepPermissionsOf(const fs::path&, SystemHandle) {}  // a file's rights on Windows come from its folder

std::int64_t SizeOf(SystemHandle file) {
  LARGE_INTEGER size{};
  return GetFileSizeEx(file, &size) ? static_cast<std::int64_t>(size.QuadPart) : -1;
}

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
  if (!MoveFileExW(LongPath(from).c_str(), LongPath(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    FailIo("cannot put " + ShownPath(to) + " in place: " + LastSystemError() + ".");
  }
}

bool MoveWithoutReplacing(const fs::path& from, const fs::path& to) {
  if (MoveFileExW(LongPath(from).c_str(), LongPath(to).c_str(), MOVEFILE_WRITE_THROUGH)) return true;
  const DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return false;
  FailIo("cannot put " + ShownPath(to) + " in place: " + LastSystemError() + ".");
}

void CopyToNewFile(const fs::path& from, const fs::path& to) {
  // Through the tool's own handles, not CopyFile: the copy is a new file of the folder's
  // rights, never read-only as the page it copies may be, and is flushed before its handle
  // closes.
  const FileHandle in = system_files::OpenToRead(from);
  if (!in) FailIo("cannot open " + ShownPath(from) + ": " + LastSystemError() + ".");
  bool taken = false;
  FileHandle out = system_files::CreateNew(to, taken);
  if (!out) FailIo("cannot create " + ShownPath(to) + ": " + LastSystemError() + ".");
  std::vector<char> buffer(std::size_t{1} << 18);
  for (std::int64_t offset = 0;;) {
    const std::int64_t got =
        system_files::ReadSomeAt(in.get(), offset, buffer.data(), static_cast<std::int64_t>(buffer.size()));
    if (got < 0) FailIo("cannot read " + ShownPath(from) + ": " + LastSystemError() + ".");
    if (got == 0) break;
    for (std::int64_t done = 0; done < got;) {
      const std::string_view rest(buffer.data() + done, static_cast<std::size_t>(got - done));
      const std::int64_t written = system_files::WriteSome(out.get(), rest);
      if (written <= 0) FailIo("cannot write " + ShownPath(to) + ": " + LastSystemError() + ".");
      done += written;
    }
    offset += got;
  }
  if (!system_files::Flush(out.get()) || !CloseReportingFailure(out)) {
    FailIo("cannot write " + ShownPath(to) + " to the disk: " + LastSystemError() + ".");
  }
}

void FlushToDisk(const std::vector<fs::path>& paths) {
  for (const fs::path& path : paths) {
    std::error_code error;
    if (fs::is_directory(StatusOf(path, error))) continue;
    const FileHandle file = Owned(CreateFileW(LongPath(path).c_str(), GENERIC_WRITE,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file || !FlushFileBuffers(file.get())) {
      FailIo("cannot write " + ShownPath(path) + " to the disk: " + LastSystemError() + ".");
    }
  }
}

std::optional<FileState> StateOf(const fs::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA facts{};
  if (!FactsOf(path, facts)) return std::nullopt;
  FileState state;
  // FILETIME counts 100 ns from 1601, 11,644,473,600 s before 1970.
  const auto wide = [](DWORD high, DWORD low) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low);
  };
  const std::int64_t ticks = wide(facts.ftLastWriteTime.dwHighDateTime, facts.ftLastWriteTime.dwLowDateTime);
  state.modified = (ticks - std::int64_t{116444736000000000}) * 100;
  if ((facts.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) state.size = wide(facts.nFileSizeHigh, facts.nFileSizeLow);
  return state;
}

TargetLock::TargetLock(const fs::path& target) : path_(PathFor(target)) {
  // Opened by no one else, and gone when the last handle closes, also when the process is killed.
  file_ = Owned(CreateFileW(LongPath(path_).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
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
  if (!fs::is_directory(StatusOf(folder, error))) return std::nullopt;
  const fs::path whole = fs::absolute(folder, error);
  if (error) return std::nullopt;
  const bool share = whole.root_name().native().starts_with(L"\\\\");
  if (!whole.has_relative_path()) return share ? "the root of a network share" : "the root of a drive";
  std::wstring volume(32768, L'\0');
  if (!GetVolumePathNameW(LongPath(whole).c_str(), volume.data(), static_cast<DWORD>(volume.size()))) {
    return std::nullopt;
  }
  volume.resize(std::wcslen(volume.c_str()));
  // Asked in the long form, which the answer may keep or not.
  if (volume.starts_with(L"\\\\?\\UNC\\")) {
    volume = L"\\\\" + volume.substr(8);
  } else if (volume.starts_with(L"\\\\?\\")) {
    volume = volume.substr(4);
  }
  std::wstring own = AbsoluteAndNormal(whole).native();
  for (std::wstring* text : {&volume, &own}) {
    while (!text->empty() && (text->back() == L'\\' || text->back() == L'/')) text->pop_back();
  }
  if (_wcsicmp(volume.c_str(), own.c_str()) != 0) return std::nullopt;
  return share ? "the root of a network share" : "a volume's mount point";
}

}  // namespace launcher_pack
