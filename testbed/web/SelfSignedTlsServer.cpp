#include "testbed/web/SelfSignedTlsServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace testbed {
namespace {

constexpr long kValidSeconds = 3600;

template <typename T, void (*Free)(T*)>
struct Freer {
  void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Freer<X509, X509_free>>;

[[noreturn]] void Fail(const char* apWhat) {
  throw std::runtime_error(std::string("SelfSignedTlsServer: ") + apWhat);
}

}  // namespace

SelfSignedTlsServer::SelfSignedTlsServer() {
  const Key key(EVP_EC_gen("P-256"));
  const Certificate certificate(X509_new());
  if (!key || !certificate) Fail("no key or certificate");
  X509* cert = certificate.get();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert), kValidSeconds);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509V3_CTX context;
  X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
  // Valid for the address, so that only the missing signer can fail it.
  X509_EXTENSION* altName =
      X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "IP:127.0.0.1");
  if (altName == nullptr) Fail("no subject alternative name");
  X509_add_ext(cert, altName, -1);
  X509_EXTENSION_free(altName);
  X509_set_pubkey(cert, key.get());
  if (X509_sign(cert, key.get(), EVP_sha256()) == 0) Fail("cannot sign");
  mpContext = SSL_CTX_new(TLS_server_method());
  if (mpContext == nullptr || SSL_CTX_use_certificate(mpContext, cert) != 1 ||
      SSL_CTX_use_PrivateKey(mpContext, key.get()) != 1) {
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
