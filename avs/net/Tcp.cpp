/*
 * Implements the stream transport by giving it one of two sockets: a CTcpSocketBySocks5 for the
 * SOCKS5 kind, or a CTCPSocket (or its HTTP-tunnel subclass) for every other kind. Create picks
 * the socket and passes it the proxy settings. Listen, Accept, Connect, Send and Recv forward to
 * whichever socket exists, and their failures go through UpdateError. The mbCreated and mbOpened
 * flags set the order of calls: Create first, Listen before Accept, Close only while open. Destroy
 * and Reset drop the sockets.
 */
#include "avs/net/Tcp.h"

#include <fcntl.h>

#include "avs/net/TcpByHttpProxy.h"
#include "avs/net/TcpSocket.h"
#include "avs/net/TcpSocketBySocks5.h"

namespace avs {

CTCP::CTCP(const SEnv& aEnv) : CTransportBase(aEnv, "CTCP") {}

CTCP::~CTCP() = default;

bool CTCP::Create(std::uint16_t ausKind, const char* apHost, std::uint16_t ausPort,
                  const char* apUser, const char* apPassword) {
  // A second Create is refused; the kind is recorded only once this check passes.
  if (!RefuseWhenCreated()) return false;
  mProxy.musKind = ausKind;
  // Only SOCKS5 and the HTTP tunnel take settings here; for the other kinds mProxy keeps what it
  // held and is still passed on below, where the plain socket ignores it.
  if (ausKind == kProxySocks5 || ausKind == kProxyHttpTunnel) {
    if (!mProxy.SetServer(apHost, ausPort, apUser, apPassword)) {
      LogLine(*mEnv.mpLog, "CTCP::Create: a proxy setting is too long");
      return false;
    }
  }
  if (ausKind == kProxySocks5) {
    auto socks5 = std::make_unique<CTcpSocketBySocks5>(mEnv);
    // A control socket that failed to open fails Create and leaves mbCreated false; the unique_ptr
    // frees it.
    if (!socks5->IsCreated()) return false;
    socks5->Configure(mProxy.mstrHost, mProxy.musPort, mProxy.mstrUser, mProxy.mstrPassword);
    mpSocks5 = std::move(socks5);
  } else {
    // Every other kind, the TCP relay's too, is a plain stream.
    std::unique_ptr<CTCPSocket> socket = ausKind == kProxyHttpTunnel
                                             ? std::make_unique<CTcpByHttpProxy>(mEnv)
                                             : std::make_unique<CTCPSocket>(mEnv);
    if (!socket->IsCreated()) return false;
    socket->SetProxy(mProxy.mstrHost.c_str(), mProxy.musPort, mProxy.mstrUser.c_str(),
                     mProxy.mstrPassword.c_str());
    mpSocket = std::move(socket);
  }
  mbCreated = true;
  return true;
}

bool CTCP::Listen(const char* apLocalAddress, std::uint16_t* apPort) {
  if (mbOpened) {
    musLastError = kTransportOpened;
    return false;
  }
  if (mpSocks5) {
    // The proxy listens, for a connection from the address given.
    if (!mpSocks5->RequestBind(apLocalAddress)) {
      UpdateError();
      return false;
    }
    // RelayPort is BND.PORT from the first BIND reply, the port on which the proxy listens.
    if (apPort != nullptr) *apPort = mpSocks5->RelayPort();
    mbOpened = true;
    return true;
  }
  // The port is in and out: 0 asks the system to choose one, and Bind writes the chosen port back.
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
  if (mpSocks5) {
    // The control connection becomes the accepted stream; the caller gets a
    // descriptor of its own for it.
    if (!mpSocks5->Accept()) {
      UpdateError();
      return -1;
    }
    // The duplicate is the lowest free descriptor with close-on-exec set, so the caller can close
    // it while mpSocks5 still owns the control socket; a refusal yields -1 and an error update.
    const int descriptor = ::fcntl(mpSocks5->ControlDescriptor(), F_DUPFD_CLOEXEC, 0);
    if (descriptor < 0) UpdateError();
    return descriptor;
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
  // With no socket, before Create or after Destroy, the call fails and UpdateError records error
  // 8.
  const bool connected = mpSocks5   ? mpSocks5->Connect(apHost, ausPort)
                         : mpSocket ? mpSocket->Connect(apHost, ausPort)
                                    : false;
  if (!connected) UpdateError();
  return connected;
}

bool CTCP::Send(const std::uint8_t* apData, int aiLength) {
  const int sent = mpSocks5   ? mpSocks5->Send(apData, aiLength)
                   : mpSocket ? mpSocket->Send(apData, aiLength)
                              : 0;
  // The SOCKS5 socket returns -1 when the system would block and the plain socket returns 0 on
  // failure, so both count as failure; a partial send by the plain socket still returns true.
  if (sent <= 0) {
    UpdateError();
    return false;
  }
  return true;
}

int CTCP::Recv(std::uint8_t* apBuffer, int aiSize) {
  const int count = mpSocks5   ? mpSocks5->Recv(apBuffer, aiSize)
                    : mpSocket ? mpSocket->Recv(apBuffer, aiSize)
                               : 0;
  // Zero and negative results both come back as 0 through UpdateError, so the caller cannot tell
  // the end of the stream from a failure.
  return count > 0 ? count : UpdateError();
}

bool CTCP::Shutdown() {
  // Shuts down whichever sockets exist and reports success either way.
  if (mpSocket) mpSocket->Shutdown();
  if (mpSocks5) mpSocks5->Shutdown();
  return true;
}

bool CTCP::Close() {
  if (!mbOpened) {
    musLastError = kTransportNotOpened;
    return false;
  }
  // mbOpened is cleared before the sockets close, so a second Close reports error 8.
  mbOpened = false;
  if (mpSocket) mpSocket->Close();
  if (mpSocks5) mpSocks5->Close();
  return true;
}

void CTCP::Destroy() {
  if (!mbCreated) {
    musLastError = kTransportNotCreated;
    return;
  }
  // Resetting the pointers runs the socket destructors, which close the descriptors.
  mpSocket.reset();
  mpSocks5.reset();
  mbCreated = false;
}

bool CTCP::SetTimeout(std::uint16_t ausTimeout) {
  musTimeout = ausTimeout;
  return true;
}

bool CTCP::SetSockOpt(int aiLevel, int aiName, const void* apValue, socklen_t aLength) {
  const int descriptor = GetSocket();
  return descriptor >= 0 && ::setsockopt(descriptor, aiLevel, aiName, apValue, aLength) == 0;
}

int CTCP::GetSocket() {
  if (mpSocks5) return mpSocks5->ControlDescriptor();
  return mpSocket ? mpSocket->Descriptor() : -1;
}

bool CTCP::Reset() {
  // The sockets are closed, not just forgotten: a forgotten descriptor
  // would stay open for the life of the process.
  mpSocket.reset();
  mpSocks5.reset();
  mbCreated = false;
  mbOpened = false;
  musTimeout = 2000;
  mProxy = SProxySettings();
  musLastError = kTransportOk;
  return true;
}

int CTCP::UpdateError() {
  // Error 8 when neither socket exists, else 0; the result is always 0, so Recv can return it
  // directly.
  musLastError = mpSocket || mpSocks5 ? kTransportOk : kTransportNotOpened;
  return 0;
}

}  // namespace avs
