#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "avs/net/TransportBase.h"

namespace avs {

class CTCPSocket;

// The stream transport (made through CreateTransport). The plain path uses
// a CTCPSocket; the proxy paths are refused by Create until they exist.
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

  std::unique_ptr<CTCPSocket> mpSocket;
};

}  // namespace avs
