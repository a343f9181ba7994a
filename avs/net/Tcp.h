#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "avs/net/TransportBase.h"

namespace avs {

class CTCPSocket;
class CTcpSocketBySocks5;

// The stream transport (made through CreateTransport). By the kind given
// to Create, a plain CTCPSocket, an HTTP proxy tunnel to the TCP relay
// (CTcpByHttpProxy) or a SOCKS5 proxy's CONNECT and BIND
// (CTcpSocketBySocks5).
class CTCP final : public CTransportBase<ITCP> {
 public:
  explicit CTCP(const SEnv& aEnv);

  bool Create(std::uint16_t ausKind, const char* apHost, std::uint16_t ausPort, const char* apUser,
              const char* apPassword) override;
  bool Listen(const char* apLocalAddress, std::uint16_t* apPort) override;
  int Accept() override;
  bool Connect(const char* apHost, std::uint16_t ausPort) override;
  bool Send(const std::uint8_t* apData, int aiLength) override;
  int Recv(std::uint8_t* apBuffer, int aiSize) override;
  bool Shutdown() override;
  bool Close() override;
  void Destroy() override;
  bool SetTimeout(std::uint16_t ausTimeout) override;
  bool SetSockOpt(int aiLevel, int aiName, const void* apValue, socklen_t aLength) override;
  int GetSocket() override;
  bool Reset() override;
  int UpdateError() override;

 private:
  ~CTCP() override;

  std::unique_ptr<CTCPSocket> mpSocket;  // every kind but SOCKS5
  std::unique_ptr<CTcpSocketBySocks5> mpSocks5;
};

}  // namespace avs
