#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <thread>

#include "avs/base/DropCounter.h"
#include "avs/base/Condition.h"
#include "avs/base/Env.h"
#include "avs/rtp/RtpPacket.h"
#include "avs/transfer/DuplicateFilter.h"
#include "avs/transfer/ResendBuffer.h"
#include "avs/transfer/SendPacket.h"

namespace avs {

class ISocketEvent;
class IUDP;

// The lowest part of the transfer layer: sends every datagram of the engine
// through the transport, runs the receive thread that takes every datagram
// from it, and keeps the reliable mode (avs/transfer/ReliableFormat.h):
// reliable packets that ask for an acknowledgement are kept and sent again
// until it comes, received ones are acknowledged, and reliable data is
// recorded in the duplicate filter and answered here, never handed on.
// Each datagram's source is put to the owner first (AcceptsSource), and a
// refused one goes no further.
//
// Threads: Open, StopReceive and Close belong to the owner's thread; the
// sends may come from any thread; ResendSweep from the transfer layer's
// time thread; the owner's ISocketEvent calls come on the receive thread.
class CRTPDataTransfer final : public ISendPacket {
 public:
  // The counter stands at `aiSequenceStart` before the first reliable
  // packet; the owner draws it (0 to 9999) from its random generator.
  // `aEnv`'s objects must outlive the transfer.
  CRTPDataTransfer(const SEnv& aEnv, std::int64_t aiSequenceStart);
  // Close.
  ~CRTPDataTransfer() override;
  CRTPDataTransfer(const CRTPDataTransfer&) = delete;
  CRTPDataTransfer& operator=(const CRTPDataTransfer&) = delete;

  // Starts the resend buffer and the receive thread. True when already
  // open; false for a null owner or transport, or when the thread cannot be
  // started. `apOwner` and `apTransport` (bound) must outlive the transfer's
  // StopReceive and every send made through it.
  bool Open(ISocketEvent* apOwner, IUDP* apTransport);
  bool IsOpen() const { return mbOpen.load(); }

  // Stops taking traffic: clears open, wakes and joins the receive thread
  // and closes the transport. The copies waiting for acknowledgement stay
  // until Close. Must not be called on the receive thread.
  void StopReceive();
  // StopReceive, then drops every copy waiting for acknowledgement.
  void Close() override;

  bool OnSendData(std::span<const std::uint8_t> aData, const char* apAddress,
                  std::uint16_t ausPort, std::uint8_t aucDirect) override;
  bool SendReliableData(std::span<const std::uint8_t> aPayload, const char* apAddress,
                        std::uint16_t ausPort, std::uint8_t aucDirect,
                        const STRU_RESEND_OPTION* apOption) override;
  bool SendControlData(std::span<const std::uint8_t> aPayload, const char* apAddress,
                       std::uint16_t ausPort, std::uint8_t aucDirect,
                       const STRU_RESEND_OPTION* apOption) override;
  bool SendAck(std::uint16_t ausSequence, const char* apAddress, std::uint16_t ausPort,
               std::uint8_t aucDirect) override;

  // One pass of the resends; the time thread calls it while the transfer
  // is open, when NextSweepMs is due.
  void ResendSweep();
  std::int64_t NextSweepMs() { return mResendBuffer.NextSweepMs(); }
  // Reliable packets still waiting for their acknowledgement.
  std::size_t PendingCount() { return mResendBuffer.PendingCount(); }

  // What the receive thread does with one datagram, for callers that feed
  // datagrams by hand (fuzz targets). Needs an open transfer.
  void ReceiveDatagram(std::span<const std::uint8_t> aDatagram, const char* apAddress,
                       std::uint16_t ausPort, std::uint8_t aucDirect);

 private:
  void RecvLoop();
  // False for a datagram too short or too long to be the engine's; counted,
  // and logged at a bounded rate.
  bool CheckLength(std::size_t auiLength, const char* apAddress, std::uint16_t ausPort);
  // The first `aiLength` bytes of `aPacket`'s buffer arrived from
  // (address, port, flag).
  void Dispatch(CRtpPacket& aPacket, int aiLength, const char* apAddress, std::uint16_t ausPort,
                std::uint8_t aucDirect);
  bool SendReliable(std::uint8_t aucPayloadType, std::span<const std::uint8_t> aPayload,
                    const char* apAddress, std::uint16_t ausPort, std::uint8_t aucDirect,
                    const STRU_RESEND_OPTION* apOption);

  const SEnv mEnv;

  // Set by Open before the receive thread starts, constant while open.
  ISocketEvent* mpOwner = nullptr;
  // Read by the senders and the receive thread; cleared by StopReceive.
  std::atomic<IUDP*> mpTransport{nullptr};
  // Read by every thread that enters the transfer.
  std::atomic<bool> mbOpen{false};
  // Senders on any thread take the next number.
  std::atomic<std::int64_t> miSequence;

  CResendBuffer mResendBuffer;
  CDuplicateFilter mDuplicates;
  CDropCounter mBadLengths;
  CDropCounter mBadHeaders;
  // Ends the receive thread's pause after repeated failed receives.
  CCondition mWake;

  // The receive thread's own.
  CRtpPacket mReceivePacket;
  std::thread mReceiveThread;
};

}  // namespace avs
