/*
 * Opens a TCP tunnel through an HTTP proxy to a relay server. OpenTunnel connects to the proxy,
 * sends the CONNECT request built by ConnectRequest, and reads until HeaderEnd finds the end of
 * the answer's header, bounded by one deadline and a maximum header size. ParseConnectStatus takes
 * the status code from the first line. Bytes received after the header are returned in aRest so
 * the caller does not lose them. A return of 0 means failure, and it is also what an answer with
 * no readable status yields.
 */
#include "avs/net/HttpTunnel.h"

#include <algorithm>
#include <cstring>

#include "avs/base/Base64.h"
#include "avs/net/RelayLink.h"
#include "avs/net/SocketDescriptor.h"

namespace avs {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
// Nine digits keep status * 10 + digit within a 32-bit unsigned value: the largest, 999999999, is
// below 4294967295.
constexpr std::size_t kMaxStatusDigits = 9;

// Base64 as one line: the encoder breaks MIME lines, which would split the
// header in two.
std::string UnbrokenBase64(std::string_view aText) {
  std::string encoded = CBase64::Encode(aText);
  std::erase_if(encoded, [](char acValue) { return acValue == '\r' || acValue == '\n'; });
  return encoded;
}

// Where the header ends (after its blank line), or npos.
std::size_t HeaderEnd(std::string_view aText) {
  // Both terminators are accepted and the earlier one wins: for "A\n\nB\r\n\r\n", the LF pair at
  // index 1 gives an end of 3.
  const std::size_t crlf = aText.find("\r\n\r\n");
  const std::size_t lf = aText.find("\n\n");
  if (crlf == std::string_view::npos && lf == std::string_view::npos) return std::string_view::npos;
  if (lf == std::string_view::npos || (crlf != std::string_view::npos && crlf < lf)) return crlf + 4;
  return lf + 2;
}

bool IsSpace(char acValue) { return acValue == ' ' || acValue == '\t'; }

}  // namespace

void STunnelSettings::Set(const char* apHost, std::uint16_t ausPort, const char* apUser,
                          const char* apPassword) {
  // Null pointers become empty strings, and an empty user later means no authorization header is
  // sent.
  mstrHost = apHost != nullptr ? apHost : "";
  musPort = ausPort;
  mstrUser = apUser != nullptr ? apUser : "";
  mstrPassword = apPassword != nullptr ? apPassword : "";
}

std::string ConnectRequest(const SRelayServer& aTarget, const STunnelSettings& aProxy) {
  std::string request = "CONNECT " + aTarget.mstrHost + ":" + std::to_string(aTarget.musPort) +
                        " HTTP/1.1";
  request += kLineEnd;
  // Credentials are sent only when a user is set. A password without a user is ignored, and
  // "user:password" is encoded as a whole, so "a:b" becomes "YTpi".
  if (!aProxy.mstrUser.empty()) {
    request += "Proxy-Authorization: Basic " +
               UnbrokenBase64(aProxy.mstrUser + ":" + aProxy.mstrPassword);
    request += kLineEnd;
  }
  request += "Accept: */*\r\n";
  request += "Content-Type: text/html\r\n";
  request += "Proxy-Connection: Keep-Alive\r\n";
  request += "Content-Length: 0\r\n\r\n";
  return request;
}

unsigned ParseConnectStatus(std::string_view aHeader) {
  // The first line ends at the first CR or LF. If there is neither, the whole header is taken as
  // the line.
  const std::size_t lineEnd = aHeader.find_first_of("\r\n");
  std::string_view line = aHeader.substr(0, lineEnd);
  // Skip the version word and the blanks around it.
  while (!line.empty() && IsSpace(line.front())) line.remove_prefix(1);
  while (!line.empty() && !IsSpace(line.front())) line.remove_prefix(1);
  while (!line.empty() && IsSpace(line.front())) line.remove_prefix(1);
  unsigned status = 0;
  std::size_t digits = 0;
  // Parsing stops at the first non-digit: "HTTP/1.1 200 Connection established" yields 200, and a
  // line with no digits after the version yields 0.
  while (digits < line.size() && digits < kMaxStatusDigits && line[digits] >= '0' &&
         line[digits] <= '9') {
    status = status * 10 + static_cast<unsigned>(line[digits] - '0');
    ++digits;
  }
  return status;
}

unsigned OpenTunnel(CSocketDescriptor& aSocket, const SEnv& aEnv, const STunnelSettings& aProxy,
                    const SRelayServer& aTarget, std::vector<std::uint8_t>& aRest) {
  // aRest is cleared first, so it is empty on every failure path.
  aRest.clear();
  if (!ConnectStream(aSocket, aEnv, aProxy.mstrHost, aProxy.musPort, "HTTP proxy")) return 0;
  const std::string request = ConnectRequest(aTarget, aProxy);
  int error = 0;
  aSocket.SendAll({reinterpret_cast<const std::uint8_t*>(request.data()), request.size()}, &error);
  if (error != 0) {
    LogLine(*aEnv.mpLog, "HTTP proxy: the CONNECT request could not be sent");
    return 0;
  }
  // A single deadline covers the whole answer, not each read.
  const std::int64_t deadline = aEnv.mpClock->NowMs() + kProxyAnswerTimeoutMs;
  std::string answer;
  std::uint8_t chunk[1024];
  for (;;) {
    // The header end is searched for before each read, so bytes past the header in the same chunk
    // go to aRest.
    const std::size_t end = HeaderEnd(answer);
    if (end != std::string::npos) {
      aRest.assign(answer.begin() + static_cast<std::ptrdiff_t>(end), answer.end());
      return ParseConnectStatus(std::string_view(answer).substr(0, end));
    }
    // A header end found in the data wins even if the last chunk pushed the answer past the limit.
    // The limit only stops further reading.
    if (answer.size() > kMaxProxyAnswerHeader) {
      LogLine(*aEnv.mpLog, "HTTP proxy: the answer header is longer than %zu bytes",
              kMaxProxyAnswerHeader);
      return 0;
    }
    const CSocketDescriptor::EWait wait = aSocket.WaitReadable(*aEnv.mpClock, deadline);
    if (wait == CSocketDescriptor::EWait::kTimedOut) {
      LogLine(*aEnv.mpLog, "HTTP proxy: no answer to CONNECT within %lld ms",
              static_cast<long long>(kProxyAnswerTimeoutMs));
      return 0;
    }
    // A wait result that is neither readable nor timed out is treated like a closed connection.
    const int count = wait == CSocketDescriptor::EWait::kReadable ? aSocket.ReceiveSome(chunk) : -1;
    if (count <= 0) {
      LogLine(*aEnv.mpLog, "HTTP proxy: the connection ended before the answer to CONNECT");
      return 0;
    }
    answer.append(reinterpret_cast<const char*>(chunk), static_cast<std::size_t>(count));
  }
}

}  // namespace avs
