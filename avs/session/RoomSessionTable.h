#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "avs/channel/AudioPlayoutClock.h"

namespace avs {

// Capability masks of a room session: bit n takes the payload types whose
// value modulo 32 is n. The send device announces its video with these bits
// (bit 29 is H.264) and its audio with all of them; withdrawing audio clears
// the audio bits (bit 11 is AAC).
inline constexpr std::uint32_t kCapabilityVideo = 0x2000143a;
inline constexpr std::uint32_t kCapabilityAudio = 0x2844;
inline constexpr std::uint32_t kCapabilityAll = 0xffffffff;

// The room sessions of an RTP session: up to 16 media servers (or peers),
// each with an address and a capability mask, and the audio playout clock
// its receive channels share.
//
// Session id 0 names no session: it never finds an entry, free or used, so
// a capability change can only reach the room session it names. A session
// starts with an empty mask whatever entry it gets, so no session inherits
// what a former one was allowed to receive.
//
// Thread-safe; the lock is taken only inside these operations.
class CRoomSessionTable {
 public:
  static constexpr int kMaxSessions = 16;
  // Dotted IPv4 texts.
  static constexpr std::size_t kMaxAddressChars = 15;

  // Where one room session takes packets.
  struct STarget {
    std::array<char, kMaxAddressChars + 1> mszAddress{};
    std::uint16_t musPort = 0;
    bool mbDirect = false;
    std::uint32_t muiMask = 0;
  };
  struct STargets {
    std::array<STarget, kMaxSessions> mItems;
    int miCount = 0;
  };

  // False for id 0, an id already present or a full table. The first free
  // entry takes the id, without an address, with mask 0 and its playout
  // clock reset.
  bool Add(std::uint64_t aui64Id);
  // False for an unknown id, a null text or one longer than 15 characters
  // (a cut text would name another address).
  bool SetAddress(std::uint64_t aui64Id, const char* apAddress, std::uint16_t ausPort,
                  bool abDirect);
  bool GetMask(std::uint64_t aui64Id, std::uint32_t* apMask);
  bool SetMask(std::uint64_t aui64Id, std::uint32_t auiMask);
  // The entry becomes free; its playout clock forgets the latest audio.
  bool Remove(std::uint64_t aui64Id);
  // -1 when absent.
  int IndexOf(std::uint64_t aui64Id);
  // OR of the used entries' masks.
  std::uint32_t UnionOfMasks();
  // Every entry as after Remove.
  void Clear();
  int Count();
  // The used entries that have an address (a port), in table order.
  STargets Targets();

  // The playout clock of entry `aiIndex` (0 to 15); lives as long as the
  // table.
  CAudioPlayoutClock& PlayoutClock(int aiIndex) { return mPlayout.at(static_cast<std::size_t>(aiIndex)); }

 private:
  struct SEntry {
    std::uint64_t mui64Id = 0;  // 0: free
    STarget mTarget;
  };

  // Needs mLock.
  int Find(std::uint64_t aui64Id) const;
  void Free(SEntry& aEntry, int aiIndex);

  std::mutex mLock;
  std::array<SEntry, kMaxSessions> mEntries;  // guarded by mLock
  int miCount = 0;                            // guarded by mLock
  std::array<CAudioPlayoutClock, kMaxSessions> mPlayout;
};

}  // namespace avs
