#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace avs {

class CRtpPacket;

// Where the transfer layer hands every received datagram that goes further
// than the layer itself: RTCP, accepted media and the transport's own
// payload types. Called on the receive thread; the bytes are valid during
// the call only. The answer is not used.
using TransferRecvHandler = std::int32_t (*)(void* apContext, const std::uint8_t* apData,
                                             std::int32_t aiLength, const char* apAddress,
                                             std::uint16_t ausPort, std::uint8_t aucDirect);
// The engine's events (kinds in the flat interface). The data is valid
// during the call only.
using TransferEventCallback = std::int32_t (*)(void* apContext, std::int32_t aiKind,
                                               const void* apData);
// Raised every 5 s while receive streams exist and 4 or fewer media packets
// came in that time; the data is the int64 count.
inline constexpr std::int32_t kTransferEventFewMediaPackets = 4;

// What the RTP session, RTCP and the probe see of the transfer layer. Every
// address travels with its direct flag: set, a datagram goes straight to
// its target instead of through a SOCKS5 relay.
//
// The sends may come from any thread; the peer and stream operations from
// the endpoint's callers.
class ITransfer {
 public:
  // The transport's bound port, and its port field (the relay's port on a
  // SOCKS5 path).
  virtual std::uint16_t GetBoundPort() = 0;
  // The last of the machine's addresses the transport recorded.
  virtual std::string GetLastLocalAddress() = 0;
  // Hands an event to the event callback; its answer, or 0 without one.
  virtual std::int32_t FireEvent(std::int16_t asKind, const void* apData) = 0;
  // A media packet (payload types up to 98 are kept for repair) or one of
  // the transport's. False when the layer is not open or the send failed.
  virtual bool SendRtpData(const char* apAddress, std::uint16_t ausPort, std::uint8_t aucDirect,
                           const CRtpPacket& aPacket) = 0;
  // A media-server control packet in the reliable mode, sent `aiCopies`
  // times at each of `aiAttempts` sendings (2 or more ask for an
  // acknowledgement), 800 ms apart.
  virtual bool SendControlData(const char* apAddress, std::uint16_t ausPort,
                               std::uint8_t aucDirect, std::span<const std::uint8_t> aPayload,
                               std::int32_t aiCopies, std::int32_t aiAttempts) = 0;
  // RTCP and probes, as they are.
  virtual bool SendRawData(std::span<const std::uint8_t> aData, const char* apAddress,
                           std::uint16_t ausPort, std::uint8_t aucDirect) = 0;
  // A peer per room session; false while closed or for a known id.
  virtual bool AddPeer(std::uint64_t aui64PeerId) = 0;
  virtual bool SetPeerAddress(std::uint64_t aui64PeerId, const char* apAddress,
                              std::uint16_t ausPort, std::uint8_t aucDirect) = 0;
  // With the peer go its receive streams.
  virtual void RemovePeer(std::uint64_t aui64PeerId) = 0;
  // A remote stream a receive channel expects, with a ring of
  // RecvStreamRingSize slots. Mode 2 keeps and repairs its packets without
  // handing them on (the mic's receiving is off); adding an SSRC again only
  // changes that.
  virtual bool AddRecvStream(std::uint64_t aui64PeerId, std::uint32_t auiSsrc,
                             std::uint8_t aucKind, std::int32_t aiRingSize,
                             std::uint8_t aucMode) = 0;
  virtual void RemoveRecvStream(std::uint32_t auiSsrc, std::uint8_t aucMode) = 0;
  // An own stream, whose packets are kept to answer repair requests.
  virtual bool AddSendStream(std::uint32_t auiSsrc, std::uint8_t aucKind,
                             std::int32_t aiRingSize) = 0;
  virtual void RemoveSendStream(std::uint32_t auiSsrc, std::uint8_t aucKind) = 0;
  // The session's loss counts; no part of this layer uses them.
  virtual void ReportLoss(std::uint8_t aucCount, std::uint8_t aucKind) = 0;
  // `apCallback` may be null. May be called at any time.
  virtual void SetEventCallBack(TransferEventCallback apCallback, void* apContext) = 0;
  virtual std::uint16_t GetPort() = 0;

 protected:
  // The endpoint owns and destroys the concrete transfer.
  ~ITransfer() = default;
};

}  // namespace avs
