/*
 * Carries a stream over the SOCKS5 control connection. Connect and RequestBind set the destination
 * and run the shared handshake with CONNECT or BIND; Accept reads BIND's second reply. After that,
 * Send and Recv use the control descriptor directly.
 */
#include "avs/net/TcpSocketBySocks5.h"

#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <limits>
#include <thread>

#include "avs/net/Socks5Format.h"

namespace avs {
namespace {

constexpr std::chrono::milliseconds kWouldBlockPause(100);

}  // namespace

CTcpSocketBySocks5::CTcpSocketBySocks5(const SEnv& aEnv) : CSocks5Client(aEnv) {
  // Opened here, so IsCreated can report a failure before any handshake runs.
  mControl.Open(SOCK_STREAM);
}

CTcpSocketBySocks5::~CTcpSocketBySocks5() { Close(); }

bool CTcpSocketBySocks5::Close() {
  mControl.Close();
  return true;
}

bool CTcpSocketBySocks5::Connect(const char* apHost, std::uint16_t ausPort) {
  if (apHost != nullptr) mstrDestination = apHost;
  return Handshake(socks5::kConnect, ausPort);
}

bool CTcpSocketBySocks5::RequestBind(const char* apHost) {
  if (apHost != nullptr) mstrDestination = apHost;
  // BIND asks for port 0; the proxy reports the port it listens on in its reply, which RelayPort
  // then returns.
  return Handshake(socks5::kBind, 0);
}

// The largest deadline stands for no time-out; this reply's BND.PORT replaces the relay port taken
// from the first reply.
bool CTcpSocketBySocks5::Accept() { return ReadReply(std::numeric_limits<std::int64_t>::max()); }

int CTcpSocketBySocks5::Send(const std::uint8_t* apData, int aiLength) {
  if (apData == nullptr || aiLength <= 0) return 0;
  int error = 0;
  const int sent = mControl.SendAll({apData, static_cast<std::size_t>(aiLength)}, &error);
  if (error == 0) return sent;
  if (error == EAGAIN || error == EWOULDBLOCK) {
    std::this_thread::sleep_for(kWouldBlockPause);
    // Unlike CTCPSocket::Send, would-block returns -1 rather than the partial count, so the bytes
    // already sent are not reported.
    return -1;
  }
  Close();
  return 0;
}

int CTcpSocketBySocks5::Recv(std::uint8_t* apBuffer, int aiSize) {
  if (apBuffer == nullptr || aiSize <= 0) return 0;
  return mControl.ReceiveSome({apBuffer, static_cast<std::size_t>(aiSize)});
}

}  // namespace avs
