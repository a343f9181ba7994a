#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "avs/base/Env.h"
#include "avs/transfer/PeerList.h"

namespace avs {

class CRTPTransferBuffer;
class CRtpPacket;
class ISendPacket;

// Kinds of media stream.
inline constexpr std::uint8_t kStreamKindAudio = 0;
inline constexpr std::uint8_t kStreamKindVideo = 1;

// Slots of the ring a stream is registered with. A receive stream holds
// 256 audio packets, 1024 packets of video 240 lines high or more and 512
// of any smaller video (the 128×96 size included); a send stream 128 audio
// or 1024 video packets.
std::int32_t RecvStreamRingSize(std::uint8_t aucKind, int aiVideoHeight);
std::int32_t SendStreamRingSize(std::uint8_t aucKind);

// The peers (one per room session) and one transfer buffer per media
// stream: a receive stream per remote stream that a receive channel
// expects, which notices losses and asks its peer to repair them, and a
// send stream per own stream, which answers such requests from the packets
// it kept.
//
// Repairs go only to registered peers: a request is answered only when it
// comes from a peer's registered address and port, and the packet goes to
// that peer as registered, so a stranger can neither read the streams nor
// turn the engine against a third party.
//
// Threads: Start and Stop belong to the owner's thread; the peer and
// stream operations come from the endpoint's callers; received packets and
// repair requests from the receive thread; the loss scan and the counts
// from the time thread. Locks: the send-stream lock before the
// receive-stream lock; the peer list's and the buffers' own locks inside
// them.
class CPeerManager {
 public:
  static constexpr std::int64_t kLossScanIntervalMs = 40;

  // `aEnv`'s clock paces the loss scan; its objects must outlive the
  // manager.
  explicit CPeerManager(const SEnv& aEnv);
  ~CPeerManager();
  CPeerManager(const CPeerManager&) = delete;
  CPeerManager& operator=(const CPeerManager&) = delete;

  // Every buffer sends through `apSender`, which must stay valid until
  // Stop. False when started already.
  bool Start(ISendPacket* apSender);
  // Frees every buffer and forgets every peer.
  void Stop();
  bool IsStarted() const { return mbStarted.load(); }

  bool AddPeer(std::uint64_t aui64Id);
  // Also moves the repair requests of the peer's receive streams to the
  // new address.
  bool SetPeerAddress(std::uint64_t aui64Id, const char* apAddress, std::uint16_t ausPort,
                      std::uint8_t aucDirect);
  // Removes the peer with its receive streams.
  void RemovePeer(std::uint64_t aui64Id);
  // Whether a datagram from this address (network order) and port comes
  // from a registered peer.
  bool IsPeerSource(std::uint32_t auiAddress, std::uint16_t ausPort);
  bool IsPeerAddress(std::uint32_t auiAddress) { return mPeers.HasAddress(auiAddress); }

  // A stream with this SSRC already: only its deliver flag changes. Else
  // the peer must be registered. False when stopped or the ring size is
  // not one a buffer takes.
  bool AddRecvStream(std::uint64_t aui64PeerId, std::uint32_t auiSsrc, std::uint8_t aucKind,
                     std::int32_t aiRingSize, bool abDeliver);
  void RemoveRecvStream(std::uint32_t auiSsrc);
  // Nothing changes for an SSRC that has one.
  bool AddSendStream(std::uint32_t auiSsrc, std::uint8_t aucKind, std::int32_t aiRingSize);
  void RemoveSendStream(std::uint32_t auiSsrc);
  int CountRecvStreams(std::uint8_t aucKind);

  // Keeps a packet just sent in the send stream of its SSRC. False when
  // there is none.
  bool StoreSentPacket(const CRtpPacket& aPacket);
  // Offers a received media packet to the receive stream of its SSRC. True
  // when the packet goes further: the stream took it as new and delivers.
  bool AcceptReceivedPacket(const CRtpPacket& aPacket);
  // A request from (address in network order, port) for packet
  // `ausSequence` of stream `auiSsrc`: answered from the send stream, to
  // the peer that asked as it is registered; audio packets go twice. False
  // when the source is no peer or the packet is not kept.
  bool RepairRequest(std::uint32_t auiSsrc, std::uint16_t ausSequence, std::uint32_t auiAddress,
                     std::uint16_t ausPort);
  // Lets every receive stream ask for its missing packets, at most every
  // 40 ms. A call while another runs waits for it.
  void LossScan();
  // When the next loss scan is due, on the clock.
  std::int64_t NextLossScanMs();

 private:
  using BufferMap = std::unordered_map<std::uint32_t, std::unique_ptr<CRTPTransferBuffer>>;

  // A buffer for a new stream, or none (with a log line) for a ring size a
  // buffer cannot take. Needs the lock of the map it goes to.
  std::unique_ptr<CRTPTransferBuffer> OpenStream(std::uint32_t auiSsrc, std::uint8_t aucKind,
                                                 std::int32_t aiRingSize, const char* apWhat);

  const SEnv mEnv;
  CPeerList mPeers;
  // Set by Start before any buffer is made; read under the stream locks.
  ISendPacket* mpSender = nullptr;
  std::atomic<bool> mbStarted{false};

  std::mutex mSendLock;
  BufferMap mSendStreams;  // guarded by mSendLock
  std::mutex mRecvLock;
  BufferMap mRecvStreams;  // guarded by mRecvLock

  std::mutex mScanLock;
  std::int64_t miLastScanMs = 0;  // guarded by mScanLock
};

}  // namespace avs
