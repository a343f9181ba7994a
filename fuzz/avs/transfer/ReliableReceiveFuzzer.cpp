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

namespace {

void Check(bool abCondition) {
  if (!abCondition) std::abort();
}

class NullLog final : public avs::ILogSink {
 public:
  void WriteLine(std::string_view) override {}
};

// A bound datagram transport that records what is sent and whose receive
// waits until it is shut down: the fuzzer feeds the datagrams itself.
class RecordingUdp final : public avs::IUDP {
 public:
  std::int64_t AddRef() override { return 1; }
  std::int64_t Release() override { return 1; }
  bool SetProxyType(std::uint16_t) override { return true; }
  bool SetProxyServer(const char*, std::uint16_t, const char*, const char*) override { return true; }
  bool SetSockOpt(int, int, const void*, socklen_t) override { return true; }
  bool Shutdown() override {
    std::lock_guard<std::mutex> lock(mLock);
    mbShut = true;
    mShut.notify_all();
    return true;
  }
  std::uint16_t GetTimeout() override { return 0; }
  std::uint16_t GetLastError() override { return 0; }
  std::uint8_t IsOpen() override { return 1; }
  bool Create() override { return true; }
  bool Bind(const char*, std::uint16_t) override { return true; }
  bool SentTo(const std::uint8_t* apData, int aiLength, const char*, std::uint16_t) override {
    mSent.emplace_back(apData, apData + aiLength);
    return true;
  }
  bool SendToAddr(const std::uint8_t* apData, int aiLength, std::uint32_t, std::uint16_t) override {
    return SentTo(apData, aiLength, nullptr, 0);
  }
  bool SendToDirect(const std::uint8_t* apData, int aiLength, const char*, std::uint16_t) override {
    return SentTo(apData, aiLength, nullptr, 0);
  }
  bool SendToAddrDirect(const std::uint8_t* apData, int aiLength, std::uint32_t,
                        std::uint16_t) override {
    return SentTo(apData, aiLength, nullptr, 0);
  }
  bool RecvFrom(std::uint8_t*, int* apSize, std::string*, std::uint16_t*, std::uint8_t*) override {
    std::unique_lock<std::mutex> lock(mLock);
    mShut.wait(lock, [this] { return mbShut; });
    *apSize = 0;
    return false;
  }
  bool RecvFromAddr(std::uint8_t*, int* apSize, std::uint32_t*, std::uint16_t*, std::uint8_t*) override {
    return RecvFrom(nullptr, apSize, nullptr, nullptr, nullptr);
  }
  bool Close() override { return true; }
  bool Destroy() override { return true; }
  void SetTimeout(std::uint16_t) override {}
  std::string GetBoundAddress() override { return "127.0.0.1"; }
  std::string GetPeerAddress() override { return {}; }
  std::uint16_t GetPeerPort() override { return 0; }
  std::uint16_t GetPort() override { return 0; }
  std::optional<std::string> GetLocalAddress(int) override { return std::nullopt; }
  std::uint8_t GetLocalAddressCount() override { return 0; }
  std::string GetHostName() override { return {}; }
  std::string GetLastLocalAddress() override { return {}; }
  std::uint16_t GetBoundPort() override { return 4410; }
  bool IsProxyAlive() override { return false; }
  bool HasSocket() override { return true; }

  // Written by the fuzzer's thread only: the receive thread never sends.
  std::vector<std::vector<std::uint8_t>> mSent;

 private:
  std::mutex mLock;
  std::condition_variable mShut;
  bool mbShut = false;
};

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
  const std::size_t setupSends = transport.mSent.size();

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
  Check(transport.mSent.size() - setupSends <= datagrams);
  for (std::size_t i = setupSends; i < transport.mSent.size(); ++i) {
    const std::vector<std::uint8_t>& sent = transport.mSent[i];
    Check(sent.size() == 20);
    Check(sent[0] == 0x90 && sent[1] == 110);
    Check(std::memcmp(&sent[12], "\x01\x00\x00\x00" "ECHO", 8) == 0);
  }
  transfer.Close();
  return 0;
}
