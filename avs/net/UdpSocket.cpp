/*
 * Implements the plain IPv4 datagram socket over a CSocketBase descriptor: Create opens it, Bind
 * resolves the local text and binds, the send forms resolve a host and fall through to the numeric
 * send, and the receive forms share RecvFromAddr, which refuses datagrams longer than the caller's
 * buffer.
 */
#include "avs/net/UdpSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>

#include "avs/net/NetAddress.h"

namespace avs {
CUDPSocket::CUDPSocket(const SEnv& aEnv) : CSocketBase(aEnv) {}

CUDPSocket::~CUDPSocket() = default;

bool CUDPSocket::Create() { return mDescriptor.Open(SOCK_DGRAM); }

// The plain socket ignores proxy settings, so CUDP can call SetProxy on any path.
void CUDPSocket::SetProxy(const char*, std::uint16_t, const char*, const char*) {}

bool CUDPSocket::Bind(std::string& astrLocalAddress, std::uint16_t& ausPort) {
  std::uint32_t local = 0;
  // `ausPort` is passed by reference, so a request for 0 returns the port the system chose.
  return ResolveLocalIPv4(*mEnv.mpResolver, astrLocalAddress.c_str(), &local) &&
         mDescriptor.BindIPv4(local, ausPort);
}

int CUDPSocket::SendTo(const char* apHost, std::uint16_t ausPort, const std::uint8_t* apData,
                       int aiLength) {
  std::uint32_t address = 0;
  if (!ResolveIPv4(*mEnv.mpResolver, apHost, &address)) return -1;
  return SendToAddr(address, ausPort, apData, aiLength);
}

int CUDPSocket::SendToAddr(std::uint32_t auiAddress, std::uint16_t ausPort,
                           const std::uint8_t* apData, int aiLength) {
  // A null buffer is accepted only with a length of 0, which sends an empty datagram.
  if (aiLength < 0 || (apData == nullptr && aiLength > 0)) return -1;
  return mDescriptor.SendDatagram(auiAddress, ausPort,
                                  {apData, static_cast<std::size_t>(aiLength)});
}

int CUDPSocket::RecvFrom(std::string* apAddress, std::uint16_t* apPort, std::uint8_t* apBuffer,
                         int aiCapacity) {
  std::uint32_t address = 0;
  const int length = RecvFromAddr(&address, apPort, apBuffer, aiCapacity);
  // The text is written only for a real datagram, so a failed receive leaves the caller's string
  // as it was.
  if (length > 0 && apAddress != nullptr) *apAddress = DottedIPv4(address);
  return length;
}

int CUDPSocket::RecvFromAddr(std::uint32_t* apAddress, std::uint16_t* apPort,
                             std::uint8_t* apBuffer, int aiCapacity) {
  // Nothing is read without room for it; the datagram stays queued.
  if (apBuffer == nullptr || aiCapacity <= 0) return 0;
  std::uint32_t source = 0;
  std::uint16_t port = 0;
  const int received =
      mDescriptor.ReceiveDatagram({apBuffer, static_cast<std::size_t>(aiCapacity)}, &source, &port);
  // A failed read and an empty datagram both give 0, so a zero-length datagram cannot be told from
  // no datagram.
  if (received <= 0) return 0;
  // The count received is the datagram's full length: a 1500-byte datagram into a 1024-byte buffer
  // gives 1500 here and is dropped, returning 0 with the out values untouched.
  if (received > aiCapacity) {
    // The socket takes datagrams from anyone, so this is logged at a
    // bounded rate.
    if (const std::uint64_t drops = mOversized.Count()) {
      LogLine(*mEnv.mpLog,
              "CUDPSocket::RecvFrom: dropped a datagram of %d bytes from %s:%u: the buffer holds %d "
              "(%llu too long so far)",
              received, DottedIPv4(source).c_str(), static_cast<unsigned>(port), aiCapacity,
              static_cast<unsigned long long>(drops));
    }
    return 0;
  }
  if (apAddress != nullptr) *apAddress = source;
  if (apPort != nullptr) *apPort = port;
  return received;
}

}  // namespace avs
