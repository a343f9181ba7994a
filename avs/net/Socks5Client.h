#pragma once

#include <cstdint>
#include <string>

#include "avs/base/Env.h"
#include "avs/net/SocketDescriptor.h"

namespace avs {

// What the SOCKS5 datagram and stream sockets share: the proxy settings, the
// control connection to the proxy and the handshake over it (method choice,
// user name and password when a user is set, one request and its reply).
// The proxy host must be a dotted IPv4 address.
//
// Threads: the handshake runs on the owner's thread; the fields it sets are
// read by the traffic threads only after it succeeded.
class CSocks5Client {
 public:
  CSocks5Client(const CSocks5Client&) = delete;
  CSocks5Client& operator=(const CSocks5Client&) = delete;

  // An empty user offers no authentication. Never logged.
  void Configure(const std::string& astrProxyHost, std::uint16_t ausProxyPort,
                 const std::string& astrUser, const std::string& astrPassword);

  // Why the last handshake failed (socks5::kError...), 0 when none did.
  int LastError() const { return miLastError; }
  // BND.PORT of the last successful reply.
  std::uint16_t RelayPort() const { return musRelayPort; }
  // The control connection's local end.
  const std::string& LocalAddress() const { return mstrLocalAddress; }
  std::uint16_t LocalPort() const { return musLocalPort; }
  int ControlDescriptor() const { return mControl.Get(); }
  // Whether the proxy still holds the control connection: nothing to read,
  // or bytes not yet read; false once it closed it.
  bool IsAlive() const;

  // How long the proxy may take over each answer of the handshake: 7 s and
  // 400 µs, which the millisecond clock rounds up.
  static constexpr std::int64_t kAnswerTimeoutMs = 7001;

 protected:
  // `aEnv`'s objects must outlive the client.
  explicit CSocks5Client(const SEnv& aEnv);
  ~CSocks5Client() = default;

  // Connects a new control connection to the proxy and asks for `aucCommand`
  // with the destination host and `ausPort`. False, with the reason in
  // LastError where it has a code, and a log line.
  bool Handshake(std::uint8_t aucCommand, std::uint16_t ausPort);
  // Reads one reply whole, waiting until `aiDeadlineMs` on the clock; its
  // BND.PORT becomes the relay port.
  bool ReadReply(std::int64_t aiDeadlineMs);

  const SEnv mEnv;
  std::string mstrDestination;  // DST.ADDR of the next request
  std::uint32_t muiProxyAddress = 0;  // network byte order, after a handshake
  CSocketDescriptor mControl;

 private:
  bool Negotiate();

  std::string mstrProxyHost;
  std::uint16_t musProxyPort = 0;
  std::string mstrUser;
  std::string mstrPassword;
  int miLastError = 0;
  std::uint16_t musRelayPort = 0;
  std::string mstrLocalAddress;
  std::uint16_t musLocalPort = 0;
};

}  // namespace avs
