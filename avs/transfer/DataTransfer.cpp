/*
 * Sends the engine's datagrams through the bound IUDP and runs one receive thread that reads into
 * a reused packet. Reliable and control sends take the next number from an atomic counter. When
 * acknowledgement is asked, each is kept for resending before it goes out, and each is sent the
 * configured number of times. Dispatch applies the owner's source filter and a length check, and
 * hands RTCP over raw. Acknowledgements clear kept copies, reliable-mode data is answered when
 * asked and recorded here, and the rest goes to OnRecv.
 */
#include "avs/transfer/DataTransfer.h"

#include <arpa/inet.h>

#include <array>
#include <cstring>
#include <string>
#include <system_error>

#include "avs/base/ByteOrder.h"
#include "avs/base/Log.h"
#include "avs/net/Transport.h"
#include "avs/rtp/RtpFormat.h"
#include "avs/transfer/ReliableFormat.h"
#include "avs/transfer/SocketEvent.h"

namespace avs {
namespace {

// The receive loop takes at most reliable::kMaxDatagram bytes of the
// receive packet's room.
using rtp::kReceivePayloadCapacity;
// After this many failed receives in a row while open, the receive thread
// pauses between tries instead of spinning on a socket that has gone bad.
constexpr int kFailuresBeforePause = 100;
// The pause is a wait on mWake, so StopReceive's Signal ends it at once instead of after the full
// wait.
constexpr int kFailurePauseMs = 10;

// Lays out an RTP fixed header (version 2 with the extension bit, the reliable payload type, the
// sequence little-endian at byte 2), then the acknowledgement profile and the fixed
// acknowledgement payload; every byte not written stays zero from the value-initialized array.
std::array<std::uint8_t, reliable::kAcknowledgementSize> BuildAcknowledgement(
    std::uint16_t ausSequence) {
  std::array<std::uint8_t, reliable::kAcknowledgementSize> bytes{};
  bytes[0] = rtp::kVersion2 | rtp::kExtensionBit;
  bytes[1] = rtp::kPayloadTypeReliable;
  StoreLittle(&bytes[2], ausSequence);
  StoreLittle(&bytes[rtp::kFixedHeaderSize], reliable::kAcknowledgementProfile);
  std::memcpy(&bytes[rtp::kFixedHeaderSize + rtp::kExtensionHeaderSize],
              reliable::kAcknowledgementPayload, sizeof(reliable::kAcknowledgementPayload));
  return bytes;
}

// The numeric form of a source text, 0 when it is not a dotted address.
std::uint32_t SourceAddress(const char* apAddress) {
  in_addr address{};
  // inet_pton gives 1 only for valid IPv4 text, so null, names and IPv6 text all map to 0 and
  // share that key in the resend and duplicate tables.
  if (apAddress == nullptr || inet_pton(AF_INET, apAddress, &address) != 1) return 0;
  return address.s_addr;
}

}  // namespace

CRTPDataTransfer::CRTPDataTransfer(const SEnv& aEnv, std::int64_t aiSequenceStart)
    : mEnv(aEnv),
      miSequence(aiSequenceStart),
      mResendBuffer(aEnv),
      mDuplicates(*aEnv.mpClock),
      mReceivePacket(kReceivePayloadCapacity) {}

// Close joins the receive thread; destroying a joinable std::thread would call std::terminate.
CRTPDataTransfer::~CRTPDataTransfer() { Close(); }

bool CRTPDataTransfer::Open(ISocketEvent* apOwner, IUDP* apTransport) {
  // A second Open keeps the first owner and transport and ignores its arguments.
  if (mbOpen.load()) return true;
  if (apOwner == nullptr || apTransport == nullptr) return false;
  mpOwner = apOwner;
  mpTransport.store(apTransport);
  // Each session starts with an empty duplicate table.
  mDuplicates.Clear();
  mResendBuffer.Start(this);
  // Set before the thread starts: RecvLoop runs only while this is true, so setting it later could
  // let the thread exit at once.
  mbOpen.store(true);
  try {
    // std::thread's constructor throws std::system_error when no thread can be created; the catch
    // undoes open, the resend buffer and the transport.
    mReceiveThread = std::thread(&CRTPDataTransfer::RecvLoop, this);
  } catch (const std::system_error& error) {
    LogLine(*mEnv.mpLog, "CRTPDataTransfer::Open: the receive thread could not start: %s",
            error.what());
    mbOpen.store(false);
    mResendBuffer.Stop();
    mpTransport.store(nullptr);
    return false;
  }
  return true;
}

void CRTPDataTransfer::StopReceive() {
  // exchange lets only the first of racing calls go on; later ones, and calls on a closed
  // transfer, return at once.
  if (!mbOpen.exchange(false)) return;
  mWake.Signal();
  IUDP* const transport = mpTransport.load();
  // A receive blocked in the socket only returns once the socket is shut
  // down; it is closed after the thread has left it.
  transport->Shutdown();
  if (mReceiveThread.joinable()) mReceiveThread.join();
  transport->Close();
  mpTransport.store(nullptr);
}

void CRTPDataTransfer::Close() {
  // The receive thread is gone before the buffer stops, so no Acknowledge from Dispatch can run
  // during or after Stop.
  StopReceive();
  mResendBuffer.Stop();
}

bool CRTPDataTransfer::OnSendData(std::span<const std::uint8_t> aData, const char* apAddress,
                                  std::uint16_t ausPort, std::uint8_t aucDirect) {
  if (!mbOpen.load()) {
    LogLine(*mEnv.mpLog, "CDataTransfer::OnSendData: CDataTransfer 没有打开");
    return false;
  }
  IUDP* const transport = mpTransport.load();
  if (transport == nullptr) {
    LogLine(*mEnv.mpLog, "CDataTransfer::OnSendData: CDataTransfer mpUDPSocket == NULL");
    return false;
  }
  const int length = static_cast<int>(aData.size());
  return aucDirect != 0 ? transport->SendToDirect(aData.data(), length, apAddress, ausPort)
                        : transport->SentTo(aData.data(), length, apAddress, ausPort);
}

bool CRTPDataTransfer::SendReliableData(std::span<const std::uint8_t> aPayload,
                                        const char* apAddress, std::uint16_t ausPort,
                                        std::uint8_t aucDirect,
                                        const STRU_RESEND_OPTION* apOption) {
  return SendReliable(rtp::kPayloadTypeReliable, aPayload, apAddress, ausPort, aucDirect, apOption);
}

bool CRTPDataTransfer::SendControlData(std::span<const std::uint8_t> aPayload,
                                       const char* apAddress, std::uint16_t ausPort,
                                       std::uint8_t aucDirect,
                                       const STRU_RESEND_OPTION* apOption) {
  return SendReliable(rtp::kPayloadTypeControl, aPayload, apAddress, ausPort, aucDirect, apOption);
}

bool CRTPDataTransfer::SendReliable(std::uint8_t aucPayloadType,
                                    std::span<const std::uint8_t> aPayload, const char* apAddress,
                                    std::uint16_t ausPort, std::uint8_t aucDirect,
                                    const STRU_RESEND_OPTION* apOption) {
  if (!mbOpen.load() || aPayload.size() > static_cast<std::size_t>(reliable::kMaxPayload)) {
    return false;
  }
  // One attempt, or no options at all, means send and forget: nothing is kept and no
  // acknowledgement is asked for.
  const bool wantsAcknowledgement = apOption != nullptr && apOption->miAttempts >= 2;
  // fetch_add returns the old value, so a start of 9999 numbers the first packet 10000; the cut to
  // 16 bits puts 0 after 65535.
  const auto sequence = static_cast<std::uint16_t>(miSequence.fetch_add(1) + 1);

  CRtpPacket packet(static_cast<int>(aPayload.size()));
  packet.SetPayloadType(aucPayloadType);
  packet.SetSequenceNumber(sequence);
  if (wantsAcknowledgement) {
    packet.SetMarker(true);
    // Extension and marker together are what the receiving Dispatch reads as a request for
    // acknowledgement.
    packet.SetExtension(true);
    packet.SetExtensionProfile(0);
  }
  if (!aPayload.empty()) std::memcpy(packet.Payload(), aPayload.data(), aPayload.size());
  const std::span<const std::uint8_t> bytes(packet.Data(), static_cast<std::size_t>(packet.Size()));

  // Kept before the first sending: an acknowledgement may come back before
  // the send call has returned.
  if (wantsAcknowledgement) {
    mResendBuffer.Add(bytes, apAddress, ausPort, aucDirect, sequence, *apOption);
  }
  // Without options one copy goes out; a count of 0 or less sends none, and then only a kept
  // packet makes the call succeed.
  const std::int32_t copies = apOption != nullptr ? apOption->miCopies : 1;
  bool sent = false;
  for (std::int32_t i = 0; i < copies; ++i) {
    // The call comes before ||, so each copy is sent even after one succeeded; with three copies
    // all three go out.
    sent = OnSendData(bytes, apAddress, ausPort, aucDirect) || sent;
  }
  // A kept packet goes out again with the resends.
  return sent || wantsAcknowledgement;
}

bool CRTPDataTransfer::SendAck(std::uint16_t ausSequence, const char* apAddress,
                               std::uint16_t ausPort, std::uint8_t aucDirect) {
  return OnSendData(BuildAcknowledgement(ausSequence), apAddress, ausPort, aucDirect);
}

void CRTPDataTransfer::ResendSweep() {
  if (mbOpen.load()) mResendBuffer.Sweep();
}

void CRTPDataTransfer::RecvLoop() {
  std::string address;
  int failures = 0;
  while (mbOpen.load()) {
    IUDP* const transport = mpTransport.load();
    if (transport == nullptr) break;
    int length = reliable::kMaxDatagram;
    std::uint16_t port = 0;
    std::uint8_t direct = 0;
    // A datagram longer than the capacity is dropped by the transport.
    if (!transport->RecvFrom(mReceivePacket.Buffer(), &length, &address, &port, &direct)) {
      // After 100 failures in a row, each further failure waits up to 10 ms; one success resets
      // the count.
      if (++failures >= kFailuresBeforePause && mbOpen.load()) mWake.Wait(kFailurePauseMs);
      continue;
    }
    failures = 0;
    Dispatch(mReceivePacket, length, address.c_str(), port, direct);
  }
}

void CRTPDataTransfer::ReceiveDatagram(std::span<const std::uint8_t> aDatagram,
                                       const char* apAddress, std::uint16_t ausPort,
                                       std::uint8_t aucDirect) {
  // Length is checked first, so the copy below never exceeds kMaxDatagram bytes, the same bound
  // RecvLoop passes to the transport.
  if (!mbOpen.load() || !CheckLength(aDatagram.size(), apAddress, ausPort)) return;
  // A packet of its own, so hand-fed datagrams never share mReceivePacket with the receive thread.
  CRtpPacket packet(kReceivePayloadCapacity);
  if (!aDatagram.empty()) std::memcpy(packet.Buffer(), aDatagram.data(), aDatagram.size());
  Dispatch(packet, static_cast<int>(aDatagram.size()), apAddress, ausPort, aucDirect);
}

bool CRTPDataTransfer::CheckLength(std::size_t auiLength, const char* apAddress,
                                   std::uint16_t ausPort) {
  // Both ends pass: a bare fixed header and a datagram of exactly kMaxDatagram bytes.
  if (auiLength >= static_cast<std::size_t>(rtp::kFixedHeaderSize) &&
      auiLength <= static_cast<std::size_t>(reliable::kMaxDatagram)) {
    return true;
  }
  // A zero from Count skips the log line; a nonzero value is printed as the total so far.
  if (const std::uint64_t drops = mBadLengths.Count()) {
    LogLine(*mEnv.mpLog,
            "CRTPDataTransfer: dropped %zu bytes from %s:%u: an engine datagram has %d to %d (%llu "
            "such so far)",
            auiLength, apAddress, static_cast<unsigned>(ausPort), rtp::kFixedHeaderSize,
            reliable::kMaxDatagram, static_cast<unsigned long long>(drops));
  }
  return false;
}

void CRTPDataTransfer::Dispatch(CRtpPacket& aPacket, int aiLength, const char* apAddress,
                                std::uint16_t ausPort, std::uint8_t aucDirect) {
  // The source is checked before anything else, so a refused peer's datagrams are not even counted
  // as bad lengths.
  if (!mpOwner->AcceptsSource(apAddress, ausPort)) return;
  if (!CheckLength(static_cast<std::size_t>(aiLength), apAddress, ausPort)) return;
  const std::span<const std::uint8_t> bytes(aPacket.Buffer(), static_cast<std::size_t>(aiLength));
  // RTCP is told apart before the RTP header is parsed and goes to the owner unparsed.
  if (rtp::IsRtcp(bytes)) {
    mpOwner->OnRecvRaw(bytes, apAddress, ausPort, aucDirect);
    return;
  }
  if (!aPacket.SetReceivedLength(aiLength)) {
    if (const std::uint64_t drops = mBadHeaders.Count()) {
      LogLine(*mEnv.mpLog,
              "CRTPDataTransfer: dropped %d bytes from %s:%u: the RTP header runs past the "
              "datagram (%llu such so far)",
              aiLength, apAddress, static_cast<unsigned>(ausPort),
              static_cast<unsigned long long>(drops));
    }
    return;
  }
  // Read before the owner gets the packet, which it may change.
  const std::uint16_t sequence = aPacket.SequenceNumber();
  const bool acknowledgementWanted = aPacket.Extension() && aPacket.Marker();
  if (reliable::IsReliableModeType(bytes[1])) {
    const std::uint32_t source = SourceAddress(apAddress);
    // An acknowledgement clears the matching kept copy by address, port and sequence, and is never
    // answered or recorded.
    if (aPacket.Extension() && aPacket.ExtensionProfile() == reliable::kAcknowledgementProfile) {
      mResendBuffer.Acknowledge(source, ausPort, sequence);
      return;
    }
    // Every copy is answered, repeats included, so a resend whose acknowledgement was lost is
    // acknowledged again.
    if (acknowledgementWanted) SendAck(sequence, apAddress, ausPort, aucDirect);
    mDuplicates.Record(sequence, source, ausPort);
    return;
  }
  const bool control = aPacket.PayloadType() == rtp::kPayloadTypeControl;
  mpOwner->OnRecv(aPacket, apAddress, ausPort, aucDirect);
  // Control packets are acknowledged once they have been handled.
  if (control && acknowledgementWanted) SendAck(sequence, apAddress, ausPort, aucDirect);
}

}  // namespace avs
