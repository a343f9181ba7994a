#pragma once

#include <atomic>
#include <bit>
#include <cstdint>

namespace avs {

// Counts datagrams dropped for one reason and picks the ones worth a log
// line: the first, then one each time the count doubles. A flood of
// hostile datagrams thus adds a few dozen lines at most, while the count
// the lines show stays exact. Thread-safe.
class CDropCounter {
 public:
  // Counts one drop; the count so far when this drop is to be logged, else
  // 0.
  std::uint64_t Count() {
    const std::uint64_t count = muiCount.fetch_add(1, std::memory_order_relaxed) + 1;
    return std::has_single_bit(count) ? count : 0;
  }
  std::uint64_t Total() const { return muiCount.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::uint64_t> muiCount{0};
};

}  // namespace avs
