#include "testbed/proxy/ThreadedTcpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace testbed {
namespace {

// kChunk sizes both ReadSome's buffer and Splice's stack buffer; kMaxHeader makes ReadHeader fail
// after 16384 bytes without a blank line.
constexpr int kListenBacklog = 64;
constexpr int kWriteTimeoutMs = 5000;
constexpr std::size_t kChunk = 16384;
constexpr std::size_t kMaxHeader = 16384;

// Waits for `aiEvents` on `aiFd`: true when they came in time.
bool WaitFor(int aiFd, short aiEvents, std::chrono::milliseconds aTimeout) {
  // The time left is recomputed on each pass, so a poll interrupted by a signal resumes with only
  // what remains; 0 ms left still polls once without waiting. Error or hang-up events also count
  // as ready, so true can mean the next call fails.
  const auto deadline = std::chrono::steady_clock::now() + aTimeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() < 0) return false;
    pollfd wait{aiFd, aiEvents, 0};
    const int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

}  // namespace

bool IsLoopback(std::uint32_t auiAddress) { return (ntohl(auiAddress) >> 24) == 127; }

bool WriteAll(int aiFd, std::span<const std::uint8_t> aBytes) {
  std::size_t sent = 0;
  while (sent < aBytes.size()) {
    // MSG_DONTWAIT keeps a send from blocking past the time-out, and MSG_NOSIGNAL turns a closed
    // peer into an error instead of SIGPIPE. Each stall waits up to 5 s on its own, so a slow peer
    // can take longer overall.
    const ssize_t n = ::send(aiFd, aBytes.data() + sent, aBytes.size() - sent,
                             MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitFor(aiFd, POLLOUT, std::chrono::milliseconds(kWriteTimeoutMs))) return false;
    } else if (!(n < 0 && errno == EINTR)) {
      return false;
    }
  }
  return true;
}

bool WriteText(int aiFd, const std::string& astrText) {
  return WriteAll(aiFd, {reinterpret_cast<const std::uint8_t*>(astrText.data()), astrText.size()});
}

std::optional<Bytes> ReadExactly(int aiFd, std::size_t auiCount, std::chrono::milliseconds aTimeout) {
  // One deadline covers all reads; a count of 0 returns an empty buffer without waiting.
  const auto deadline = std::chrono::steady_clock::now() + aTimeout;
  Bytes bytes(auiCount);
  std::size_t read = 0;
  while (read < auiCount) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() < 0 || !WaitFor(aiFd, POLLIN, left)) return std::nullopt;
    const ssize_t n = ::recv(aiFd, bytes.data() + read, auiCount - read, 0);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return std::nullopt;
    }
    read += static_cast<std::size_t>(n);
  }
  return bytes;
}

std::optional<Bytes> ReadSome(int aiFd, std::chrono::milliseconds aTimeout) {
  if (!WaitFor(aiFd, POLLIN, aTimeout)) return std::nullopt;
  Bytes bytes(kChunk);
  // A single recv of up to kChunk bytes; the buffer is shrunk to what arrived.
  const ssize_t n = ::recv(aiFd, bytes.data(), bytes.size(), 0);
  if (n <= 0) return std::nullopt;
  bytes.resize(static_cast<std::size_t>(n));
  return bytes;
}

std::optional<std::string> ReadHeader(int aiFd, std::chrono::milliseconds aTimeout) {
  // Byte by byte, so nothing after the blank line is taken from the stream.
  std::string header;
  while (header.size() < kMaxHeader) {
    // Each byte gets the full aTimeout, so the whole header may take longer than aTimeout.
    const std::optional<Bytes> byte = ReadExactly(aiFd, 1, aTimeout);
    if (!byte) return std::nullopt;
    header.push_back(static_cast<char>((*byte)[0]));
    if (header.ends_with("\r\n\r\n")) return header;
  }
  return std::nullopt;
}

int ConnectLoopback(std::uint32_t auiAddress, std::uint16_t ausPort) {
  // The check comes before any socket is made, so a non-loopback address returns -1 without a
  // connection attempt.
  if (!IsLoopback(auiAddress)) return -1;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = auiAddress;
  address.sin_port = htons(ausPort);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return -1;
  }
  // TCP_NODELAY sends small writes without waiting to coalesce them; a failure here is ignored.
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
  return fd;
}

void Splice(int aiA, int aiB) {
  std::uint8_t buffer[kChunk];
  for (;;) {
    // No time-out: the loop ends only when a side reaches end of stream, a write fails, or Stop
    // shuts a socket down, after which recv returns 0 or an error.
    pollfd fds[2] = {{aiA, POLLIN, 0}, {aiB, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    bool ended = false;
    for (int i = 0; i < 2 && !ended; ++i) {
      if (fds[i].revents == 0) continue;
      // Non-blocking because revents may report only an error or hang-up; EAGAIN or EINTR skips to
      // the other socket.
      const ssize_t n = ::recv(fds[i].fd, buffer, sizeof(buffer), MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      ended = n <= 0 || !WriteAll(fds[1 - i].fd, {buffer, static_cast<std::size_t>(n)});
    }
    // Both sockets are shut down but not closed; closing is left to whoever owns the descriptors.
    if (ended) break;
  }
  ::shutdown(aiA, SHUT_RDWR);
  ::shutdown(aiB, SHUT_RDWR);
}

int BindLoopbackUdp(std::uint16_t* apPort) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  // A 1 MiB receive buffer is asked for before binding; the kernel may cap it, and a failure is
  // ignored.
  const int buffer = 1 << 20;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof(buffer));
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    return -1;
  }
  *apPort = ntohs(address.sin_port);
  return fd;
}

// The dotted address is parsed into network byte order, the form Lookup returns; adding a name
// again replaces its address.
void CNameTable::Add(const std::string& astrName, const std::string& astrDotted) {
  in_addr address{};
  inet_pton(AF_INET, astrDotted.c_str(), &address);
  std::lock_guard<std::mutex> lock(mLock);
  mNames[astrName] = address.s_addr;
}

std::uint32_t CNameTable::Lookup(const std::string& astrName) {
  std::lock_guard<std::mutex> lock(mLock);
  const auto found = mNames.find(astrName);
  return found == mNames.end() ? 0 : found->second;
}

// Port 0 in the bind asks the kernel for a free port, read back by getsockname into musPort; any
// failing step throws with errno's text.
CThreadedTcpServer::CThreadedTcpServer(const char* apName) : mpName(apName) {
  miListenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (miListenFd < 0 ||
      ::bind(miListenFd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(miListenFd, kListenBacklog) != 0 ||
      ::getsockname(miListenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error(std::string(mpName) + ": cannot listen: " + std::strerror(errno));
  }
  musPort = ntohs(address.sin_port);
}

// Closes descriptors still listed, such as adopted ones no thread retired, and the listening
// socket.
CThreadedTcpServer::~CThreadedTcpServer() {
  for (const int fd : mFds) ::close(fd);
  if (miListenFd >= 0) ::close(miListenFd);
}

void CThreadedTcpServer::Start() { mAcceptor = std::thread([this] { AcceptLoop(); }); }

void CThreadedTcpServer::Stop() {
  {
    // Setting the flag and shutting descriptors down under one lock means AcceptLoop and Adopt
    // either see the flag or already have their descriptor in mFds to be shut down here.
    std::lock_guard<std::mutex> lock(mLock);
    mbStopping = true;
    for (const int fd : mFds) ::shutdown(fd, SHUT_RDWR);
  }
  // Wakes the blocked accept.
  ::shutdown(miListenFd, SHUT_RDWR);
  // The acceptor is joined first, so no new connection thread can be added after mThreads is
  // taken.
  if (mAcceptor.joinable()) mAcceptor.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(mLock);
    threads.swap(mThreads);
  }
  // Joined outside mLock because each connection thread ends in Retire, which takes mLock.
  for (std::thread& thread : threads) thread.join();
}

bool CThreadedTcpServer::Stopping() {
  std::lock_guard<std::mutex> lock(mLock);
  return mbStopping;
}

// Closing while holding mLock keeps Stop from shutting down a descriptor number that was just
// closed and possibly reused.
void CThreadedTcpServer::Retire(int aiFd) {
  std::lock_guard<std::mutex> lock(mLock);
  std::erase(mFds, aiFd);
  ::close(aiFd);
}

void CThreadedTcpServer::Adopt(int aiFd) {
  std::lock_guard<std::mutex> lock(mLock);
  mFds.push_back(aiFd);
  // A descriptor adopted after Stop began is shut down at once, so the script's next blocking call
  // ends instead of waiting.
  if (mbStopping) ::shutdown(aiFd, SHUT_RDWR);
}

std::size_t CThreadedTcpServer::AcceptedCount() {
  std::lock_guard<std::mutex> lock(mLock);
  return muiAccepted;
}

bool CThreadedTcpServer::WaitForAccepted(std::size_t auiCount, std::chrono::milliseconds aTimeout) {
  std::unique_lock<std::mutex> lock(mLock);
  // The predicate form rechecks after spurious wake-ups; false when aTimeout passes first.
  return mAccepted.wait_for(lock, aTimeout, [&] { return muiAccepted >= auiCount; });
}

void CThreadedTcpServer::AcceptLoop() {
  for (;;) {
    // Blocks until a connection arrives or Stop shuts the listening socket down, which makes
    // accept fail and ends the loop.
    const int fd = ::accept4(miListenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // shut down
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    // The lock is held through thread creation, so a new thread's Retire waits until this
    // iteration ends, when mFds already holds its descriptor.
    std::lock_guard<std::mutex> lock(mLock);
    if (mbStopping) {
      ::close(fd);
      return;
    }
    mFds.push_back(fd);
    // Indexes count from 0 in accept order; the first connection reaches Serve with index 0.
    const std::size_t index = muiAccepted++;
    mThreads.emplace_back([this, fd, index] {
      Serve(fd, index);
      Retire(fd);
    });
    mAccepted.notify_all();
  }
}

}  // namespace testbed
