/*
 * Sends and receives datagrams through a SOCKS5 proxy's UDP relay. A stream connection to the
 * proxy carries the UDP ASSOCIATE handshake and keeps the association alive; a separate datagram
 * socket, bound locally in Associate, carries traffic. Relayed sends wrap the payload in the
 * SOCKS5 UDP header and go to the proxy's relay endpoint; direct sends skip the relay from the
 * same socket. Receive tells the two apart by sender: datagrams from the relay endpoint lose their
 * header, all others come through marked direct. Every send and receive requires the control
 * connection to be open.
 */
#include "avs/net/UdpSocketBySocks5.h"

#include <sys/socket.h>

#include <cstring>
#include <optional>

#include "avs/net/NetAddress.h"
#include "avs/net/Socks5Format.h"

namespace avs {
namespace {

// Room for any UDP payload, so that a long datagram is seen whole.
constexpr std::size_t kMaxDatagram = 65536;

}  // namespace

struct CUdpSocketBySocks5::SSource {
  std::uint32_t muiAddress = 0;
  std::string mstrName;  // a relayed datagram's source given by name
  std::uint16_t musPort = 0;
  std::uint8_t mucDirect = 0;
};

CUdpSocketBySocks5::CUdpSocketBySocks5(const SEnv& aEnv) : CSocks5Client(aEnv) {
  // The results are not checked here; Associate reopens the datagram socket if it is closed.
  mUdp.Open(SOCK_DGRAM);
  mControl.Open(SOCK_STREAM);
}

CUdpSocketBySocks5::~CUdpSocketBySocks5() { Close(); }

void CUdpSocketBySocks5::Shutdown() {
  mUdp.Shutdown();
  mControl.Shutdown();
}

void CUdpSocketBySocks5::Close() {
  mUdp.Close();
  mControl.Close();
}

bool CUdpSocketBySocks5::Associate(const char* apDestination, const char* apLocalAddress,
                                   std::uint16_t& ausPort) {
  std::uint32_t local = 0;
  // A failed open, lookup or bind closes only the datagram socket and leaves the control
  // connection as it was.
  if ((!mUdp.IsOpen() && !mUdp.Open(SOCK_DGRAM)) ||
      !ResolveLocalIPv4(*mEnv.mpResolver, apLocalAddress, &local) || !mUdp.BindIPv4(local, ausPort)) {
    mUdp.Close();
    return false;
  }
  mstrDestination = apDestination != nullptr ? apDestination : "";
  // The bound port goes into the handshake as the port the relay should expect datagrams from.
  if (!Handshake(socks5::kUdpAssociate, ausPort)) {
    // A failed handshake closes both sockets, so a later send sees the control connection closed
    // and fails.
    Close();
    return false;
  }
  return true;
}

int CUdpSocketBySocks5::Relay(const std::vector<std::uint8_t>& aDatagram) {
  // The association lives only as long as the control connection.
  if (!mControl.IsOpen()) return -1;
  // Every relayed datagram goes to the proxy's relay address and port, whatever its final
  // destination.
  return mUdp.SendDatagram(muiProxyAddress, RelayPort(), aDatagram);
}

int CUdpSocketBySocks5::SentTo(const char* apHost, std::uint16_t ausPort,
                               const std::uint8_t* apData, int aiLength) {
  if (apHost == nullptr || aiLength < 0 || (apData == nullptr && aiLength > 0)) return -1;
  std::uint32_t address = 0;
  // Dotted text takes the numeric header; only a real name is left for the proxy to resolve.
  if (ParseDottedIPv4(apHost, &address)) return SendToAddr(address, ausPort, apData, aiLength);
  const std::optional<std::vector<std::uint8_t>> datagram =
      socks5::UdpDatagram(apHost, ausPort, {apData, static_cast<std::size_t>(aiLength)});
  // When no header can be built for the name, nothing is sent and -1 is returned.
  return datagram ? Relay(*datagram) : -1;
}

int CUdpSocketBySocks5::SendToAddr(std::uint32_t auiAddress, std::uint16_t ausPort,
                                   const std::uint8_t* apData, int aiLength) {
  if (aiLength < 0 || (apData == nullptr && aiLength > 0)) return -1;
  return Relay(socks5::UdpDatagram(auiAddress, ausPort, {apData, static_cast<std::size_t>(aiLength)}));
}

int CUdpSocketBySocks5::SendToDirect(const char* apHost, std::uint16_t ausPort,
                                     const std::uint8_t* apData, int aiLength) {
  std::uint32_t address = 0;
  // The host is resolved here, not by the proxy, since the datagram bypasses the relay.
  if (!ResolveIPv4(*mEnv.mpResolver, apHost, &address)) return -1;
  return SendToAddrDirect(address, ausPort, apData, aiLength);
}

int CUdpSocketBySocks5::SendToAddrDirect(std::uint32_t auiAddress, std::uint16_t ausPort,
                                         const std::uint8_t* apData, int aiLength) {
  // Even a direct send requires the association, so a lost control connection stops both kinds.
  if (!mControl.IsOpen() || aiLength < 0 || (apData == nullptr && aiLength > 0)) return -1;
  return mUdp.SendDatagram(auiAddress, ausPort, {apData, static_cast<std::size_t>(aiLength)});
}

int CUdpSocketBySocks5::Receive(SSource& aSource, std::uint8_t* apBuffer, int aiCapacity) {
  if (!mControl.IsOpen() || apBuffer == nullptr || aiCapacity <= 0) return -1;
  // Sized for any UDP payload each time, so a long datagram arrives whole and the capacity check
  // below sees its true length.
  mDatagram.resize(kMaxDatagram);
  std::uint32_t from = 0;
  std::uint16_t fromPort = 0;
  const int received = mUdp.ReceiveDatagram(mDatagram, &from, &fromPort);
  // Zero and negative results pass through unchanged for the caller to treat as no datagram.
  if (received <= 0) return received;
  if (static_cast<std::size_t>(received) > kMaxDatagram) return 0;  // cannot be: UDP carries less
  std::span<const std::uint8_t> data(mDatagram.data(), static_cast<std::size_t>(received));
  // Only a datagram from the relay's exact address and port carries a SOCKS5 header; anything else
  // came straight to the socket.
  if (from == muiProxyAddress && fromPort == RelayPort()) {
    const std::optional<socks5::SUdpHeader> header = socks5::ParseUdpHeader(data);
    if (!header) {
      LogLine(*mEnv.mpLog, "SOCKS5: dropped a relayed datagram of %d bytes: its header is cut "
              "short, a fragment or of an unknown address type", received);
      return 0;
    }
    aSource.muiAddress = header->muiAddress;
    aSource.mstrName = header->mstrName;
    aSource.musPort = header->musPort;
    aSource.mucDirect = 0;
    // Strips the header: for an IPv4 source it is 10 bytes, so a 1034-byte relayed datagram leaves
    // a 1024-byte payload.
    data = data.subspan(header->muiLength);
  } else {
    aSource.muiAddress = from;
    aSource.musPort = fromPort;
    // A direct datagram's source is the sender itself, and its name stays empty.
    aSource.mucDirect = 1;
  }
  // The payload is checked after the header is stripped, so a relayed datagram fills the buffer as
  // far as a direct one.
  if (data.size() > static_cast<std::size_t>(aiCapacity)) {
    LogLine(*mEnv.mpLog, "SOCKS5: dropped a datagram of %zu bytes: the buffer holds %d", data.size(),
            aiCapacity);
    return 0;
  }
  std::memcpy(apBuffer, data.data(), data.size());
  return static_cast<int>(data.size());
}

int CUdpSocketBySocks5::RecvFrom(std::string* apAddress, std::uint16_t* apPort,
                                 std::uint8_t* apBuffer, int aiCapacity, std::uint8_t* apDirect) {
  SSource source;
  const int length = Receive(source, apBuffer, aiCapacity);
  if (length <= 0) return length;
  if (apAddress != nullptr) {
    *apAddress = source.mstrName.empty() ? DottedIPv4(source.muiAddress) : source.mstrName;
  }
  if (apPort != nullptr) *apPort = source.musPort;
  if (apDirect != nullptr) *apDirect = source.mucDirect;
  return length;
}

int CUdpSocketBySocks5::RecvFromAddr(std::uint32_t* apAddress, std::uint16_t* apPort,
                                     std::uint8_t* apBuffer, int aiCapacity,
                                     std::uint8_t* apDirect) {
  SSource source;
  const int length = Receive(source, apBuffer, aiCapacity);
  if (length <= 0) return length;
  // A numeric caller cannot receive a source that came only as a name, so such a datagram becomes
  // -1.
  if (!source.mstrName.empty()) {
    LogLine(*mEnv.mpLog, "SOCKS5: dropped a relayed datagram from %s: no address to give",
            source.mstrName.c_str());
    return -1;
  }
  if (apAddress != nullptr) *apAddress = source.muiAddress;
  if (apPort != nullptr) *apPort = source.musPort;
  if (apDirect != nullptr) *apDirect = source.mucDirect;
  return length;
}

int CUdpSocketBySocks5::SetOption(int aiLevel, int aiName, const void* apValue, unsigned aLength) {
  // The option applies to the datagram socket only; -1 is passed as the result to return when no
  // descriptor can be used.
  return mUdp.Use(
      [&](int aiDescriptor) {
        return ::setsockopt(aiDescriptor, aiLevel, aiName, apValue, static_cast<socklen_t>(aLength));
      },
      -1);
}

}  // namespace avs
