#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "avs/net/TransportBase.h"

namespace avs {

class CUDPSocket;
class CUdpSocketBySocks5;

// The datagram transport (made through CreateTransport). By the proxy kind
// set before Create, datagrams go straight out of a CUDPSocket, over a TCP
// relay (CUdpSocketByTcp), through an HTTP proxy tunnel to that relay
// (CUdpByHttpProxy) or through a SOCKS5 proxy's UDP relay
// (CUdpSocketBySocks5).
class CUDP final : public CTransportBase<IUDP> {
 public:
  explicit CUDP(const SEnv& aEnv);

  bool Create() override;
  bool Bind(const char* apLocalAddress, std::uint16_t ausPort) override;
  bool SentTo(const std::uint8_t* apData, int aiLength, const char* apHost,
              std::uint16_t ausPort) override;
  bool SendToAddr(const std::uint8_t* apData, int aiLength, std::uint32_t auiAddress,
                  std::uint16_t ausPort) override;
  bool SendToDirect(const std::uint8_t* apData, int aiLength, const char* apHost,
                    std::uint16_t ausPort) override;
  bool SendToAddrDirect(const std::uint8_t* apData, int aiLength, std::uint32_t auiAddress,
                        std::uint16_t ausPort) override;
  bool RecvFrom(std::uint8_t* apBuffer, int* apSize, std::string* apAddress, std::uint16_t* apPort,
                std::uint8_t* apDirect) override;
  bool RecvFromAddr(std::uint8_t* apBuffer, int* apSize, std::uint32_t* apAddress,
                    std::uint16_t* apPort, std::uint8_t* apDirect) override;
  bool SetSockOpt(int aiLevel, int aiName, const void* apValue, socklen_t aLength) override;
  bool Shutdown() override;
  bool Close() override;
  bool Destroy() override;
  void SetTimeout(std::uint16_t ausTimeout) override { musTimeout = ausTimeout; }
  std::string GetBoundAddress() override;
  std::string GetPeerAddress() override;
  std::uint16_t GetPeerPort() override;
  std::uint16_t GetPort() override { return mProxy.musPort; }
  std::optional<std::string> GetLocalAddress(int aiIndex) override;
  std::uint8_t GetLocalAddressCount() override;
  std::string GetHostName() override { return mstrHostName; }
  std::string GetLastLocalAddress() override { return mstrLastLocalAddress; }
  std::uint16_t GetBoundPort() override { return musBoundPort; }
  bool IsProxyAlive() override;
  bool HasSocket() override;

 private:
  ~CUDP() override;

  // Sends through the path's socket; `abDirect` bypasses a SOCKS5 relay
  // (on the other paths both kinds of send are the same). `apHost` null:
  // send to `auiAddress`.
  bool Send(const std::uint8_t* apData, int aiLength, const char* apHost, std::uint32_t auiAddress,
            std::uint16_t ausPort, bool abDirect);
  // What both RecvFrom forms check first: false (error 8 when not open)
  // when no receive can be made. `*apSize` becomes 0 and its value the
  // capacity.
  bool StartReceive(int* apSize, int* apCapacity);
  void RecordHostAddresses();

  // Set up and torn down on the owner's thread. The proxy port becomes the
  // port bound.
  std::unique_ptr<CUDPSocket> mpSocket;  // every path but SOCKS5
  std::unique_ptr<CUdpSocketBySocks5> mpSocks5;
  std::string mstrBoundAddress;
  std::string mstrHostName;
  std::vector<std::string> mLocalAddresses;
  std::string mstrLastLocalAddress;
  std::uint16_t musBoundPort = 0;

  // Written by the receive thread.
  std::mutex mPeerLock;
  std::string mstrPeerAddress;      // guarded by mPeerLock
  std::uint16_t musPeerPort = 0;    // guarded by mPeerLock
};

}  // namespace avs
