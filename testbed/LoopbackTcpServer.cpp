/*
 * Runs the TCP side of a fake server. The constructor binds a listening socket on a loopback
 * address and creates an eventfd. Start launches a thread in Run, which polls the eventfd, the
 * listener and the connection sockets. It accepts new connections and passes received bytes to the
 * derived class's hooks while holding mMutex. The test thread's verbs change shared state under
 * the same mutex, then write the eventfd so that Run rebuilds its poll set. Run notifies mChanged
 * after each pass, so Accept and the other waiters check their conditions again. A connection
 * keeps its index for its whole life.
 */
#include "testbed/LoopbackTcpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace testbed {
namespace {

// This bounds each wait on a full send buffer in SendOn. A single timeout fails the whole send.
constexpr int kWriteTimeoutMs = 5000;
constexpr int kListenBacklog = 128;
// Each OnReceived call gets at most this many bytes, so 40000 bytes from the client take at least
// three calls.
constexpr std::size_t kReadChunkBytes = 16384;
// The wake-up descriptor and the listening socket come first in the poll set.
constexpr std::size_t kFixedPollSlots = 2;

}  // namespace

CLoopbackTcpServer::CLoopbackTcpServer(const char* apName, const char* apAddress,
                                       int aiRecvBufferBytes)
    : mpName(apName), mstrAddress(apAddress) {
  // The message is built from errno, so this must be called right after the call that failed.
  const auto fail = [this](const char* apWhat) {
    throw std::runtime_error(std::string(mpName) + ": " + apWhat + ": " + std::strerror(errno));
  };
  sockaddr_in address{};
  address.sin_family = AF_INET;
  if (::inet_pton(AF_INET, apAddress, &address.sin_addr) != 1 ||
      (ntohl(address.sin_addr.s_addr) >> 24) != 127) {
    throw std::invalid_argument(std::string(mpName) + " binds loopback addresses only");
  }
  miListenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (miListenFd < 0) fail("socket");
  const int on = 1;
  ::setsockopt(miListenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  if (aiRecvBufferBytes > 0) {
    // Set before listen so that accepted connections start with it and
    // advertise a small window from their first segment.
    ::setsockopt(miListenFd, SOL_SOCKET, SO_RCVBUF, &aiRecvBufferBytes,
                 sizeof(aiRecvBufferBytes));
  }
  if (::bind(miListenFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    fail("bind");
  }
  if (::listen(miListenFd, kListenBacklog) != 0) fail("listen");
  // The address was zero-filled, so its port is 0 and bind picks a free port. getsockname reads
  // that port back for Port().
  socklen_t length = sizeof(address);
  if (::getsockname(miListenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    fail("getsockname");
  }
  musPort = ntohs(address.sin_port);
  // The eventfd is nonblocking, so Run's drain read never stalls. Its counter adds up writes, so
  // several Wake calls before one poll need only one read.
  miWakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (miWakeFd < 0) fail("eventfd");
}

CLoopbackTcpServer::~CLoopbackTcpServer() {
  assert(!mThread.joinable() && "the derived fake's destructor must call Stop");
  // Reset connections hold -1 and are skipped. Only descriptors that are still open are closed.
  for (auto& connection : mConnections) {
    if (connection.miFd >= 0) ::close(connection.miFd);
  }
  ::close(miListenFd);
  ::close(miWakeFd);
}

void CLoopbackTcpServer::Start() { mThread = std::thread([this] { Run(); }); }

void CLoopbackTcpServer::Stop() {
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mbStop = true;
  }
  // mbStop was set under the lock before the wake, so the pass that wakes sees it at its next
  // check and returns. The join then waits for that return.
  Wake();
  if (mThread.joinable()) mThread.join();
}

void CLoopbackTcpServer::Wake() {
  // An eventfd write adds an 8-byte value to its counter. Any nonzero count makes the descriptor
  // readable and ends Run's poll.
  const std::uint64_t one = 1;
  (void)!::write(miWakeFd, &one, sizeof(one));
}

void CLoopbackTcpServer::Run() {
  std::vector<pollfd> fds;
  // polled[k] is the connection index for fds[k + kFixedPollSlots], so poll results map back to
  // connections after the lock is released.
  std::vector<std::size_t> polled;
  for (;;) {
    fds.clear();
    polled.clear();
    fds.push_back({miWakeFd, POLLIN, 0});
    fds.push_back({miListenFd, POLLIN, 0});
    {
      std::lock_guard<std::mutex> lock(mMutex);
      if (mbStop) return;
      for (std::size_t i = 0; i < mConnections.size(); ++i) {
        // Connections that ended, and all of them while reading is stopped,
        // stay out of the poll set: a hung-up socket would wake it for ever.
        const Connection& connection = mConnections[i];
        if (connection.miFd < 0 || connection.mbPeerClosed || !mbReading) continue;
        fds.push_back({connection.miFd, POLLIN, 0});
        polled.push_back(i);
      }
    }
    // poll waits with no timeout and without the lock, so test threads can act meanwhile. Each
    // state change they make is followed by a Wake. Any error other than EINTR ends the thread.
    if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;
    // The counter is drained so the eventfd stops being readable. Otherwise every later poll would
    // return at once.
    if (fds[0].revents != 0) {
      std::uint64_t count = 0;
      (void)!::read(miWakeFd, &count, sizeof(count));
    }
    // The lock is held to the end of the pass, so OnAccepted, ReadFrom and the hooks all run under
    // it.
    std::lock_guard<std::mutex> lock(mMutex);
    if (fds[1].revents & POLLIN) {
      const int fd = ::accept4(miListenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        // Each write goes out as its own segment, so a frame written byte by
        // byte really arrives in pieces.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        // New connections are only appended, so indices already handed out never shift.
        mConnections.push_back(Connection{fd, false});
        OnAccepted();
      }
    }
    // StopReading may also have run during the poll. In that case the bytes are left in the socket
    // buffer.
    for (std::size_t i = 0; i < polled.size(); ++i) {
      // Reset meanwhile by the test: the descriptor is gone.
      if (fds[i + kFixedPollSlots].revents != 0 && mConnections[polled[i]].miFd >= 0 &&
          mbReading) {
        ReadFrom(polled[i]);
      }
    }
    // Waiters check their predicates again once this pass releases the lock. A pass caused only by
    // a wake notifies as well.
    mChanged.notify_all();
  }
}

void CLoopbackTcpServer::ReadFrom(std::size_t auiConnection) {
  Connection& connection = mConnections[auiConnection];
  std::uint8_t buffer[kReadChunkBytes];
  // MSG_DONTWAIT turns a spurious readiness into EAGAIN instead of blocking the server's loop.
  const ssize_t received = ::recv(connection.miFd, buffer, sizeof(buffer), MSG_DONTWAIT);
  if (received < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
    // Any other error counts as the peer closing. mbPeerClosed keeps the socket out of later poll
    // sets.
    connection.mbPeerClosed = true;
    OnPeerClosed(auiConnection);
    return;
  }
  if (received == 0) {
    connection.mbPeerClosed = true;
    OnPeerClosed(auiConnection);
    return;
  }
  // The span points into the stack buffer and is valid only during the call, so the hook must copy
  // anything it keeps.
  OnReceived(auiConnection,
             std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(received)));
}

std::unique_lock<std::mutex> CLoopbackTcpServer::Lock() {
  return std::unique_lock<std::mutex>(mMutex);
}

std::optional<std::size_t> CLoopbackTcpServer::CurrentConnection() const {
  // muiTaken counts the connections Accept took, so the current one is muiTaken - 1. For example,
  // after two Accepts it is connection 1; before any Accept there is none.
  if (muiTaken == 0) return std::nullopt;
  return muiTaken - 1;
}

std::optional<std::size_t> CLoopbackTcpServer::WaitForCurrent(
    std::unique_lock<std::mutex>& aLock, std::chrono::milliseconds aTimeout,
    const std::function<bool(std::size_t)>& aReady) {
  const std::optional<std::size_t> current = CurrentConnection();
  if (!current) return std::nullopt;
  // The index is fixed before the wait, so an Accept on another thread during the wait does not
  // change which connection is checked.
  if (!mChanged.wait_for(aLock, aTimeout, [&] { return aReady(*current); })) return std::nullopt;
  return current;
}

bool CLoopbackTcpServer::Accept(std::chrono::milliseconds aTimeout) {
  std::unique_lock<std::mutex> lock(mMutex);
  // Each Accept takes the next connection in arrival order, even when the thread has already
  // accepted several.
  if (!mChanged.wait_for(lock, aTimeout, [&] { return mConnections.size() > muiTaken; })) {
    return false;
  }
  ++muiTaken;
  return true;
}

bool CLoopbackTcpServer::WaitForPeerClose(std::chrono::milliseconds aTimeout) {
  std::unique_lock<std::mutex> lock(mMutex);
  return WaitForCurrent(lock, aTimeout, [&](std::size_t auiConnection) {
           return mConnections[auiConnection].mbPeerClosed;
         }).has_value();
}

bool CLoopbackTcpServer::SendRaw(std::span<const std::uint8_t> aBytes) {
  std::optional<std::size_t> current;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    // Only the index is read under the lock. SendOn takes the lock itself and may block in poll
    // for up to kWriteTimeoutMs.
    current = CurrentConnection();
  }
  return current && SendOn(*current, aBytes);
}

bool CLoopbackTcpServer::SendOn(std::size_t auiConnection, std::span<const std::uint8_t> aBytes) {
  int fd = -1;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    // An index out of range leaves fd at -1, so the send fails.
    if (auiConnection < mConnections.size()) fd = mConnections[auiConnection].miFd;
  }
  // Descriptors are closed only by `Reset` and the destructor, both on the
  // test's thread, so `fd` stays valid while this writes.
  if (fd < 0) return false;
  std::size_t sent = 0;
  // A partial send advances sent, EINTR retries, and a full buffer waits for POLLOUT. Anything
  // else fails. MSG_NOSIGNAL makes a closed peer give EPIPE instead of raising SIGPIPE.
  while (sent < aBytes.size()) {
    const ssize_t n =
        ::send(fd, aBytes.data() + sent, aBytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd writable{fd, POLLOUT, 0};
      // A timeout or a poll error fails the send. A client that has stopped reading hits this
      // after kWriteTimeoutMs.
      if (::poll(&writable, 1, kWriteTimeoutMs) <= 0) return false;
      continue;
    }
    return false;
  }
  return true;
}

void CLoopbackTcpServer::StopReading() {
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mbReading = false;
  }
  // The wake makes Run rebuild its poll set without the connection sockets; ResumeReading's wake
  // puts them back.
  Wake();
}

void CLoopbackTcpServer::ResumeReading() {
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mbReading = true;
  }
  Wake();
}

void CLoopbackTcpServer::Close() {
  std::optional<std::size_t> current;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    current = CurrentConnection();
  }
  if (current) CloseOn(*current);
}

void CLoopbackTcpServer::CloseOn(std::size_t auiConnection) {
  std::lock_guard<std::mutex> lock(mMutex);
  // SHUT_WR sends FIN but keeps the descriptor, so the server thread can still read the client and
  // Reset can still close it.
  if (auiConnection < mConnections.size() && mConnections[auiConnection].miFd >= 0) {
    ::shutdown(mConnections[auiConnection].miFd, SHUT_WR);
  }
}

void CLoopbackTcpServer::Reset() {
  {
    std::lock_guard<std::mutex> lock(mMutex);
    const auto current = CurrentConnection();
    if (!current || mConnections[*current].miFd < 0) return;
    Connection& connection = mConnections[*current];
    // l_onoff is 1 and l_linger is 0, so close discards unsent data and sends RST instead of FIN.
    const linger abort{1, 0};
    ::setsockopt(connection.miFd, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
    ::close(connection.miFd);
    // The slot stays in the vector with -1, so later connections keep their indices.
    connection.miFd = -1;
  }
  // The wake drops the closed descriptor from the poll set before poll can report on it again.
  Wake();
}

std::size_t CLoopbackTcpServer::AcceptedCount() {
  std::lock_guard<std::mutex> lock(mMutex);
  // This counts every connection the thread accepted, including ones no Accept took and ones since
  // reset.
  return mConnections.size();
}

}  // namespace testbed
