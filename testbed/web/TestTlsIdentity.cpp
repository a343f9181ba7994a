#include "testbed/web/TestTlsIdentity.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace testbed {
namespace {

constexpr long kValidSeconds = 3600;

[[noreturn]] void Fail(const char* apWhat) { throw std::runtime_error(std::string("test TLS: ") + apWhat); }

}  // namespace

CTestTlsIdentity::CTestTlsIdentity() : mpKey(EVP_EC_gen("P-256")), mpCertificate(X509_new()) {
  // A throwing constructor runs no destructor, so whichever half was made is freed here; the
  // OpenSSL free calls accept null.
  if (mpKey == nullptr || mpCertificate == nullptr) {
    EVP_PKEY_free(mpKey);
    X509_free(mpCertificate);
    Fail("no key or certificate");
  }
  X509* cert = mpCertificate;
  // Version field 2 is X.509 v3, which the subject alternative name extension needs.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  // The start lies a minute back, so a check made in the same second already finds the certificate
  // valid.
  X509_gmtime_adj(X509_getm_notBefore(cert), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert), kValidSeconds);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                             -1, 0);
  // Issuer equals subject, which is what makes the certificate self-issued.
  X509_set_issuer_name(cert, name);
  X509V3_CTX context;
  // Both the issuer and the subject of the extension context are this certificate.
  X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
  // Valid for the address, so that only the missing signer can fail it.
  X509_EXTENSION* altName = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "IP:127.0.0.1");
  if (altName == nullptr) Fail("no subject alternative name");
  X509_add_ext(cert, altName, -1);
  X509_EXTENSION_free(altName);
  X509_set_pubkey(cert, mpKey);
  // The certificate is signed by its own key, so no authority vouches for it.
  if (X509_sign(cert, mpKey, EVP_sha256()) == 0) Fail("cannot sign");
}

CTestTlsIdentity::~CTestTlsIdentity() {
  X509_free(mpCertificate);
  EVP_PKEY_free(mpKey);
}

const CTestTlsIdentity& CTestTlsIdentity::Process() {
  // A function-local static is built once, even under concurrent first calls, and lives until
  // exit.
  static const CTestTlsIdentity identity;
  return identity;
}

std::string CTestTlsIdentity::SpkiSha256Base64() const {
  // A first call with no output buffer only measures the DER length.
  const int length = i2d_PUBKEY(mpKey, nullptr);
  if (length <= 0) Fail("cannot write the public key");
  std::vector<unsigned char> der(static_cast<std::size_t>(length));
  unsigned char* cursor = der.data();
  // The second call writes the DER and advances `cursor` past it.
  i2d_PUBKEY(mpKey, &cursor);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(der.data(), der.size(), digest);
  // Base64 turns each 3 bytes into 4 characters: a 32-byte digest gives 4 * 11 = 44 characters,
  // the last one an "=" pad.
  std::string text(4 * ((sizeof(digest) + 2) / 3), '\0');
  EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), digest, sizeof(digest));
  return text;
}

std::string CTestTlsIdentity::CertificatePem() const {
  BIO* memory = BIO_new(BIO_s_mem());
  if (memory == nullptr || PEM_write_bio_X509(memory, mpCertificate) != 1) {
    BIO_free(memory);
    Fail("cannot write the certificate");
  }
  char* data = nullptr;
  // The BIO's memory is not NUL-terminated and belongs to the BIO, so it is copied by length
  // before the BIO is freed.
  const long length = BIO_get_mem_data(memory, &data);
  std::string pem(data, static_cast<std::size_t>(length));
  BIO_free(memory);
  return pem;
}

SSL_CTX* NewServerContext(const CTestTlsIdentity& aIdentity) {
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (context == nullptr || SSL_CTX_use_certificate(context, aIdentity.Certificate()) != 1 ||
      SSL_CTX_use_PrivateKey(context, aIdentity.Key()) != 1) {
    SSL_CTX_free(context);
    Fail("cannot set up a server context");
  }
  return context;
}

int ListenOnLoopback(int aiBacklog, std::uint16_t& ausPort) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The port is left at 0, so the kernel picks a free one, and getsockname reads it back.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(fd, aiBacklog) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // The message is taken before close, which can change errno.
    const std::string error = std::strerror(errno);
    if (fd >= 0) ::close(fd);
    Fail(error.c_str());
  }
  ausPort = ntohs(address.sin_port);
  return fd;
}

}  // namespace testbed
