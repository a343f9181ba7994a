/*
 * Opens a stream to a target through an HTTP CONNECT tunnel to the TCP relay. Connect opens the
 * tunnel on the inherited descriptor, sends one framed connect request and checks the relay's
 * answer; after that the plain CTCPSocket reads and writes carry the stream. Bytes that arrived
 * behind the answer are kept in mEarly under mEarlyLock, and Recv hands them out before it reads
 * the socket.
 */
#include "avs/net/TcpByHttpProxy.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "avs/net/NetAddress.h"
#include "avs/net/RelayBodies.h"
#include "avs/net/RelayFrameCodec.h"
#include "avs/net/RelayLink.h"
#include "avs/net/RelaySettings.h"

namespace avs {

CTcpByHttpProxy::CTcpByHttpProxy(const SEnv& aEnv) : CTCPSocket(aEnv) {}

CTcpByHttpProxy::~CTcpByHttpProxy() = default;

void CTcpByHttpProxy::SetProxy(const char* apHost, std::uint16_t ausPort, const char* apUser,
                               const char* apPassword) {
  mProxy.Set(apHost, ausPort, apUser, apPassword);
}

bool CTcpByHttpProxy::Connect(const char* apHost, std::uint16_t ausPort) {
  // Every failure path of ConnectThroughRelay closes the socket here, in one place.
  if (ConnectThroughRelay(apHost, ausPort)) return true;
  Close();
  return false;
}

bool CTcpByHttpProxy::ConnectThroughRelay(const char* apHost, std::uint16_t ausPort) {
  if (apHost == nullptr || *apHost == '\0') return false;
  // The relay's address comes from the settings file, with kDefaultTunnelRelayPort when the file
  // gives no port.
  const std::optional<SRelayServer> relay = ReadRelayServer(mEnv, kDefaultTunnelRelayPort);
  if (!relay) return false;
  std::vector<std::uint8_t> rest;
  // rest receives any bytes read past the proxy's CONNECT answer; they may already hold relay
  // frames, so they seed the codec below. A status of 0 is not logged.
  const unsigned status = OpenTunnel(mDescriptor, mEnv, mProxy, *relay, rest);
  if (status != kTunnelOpened) {
    if (status != 0) {
      LogLine(*mEnv.mpLog, "CTcpByHttpProxy::Connect: the HTTP proxy answered %u to CONNECT",
              status);
    }
    return false;
  }

  // A codec of its own: its frames are only the connect and its answer.
  CRelayFrameCodec codec;
  codec.Append(rest);
  std::uint32_t address = 0;
  std::optional<std::vector<std::uint8_t>> body;
  // The relay looks names up itself.
  if (ParseDottedIPv4(apHost, &address)) {
    body = relay::StreamConnectBody(address, ausPort);
  } else {
    body = relay::StreamConnectByNameBody(apHost, ausPort);
  }
  std::vector<std::uint8_t> answer;
  // An empty body fails before anything is sent; otherwise AskRelay sends the body and fills
  // answer with the relay's reply.
  if (!body || !AskRelay(mDescriptor, codec, mEnv, "stream connect", *body, answer)) {
    return false;
  }
  if (!relay::IsStreamConnected(answer)) {
    LogLine(*mEnv.mpLog, "CTcpByHttpProxy::Connect: the relay could not connect to %s:%u", apHost,
            static_cast<unsigned>(ausPort));
    return false;
  }
  std::lock_guard<std::mutex> lock(mEarlyLock);
  // Whatever the codec read beyond the answer frame is already stream data; Recv reads mEarly
  // under the same lock.
  mEarly = codec.TakeBuffered();
  return true;
}

int CTcpByHttpProxy::Recv(std::uint8_t* apBuffer, int aiSize) {
  if (apBuffer == nullptr || aiSize <= 0) return 0;
  {
    std::lock_guard<std::mutex> lock(mEarlyLock);
    if (!mEarly.empty()) {
      // Early bytes are returned on their own even when the buffer has room for more: with 3 early
      // bytes and a 10-byte buffer the call returns 3, and the next call reads the socket.
      const std::size_t count = std::min(mEarly.size(), static_cast<std::size_t>(aiSize));
      std::memcpy(apBuffer, mEarly.data(), count);
      mEarly.erase(mEarly.begin(), mEarly.begin() + static_cast<std::ptrdiff_t>(count));
      return static_cast<int>(count);
    }
  }
  return CTCPSocket::Recv(apBuffer, aiSize);
}

}  // namespace avs
