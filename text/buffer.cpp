#include "buffer.h"

namespace text {
namespace {

[[noreturn]] void Abort() { std::abort(); }

OutOfMemoryHandler out_of_memory = Abort;

}  // namespace

void SetOutOfMemoryHandler(OutOfMemoryHandler handler) { out_of_memory = handler != nullptr ? handler : Abort; }

void OutOfMemory() {
  out_of_memory();
  std::abort();  // a handler that returns leaves nothing to go on with
}

}  // namespace text
