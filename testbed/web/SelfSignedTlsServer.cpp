#include "testbed/web/SelfSignedTlsServer.h"

#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "testbed/web/TestTlsIdentity.h"

namespace testbed {

SelfSignedTlsServer::SelfSignedTlsServer() {
  // An identity of its own: the process's is one that clients may trust.
  const CTestTlsIdentity identity;
  mpContext = NewServerContext(identity);
  miListenFd = ListenOnLoopback(4, musPort);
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
