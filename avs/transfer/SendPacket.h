#pragma once

#include <cstdint>
#include <span>

#include "avs/transfer/ReliableFormat.h"

namespace avs {

// How a reliable packet is sent.
struct STRU_RESEND_OPTION {
  // Datagrams sent at each sending, the first sending included.
  std::int32_t miCopies = 1;
  // Sendings in all; 2 or more asks the receiver for an acknowledgement and
  // keeps a copy that is sent again until it comes.
  std::int32_t miAttempts = 1;
  // Least time between two sendings.
  std::int32_t miResendIntervalMs = reliable::kResendIntervalMs;
};

// What the transfer layer's parts send through: plain datagrams, reliable
// ones and acknowledgements. Every address travels with its direct flag:
// set, the datagram goes straight to its target instead of through a SOCKS5
// relay. Safe to call from any thread.
class ISendPacket {
 public:
  virtual ~ISendPacket() = default;

  // One datagram as it stands. False when the transfer is not open or the
  // transport refused it.
  virtual bool OnSendData(std::span<const std::uint8_t> aData, const char* apAddress,
                          std::uint16_t ausPort, std::uint8_t aucDirect) = 0;
  // `aPayload` (at most 1024 bytes) in a reliable packet of payload type 110
  // or, for the control form, 104; `apOption` null sends it once and asks
  // for nothing. False when the transfer is not open, the payload is too
  // long, or nothing went out and nothing was kept for resending.
  virtual bool SendReliableData(std::span<const std::uint8_t> aPayload, const char* apAddress,
                                std::uint16_t ausPort, std::uint8_t aucDirect,
                                const STRU_RESEND_OPTION* apOption) = 0;
  virtual bool SendControlData(std::span<const std::uint8_t> aPayload, const char* apAddress,
                               std::uint16_t ausPort, std::uint8_t aucDirect,
                               const STRU_RESEND_OPTION* apOption) = 0;
  // Acknowledges the reliable packet numbered `ausSequence`.
  virtual bool SendAck(std::uint16_t ausSequence, const char* apAddress, std::uint16_t ausPort,
                       std::uint8_t aucDirect) = 0;
  virtual void Close() = 0;
};

}  // namespace avs
