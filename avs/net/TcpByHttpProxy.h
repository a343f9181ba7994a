#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "avs/net/HttpTunnel.h"
#include "avs/net/TcpSocket.h"

namespace avs {

// A stream through an HTTP CONNECT tunnel to the TCP relay, which connects
// onwards to the target; after that the bytes pass unframed.
class CTcpByHttpProxy final : public CTCPSocket {
 public:
  explicit CTcpByHttpProxy(const SEnv& aEnv);
  ~CTcpByHttpProxy() override;

  // The HTTP proxy and its credentials (null user: none).
  void SetProxy(const char* apHost, std::uint16_t ausPort, const char* apUser,
                const char* apPassword) override;
  // Opens the tunnel to the relay that the settings file names (port 443
  // when it gives none) and asks the relay to connect to the target (a
  // dotted address, or a name the relay looks up). A failure closes the
  // socket.
  bool Connect(const char* apHost, std::uint16_t ausPort) override;
  // The stream bytes that arrived with the relay's answer come first.
  int Recv(std::uint8_t* apBuffer, int aiSize) override;

 private:
  bool ConnectThroughRelay(const char* apHost, std::uint16_t ausPort);

  STunnelSettings mProxy;
  std::mutex mEarlyLock;
  std::vector<std::uint8_t> mEarly;  // guarded by mEarlyLock
};

}  // namespace avs
