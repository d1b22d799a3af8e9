// Work spread over a few threads with one rule for failure, for every pool of the tool:
// the failure of the first item in the input's order is the one that is thrown, unchanged,
// as one thread going through the items in order would have met it first; and once an
// item has failed, no new item is started.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace launcher_pack {

// The threads the system can run at once, at least 1.
inline std::size_t Cores() { return std::max(1u, std::thread::hardware_concurrency()); }

// Calls `work(at)` for every `at` below `count`, taken in that order by up to `threads`
// threads (the calling one among them), and returns when all have ended.
template <typename Work>
void InThreads(std::size_t count, std::size_t threads, const Work& work) {
  std::atomic<std::size_t> next{0};
  std::mutex failure_lock;
  std::size_t failed_at = count;
  std::exception_ptr failure;
  const auto worker = [&] {
    for (std::size_t at = next++; at < count; at = next++) {
      try {
        work(at);
      } catch (...) {
        const std::lock_guard<std::mutex> hold(failure_lock);
        if (at < failed_at) {
          failed_at = at;
          failure = std::current_exception();
        }
        next = count;
      }
    }
  };
  {
    std::vector<std::jthread> helpers;
    for (std::size_t helper = 1; helper < std::min(threads, count); ++helper) helpers.emplace_back(worker);
    worker();
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace launcher_pack
