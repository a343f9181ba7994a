#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "avs/rtp/RtpPacket.h"

namespace avs {

class ISendPacket;

// Where a stream's repair requests go: the peer the stream belongs to.
struct SStreamPeer {
  std::uint64_t mui64Id = 0;
  std::string mstrAddress;
  std::uint16_t musPort = 0;  // 0: no repair requests
  std::uint8_t mucDirect = 0;
};

// A ring of the last packets of one media stream (one SSRC), in one of two
// roles that the peer manager gives it:
//
// - A receive stream refuses duplicates and packets more than 3 s older
//   than the newest, and keeps a window of the newest slots: a slot that
//   has no packet yet is a loss, which the loss scan asks the stream's peer
//   to repair, five times about 80 ms apart, before giving it up.
// - A send stream keeps the packets sent last, so that a repair request
//   can be answered by sending the packet again.
//
// Slot i of a receive stream holds the packet whose sequence number modulo
// the ring size is i, so the ring size is a power of two: the slots then
// run on without a jump when the sequence numbers wrap from 65535 to 0.
//
// Thread-safe; the ring is allocated once by Open, so storing, accepting
// and resending copy into existing packets.
class CRTPTransferBuffer {
 public:
  static constexpr int kMinRingSize = 16;
  static constexpr int kMaxRingSize = 4096;
  // Slots kept clear ahead of the window, so that a slot leaves the window
  // cleared before the ring comes round to it again.
  static constexpr int kWindowGap = 5;
  // A receive stream refuses a packet whose timestamp lies more than this
  // behind the newest one's.
  static constexpr std::uint32_t kMaxAgeMs = 3000;
  // A missing packet is asked for at the first scan that sees it and at
  // every second scan after it, this many times in all.
  static constexpr int kRequestsPerLoss = 5;

  CRTPTransferBuffer() = default;
  CRTPTransferBuffer(const CRTPTransferBuffer&) = delete;
  CRTPTransferBuffer& operator=(const CRTPTransferBuffer&) = delete;

  // Allocates a ring of `aiRingSize` slots (a power of two from 16 to 4096)
  // and empties it. True when already open; false for another size.
  // `apSender` carries the requests and resends; it must stay valid until
  // Close.
  bool Open(int aiRingSize, ISendPacket* apSender);
  // Frees the ring and forgets the stream's SSRC, kind and peer.
  void Close();
  bool IsOpen();

  void SetSsrc(std::uint32_t auiSsrc);
  void SetKind(std::uint8_t aucKind);
  void SetPeer(const SStreamPeer& aPeer);
  // 0 / 0 / 255 while closed.
  std::uint32_t GetSSRC();
  std::uint64_t GetPeerId();
  std::uint8_t GetKind();
  // Whether accepted packets go further (0 while the mic's receiving is
  // paused: packets are still kept and repaired).
  void SetDeliver(bool abDeliver) { mbDeliver.store(abDeliver); }
  bool GetDeliver() const { return mbDeliver.load(); }

  // --- Receive stream ---
  // Takes a received packet. True when it is new; false for a duplicate, a
  // packet more than 3 s older than the newest (compared on the 32-bit
  // circle, so the timestamps may wrap), one older than the window can
  // hold, or a closed buffer. A packet older than the newest fills its hole
  // without moving the window; a newer one moves the window up to it, and
  // a jump further than the window holds starts the window afresh.
  bool Accept(const CRtpPacket& aPacket);
  // Marks the window's missing packets and sends the repair requests that
  // are due to the stream's peer (none when its port is 0), newest first.
  // The peer manager calls it at most every 40 ms.
  void ScanForLosses();
  // Slots from the oldest to the newest of the window.
  int WindowSize();

  // --- Send stream ---
  // Keeps a copy of a packet just sent, in place of the oldest one. False
  // when closed.
  bool Store(const CRtpPacket& aPacket);
  // Sends the kept packet numbered `ausSequence` again to (address, port,
  // flag). False when it is no longer (or never was) in the ring.
  bool Resend(std::uint16_t ausSequence, const char* apAddress, std::uint16_t ausPort,
              std::uint8_t aucDirect);

 private:
  enum : std::uint8_t {
    kEmpty = 0,     // missing, not asked for yet (or outside the window)
    kReceived = 1,  // received or stored
    kFirstRequest = 3,
    kGivenUp = 11,  // asked for five times; left alone until it leaves the window
  };

  int Next(int aiSlot) const { return (aiSlot + 1) & miMask; }
  int Previous(int aiSlot) const { return (aiSlot - 1) & miMask; }
  int SlotOf(std::uint16_t ausSequence) const { return ausSequence & miMask; }
  // Slots the window may hold at most.
  int WindowCapacity() const { return miMask + 1 - kWindowGap; }
  // Needs mLock.
  int WindowSizeLocked() const { return (miLast - miFirst) & miMask; }
  void StoreLocked(int aiSlot, const CRtpPacket& aPacket);

  std::mutex mLock;
  bool mbOpen = false;                   // guarded by mLock
  ISendPacket* mpSender = nullptr;       // guarded by mLock
  std::vector<CRtpPacket> mRing;         // guarded by mLock
  std::vector<std::uint8_t> mStates;     // guarded by mLock
  int miMask = 0;                        // ring size − 1; guarded by mLock
  // The window: slots miFirst up to, not including, miLast; empty when
  // equal. A send stream's newest packet is in slot miLast.
  int miFirst = 0;                       // guarded by mLock
  int miLast = 0;                        // guarded by mLock
  bool mbHaveNewest = false;             // guarded by mLock
  std::uint16_t musNewestSequence = 0;   // guarded by mLock
  std::uint32_t muiNewestTimestamp = 0;  // guarded by mLock
  std::uint32_t muiSsrc = 0;             // guarded by mLock
  std::uint8_t mucKind = 0;              // guarded by mLock
  SStreamPeer mPeer;                     // guarded by mLock
  // The scan's list of requests, kept to avoid allocating at every scan.
  std::vector<std::uint16_t> mRequests;  // guarded by mLock
  std::atomic<bool> mbDeliver{true};
};

}  // namespace avs
