#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;

namespace testbed {

// https for a plain server on loopback: a TLS server on 127.0.0.1 that
// deciphers each connection and relays it, both ways, to the plain server's
// port, until either side ends it. It offers the process's test identity
// (CTestTlsIdentity::Process()), which a client must be told to trust. One
// thread accepts; each connection has a thread of its own.
class CTlsFront {
 public:
  explicit CTlsFront(std::uint16_t ausBackendPort);
  // Ends every connection still open.
  ~CTlsFront();
  CTlsFront(const CTlsFront&) = delete;
  CTlsFront& operator=(const CTlsFront&) = delete;

  std::uint16_t Port() const { return musPort; }
  // "https://127.0.0.1:PORT": the value for the endpoints' web hosts.
  std::string BaseUrl() const;

 private:
  void Relay(int aiClientFd);

  const std::uint16_t musBackendPort;
  SSL_CTX* mpContext = nullptr;
  int miListenFd = -1;
  std::uint16_t musPort = 0;
  std::mutex mLock;
  bool mbStopping = false;             // guarded by mLock
  std::vector<int> mOpenFds;           // guarded by mLock: shut down to stop
  std::vector<std::thread> mRelays;    // guarded by mLock
  std::thread mAcceptor;
};

}  // namespace testbed
