#pragma once

#include <cstdint>
#include <span>

namespace avs {

class CRtpPacket;

// The owner of a data transfer: where its receive thread hands the
// datagrams that go further than the reliable mode. Both calls come on the
// receive thread, one at a time; the arguments are valid during the call
// only.
class ISocketEvent {
 public:
  virtual ~ISocketEvent() = default;
  // Asked first for every datagram that arrives: false drops it before
  // anything reads or answers it. The default takes every source.
  virtual bool AcceptsSource(const char* /*apAddress*/, std::uint16_t /*ausPort*/) { return true; }
  // An RTP packet whose header fits the bytes received; its payload length
  // is set. `aucDirect` is 1 when it came straight from its sender.
  virtual void OnRecv(CRtpPacket& aPacket, const char* apAddress, std::uint16_t ausPort,
                      std::uint8_t aucDirect) = 0;
  // An RTCP datagram, unread.
  virtual void OnRecvRaw(std::span<const std::uint8_t> aData, const char* apAddress,
                         std::uint16_t ausPort, std::uint8_t aucDirect) = 0;
};

}  // namespace avs
