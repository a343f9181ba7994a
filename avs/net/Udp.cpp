/*
 * Implements the datagram transport's life: proxy settings taken first, Create picking one socket
 * by proxy kind and recording the host's addresses, Bind opening it, then sends and receives
 * routed to that socket until Close and Destroy. After a successful Create exactly one of mpSocket
 * and mpSocks5 is set, and every operation branches on which one. The SOCKS5 path has its own
 * send, receive and option calls; all other kinds share the CUDPSocket interface. The last peer
 * seen is written under mPeerLock by receives and read by the getters from other threads.
 */
#include "avs/net/Udp.h"

#include <unistd.h>

#include <climits>

#include "avs/net/NetAddress.h"
#include "avs/net/UdpSocket.h"
#include "avs/net/UdpByHttpProxy.h"
#include "avs/net/UdpSocketBySocks5.h"
#include "avs/net/UdpSocketByTcp.h"

namespace avs {

CUDP::CUDP(const SEnv& aEnv) : CTransportBase(aEnv, "CUDP") {}

CUDP::~CUDP() = default;

bool CUDP::Create() {
  // A second Create is refused with the created error, so the sockets are built once per Destroy.
  if (!RefuseWhenCreated()) return false;
  if (mProxy.musKind == kProxySocks5) {
    auto socks5 = std::make_unique<CUdpSocketBySocks5>(mEnv);
    // The SOCKS5 socket opens its descriptors in its constructor; a failure there fails Create
    // with nothing stored.
    if (!socks5->IsCreated()) return false;
    // Only the stored settings are handed over here; the proxy is contacted later, in Bind.
    socks5->Configure(mProxy.mstrHost, mProxy.musPort, mProxy.mstrUser, mProxy.mstrPassword);
    mpSocks5 = std::move(socks5);
  } else {
    std::unique_ptr<CUDPSocket> socket;
    if (mProxy.musKind == kProxyTcpRelay) {
      socket = std::make_unique<CUdpSocketByTcp>(mEnv);
    } else if (mProxy.musKind == kProxyHttpTunnel) {
      socket = std::make_unique<CUdpByHttpProxy>(mEnv);
      socket->SetProxy(mProxy.mstrHost.c_str(), mProxy.musPort, mProxy.mstrUser.c_str(),
                       mProxy.mstrPassword.c_str());
    } else {
      socket = std::make_unique<CUDPSocket>(mEnv);
    }
    // The socket is kept only once it opened, so a failed Create leaves both pointers empty and
    // Bind reports not created.
    if (!socket->Create()) return false;
    mpSocket = std::move(socket);
  }
  // Runs before mbCreated is set; a failed host lookup still lets Create succeed.
  RecordHostAddresses();
  mbCreated = true;
  return true;
}

void CUDP::RecordHostAddresses() {
  char hostName[HOST_NAME_MAX + 1] = {};
  mLocalAddresses.clear();
  mstrLastLocalAddress.clear();
  // The buffer is zero-filled and one byte is kept back, so the name stays terminated even when
  // the system cuts it.
  if (gethostname(hostName, sizeof(hostName) - 1) != 0) return;
  mstrHostName = hostName;
  // A failed lookup records nothing and does not fail Create.
  for (const std::uint32_t address : mEnv.mpResolver->ResolveIPv4(hostName)) {
    // At most kMaxLocalAddresses are kept; further addresses are ignored.
    if (mLocalAddresses.size() == kMaxLocalAddresses) break;
    mLocalAddresses.push_back(DottedIPv4(address));
  }
  // The last recorded address is the one GetLastLocalAddress reports.
  if (!mLocalAddresses.empty()) mstrLastLocalAddress = mLocalAddresses.back();
}

bool CUDP::Bind(const char* apLocalAddress, std::uint16_t ausPort) {
  // A second Bind while open is refused; Close must come first.
  if (mbOpened) {
    musLastError = kTransportOpened;
    return false;
  }
  if (!mpSocket && !mpSocks5) {
    musLastError = kTransportNotCreated;
    return false;
  }
  // Set before the attempt, so a failed Bind leaves the requested port here.
  musBoundPort = ausPort;
  std::uint16_t port = ausPort;
  // `port` is passed by reference: a request for 0 comes back as the port the system or relay
  // chose.
  if (mpSocks5) {
    // The association's own destination is empty, and its datagram socket
    // takes any local address.
    if (!mpSocks5->Associate("", nullptr, port)) return false;
    mstrBoundAddress = mpSocks5->LocalAddress();
    // GetPort returns mProxy.musPort, so on this path it reports the relay's port rather than the
    // proxy port set earlier.
    mProxy.musPort = mpSocks5->RelayPort();
  } else {
    std::string local = apLocalAddress != nullptr ? apLocalAddress : "";
    if (!mpSocket->Bind(local, port)) return false;
    mstrBoundAddress = local;
    // For the relay paths `local` may have been rewritten to the public address the relay
    // reported, and that is what GetBoundAddress returns.
    mProxy.musPort = port;
  }
  musBoundPort = port;
  musLastError = kTransportOk;
  // Set last, so other threads see the transport open only after the bound fields are written.
  mbOpened = true;
  return true;
}

bool CUDP::Send(const std::uint8_t* apData, int aiLength, const char* apHost,
                std::uint32_t auiAddress, std::uint16_t ausPort, bool abDirect) {
  // Both checks together cover a Send after Destroy while the flag is still up.
  if (!mbOpened || (!mpSocket && !mpSocks5)) {
    musLastError = kTransportNotOpened;
    return false;
  }
  // A relayed SOCKS5 send goes through the proxy; a direct one skips the relay but still uses the
  // association's socket.
  if (mpSocks5 && !abDirect) {
    const int sent = apHost != nullptr ? mpSocks5->SentTo(apHost, ausPort, apData, aiLength)
                                       : mpSocks5->SendToAddr(auiAddress, ausPort, apData, aiLength);
    if (sent >= 0) return true;
    // The association is gone with the control connection: a new Bind is
    // needed.
    musLastError = kTransportProxySendFailed;
    // Only a relayed SOCKS5 failure closes the transport; a failed direct or plain send leaves it
    // open with an error code.
    mbOpened = false;
    return false;
  }
  int sent = -1;
  if (mpSocks5) {
    sent = apHost != nullptr ? mpSocks5->SendToDirect(apHost, ausPort, apData, aiLength)
                             : mpSocks5->SendToAddrDirect(auiAddress, ausPort, apData, aiLength);
  } else {
    sent = apHost != nullptr ? mpSocket->SendTo(apHost, ausPort, apData, aiLength)
                             : mpSocket->SendToAddr(auiAddress, ausPort, apData, aiLength);
  }
  // Any negative count is a refusal; a short positive count still counts as success.
  if (sent < 0) {
    musLastError = kTransportSendRefused;
    return false;
  }
  return true;
}

bool CUDP::SentTo(const std::uint8_t* apData, int aiLength, const char* apHost,
                  std::uint16_t ausPort) {
  // The log line is written before Send, which then fails with the not-open error.
  if (!mbOpened) LogLine(*mEnv.mpLog, "CUDP::SentTo 失败 连接没有打开");
  // A null host becomes an empty text, so it is still sent by name rather than to address 0.
  return Send(apData, aiLength, apHost != nullptr ? apHost : "", 0, ausPort, false);
}

bool CUDP::SendToAddr(const std::uint8_t* apData, int aiLength, std::uint32_t auiAddress,
                      std::uint16_t ausPort) {
  // A null host routes Send to the numeric address.
  return Send(apData, aiLength, nullptr, auiAddress, ausPort, false);
}

bool CUDP::SendToDirect(const std::uint8_t* apData, int aiLength, const char* apHost,
                        std::uint16_t ausPort) {
  // The direct form differs from SentTo only in the last flag, which matters only on the SOCKS5
  // path.
  return Send(apData, aiLength, apHost != nullptr ? apHost : "", 0, ausPort, true);
}

bool CUDP::SendToAddrDirect(const std::uint8_t* apData, int aiLength, std::uint32_t auiAddress,
                            std::uint16_t ausPort) {
  return Send(apData, aiLength, nullptr, auiAddress, ausPort, true);
}

bool CUDP::StartReceive(int* apSize, int* apCapacity) {
  *apCapacity = apSize != nullptr ? *apSize : 0;
  // The caller's size is read as the capacity before it is zeroed, so a failed receive leaves
  // *apSize at 0.
  if (apSize != nullptr) *apSize = 0;
  if (!mbOpened || (!mpSocket && !mpSocks5)) {
    musLastError = kTransportNotOpened;
    return false;
  }
  // A null size pointer gives no capacity and so no receive.
  return apSize != nullptr;
}

bool CUDP::RecvFrom(std::uint8_t* apBuffer, int* apSize, std::string* apAddress,
                    std::uint16_t* apPort, std::uint8_t* apDirect) {
  // Filled by StartReceive with the buffer size the caller passed in *apSize.
  int capacity = 0;
  if (!StartReceive(apSize, &capacity)) return false;
  std::string address;
  std::uint16_t port = 0;
  // Stays 0 on the plain and relay paths, since only the SOCKS5 receive sets it.
  std::uint8_t direct = 0;  // the plain and relay paths have no relay to bypass
  int length = 0;
  if (mpSocks5) {
    length = mpSocks5->RecvFrom(&address, &port, apBuffer, capacity, &direct);
  } else {
    std::uint32_t numeric = 0;
    length = mpSocket->RecvFromAddr(&numeric, &port, apBuffer, capacity);
    // The plain path receives numerically and converts, so even a zero address becomes dotted
    // text.
    address = DottedIPv4(numeric);
  }
  // No datagram, a dropped one or a failed read all return false without touching the error code.
  if (length < 1) return false;
  *apSize = length;
  if (apPort != nullptr) *apPort = port;
  if (apDirect != nullptr) *apDirect = direct;
  // The peer is recorded only when the caller asks for the address.
  if (apAddress != nullptr) {
    *apAddress = address;
    std::lock_guard<std::mutex> lock(mPeerLock);
    mstrPeerAddress = address;
    musPeerPort = port;
  }
  return true;
}

bool CUDP::RecvFromAddr(std::uint8_t* apBuffer, int* apSize, std::uint32_t* apAddress,
                        std::uint16_t* apPort, std::uint8_t* apDirect) {
  int capacity = 0;
  if (!StartReceive(apSize, &capacity)) return false;
  std::uint16_t port = 0;
  std::uint8_t direct = 0;
  // A SOCKS5 datagram whose source came only as a name gives -1 here and is treated as no
  // datagram.
  const int length = mpSocks5
                         ? mpSocks5->RecvFromAddr(apAddress, &port, apBuffer, capacity, &direct)
                         : mpSocket->RecvFromAddr(apAddress, &port, apBuffer, capacity);
  if (length < 1) return false;
  *apSize = length;
  if (apPort != nullptr) *apPort = port;
  if (apDirect != nullptr) *apDirect = direct;
  // Only the peer port is updated; the peer address keeps whatever the text form last stored.
  std::lock_guard<std::mutex> lock(mPeerLock);
  musPeerPort = port;
  return true;
}

bool CUDP::SetSockOpt(int aiLevel, int aiName, const void* apValue, socklen_t aLength) {
  // Options are refused before Create, since no descriptor exists yet.
  if (!mbCreated || (!mpSocket && !mpSocks5)) {
    musLastError = kTransportNotCreated;
    return false;
  }
  // The SOCKS5 path's datagram socket; the relay paths' TCP connection.
  const int result = mpSocks5 ? mpSocks5->SetOption(aiLevel, aiName, apValue, aLength)
                              : mpSocket->UseDescriptor([&](int aiDescriptor) {
                                  // UseDescriptor runs the lambda on the socket's descriptor, so
                                  // the option applies to whatever descriptor that socket holds.
                                  return ::setsockopt(aiDescriptor, aiLevel, aiName, apValue, aLength);
                                });
  // setsockopt gives 0 on success and -1 on failure, so any other result counts as refused.
  if (result != 0) {
    musLastError = kTransportOptionRefused;
    return false;
  }
  return true;
}

bool CUDP::Shutdown() {
  // Wakes a thread blocked in a receive without releasing the descriptors; it always returns true.
  if (mpSocket) mpSocket->Shutdown();
  if (mpSocks5) mpSocks5->Shutdown();
  return true;
}

bool CUDP::Close() {
  // Closing a transport that is not open still returns true; only the error code records it.
  if (!mbOpened) {
    musLastError = kTransportNotOpened;
    return true;
  }
  // Cleared before the sockets close, so concurrent sends fail on the flag rather than reaching a
  // closing socket.
  mbOpened = false;
  if (mpSocket) mpSocket->Close();
  if (mpSocks5) mpSocks5->Close();
  musLastError = kTransportOk;
  return true;
}

bool CUDP::Destroy() {
  // Like Close, this returns true even when there is nothing to destroy.
  if (!mbCreated) {
    musLastError = kTransportNotCreated;
    return true;
  }
  // Destroying the sockets closes them, and clearing mbCreated lets proxy settings and Create be
  // used again.
  mpSocket.reset();
  mpSocks5.reset();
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
  // An index outside the recorded addresses gives no value.
  if (aiIndex < 0 || aiIndex >= static_cast<int>(mLocalAddresses.size())) return std::nullopt;
  return mLocalAddresses[static_cast<std::size_t>(aiIndex)];
}

std::uint8_t CUDP::GetLocalAddressCount() {
  return static_cast<std::uint8_t>(mLocalAddresses.size());
}

// Only the SOCKS5 path has a proxy connection to check; every other path reports false.
bool CUDP::IsProxyAlive() { return mpSocks5 && mpSocks5->IsAlive(); }

// Reports whether Create left a socket, setting the error code either way.
bool CUDP::HasSocket() {
  if (!mpSocket && !mpSocks5) {
    musLastError = kTransportNotOpened;
    return false;
  }
  musLastError = kTransportOk;
  return true;
}

}  // namespace avs
