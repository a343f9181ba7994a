#pragma once

#include <cstdint>
#include <string>

#include "avs/net/Transport.h"

namespace avs {

// The proxy a transport goes through, set before Create.
struct SProxySettings {
  std::uint16_t musKind = kProxyNone;
  std::string mstrHost;
  std::uint16_t musPort = 1080;
  std::string mstrUser;      // empty: no authentication
  std::string mstrPassword;  // never logged

  // Stores host and port, and user and password when `apUser` is not null.
  // A text longer than its field (257 bytes for the host, 256 for the
  // others) is refused rather than cut: a cut host or password would fail
  // later, further from its cause.
  bool SetServer(const char* apHost, std::uint16_t ausPort, const char* apUser,
                 const char* apPassword);
  // Whether the kind goes through a proxy path (SOCKS5, HTTP tunnel, TCP
  // relay); any other kind is the plain path.
  bool UsesProxyPath() const {
    return musKind == kProxySocks5 || musKind == kProxyHttpTunnel || musKind == kProxyTcpRelay;
  }
};

}  // namespace avs
