#include "avs/net/Tcp.h"

#include "avs/net/TcpSocket.h"

namespace avs {

CTCP::CTCP(const SEnv& aEnv) : CTransportBase(aEnv, "CTCP") {}

CTCP::~CTCP() = default;

bool CTCP::Create(std::uint16_t ausKind, const char* apHost, std::uint16_t ausPort,
                  const char* apUser, const char* apPassword) {
  if (!RefuseWhenCreated()) return false;
  mProxy.musKind = ausKind;
  if (mProxy.UsesProxyPath() && !mProxy.SetServer(apHost, ausPort, apUser, apPassword)) {
    return false;
  }
  if (!RefuseProxyPath()) return false;
  auto socket = std::make_unique<CTCPSocket>(mEnv);
  if (!socket->IsCreated()) return false;
  mpSocket = std::move(socket);
  mbCreated = true;
  return true;
}

bool CTCP::Listen(const char* apLocalAddress, std::uint16_t* apPort) {
  if (mbOpened) {
    musLastError = kTransportOpened;
    return false;
  }
  std::uint16_t port = apPort != nullptr ? *apPort : 0;
  // Listening here as well as in Accept: a peer that connects before Accept
  // runs is queued instead of refused.
  if (!mpSocket || !mpSocket->Bind(apLocalAddress, port) || !mpSocket->Listen()) {
    UpdateError();
    return false;
  }
  if (apPort != nullptr) *apPort = port;
  mbOpened = true;
  return true;
}

int CTCP::Accept() {
  if (!mbOpened) {
    musLastError = kTransportOpened;
    return -1;
  }
  if (!mpSocket || !mpSocket->Listen()) {
    UpdateError();
    return -1;
  }
  const int accepted = mpSocket->Accept();
  if (accepted < 0) UpdateError();
  return accepted;
}

bool CTCP::Connect(const char* apHost, std::uint16_t ausPort) {
  if (!mpSocket || !mpSocket->Connect(apHost, ausPort)) {
    UpdateError();
    return false;
  }
  return true;
}

bool CTCP::Send(const std::uint8_t* apData, int aiLength) {
  if (!mpSocket || mpSocket->Send(apData, aiLength) <= 0) {
    UpdateError();
    return false;
  }
  return true;
}

int CTCP::Recv(std::uint8_t* apBuffer, int aiSize) {
  const int count = mpSocket ? mpSocket->Recv(apBuffer, aiSize) : 0;
  return count > 0 ? count : UpdateError();
}

bool CTCP::Shutdown() {
  if (mpSocket) mpSocket->Shutdown();
  return true;
}

bool CTCP::Close() {
  if (!mbOpened) {
    musLastError = kTransportNotOpened;
    return false;
  }
  mbOpened = false;
  if (mpSocket) mpSocket->Close();
  return true;
}

void CTCP::Destroy() {
  if (!mbCreated) {
    musLastError = kTransportNotCreated;
    return;
  }
  mpSocket.reset();
  mbCreated = false;
}

bool CTCP::SetTimeout(std::uint16_t ausTimeout) {
  musTimeout = ausTimeout;
  return true;
}

bool CTCP::SetSockOpt(int aiLevel, int aiName, const void* apValue, socklen_t aLength) {
  if (!mpSocket) return false;
  return mpSocket->UseDescriptor([&](int aiDescriptor) {
           return ::setsockopt(aiDescriptor, aiLevel, aiName, apValue, aLength);
         }) == 0;
}

int CTCP::GetSocket() { return mpSocket ? mpSocket->Descriptor() : -1; }

bool CTCP::Reset() {
  // The sockets are closed, not just forgotten: a forgotten descriptor
  // would stay open for the life of the process.
  mpSocket.reset();
  mbCreated = false;
  mbOpened = false;
  musTimeout = 2000;
  mProxy = SProxySettings();
  musLastError = kTransportOk;
  return true;
}

int CTCP::UpdateError() {
  musLastError = mpSocket ? kTransportOk : kTransportNotOpened;
  return 0;
}

}  // namespace avs
