#pragma once

#include <cstdint>
#include <string>

#include "avs/net/HttpTunnel.h"
#include "avs/net/UdpSocketByTcp.h"

namespace avs {

// Datagrams over an HTTP CONNECT tunnel to the TCP relay: the proxy opens
// the connection to the relay, and inside it the relay's frames travel as
// over a direct connection (CUdpSocketByTcp).
class CUdpByHttpProxy final : public CUdpSocketByTcp {
 public:
  explicit CUdpByHttpProxy(const SEnv& aEnv);
  ~CUdpByHttpProxy() override;

  // The HTTP proxy and its credentials (null user: none).
  void SetProxy(const char* apHost, std::uint16_t ausPort, const char* apUser,
                const char* apPassword) override;
  // Opens the tunnel to the relay that the settings file names (port 443
  // when it gives none) and registers through it; the proxy must answer
  // 200. Writes the public address and port the relay reports.
  bool Bind(std::string& astrLocalAddress, std::uint16_t& ausPort) override;

 private:
  STunnelSettings mProxy;
};

}  // namespace avs
