#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "avs/base/Env.h"
#include "avs/transfer/DataTransfer.h"
#include "avs/transfer/PeerManager.h"
#include "avs/transfer/SocketEvent.h"
#include "avs/transfer/TransferInterface.h"

namespace avs {

class CRandom;
class IUDP;

// Everything of the transfer layer that moves datagrams: the data transfer
// with its receive thread and reliable mode, the peer manager with the
// per-stream buffers for loss repair, and the time thread that drives both
// (resend sweep, loss scan, the few-media-packets check). The time thread
// sleeps until the earliest of them is due rather than looking every few
// milliseconds: in a quiet room the looks cost more than the work.
//
// Received datagrams are taken only from a registered peer's address and
// port, or from an address and port this layer sent a control, reliable or
// raw datagram to (a media server being joined or probed, whose answer
// must come in); every other datagram is dropped before anything reads or
// answers it, and counted.
//
// Threads: Open, StopTimeThread and Close belong to the owner's thread and
// must not run while another thread sends; the sends and the peer and
// stream operations may come from any thread; OnRecv and OnRecvRaw come on
// the receive thread, TimeTick on the time thread.
class CZellTransfer final : public ISocketEvent {
 public:
  // The time thread's first pass comes this long after Open; later ones
  // when due, never more than a loss-scan interval apart.
  static constexpr int kTimeStepMs = 10;
  static constexpr std::int64_t kFewPacketsPeriodMs = 5000;
  // This many media packets or fewer in a period is a silent link.
  static constexpr std::int64_t kFewPacketsLimit = 4;
  // Addresses sent to that are let in besides the peers; the oldest goes
  // first.
  static constexpr std::size_t kMaxDestinations = 64;
  // Sources on a media server's address but another port, each logged at
  // its first datagram; further ones are logged at each doubling of the
  // count.
  static constexpr std::size_t kMaxSightings = 64;

  // `aRandom` draws the reliable sequence start. `aEnv`'s objects and
  // `aRandom` must outlive the transfer.
  CZellTransfer(const SEnv& aEnv, CRandom& aRandom);
  // Close.
  ~CZellTransfer() override;
  CZellTransfer(const CZellTransfer&) = delete;
  CZellTransfer& operator=(const CZellTransfer&) = delete;

  // Set before Open; taken by the receive thread.
  void SetRecvHandler(TransferRecvHandler apHandler, void* apContext);
  void SetEventCallBack(TransferEventCallback apCallback, void* apContext);
  std::int32_t FireEvent(std::int32_t aiKind, const void* apData);

  // Opens the data transfer on `apTransport` (bound; it must outlive
  // Close), starts the peer manager and the time thread. True when open
  // already.
  bool Open(IUDP* apTransport);
  bool IsOpen() const { return mbOpen.load(); }
  // Stops taking and sending traffic: the time thread ends, the data
  // transfer closes its transport side and joins its receive thread. The
  // peers and streams stay until Close.
  void StopTimeThread();
  // StopTimeThread, then the data transfer and the peer manager close.
  void Close();

  bool SendRtpData(const char* apAddress, std::uint16_t ausPort, std::uint8_t aucDirect,
                   const CRtpPacket& aPacket);
  bool SendControlData(const char* apAddress, std::uint16_t ausPort, std::uint8_t aucDirect,
                       std::span<const std::uint8_t> aPayload, std::int32_t aiCopies,
                       std::int32_t aiAttempts);
  bool SendRawData(std::span<const std::uint8_t> aData, const char* apAddress,
                   std::uint16_t ausPort, std::uint8_t aucDirect);

  // Each false (or nothing) while not open.
  bool AddPeer(std::uint64_t aui64PeerId);
  bool SetPeerAddress(std::uint64_t aui64PeerId, const char* apAddress, std::uint16_t ausPort,
                      std::uint8_t aucDirect);
  void RemovePeer(std::uint64_t aui64PeerId);
  bool AddRecvStream(std::uint64_t aui64PeerId, std::uint32_t auiSsrc, std::uint8_t aucKind,
                     std::int32_t aiRingSize, bool abDeliver);
  void RemoveRecvStream(std::uint32_t auiSsrc);
  bool AddSendStream(std::uint32_t auiSsrc, std::uint8_t aucKind, std::int32_t aiRingSize);
  void RemoveSendStream(std::uint32_t auiSsrc);

  // One pass of the time thread, on the clock: the resend sweep (acts
  // every 300 ms), the loss scan (every 40 ms) and, when more than 5 s
  // have passed since the last, the few-media-packets check. Passes from
  // two threads run one after the other, so a test that moves a fake clock
  // may call it to have the pass for that moment done.
  void TimeTick();
  // How long the time thread sleeps after a pass: until the loss scan, a
  // sweep with copies waiting or the few-packets check is due, at least
  // 1 ms and at most a loss-scan interval.
  std::int64_t NextPassDelayMs();

  // What the receive thread does with one datagram, for callers that feed
  // datagrams by hand (fuzz targets). Needs an open transfer.
  void ReceiveDatagram(std::span<const std::uint8_t> aDatagram, const char* apAddress,
                       std::uint16_t ausPort, std::uint8_t aucDirect) {
    mDataTransfer.ReceiveDatagram(aDatagram, apAddress, ausPort, aucDirect);
  }

  // Datagrams dropped because they came from neither a peer nor an
  // address sent to.
  std::uint64_t DroppedFromStrangers() const { return muiStrangerDrops.load(); }
  // Datagrams dropped because they came from a peer's or an address sent
  // to, but on another port.
  std::uint64_t DroppedFromServerPorts() const { return muiServerPortDrops.load(); }

  // ISocketEvent, on the receive thread.
  bool AcceptsSource(const char* apAddress, std::uint16_t ausPort) override;
  void OnRecv(CRtpPacket& aPacket, const char* apAddress, std::uint16_t ausPort,
              std::uint8_t aucDirect) override;
  void OnRecvRaw(std::span<const std::uint8_t> aData, const char* apAddress,
                 std::uint16_t ausPort, std::uint8_t aucDirect) override;

 private:
  void TimeLoop();
  // Lets answers from (address, port) in.
  void RememberDestination(const char* apAddress, std::uint16_t ausPort);
  bool IsDestination(std::uint64_t aui64Key);
  // Whether a peer or an address sent to has this address, on any port.
  bool IsServerAddress(std::uint32_t auiAddress);
  // True the first time a source key is seen here.
  bool FirstSight(std::uint64_t aui64Key);
  void Deliver(std::span<const std::uint8_t> aData, const char* apAddress, std::uint16_t ausPort,
               std::uint8_t aucDirect);

  const SEnv mEnv;
  CRTPDataTransfer mDataTransfer;
  CPeerManager mPeers;

  std::atomic<bool> mbOpen{false};
  // Media packets received since the last few-packets check.
  std::atomic<std::int64_t> miMediaPackets{0};
  std::atomic<std::uint64_t> muiStrangerDrops{0};
  std::atomic<std::uint64_t> muiServerPortDrops{0};

  std::mutex mCallbackLock;
  TransferRecvHandler mpRecvHandler = nullptr;     // guarded by mCallbackLock
  void* mpRecvContext = nullptr;                   // guarded by mCallbackLock
  TransferEventCallback mpEventCallback = nullptr;  // guarded by mCallbackLock
  void* mpEventContext = nullptr;                   // guarded by mCallbackLock

  std::mutex mDestinationLock;
  // (address, port) keys, least recently sent to first.
  std::vector<std::uint64_t> mDestinations;  // guarded by mDestinationLock
  std::vector<std::uint64_t> mSightings;     // guarded by mDestinationLock

  // Held through a pass of TimeTick.
  std::mutex mTickLock;
  std::int64_t miPeriodStartMs = 0;  // guarded by mTickLock

  std::mutex mTimeLock;
  std::condition_variable mTimeWake;
  bool mbStopTime = false;  // guarded by mTimeLock
  std::thread mTimeThread;
};

}  // namespace avs
