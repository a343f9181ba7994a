/*
 * A SOCKS5 client that runs over one TCP control connection to a proxy. Configure stores the proxy
 * and the credentials. Handshake validates them, builds the request for mstrDestination, opens a
 * fresh connection, records its local end, and then calls Negotiate (greeting and optional
 * user/password) followed by ReadReply, which stores the relay port from the proxy's answer. Some
 * failures leave a socks5 error code in miLastError. IsAlive probes the control connection without
 * blocking.
 */
#include "avs/net/Socks5Client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <optional>
#include <vector>

#include "avs/net/NetAddress.h"
#include "avs/net/Socks5Format.h"

namespace avs {
namespace {

// Succeeds only when every byte was sent; the partial count is dropped.
bool Send(const CSocketDescriptor& aSocket, std::span<const std::uint8_t> aBytes) {
  int error = 0;
  aSocket.SendAll(aBytes, &error);
  return error == 0;
}

}  // namespace

CSocks5Client::CSocks5Client(const SEnv& aEnv) : mEnv(aEnv) {}

void CSocks5Client::Configure(const std::string& astrProxyHost, std::uint16_t ausProxyPort,
                              const std::string& astrUser, const std::string& astrPassword) {
  // Nothing is checked here; Handshake validates the values.
  mstrProxyHost = astrProxyHost;
  musProxyPort = ausProxyPort;
  mstrUser = astrUser;
  mstrPassword = astrPassword;
}

bool CSocks5Client::Handshake(std::uint8_t aucCommand, std::uint16_t ausPort) {
  // Only a dotted IPv4 proxy host is accepted, with no name lookup; the parsed address is reused
  // for the connect.
  if (!ParseDottedIPv4(mstrProxyHost.c_str(), &muiProxyAddress)) {
    miLastError = socks5::kErrorNoProxy;
    LogLine(*mEnv.mpLog, "SOCKS5: the proxy host must be a dotted IPv4 address");
    return false;
  }
  // This check runs before any connection and leaves miLastError unchanged.
  if (mstrUser.size() > socks5::kMaxField || mstrPassword.size() > socks5::kMaxField) {
    LogLine(*mEnv.mpLog, "SOCKS5: the user name and the password may have at most %zu bytes each",
            socks5::kMaxField);
    return false;
  }
  // The request is built before connecting, so an overlong destination fails without any traffic.
  const std::optional<std::vector<std::uint8_t>> request =
      socks5::Request(aucCommand, mstrDestination, ausPort);
  if (!request) {
    LogLine(*mEnv.mpLog, "SOCKS5: the destination name has more than %zu bytes",
            socks5::kMaxField);
    return false;
  }
  // A new connection each time, so a failed handshake may be tried again.
  if (!mControl.Open(SOCK_STREAM) || !mControl.ConnectIPv4(muiProxyAddress, musProxyPort)) {
    miLastError = socks5::kErrorNoProxy;
    mControl.Close();
    LogLine(*mEnv.mpLog, "SOCKS5: cannot connect to the proxy at %s:%u", mstrProxyHost.c_str(),
            static_cast<unsigned>(musProxyPort));
    return false;
  }
  // The local end of the control connection is recorded in mstrLocalAddress and musLocalPort.
  sockaddr_in local{};
  const int named = mControl.Use(
      [&](int aiDescriptor) {
        socklen_t length = sizeof(local);
        return ::getsockname(aiDescriptor, reinterpret_cast<sockaddr*>(&local), &length);
      },
      -1);
  if (named != 0) return false;
  mstrLocalAddress = DottedIPv4(local.sin_addr.s_addr);
  musLocalPort = ntohs(local.sin_port);

  if (!Negotiate()) return false;
  if (!Send(mControl, *request)) {
    LogLine(*mEnv.mpLog, "SOCKS5: the request could not be sent");
    return false;
  }
  // One absolute deadline, taken after the request was sent, covers every read of the reply.
  return ReadReply(mEnv.mpClock->NowMs() + kAnswerTimeoutMs);
}

bool CSocks5Client::Negotiate() {
  // A non-empty user name decides whether the greeting also offers the user/password method.
  const bool withUser = !mstrUser.empty();
  std::uint8_t choice[2] = {};
  // The answer is two bytes, the version and the chosen method; each exchange gets its own
  // kAnswerTimeoutMs counted from now.
  if (!Send(mControl, socks5::Greeting(withUser)) ||
      !mControl.ReadFully(choice, *mEnv.mpClock, mEnv.mpClock->NowMs() + kAnswerTimeoutMs)) {
    LogLine(*mEnv.mpLog, "SOCKS5: no answer to the greeting");
    return false;
  }
  if (choice[0] != socks5::kVersion) {
    // Only a wrong version closes the connection and sets kErrorNotSocks5.
    miLastError = socks5::kErrorNotSocks5;
    mControl.Close();
    LogLine(*mEnv.mpLog, "SOCKS5: the proxy answered the greeting with version %u",
            static_cast<unsigned>(choice[0]));
    return false;
  }
  if (choice[1] == socks5::kMethodNone) return true;
  // The proxy may pick user/password only when it was offered.
  if (choice[1] != socks5::kMethodUserPassword || !withUser) {
    LogLine(*mEnv.mpLog, "SOCKS5: the proxy chose method 0x%02X, which was not offered",
            static_cast<unsigned>(choice[1]));
    return false;
  }
  std::uint8_t status[2] = {};
  // The optional from Authentication is dereferenced without a check; Handshake, the only caller
  // shown, has already limited both fields to kMaxField.
  if (!Send(mControl, *socks5::Authentication(mstrUser, mstrPassword)) ||
      !mControl.ReadFully(status, *mEnv.mpClock, mEnv.mpClock->NowMs() + kAnswerTimeoutMs)) {
    LogLine(*mEnv.mpLog, "SOCKS5: no answer to the authentication");
    return false;
  }
  // The status holds the sub-negotiation version and the acceptance code.
  if (status[0] != socks5::kAuthVersion || status[1] != socks5::kAuthAccepted) {
    LogLine(*mEnv.mpLog, "SOCKS5: the proxy refused the user name and password");
    return false;
  }
  return true;
}

bool CSocks5Client::ReadReply(std::int64_t aiDeadlineMs) {
  std::uint8_t head[socks5::kReplyHeadLength] = {};
  std::uint8_t first = 0;
  if (!mControl.ReadFully(head, *mEnv.mpClock, aiDeadlineMs)) {
    LogLine(*mEnv.mpLog, "SOCKS5: no reply to the request");
    return false;
  }
  // 0 means that ReplyError accepted the head.
  miLastError = socks5::ReplyError(head);
  // Every address is at least one byte long; a name's first byte is its
  // length.
  std::optional<std::size_t> length;
  // The first address byte is read only after an accepted head. If that read fails, `length` stays
  // empty with no error, and the method ends as "cut short".
  if (miLastError == 0 && mControl.ReadFully({&first, 1}, *mEnv.mpClock, aiDeadlineMs)) {
    length = socks5::ReplyAddressLength(head[3], first);
    if (!length) miLastError = socks5::kErrorReply;
  }
  if (miLastError != 0) {
    LogLine(*mEnv.mpLog, "SOCKS5: the proxy refused the request (version %u, reply %u, address type %u)",
            static_cast<unsigned>(head[0]), static_cast<unsigned>(head[1]),
            static_cast<unsigned>(head[3]));
    return false;
  }
  // `rest` spans the whole address and port as ReplyAddressLength counts them; its first byte was
  // already read, so only the remainder is read and the first byte is put back before ReplyPort
  // reads the port.
  std::vector<std::uint8_t> rest(length.value_or(0));
  if (!length || !mControl.ReadFully(std::span(rest).subspan(1), *mEnv.mpClock, aiDeadlineMs)) {
    LogLine(*mEnv.mpLog, "SOCKS5: the reply was cut short");
    return false;
  }
  rest[0] = first;
  musRelayPort = socks5::ReplyPort(rest);
  return true;
}

bool CSocks5Client::IsAlive() const {
  // No pending input, or pending data peeked without being consumed, means alive; a poll error, a
  // peek that finds the end of the stream or an error, or no descriptor at all means not alive.
  return mControl.Use(
             [](int aiDescriptor) {
               pollfd wait{aiDescriptor, POLLIN, 0};
               const int ready = ::poll(&wait, 1, 0);
               if (ready < 0) return 0;
               if (ready == 0) return 1;
               std::uint8_t byte = 0;
               return ::recv(aiDescriptor, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0 ? 1 : 0;
             },
             0) == 1;
}

}  // namespace avs
