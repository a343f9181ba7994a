#pragma once

#include <memory>
#include <string>

typedef struct evp_pkey_st EVP_PKEY;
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

 private:
  EVP_PKEY* mpKey = nullptr;
  X509* mpCertificate = nullptr;
};

}  // namespace testbed
