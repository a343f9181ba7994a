/*
 * Runs the TCP relay's datagram framing over an HTTP CONNECT tunnel: Bind reads the relay
 * endpoint, opens a stream socket, has the proxy connect it to the relay, then registers with the
 * relay exactly as a direct relay socket would.
 */
#include "avs/net/UdpByHttpProxy.h"

#include <optional>
#include <vector>

#include "avs/net/RelaySettings.h"

namespace avs {

CUdpByHttpProxy::CUdpByHttpProxy(const SEnv& aEnv) : CUdpSocketByTcp(aEnv) {}

CUdpByHttpProxy::~CUdpByHttpProxy() = default;

void CUdpByHttpProxy::SetProxy(const char* apHost, std::uint16_t ausPort, const char* apUser,
                               const char* apPassword) {
  mProxy.Set(apHost, ausPort, apUser, apPassword);
}

bool CUdpByHttpProxy::Bind(std::string& astrLocalAddress, std::uint16_t& ausPort) {
  const std::optional<SRelayServer> relay = ReadRelayServer(mEnv, kDefaultTunnelRelayPort);
  // No relay in the settings, or no stream socket, fails before the proxy is contacted.
  if (!relay || !Create()) return false;
  std::vector<std::uint8_t> rest;
  const unsigned status = OpenTunnel(mDescriptor, mEnv, mProxy, *relay, rest);
  if (status != kTunnelOpened) {
    // A zero status is not logged; any other refusal is.
    if (status != 0) {
      LogLine(*mEnv.mpLog, "CUdpByHttpProxy::Bind: the HTTP proxy answered %u to CONNECT", status);
    }
    // Closed so that the half-opened tunnel is not reused by a later send.
    Close();
    return false;
  }
  // Bytes that arrived past the proxy's answer are already relay data, so they seed the codec
  // instead of being dropped.
  mCodec.Reset();
  mCodec.Append(rest);
  return Register(astrLocalAddress, ausPort);
}

}  // namespace avs
