#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "avs/base/Env.h"
#include "avs/net/RelaySettings.h"

// The HTTP CONNECT tunnel to the relay: the proxy is asked for a TCP
// connection to the relay and the relay's frames travel inside it.
namespace avs {

class CSocketDescriptor;

// The HTTP proxy and its credentials (an empty user: none).
struct STunnelSettings {
  std::string mstrHost;  // dotted address or host name
  std::uint16_t musPort = 0;
  std::string mstrUser;
  std::string mstrPassword;  // never logged

  // Null texts are empty.
  void Set(const char* apHost, std::uint16_t ausPort, const char* apUser, const char* apPassword);
};

// How long the proxy may take to answer CONNECT: it connects onwards first.
inline constexpr std::int64_t kProxyAnswerTimeoutMs = 10000;
// The longest answer header read.
inline constexpr std::size_t kMaxProxyAnswerHeader = 8192;
inline constexpr unsigned kTunnelOpened = 200;

// The request, lines ending in CR LF:
//   CONNECT host:port HTTP/1.1
//   Proxy-Authorization: Basic base64(user ":" password)   (only with a user)
//   Accept: */*
//   Content-Type: text/html
//   Proxy-Connection: Keep-Alive
//   Content-Length: 0
//   (blank line)
// The Base64 text is one unbroken line, however long the credentials.
std::string ConnectRequest(const SRelayServer& aTarget, const STunnelSettings& aProxy);

// The status code in an answer header whose first line reads
// "version code ..."; 0 when the second word does not start with a digit.
unsigned ParseConnectStatus(std::string_view aHeader);

// Connects `aSocket` to the proxy, asks it for a tunnel to `aTarget` and
// reads its answer header up to the blank line. Returns the status (0 when
// the proxy could not be reached or gave no readable header in time); the
// bytes that came after the blank line go to `aRest`, since they are the
// tunnel's first.
unsigned OpenTunnel(CSocketDescriptor& aSocket, const SEnv& aEnv, const STunnelSettings& aProxy,
                    const SRelayServer& aTarget, std::vector<std::uint8_t>& aRest);

}  // namespace avs
