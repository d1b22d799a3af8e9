/*
 * Loads one piece of a file for ForEachPiece, seeking every time because a piece may overlap the
 * one before.
 */
#include "output.h"

#include "tool_error.h"

namespace launcher_pack {

void ReadPiece(const Bytes& bytes, std::int64_t done, std::int64_t length, std::vector<char>& buffer) {
  // Sized to kPiece even for a shorter last piece, so `length` must never exceed kPiece.
  buffer.resize(static_cast<std::size_t>(kPiece));
  if (!bytes.file->SetPosition(bytes.offset + done) || !package_table::ReadExactly(*bytes.file, buffer.data(), length)) {
    FailIo("the file ended or failed while it was listed; it may have been changed meanwhile.");
  }
}

}  // namespace launcher_pack
