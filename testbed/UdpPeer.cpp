#include "testbed/UdpPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

// Room for any UDP payload, so that oversized datagrams are seen whole.
constexpr std::size_t kMaxPayload = 65536;

bool ToLoopbackAddress(const std::string& astrAddress, std::uint16_t ausPort, sockaddr_in* apOut) {
  std::memset(apOut, 0, sizeof(*apOut));
  apOut->sin_family = AF_INET;
  apOut->sin_port = htons(ausPort);
  if (inet_pton(AF_INET, astrAddress.c_str(), &apOut->sin_addr) != 1) {
    return false;
  }
  // 127.0.0.0/8 only: nothing a test does may leave the machine.
  return (ntohl(apOut->sin_addr.s_addr) >> 24) == 127;
}

}  // namespace

CUdpPeer::CUdpPeer(const std::string& astrAddress, std::uint16_t ausPort)
    : mstrAddress(astrAddress) {
  sockaddr_in address;
  if (!ToLoopbackAddress(astrAddress, ausPort, &address)) {
    std::fprintf(stderr, "CUdpPeer: %s is not a loopback address\n", astrAddress.c_str());
    return;
  }
  const int iSocket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (iSocket == -1) {
    return;
  }
  // Generous buffers: a burst sent by the client under test is kept whole.
  const int iBufferSize = 1 << 20;
  setsockopt(iSocket, SOL_SOCKET, SO_RCVBUF, &iBufferSize, sizeof(iBufferSize));
  if (bind(iSocket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    close(iSocket);
    return;
  }
  socklen_t length = sizeof(address);
  getsockname(iSocket, reinterpret_cast<sockaddr*>(&address), &length);
  musPort = ntohs(address.sin_port);
  miStopDescriptor = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (miStopDescriptor == -1) {
    close(iSocket);
    return;
  }
  miSocket = iSocket;
  mReader = std::thread([this] { ReadLoop(); });
}

CUdpPeer::~CUdpPeer() {
  if (mReader.joinable()) {
    const std::uint64_t one = 1;
    (void)!write(miStopDescriptor, &one, sizeof(one));
    mReader.join();
  }
  if (miSocket != -1) close(miSocket);
  if (miStopDescriptor != -1) close(miStopDescriptor);
}

void CUdpPeer::ReadLoop() {
  std::vector<std::uint8_t> buffer(kMaxPayload);
  for (;;) {
    pollfd watched[2] = {{miSocket, POLLIN, 0}, {miStopDescriptor, POLLIN, 0}};
    if (poll(watched, 2, -1) < 0) {
      continue;
    }
    if (watched[1].revents != 0) {
      return;
    }
    if ((watched[0].revents & POLLIN) == 0) {
      continue;
    }
    sockaddr_in from{};
    socklen_t fromLength = sizeof(from);
    const ssize_t n = recvfrom(miSocket, buffer.data(), buffer.size(), MSG_DONTWAIT,
                               reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n < 0) {
      continue;
    }
    SDatagram datagram;
    datagram.mBytes.assign(buffer.begin(), buffer.begin() + n);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &from.sin_addr, text, sizeof(text));
    datagram.mstrFromAddress = text;
    datagram.musFromPort = ntohs(from.sin_port);
    datagram.mArrival = std::chrono::steady_clock::now();
    {
      std::lock_guard<std::mutex> lock(mLock);
      mInbox.push_back(std::move(datagram));
      ++muiReceivedCount;
    }
    mArrived.notify_all();
  }
}

std::optional<CUdpPeer::SDatagram> CUdpPeer::Receive(std::chrono::milliseconds aTimeout) {
  std::unique_lock<std::mutex> lock(mLock);
  if (!mArrived.wait_for(lock, aTimeout, [this] { return !mInbox.empty(); })) {
    return std::nullopt;
  }
  SDatagram datagram = std::move(mInbox.front());
  mInbox.pop_front();
  return datagram;
}

bool CUdpPeer::WaitForCount(std::size_t auiCount, std::chrono::milliseconds aTimeout) {
  std::unique_lock<std::mutex> lock(mLock);
  return mArrived.wait_for(lock, aTimeout, [&] { return muiReceivedCount >= auiCount; });
}

std::size_t CUdpPeer::ReceivedCount() {
  std::lock_guard<std::mutex> lock(mLock);
  return muiReceivedCount;
}

bool CUdpPeer::SendRaw(const std::vector<std::uint8_t>& aBytes, const std::string& astrToAddress,
                       std::uint16_t ausToPort) {
  sockaddr_in to;
  if (miSocket == -1 || !ToLoopbackAddress(astrToAddress, ausToPort, &to)) {
    return false;
  }
  const ssize_t n = sendto(miSocket, aBytes.data(), aBytes.size(), 0,
                           reinterpret_cast<const sockaddr*>(&to), sizeof(to));
  return n == static_cast<ssize_t>(aBytes.size());
}

bool CUdpPeer::Reply(const SDatagram& aDatagram, const std::vector<std::uint8_t>& aBytes) {
  return SendRaw(aBytes, aDatagram.mstrFromAddress, aDatagram.musFromPort);
}
