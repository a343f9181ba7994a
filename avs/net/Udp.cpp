#include "avs/net/Udp.h"

#include <unistd.h>

#include <climits>

#include "avs/net/NetAddress.h"
#include "avs/net/UdpSocket.h"
#include "avs/net/UdpSocketByTcp.h"

namespace avs {

CUDP::CUDP(const SEnv& aEnv) : CTransportBase(aEnv, "CUDP") {}

CUDP::~CUDP() = default;

bool CUDP::Create() {
  if (!RefuseWhenCreated()) return false;
  std::unique_ptr<CUDPSocket> socket;
  if (mProxy.musKind == kProxyTcpRelay) {
    socket = std::make_unique<CUdpSocketByTcp>(mEnv);
  } else if (RefuseProxyPath()) {
    socket = std::make_unique<CUDPSocket>(mEnv);
  } else {
    return false;
  }
  if (!socket->Create()) return false;
  mpSocket = std::move(socket);
  RecordHostAddresses();
  mbCreated = true;
  return true;
}

void CUDP::RecordHostAddresses() {
  char hostName[HOST_NAME_MAX + 1] = {};
  mLocalAddresses.clear();
  mstrLastLocalAddress.clear();
  if (gethostname(hostName, sizeof(hostName) - 1) != 0) return;
  mstrHostName = hostName;
  // A failed lookup records nothing and does not fail Create.
  for (const std::uint32_t address : mEnv.mpResolver->ResolveIPv4(hostName)) {
    if (mLocalAddresses.size() == kMaxLocalAddresses) break;
    mLocalAddresses.push_back(DottedIPv4(address));
  }
  if (!mLocalAddresses.empty()) mstrLastLocalAddress = mLocalAddresses.back();
}

bool CUDP::Bind(const char* apLocalAddress, std::uint16_t ausPort) {
  if (mbOpened) {
    musLastError = kTransportOpened;
    return false;
  }
  if (!mpSocket) {
    musLastError = kTransportNotCreated;
    return false;
  }
  musBoundPort = ausPort;
  std::string local = apLocalAddress != nullptr ? apLocalAddress : "";
  std::uint16_t port = ausPort;
  if (!mpSocket->Bind(local, port)) return false;
  mstrBoundAddress = local;
  mProxy.musPort = port;
  musBoundPort = port;
  musLastError = kTransportOk;
  mbOpened = true;
  return true;
}

bool CUDP::Send(const std::uint8_t* apData, int aiLength, const char* apHost,
                std::uint32_t auiAddress, std::uint16_t ausPort) {
  if (!mbOpened || !mpSocket) {
    musLastError = kTransportNotOpened;
    return false;
  }
  const int sent = apHost != nullptr ? mpSocket->SendTo(apHost, ausPort, apData, aiLength)
                                     : mpSocket->SendToAddr(auiAddress, ausPort, apData, aiLength);
  if (sent < 0) {
    musLastError = kTransportSendRefused;
    return false;
  }
  return true;
}

bool CUDP::SentTo(const std::uint8_t* apData, int aiLength, const char* apHost,
                  std::uint16_t ausPort) {
  if (!mbOpened) LogLine(*mEnv.mpLog, "CUDP::SentTo 失败 连接没有打开");
  // Without a SOCKS5 relay, the proxy path and the direct one are the same.
  return Send(apData, aiLength, apHost != nullptr ? apHost : "", 0, ausPort);
}

bool CUDP::SendToAddr(const std::uint8_t* apData, int aiLength, std::uint32_t auiAddress,
                      std::uint16_t ausPort) {
  return Send(apData, aiLength, nullptr, auiAddress, ausPort);
}

bool CUDP::SendToDirect(const std::uint8_t* apData, int aiLength, const char* apHost,
                        std::uint16_t ausPort) {
  return Send(apData, aiLength, apHost != nullptr ? apHost : "", 0, ausPort);
}

bool CUDP::SendToAddrDirect(const std::uint8_t* apData, int aiLength, std::uint32_t auiAddress,
                            std::uint16_t ausPort) {
  return Send(apData, aiLength, nullptr, auiAddress, ausPort);
}

bool CUDP::Receive(std::uint8_t* apBuffer, int* apSize, std::uint32_t* apAddress,
                   std::uint16_t* apPort, std::uint8_t* apDirect) {
  const int capacity = apSize != nullptr ? *apSize : 0;
  if (apSize != nullptr) *apSize = 0;
  if (!mbOpened || !mpSocket) {
    musLastError = kTransportNotOpened;
    return false;
  }
  if (apDirect != nullptr) *apDirect = 0;  // no relay: nothing comes straight past one
  std::uint16_t port = 0;
  const int length = mpSocket->RecvFromAddr(apAddress, &port, apBuffer, capacity);
  if (length < 1) return false;
  *apSize = length;
  if (apPort != nullptr) *apPort = port;
  return true;
}

bool CUDP::RecvFrom(std::uint8_t* apBuffer, int* apSize, std::string* apAddress,
                    std::uint16_t* apPort, std::uint8_t* apDirect) {
  std::uint32_t address = 0;
  std::uint16_t port = 0;
  if (!Receive(apBuffer, apSize, &address, &port, apDirect)) return false;
  if (apPort != nullptr) *apPort = port;
  if (apAddress != nullptr) {
    *apAddress = DottedIPv4(address);
    std::lock_guard<std::mutex> lock(mPeerLock);
    mstrPeerAddress = *apAddress;
    musPeerPort = port;
  }
  return true;
}

bool CUDP::RecvFromAddr(std::uint8_t* apBuffer, int* apSize, std::uint32_t* apAddress,
                        std::uint16_t* apPort, std::uint8_t* apDirect) {
  std::uint16_t port = 0;
  if (!Receive(apBuffer, apSize, apAddress, &port, apDirect)) return false;
  if (apPort != nullptr) *apPort = port;
  std::lock_guard<std::mutex> lock(mPeerLock);
  musPeerPort = port;
  return true;
}

bool CUDP::SetSockOpt(int aiLevel, int aiName, const void* apValue, socklen_t aLength) {
  if (!mbCreated || !mpSocket) {
    musLastError = kTransportNotCreated;
    return false;
  }
  const int result = mpSocket->UseDescriptor([&](int aiDescriptor) {
    return ::setsockopt(aiDescriptor, aiLevel, aiName, apValue, aLength);
  });
  if (result != 0) {
    musLastError = kTransportOptionRefused;
    return false;
  }
  return true;
}

bool CUDP::Shutdown() {
  if (mpSocket) mpSocket->Shutdown();
  return true;
}

bool CUDP::Close() {
  if (!mbOpened) {
    musLastError = kTransportNotOpened;
    return true;
  }
  mbOpened = false;
  if (mpSocket) mpSocket->Close();
  musLastError = kTransportOk;
  return true;
}

bool CUDP::Destroy() {
  if (!mbCreated) {
    musLastError = kTransportNotCreated;
    return true;
  }
  mpSocket.reset();
  mbCreated = false;
  return true;
}

std::string CUDP::GetBoundAddress() { return mstrBoundAddress; }

std::string CUDP::GetPeerAddress() {
  std::lock_guard<std::mutex> lock(mPeerLock);
  return mstrPeerAddress;
}

std::uint16_t CUDP::GetPeerPort() {
  std::lock_guard<std::mutex> lock(mPeerLock);
  return musPeerPort;
}

std::optional<std::string> CUDP::GetLocalAddress(int aiIndex) {
  if (!mbCreated) {
    musLastError = kTransportCreated;
    return std::nullopt;
  }
  if (aiIndex < 0 || aiIndex >= static_cast<int>(mLocalAddresses.size())) return std::nullopt;
  return mLocalAddresses[static_cast<std::size_t>(aiIndex)];
}

std::uint8_t CUDP::GetLocalAddressCount() {
  return static_cast<std::uint8_t>(mLocalAddresses.size());
}

bool CUDP::IsProxyAlive() { return false; }

bool CUDP::HasSocket() {
  if (!mpSocket) {
    musLastError = kTransportNotOpened;
    return false;
  }
  musLastError = kTransportOk;
  return true;
}

}  // namespace avs
