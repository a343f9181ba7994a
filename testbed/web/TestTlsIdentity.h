#pragma once

#include <cstdint>
#include <string>

typedef struct evp_pkey_st EVP_PKEY;
typedef struct ssl_ctx_st SSL_CTX;
typedef struct x509_st X509;

namespace testbed {

// A key and a certificate for the address 127.0.0.1, valid for an hour from
// now, that the key signed itself: nobody vouches for it, so a client takes
// it only when told to trust that key.
class CTestTlsIdentity {
 public:
  // A new key and certificate; throws when OpenSSL cannot make them.
  CTestTlsIdentity();
  ~CTestTlsIdentity();
  CTestTlsIdentity(const CTestTlsIdentity&) = delete;
  CTestTlsIdentity& operator=(const CTestTlsIdentity&) = delete;

  // The identity of every TLS front of this process (CTlsFront), made on
  // first use, so a client can be told before it starts which key to trust.
  static const CTestTlsIdentity& Process();

  EVP_PKEY* Key() const { return mpKey; }
  X509* Certificate() const { return mpCertificate; }
  // Base64 of the SHA-256 digest of the certificate's public key (its DER
  // SubjectPublicKeyInfo): the value of Chromium's
  // --ignore-certificate-errors-spki-list.
  std::string SpkiSha256Base64() const;
  // The certificate in PEM, for a client that takes a list of trusted
  // certificates.
  std::string CertificatePem() const;

 private:
  EVP_PKEY* mpKey = nullptr;
  X509* mpCertificate = nullptr;
};

// A TLS server context that offers `aIdentity`; throws when OpenSSL cannot
// make it. The caller frees it (SSL_CTX_free).
SSL_CTX* NewServerContext(const CTestTlsIdentity& aIdentity);

// A TCP socket listening on 127.0.0.1 on a free port, which goes into
// `ausPort`; throws when there is none. The caller closes it.
int ListenOnLoopback(int aiBacklog, std::uint16_t& ausPort);

}  // namespace testbed
