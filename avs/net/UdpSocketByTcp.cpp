/*
 * Carries datagrams over one TCP connection to a relay. Bind reads the relay's host and port from
 * the settings, opens a stream socket, empties the codec, connects and registers, and the
 * registration answer supplies the public address and port. A send builds a relay body (by
 * address, or by name for the relay to look up), packs it into a frame with the codec and writes
 * the whole frame under mSendLock. A receive first unpacks whatever the codec already holds and
 * reads from the socket only when no whole frame is there. Register and the receive path share
 * mCodec, so the codec must be reset before each new connection.
 */
#include "avs/net/UdpSocketByTcp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <optional>
#include <thread>

#include "avs/net/NetAddress.h"
#include "avs/net/RelayBodies.h"
#include "avs/net/RelayLink.h"
#include "avs/net/RelaySettings.h"

namespace avs {
namespace {

// A pause taken after a failed socket send or receive, so a caller that retries at once does not
// spin.
constexpr std::chrono::milliseconds kFailurePause(100);
// The relay is told the host name when it is a dotted address; the name is
// read as one only up to this length.
constexpr std::size_t kMaxDottedNameLength = 15;
// Returned when the host name cannot be read or does not parse as a dotted address.
constexpr std::uint32_t kNoAddress = 0xFFFFFFFF;

// The address the registration carries: the machine's name read as a dotted
// address, which it hardly ever is (then all ones).
std::uint32_t RegistrationAddress() {
  char name[HOST_NAME_MAX + 1] = {};
  // Passing one byte less than the buffer keeps the last byte zero, so the name stays terminated
  // even when gethostname truncates it.
  if (gethostname(name, sizeof(name) - 1) != 0) return kNoAddress;
  name[kMaxDottedNameLength] = '\0';
  in_addr address{};
  // inet_pton leaves s_addr in network byte order, which is the order the registration body takes.
  return inet_pton(AF_INET, name, &address) == 1 ? address.s_addr : kNoAddress;
}

}  // namespace

CUdpSocketByTcp::CUdpSocketByTcp(const SEnv& aEnv) : CUDPSocket(aEnv) {}

CUdpSocketByTcp::~CUdpSocketByTcp() = default;

bool CUdpSocketByTcp::Create() { return mDescriptor.Open(SOCK_STREAM); }

bool CUdpSocketByTcp::Bind(std::string& astrLocalAddress, std::uint16_t& ausPort) {
  const std::optional<SRelayServer> relay = ReadRelayServer(mEnv, kDefaultRelayPort);
  if (!relay || !Create()) return false;
  // Bytes buffered from an earlier connection would otherwise be read as the start of this
  // connection's first frame.
  mCodec.Reset();
  // Closing on failure means the next Bind opens a fresh socket.
  if (!ConnectStream(mDescriptor, mEnv, relay->mstrHost, relay->musPort, "relay")) {
    Close();
    return false;
  }
  return Register(astrLocalAddress, ausPort);
}

bool CUdpSocketByTcp::Register(std::string& astrPublicAddress, std::uint16_t& ausPublicPort) {
  std::vector<std::uint8_t> answer;
  // The request and its answer both go through mCodec, so the answer is read from bytes the
  // connection brought after the codec was reset.
  if (!AskRelay(mDescriptor, mCodec, mEnv, "registration",
                relay::RegistrationBody(RegistrationAddress()), answer)) {
    Close();
    return false;
  }
  const std::optional<relay::SAddressAndPort> registered = relay::ParseRegistrationAnswer(answer);
  if (!registered) {
    LogLine(*mEnv.mpLog, "CUdpSocketByTcp::Bind: the relay refused the registration");
    Close();
    return false;
  }
  astrPublicAddress = DottedIPv4(registered->muiAddress);
  ausPublicPort = registered->musPort;
  return true;
}

// The return is the size of the whole frame, framing included, not the data length. A packing
// failure returns -1 at once, with no pause and nothing sent.
int CUdpSocketByTcp::SendBody(const std::vector<std::uint8_t>& aBody) {
  std::vector<std::uint8_t> frame;
  if (mCodec.Pack(aBody, frame) != CRelayFrameCodec::kOk) return -1;
  int error = 0;
  {
    // Holding the lock around the whole write keeps frames from concurrent senders from
    // interleaving on the stream.
    std::lock_guard<std::mutex> lock(mSendLock);
    mDescriptor.SendAll(frame, &error);
  }
  if (error != 0) {
    std::this_thread::sleep_for(kFailurePause);
    return -1;
  }
  return static_cast<int>(frame.size());
}

int CUdpSocketByTcp::SendTo(const char* apHost, std::uint16_t ausPort, const std::uint8_t* apData,
                            int aiLength) {
  if (apHost == nullptr) return -1;
  std::uint32_t address = 0;
  // A name that resolves is sent by address; only a name that fails to resolve reaches the by-name
  // body below.
  if (ResolveIPv4(*mEnv.mpResolver, apHost, &address)) {
    return SendToAddr(address, ausPort, apData, aiLength);
  }
  if (aiLength < 0 || (apData == nullptr && aiLength > 0)) return -1;
  const std::optional<std::vector<std::uint8_t>> body = relay::DatagramByNameBody(
      apHost, ausPort, {apData, static_cast<std::size_t>(aiLength)});
  // An empty body means the data and header together exceed one frame.
  if (!body) {
    LogLine(*mEnv.mpLog, "CUdpSocketByTcp::SendTo: a datagram of %d bytes does not fit a frame",
            aiLength);
    return -1;
  }
  return SendBody(*body);
}

int CUdpSocketByTcp::SendToAddr(std::uint32_t auiAddress, std::uint16_t ausPort,
                                const std::uint8_t* apData, int aiLength) {
  if (aiLength < 0 || (apData == nullptr && aiLength > 0)) return -1;
  const std::optional<std::vector<std::uint8_t>> body =
      relay::DatagramBody(auiAddress, ausPort, {apData, static_cast<std::size_t>(aiLength)});
  if (!body) {
    LogLine(*mEnv.mpLog, "CUdpSocketByTcp::SendTo: a datagram of %d bytes does not fit a frame",
            aiLength);
    return -1;
  }
  return SendBody(*body);
}

int CUdpSocketByTcp::RecvFromAddr(std::uint32_t* apAddress, std::uint16_t* apPort,
                                  std::uint8_t* apBuffer, int aiCapacity) {
  if (apBuffer == nullptr || aiCapacity <= 0) return 0;
  std::vector<std::uint8_t> body;
  for (;;) {
    std::uint16_t sequence = 0;
    // Any result other than kOk or kUndecipherable falls through to reading more bytes from the
    // socket.
    const int unpacked = mCodec.Unpack(body, sequence);
    if (unpacked == CRelayFrameCodec::kUndecipherable) {
      LogLine(*mEnv.mpLog, "CUdpSocketByTcp::RecvFrom: dropped a relay frame whose body does not decipher");
      continue;
    }
    if (unpacked == CRelayFrameCodec::kOk) {
      const std::optional<relay::SRelayDatagram> datagram = relay::ParseDatagram(body);
      if (!datagram) {
        LogLine(*mEnv.mpLog, "CUdpSocketByTcp::RecvFrom: dropped a relay body of %zu bytes: "
                "shorter than its header or its data length", body.size());
        continue;
      }
      // The oversized datagram has already been taken out of the codec, so returning 0 drops it
      // for good.
      if (datagram->mData.size() > static_cast<std::size_t>(aiCapacity)) {
        LogLine(*mEnv.mpLog, "CUdpSocketByTcp::RecvFrom: dropped a datagram of %zu bytes from %s:%u: "
                "the buffer holds %d", datagram->mData.size(),
                DottedIPv4(datagram->mSource.muiAddress).c_str(),
                static_cast<unsigned>(datagram->mSource.musPort), aiCapacity);
        return 0;
      }
      std::memcpy(apBuffer, datagram->mData.data(), datagram->mData.size());
      if (apAddress != nullptr) *apAddress = datagram->mSource.muiAddress;
      if (apPort != nullptr) *apPort = datagram->mSource.musPort;
      return static_cast<int>(datagram->mData.size());
    }
    // Never more than the codec holds, so no byte read is ever dropped.
    if (mCodec.FreeSpace() == 0) mCodec.Reset();  // cannot happen: a frame always fits
    // Sizing the read to the codec's free space means every byte received can be appended.
    mReadChunk.resize(mCodec.FreeSpace());
    const int count = mDescriptor.ReceiveSome(mReadChunk);
    // 0 means the peer closed the connection or it was shut down, and a negative count means an
    // error; either way the pause comes first.
    if (count <= 0) {
      std::this_thread::sleep_for(kFailurePause);
      return count;
    }
    // Only the `count` bytes actually read are appended, not the whole chunk.
    mCodec.Append(std::span(mReadChunk).first(static_cast<std::size_t>(count)));
  }
}

}  // namespace avs
