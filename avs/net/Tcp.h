#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "avs/net/ProxySettings.h"
#include "avs/net/Transport.h"

namespace avs {

class CTCPSocket;

// The stream transport (made through CreateTransport). The plain path uses
// a CTCPSocket; the proxy paths are refused by Create until they exist.
class CTCP final : public ITCP {
 public:
  explicit CTCP(const SEnv& aEnv);

  std::int64_t AddRef() override;
  std::int64_t Release() override;
  bool SetProxyType(std::uint16_t ausKind) override;
  bool SetProxyServer(const char* apHost, std::uint16_t ausPort, const char* apUser,
                      const char* apPassword) override;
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
  std::uint16_t GetTimeout() override { return musTimeout; }
  std::uint16_t GetLastError() override { return musLastError.load(); }
  std::uint8_t IsOpen() override { return mbOpened.load() ? 1 : 0; }
  bool SetSockOpt(int aiLevel, int aiName, const void* apValue, socklen_t aLength) override;
  int GetSocket() override;
  bool Reset() override;
  int UpdateError() override;

 private:
  ~CTCP() override;

  const SEnv mEnv;
  std::atomic<std::int64_t> miReferences{1};

  std::uint16_t musTimeout = 2000;
  std::unique_ptr<CTCPSocket> mpSocket;
  bool mbCreated = false;
  SProxySettings mProxy;

  std::atomic<bool> mbOpened{false};
  std::atomic<std::uint16_t> musLastError{kTransportOk};
};

}  // namespace avs
