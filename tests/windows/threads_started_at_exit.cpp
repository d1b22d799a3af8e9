// Linked into every GoogleTest program of the Windows build: before the process ends, it
// waits until each of its threads has started.
//
// Wine 8 (i386) now and then kills a whole process with SIGSEGV when ExitProcess ends a
// thread that is still starting, before it first runs Windows code: the termination signal
// finds the thread without the state that Wine's signal handler needs. GoogleTest starts
// such a thread in every test program (on Windows, a watcher of the main thread for its
// per-thread values) during the first test, so a program whose tests take a millisecond
// could end while the watcher was still starting, and fail after `[  PASSED  ]`. Once a
// thread runs the program's TLS callbacks it has started, and ending it is safe.
//
// It only waits; it never ends a thread or the process itself, so a program that crashes
// on its way out still crashes.
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>

#include "unique_handle.h"

namespace {

using Snapshot = platform::UniqueHandle<HANDLE, &CloseHandle>;

// Threads other than the first that have started and not yet ended, as the TLS callbacks
// below count them.
LONG volatile started_threads = 0;

void NTAPI CountThreads(PVOID, DWORD reason, PVOID) {
  if (reason == DLL_THREAD_ATTACH) InterlockedIncrement(&started_threads);
  if (reason == DLL_THREAD_DETACH) InterlockedDecrement(&started_threads);
}

// Threads of this process, the calling one and those still starting included; -1 when the
// system cannot say.
int ThreadsOfThisProcess() {
  const Snapshot snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  if (snapshot.get() == INVALID_HANDLE_VALUE) return -1;
  const DWORD process = GetCurrentProcessId();
  int threads = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot.get(), &entry); more; more = Thread32Next(snapshot.get(), &entry)) {
    if (entry.th32OwnerProcessID == process) ++threads;
  }
  return threads;
}

// Run by exit() after main and the static destructors registered later, just before
// ExitProcess ends the other threads.
void WaitForStartingThreads() {
  // A thread created suspended never starts: give up after 10 s rather than hang.
  for (int waited_ms = 0; waited_ms < 10000; ++waited_ms) {
    const int threads = ThreadsOfThisProcess();
    if (threads < 0 || threads - 1 <= started_threads) return;
    Sleep(1);
  }
  std::fprintf(stderr, "threads_started_at_exit: a thread was still starting after 10 s\n");
}

// Registered before main, so it runs after every handler that main or a test registers.
[[maybe_unused]] const int registered = std::atexit(WaitForStartingThreads);

}  // namespace

// The loader calls every pointer in the .CRT$XL* sections for each thread that starts and
// ends, in that thread.
extern "C" __attribute__((section(".CRT$XLT"), used)) const PIMAGE_TLS_CALLBACK threads_started_at_exit = CountThreads;
