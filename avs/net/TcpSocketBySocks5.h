#pragma once

#include <cstdint>

#include "avs/net/Socks5Client.h"

namespace avs {

// A stream through a SOCKS5 proxy: after a successful CONNECT, or BIND and
// its second reply, the control connection carries the stream itself.
class CTcpSocketBySocks5 final : public CSocks5Client {
 public:
  // Opens a control socket.
  explicit CTcpSocketBySocks5(const SEnv& aEnv);
  ~CTcpSocketBySocks5();

  bool IsCreated() const { return mControl.IsOpen(); }
  void Shutdown() { mControl.Shutdown(); }
  bool Close();

  // A host text (dotted, or a name for the proxy to look up; null keeps the
  // last one) and port to connect to through the proxy.
  bool Connect(const char* apHost, std::uint16_t ausPort);
  // Asks the proxy to listen for a connection from `apHost` (null keeps the
  // last one); RelayPort is then the port it listens on.
  bool RequestBind(const char* apHost);
  // Waits, without a time-out, for the proxy's second BIND reply: a peer
  // connected. Shutdown ends the wait.
  bool Accept();

  // Every byte in order: the count sent; -1 when the system would block
  // (after a 100 ms pause); 0 when it failed, which closes the connection.
  int Send(const std::uint8_t* apData, int aiLength);
  // One read: the count, 0 at the end of the stream, negative on failure.
  int Recv(std::uint8_t* apBuffer, int aiSize);
};

}  // namespace avs
