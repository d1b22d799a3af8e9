// What the file layer asks of the system, one file of answers a platform
// (files_posix.cpp, files_windows.cpp): plain calls that report failure by their result,
// with LastSystemError() saying why, and leave the words of the refusal to files.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "files.h"

namespace launcher_pack::system_files {

// `text` without the full stop and line end that system messages close with.
std::string WithoutTrailingStop(std::string text);

// The folder that holds `target`, "." for a bare name.
fs::path FolderOf(const fs::path& target);

// `target`'s name after a dot, which keeps what is made beside it out of plain listings.
std::string HiddenName(const fs::path& target);

// An existing file, opened to be read; empty when it cannot be.
FileHandle OpenToRead(const fs::path& path);

// A new file at `path`, opened to be written; empty when it cannot be made, with `taken`
// set when that is because something already has the name.
FileHandle CreateNew(const fs::path& path, bool& taken);

// Gives the new file `file` the permissions of the file at `target`, where there is one
// and the system has them: a file replaced in place keeps its executable bit.
void KeepPermissionsOf(const fs::path& target, SystemHandle file);

// The size of the open file `file`, or -1 when the system cannot say.
std::int64_t SizeOf(SystemHandle file);

// Up to `count` bytes (at most 1 GiB) at `offset`: how many were read, 0 at the end of
// the file, -1 on an error.
std::int64_t ReadSomeAt(SystemHandle file, std::int64_t offset, char* buffer, std::int64_t count);

// Some of `bytes` (at most 1 GiB) at the file's position: how many were written, 0 or
// less on an error.
std::int64_t WriteSome(SystemHandle file, std::string_view bytes);

// All of `bytes` at `offset`, or false.
bool WriteAllAt(SystemHandle file, std::int64_t offset, std::string_view bytes);

// Waits until what was written to `file` is on the disk.
bool Flush(SystemHandle file);

}  // namespace launcher_pack::system_files
