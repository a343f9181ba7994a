/*
 * Puts TLS in front of a plain loopback server. The constructor loads the process identity,
 * listens, and starts an acceptor thread that gives each client its own Relay thread. Every open
 * client and backend descriptor is kept in mOpenFds under mLock. The destructor can therefore set
 * mbStopping, shut all of them down to wake blocked polls and reads, and join the acceptor and
 * then every relay. Descriptors are checked against mbStopping under the same lock before they are
 * registered, so none slips past that shutdown pass.
 */
#include "testbed/web/TlsFront.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>

#include "testbed/web/TestTlsIdentity.h"

namespace testbed {
namespace {

constexpr int kBacklog = 16;
constexpr std::size_t kChunk = 16 * 1024;

// Returns -1 when the socket or the connect fails, closing any socket it made.
int ConnectLoopback(std::uint16_t ausPort) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(ausPort);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Loops over partial sends. MSG_NOSIGNAL makes a closed peer an error return instead of SIGPIPE,
// and a result of 0 or below, other than EINTR, gives false.
bool WriteAll(int aiFd, const char* apData, std::size_t auiSize) {
  while (auiSize > 0) {
    const ssize_t sent = ::send(aiFd, apData, auiSize, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    apData += sent;
    auiSize -= static_cast<std::size_t>(sent);
  }
  return true;
}

}  // namespace

CTlsFront::CTlsFront(std::uint16_t ausBackendPort) : musBackendPort(ausBackendPort) {
  mpContext = NewServerContext(CTestTlsIdentity::Process());
  try {
    miListenFd = ListenOnLoopback(kBacklog, musPort);
  } catch (...) {
    SSL_CTX_free(mpContext);
    throw;
  }
  mAcceptor = std::thread([this] {
    for (;;) {
      const int fd = ::accept4(miListenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        // EINTR and ECONNABORTED are passing conditions; any other error means the listener was
        // shut down.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;  // the listening socket was shut down
      }
      std::lock_guard lock(mLock);
      // Checked under the lock: a client accepted after the destructor's shutdown pass is closed
      // instead of getting a relay.
      if (mbStopping) {
        ::close(fd);
        return;
      }
      mOpenFds.push_back(fd);
      mRelays.emplace_back([this, fd] { Relay(fd); });
    }
  });
}

CTlsFront::~CTlsFront() {
  {
    std::lock_guard lock(mLock);
    mbStopping = true;
    for (const int fd : mOpenFds) ::shutdown(fd, SHUT_RDWR);
  }
  ::shutdown(miListenFd, SHUT_RDWR);  // ends the wait in accept
  mAcceptor.join();
  // No relay starts any more: the list stays as it is.
  for (std::thread& relay : mRelays) relay.join();
  ::close(miListenFd);
  SSL_CTX_free(mpContext);
}

std::string CTlsFront::BaseUrl() const { return "https://127.0.0.1:" + std::to_string(musPort); }

void CTlsFront::Relay(int aiClientFd) {
  SSL* ssl = SSL_new(mpContext);
  const int backend = ssl != nullptr ? ConnectLoopback(musBackendPort) : -1;
  bool registered = false;
  if (backend >= 0) {
    std::lock_guard lock(mLock);
    // A backend connected after stopping stays unregistered; the relay then skips the handshake
    // and only closes.
    if (!mbStopping) {
      mOpenFds.push_back(backend);
      registered = true;
    }
  }
  if (registered && SSL_set_fd(ssl, aiClientFd) == 1 && SSL_accept(ssl) == 1) {
    std::array<char, kChunk> buffer;
    bool open = true;
    while (open) {
      // Bytes OpenSSL has already deciphered are not the socket's to report.
      if (SSL_pending(ssl) == 0) {
        std::array<pollfd, 2> fds{{{aiClientFd, POLLIN, 0}, {backend, POLLIN, 0}}};
        // The poll has no timeout; the destructor's shutdown of either descriptor is what wakes
        // it.
        if (::poll(fds.data(), fds.size(), -1) < 0) {
          if (errno == EINTR) continue;
          break;
        }
        // The backend is served first. A hang-up makes recv return 0, and that or a short
        // SSL_write ends the relay.
        if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
          const ssize_t got = ::recv(backend, buffer.data(), buffer.size(), 0);
          open = got > 0 && SSL_write(ssl, buffer.data(), static_cast<int>(got)) == static_cast<int>(got);
          continue;
        }
        // Neither side is readable, so the loop polls again.
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      }
      // Reached with deciphered bytes pending or with the client readable; a result of 0 or less
      // ends the relay.
      const int got = SSL_read(ssl, buffer.data(), static_cast<int>(buffer.size()));
      open = got > 0 && WriteAll(backend, buffer.data(), static_cast<std::size_t>(got));
    }
    // The close notification is sent only when the handshake succeeded.
    SSL_shutdown(ssl);
  }
  SSL_free(ssl);
  std::lock_guard lock(mLock);
  // Each descriptor leaves the list under the lock before it is closed, so the destructor never
  // shuts down a number the system has already reused.
  for (const int fd : {aiClientFd, backend}) {
    if (fd < 0) continue;
    mOpenFds.erase(std::remove(mOpenFds.begin(), mOpenFds.end(), fd), mOpenFds.end());
    ::close(fd);
  }
}

}  // namespace testbed
