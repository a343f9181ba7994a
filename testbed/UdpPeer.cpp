/*
 * Binds one loopback UDP socket and runs a reader thread that queues each incoming datagram with
 * its sender and steady-clock arrival time, under mLock. The test side takes datagrams in arrival
 * order with Receive, or waits on the running total with WaitForCount. Both wait on mArrived,
 * which the reader notifies after each datagram. The destructor stops the reader through an
 * eventfd before closing the descriptors.
 */
#include "testbed/UdpPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "testbed/LoopbackUdp.h"

namespace {

// Room for any UDP payload, so that oversized datagrams are seen whole.
constexpr std::size_t kMaxPayload = 65536;

}  // namespace

CUdpPeer::CUdpPeer(const std::string& astrAddress, std::uint16_t ausPort)
    : mstrAddress(astrAddress) {
  sockaddr_in address;
  // A non-loopback address leaves the peer unbound before any socket is made.
  if (!testbed::ToLoopbackAddress(astrAddress, ausPort, &address)) {
    std::fprintf(stderr, "CUdpPeer: %s is not a loopback address\n", astrAddress.c_str());
    return;
  }
  std::uint16_t boundPort = 0;
  const int iSocket = testbed::BindLoopbackUdp(astrAddress, ausPort, &boundPort);
  if (iSocket == -1) {
    return;
  }
  musPort = boundPort;
  miStopDescriptor = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (miStopDescriptor == -1) {
    close(iSocket);
    return;
  }
  // miSocket is set only once both descriptors exist, so IsBound stays false on any failure above,
  // and the reader starts only then.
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
    // The poll has no timeout; only the stop eventfd ends the loop. It is checked before the
    // socket, so a stop wins over datagrams still waiting.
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
      // The count does not drop when Receive takes a datagram, which WaitForCount relies on.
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
  if (miSocket == -1 || !testbed::ToLoopbackAddress(astrToAddress, ausToPort, &to)) {
    return false;
  }
  const ssize_t n = sendto(miSocket, aBytes.data(), aBytes.size(), 0,
                           reinterpret_cast<const sockaddr*>(&to), sizeof(to));
  // A short send counts as a failure.
  return n == static_cast<ssize_t>(aBytes.size());
}

bool CUdpPeer::Reply(const SDatagram& aDatagram, const std::vector<std::uint8_t>& aBytes) {
  return SendRaw(aBytes, aDatagram.mstrFromAddress, aDatagram.musFromPort);
}
