// The launcher is built without exceptions. The C++ library still raises its own errors
// (a failed allocation, a length beyond a string's maximum) through these functions and
// the allocation operators; defined here, they end the run with the unhandled-error
// report instead, and the exception runtime stays out of the exe.
#include <windows.h>

#include <cstdlib>
#include <new>

#include "unhandled_error.h"

namespace {

[[noreturn]] void EndWithReport(const wchar_t* kind, const wchar_t* message) {
  platform::ReportUnhandledError(kind, message);
  ExitProcess(platform::kExitUnhandledError);
}

[[noreturn]] void EndOutOfMemory() {
  EndWithReport(L"Out of memory", L"There is not enough memory to read the package.");
}

void* Allocate(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) EndOutOfMemory();
  return block;
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace std {

void __throw_bad_alloc() { EndOutOfMemory(); }
void __throw_bad_array_new_length() { EndOutOfMemory(); }
void __throw_length_error(const char*) { EndOutOfMemory(); }
void __throw_logic_error(const char*) { EndWithReport(L"Internal error", L"The launcher met an internal error."); }
void __throw_out_of_range_fmt(const char*, ...) {
  EndWithReport(L"Internal error", L"The launcher met an internal error.");
}

}  // namespace std
