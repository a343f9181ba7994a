#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "avs/base/Env.h"
#include "avs/transfer/SendPacket.h"

namespace avs {

// The copies of reliable packets that wait for their acknowledgement. A
// copy is keyed by its destination (IPv4 address and port) and sequence
// number, so only an acknowledgement from where the packet went ends it.
//
// The transfer layer's time thread calls Sweep when NextSweepMs says one is
// due; a sweep acts at most every 300 ms and sends every copy whose
// interval has passed again, until its attempts are used up. A packet sent
// with a attempts thus goes out at most a times in all, the sendings at
// least the interval apart.
//
// Thread-safe. Locks: the map lock, then the free-list lock; the sweep
// sends while it holds the map lock, so the owner's OnSendData must not
// come back into this buffer.
class CResendBuffer {
 public:
  static constexpr std::int64_t kSweepIntervalMs = 300;
  // Largest packet kept: header and payload.
  static constexpr int kMaxPacket = 2048;
  // Spent entries kept for reuse.
  static constexpr std::size_t kMaxFreeEntries = 30;

  // `aEnv`'s clock paces the resends; its resolver turns destination names
  // into addresses. Its objects must outlive the buffer.
  explicit CResendBuffer(const SEnv& aEnv) : mEnv(aEnv) {}
  CResendBuffer(const CResendBuffer&) = delete;
  CResendBuffer& operator=(const CResendBuffer&) = delete;

  // Empties the buffer and starts taking copies; the sweeps resend through
  // `apOwner`, which must stay valid until Stop.
  void Start(ISendPacket* apOwner);
  // Drops every copy; nothing is sent after Stop returns.
  void Stop();

  // Keeps a copy of `aPacket`, sent just now to (address, port, flag) with
  // `aOption`. Nothing when not started or the packet is longer than 2048
  // bytes. A copy already kept under the same key is replaced.
  void Add(std::span<const std::uint8_t> aPacket, const char* apAddress, std::uint16_t ausPort,
           std::uint8_t aucDirect, std::uint16_t ausSequence, const STRU_RESEND_OPTION& aOption);
  // An acknowledgement for `ausSequence` came from `auiAddress` (network
  // byte order) and `ausPort`. True when it ended a waiting copy.
  bool Acknowledge(std::uint32_t auiAddress, std::uint16_t ausPort, std::uint16_t ausSequence);
  void Sweep();
  // When the next sweep may act, on the clock: never (INT64_MAX) while no
  // copy waits, since a sweep then has nothing to send.
  std::int64_t NextSweepMs();

  std::size_t PendingCount();

 private:
  struct SEntry {
    std::string mstrAddress;
    std::uint16_t musPort = 0;
    std::uint8_t mucDirect = 0;
    std::int32_t miCopies = 0;
    std::int32_t miAttemptsLeft = 0;
    std::int32_t miIntervalMs = 0;
    std::int64_t miLastSentMs = 0;
    std::vector<std::uint8_t> mPacket;
  };
  using EntryPtr = std::unique_ptr<SEntry>;

  EntryPtr TakeFreeEntry();
  void ReturnFreeEntries(std::vector<EntryPtr>& aEntries);

  const SEnv mEnv;

  std::mutex mMapLock;
  bool mbStarted = false;                                  // guarded by mMapLock
  ISendPacket* mpOwner = nullptr;                          // guarded by mMapLock
  std::int64_t miLastSweepMs = 0;                          // guarded by mMapLock
  std::unordered_map<std::uint64_t, EntryPtr> mPending;  // guarded by mMapLock

  std::mutex mFreeLock;
  std::vector<EntryPtr> mFree;  // guarded by mFreeLock
};

}  // namespace avs
