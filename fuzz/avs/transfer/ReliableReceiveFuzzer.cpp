// Datagrams from a peer, handed to an open data transfer the way its
// receive thread hands them on: nothing is read past a datagram, the
// reliable mode's packets never go further, and everything the transfer
// sends back is a well-formed acknowledgement.
//
// Input: a source byte (bit 0 picks one of two ports), then datagrams, each
// behind a 16-bit little-endian length (cut to what is left).
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "avs/net/Transport.h"
#include "avs/rtp/RtpPacket.h"
#include "avs/transfer/DataTransfer.h"
#include "avs/transfer/SocketEvent.h"
#include "fuzz/avs/transfer/TransferFuzzSupport.h"

namespace {

class CheckingOwner final : public avs::ISocketEvent {
 public:
  void OnRecv(avs::CRtpPacket& aPacket, const char*, std::uint16_t, std::uint8_t) override {
    Check(aPacket.Size() >= 12 && aPacket.Size() <= 1152);
    Check(aPacket.PayloadLength() >= 0);
    const std::uint8_t payloadType = aPacket.PayloadType();
    Check(payloadType < 110);  // the reliable mode keeps its own
    ++miDelivered;
  }
  void OnRecvRaw(std::span<const std::uint8_t> aData, const char*, std::uint16_t,
                 std::uint8_t) override {
    Check(aData.size() >= 12 && aData.size() <= 1152);
    Check(aData[1] >= 200 && aData[1] <= 204);
    ++miDelivered;
  }
  int miDelivered = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* apData, std::size_t aSize) {
  if (aSize < 1) return 0;
  static NullLog log;
  avs::SEnv env;
  env.mpLog = &log;
  RecordingUdp transport;
  CheckingOwner owner;
  avs::CRTPDataTransfer transfer(env, 65530);
  Check(transfer.Open(&owner, &transport));

  // Packets waiting for acknowledgements, so that received ones can end
  // them: sequence numbers 65531 to 65535 and 0 to 2.
  const avs::STRU_RESEND_OPTION ask{1, 3, 800};
  const std::uint8_t payload[] = {0x01, 0x00};
  for (int i = 0; i < 8; ++i) Check(transfer.SendControlData(payload, "127.0.0.1", 9000, 0, &ask));
  const std::size_t setupSends = transport.Sent().size();

  const std::uint16_t port = (apData[0] & 1) != 0 ? 9000 : 9001;
  std::size_t offset = 1;
  std::size_t datagrams = 0;
  while (aSize - offset >= 2) {
    std::size_t length = static_cast<std::size_t>(apData[offset] | apData[offset + 1] << 8);
    offset += 2;
    length = std::min(length, aSize - offset);
    transfer.ReceiveDatagram({apData + offset, length}, "127.0.0.1", port, 0);
    offset += length;
    ++datagrams;
  }
  Check(transfer.PendingCount() <= 8);

  // Everything sent since the setup answers one received datagram.
  Check(transport.Sent().size() - setupSends <= datagrams);
  const std::vector<RecordingUdp::SSent> sentAll = transport.Sent();
  for (std::size_t i = setupSends; i < sentAll.size(); ++i) {
    const std::vector<std::uint8_t>& sent = sentAll[i].mBytes;
    Check(sent.size() == 20);
    Check(sent[0] == 0x90 && sent[1] == 110);
    Check(std::memcmp(&sent[12], "\x01\x00\x00\x00" "ECHO", 8) == 0);
  }
  transfer.Close();
  return 0;
}
