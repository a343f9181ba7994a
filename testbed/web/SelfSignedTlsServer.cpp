#include "testbed/web/SelfSignedTlsServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "testbed/web/TestTlsIdentity.h"

namespace testbed {
namespace {

[[noreturn]] void Fail(const char* apWhat) {
  throw std::runtime_error(std::string("SelfSignedTlsServer: ") + apWhat);
}

}  // namespace

SelfSignedTlsServer::SelfSignedTlsServer() {
  // An identity of its own: the process's is one that clients may trust.
  const CTestTlsIdentity identity;
  mpContext = SSL_CTX_new(TLS_server_method());
  if (mpContext == nullptr || SSL_CTX_use_certificate(mpContext, identity.Certificate()) != 1 ||
      SSL_CTX_use_PrivateKey(mpContext, identity.Key()) != 1) {
    Fail("cannot set up TLS");
  }

  miListenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (miListenFd < 0 ||
      ::bind(miListenFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(miListenFd, 4) != 0 ||
      ::getsockname(miListenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    Fail(std::strerror(errno));
  }
  musPort = ntohs(address.sin_port);
  mThread = std::thread([this] {
    const int fd = ::accept4(miListenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    SSL* ssl = SSL_new(mpContext);
    SSL_set_fd(ssl, fd);
    SSL_accept(ssl);  // fails when the client refuses the certificate
    SSL_free(ssl);
    ::close(fd);
  });
}

SelfSignedTlsServer::~SelfSignedTlsServer() {
  ::shutdown(miListenFd, SHUT_RDWR);  // ends a wait in accept
  mThread.join();
  ::close(miListenFd);
  SSL_CTX_free(mpContext);
}

}  // namespace testbed
