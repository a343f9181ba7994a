#pragma once

#include <cstdint>
#include <thread>

typedef struct ssl_ctx_st SSL_CTX;

namespace testbed {

// A TLS server on 127.0.0.1 whose certificate (for the address 127.0.0.1,
// valid now) nobody signed: it takes one connection and offers that
// certificate, to show that a client refuses it.
class SelfSignedTlsServer {
 public:
  SelfSignedTlsServer();
  ~SelfSignedTlsServer();
  SelfSignedTlsServer(const SelfSignedTlsServer&) = delete;
  SelfSignedTlsServer& operator=(const SelfSignedTlsServer&) = delete;

  std::uint16_t Port() const { return musPort; }

 private:
  SSL_CTX* mpContext = nullptr;
  int miListenFd = -1;
  std::uint16_t musPort = 0;
  std::thread mThread;
};

}  // namespace testbed
