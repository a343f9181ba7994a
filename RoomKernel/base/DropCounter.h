#pragma once

#include <atomic>
#include <bit>
#include <cstdint>

// Counts what a peer sent that was dropped for one reason (a datagram from a
// stranger, one too long, a packet that does not decode) and picks the drops
// worth a log line: the first, then one each time the count doubles. A flood
// of any size thus adds a few dozen lines at most, and the count each line
// shows stays exact. Shared by the kernels and the media engine, which take
// bytes from anyone. Thread-safe.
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
