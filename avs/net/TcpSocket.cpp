/*
 * Wraps a CSocketDescriptor, opened as a stream at construction, in blocking connect, send,
 * receive, bind, listen and accept calls. A failed Connect or Listen, and most Send errors, close
 * the descriptor; IsCreated is then false, and nothing here opens it again.
 */
#include "avs/net/TcpSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>

#include "avs/net/NetAddress.h"

namespace avs {
namespace {

constexpr int kListenBacklog = 128;
constexpr std::chrono::milliseconds kWouldBlockPause(100);

}  // namespace

CTCPSocket::CTCPSocket(const SEnv& aEnv) : CSocketBase(aEnv) { mDescriptor.Open(SOCK_STREAM); }

CTCPSocket::~CTCPSocket() = default;

void CTCPSocket::SetProxy(const char*, std::uint16_t, const char*, const char*) {}

bool CTCPSocket::Connect(const char* apHost, std::uint16_t ausPort) {
  std::uint32_t host = 0;
  // A host that does not resolve returns false without closing the socket, unlike a refused
  // connection.
  if (!ResolveIPv4(*mEnv.mpResolver, apHost, &host)) return false;
  if (!mDescriptor.ConnectIPv4(host, ausPort)) {
    Close();
    return false;
  }
  return true;
}

bool CTCPSocket::Close() {
  mDescriptor.Close();
  return true;
}

int CTCPSocket::Recv(std::uint8_t* apBuffer, int aiSize) {
  if (apBuffer == nullptr || aiSize <= 0) return 0;
  miLastRead = mDescriptor.ReceiveSome({apBuffer, static_cast<std::size_t>(aiSize)});
  // Only a negative result is logged; 0, the end of the stream, is passed back without a line.
  if (miLastRead < 0) LogLine(*mEnv.mpLog, "Recv( )  ß∞‹!");
  return miLastRead;
}

int CTCPSocket::Send(const std::uint8_t* apData, int aiLength) {
  if (apData == nullptr || aiLength <= 0) return 0;
  int error = 0;
  const int sent = mDescriptor.SendAll({apData, static_cast<std::size_t>(aiLength)}, &error);
  // error stays 0 when SendAll sent every byte.
  if (error == 0) return sent;
  // Would-block keeps the socket open and returns the partial count after the pause; resending the
  // rest is left to the caller.
  if (error == EAGAIN || error == EWOULDBLOCK) {
    std::this_thread::sleep_for(kWouldBlockPause);
    return sent;
  }
  LogLine(*mEnv.mpLog, "send()  ß∞‹!");
  Close();
  return 0;
}

bool CTCPSocket::Bind(const char* apLocalAddress, std::uint16_t& ausPort) {
  std::uint32_t local = 0;
  return ResolveLocalIPv4(*mEnv.mpResolver, apLocalAddress, &local) &&
         mDescriptor.BindIPv4(local, ausPort);
}

bool CTCPSocket::Listen() {
  // The -1 given to Use also counts as a refusal below, which closes the socket.
  const int result =
      mDescriptor.Use([](int aiDescriptor) { return ::listen(aiDescriptor, kListenBacklog); }, -1);
  if (result != 0) {
    Close();
    return false;
  }
  return true;
}

int CTCPSocket::Accept() {
  return mDescriptor.Use(
      [](int aiDescriptor) {
        int accepted = -1;
        do {
          // Retries only when a signal interrupted the wait; SOCK_CLOEXEC keeps the accepted
          // descriptor out of programs the process executes.
          accepted = ::accept4(aiDescriptor, nullptr, nullptr, SOCK_CLOEXEC);
        } while (accepted < 0 && errno == EINTR);
        return accepted;
      },
      -1);
}

}  // namespace avs
