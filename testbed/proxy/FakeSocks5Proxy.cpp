/*
 * Serves each accepted connection as a SOCKS5 proxy. Negotiate handles the greeting and the
 * optional username/password subnegotiation. Serve reads the request, records each stage in
 * mHandshakes for WaitForHandshake, then runs CONNECT, BIND or UDP ASSOCIATE against loopback
 * targets. Options can force or bend the method, version bytes, reply code and address type to
 * drive a client's error paths. A UDP association binds its own loopback socket, becomes mLatest
 * for the test helpers, and runs RelayDatagrams on a thread while the control connection stays
 * open.
 */
#include "testbed/proxy/FakeSocks5Proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <thread>

namespace testbed {
namespace {

// The method byte telling the client that none of its offered methods is accepted.
constexpr std::uint8_t kNoAcceptableMethod = 0xFF;
constexpr std::uint8_t kRepSucceeded = 0x00;
constexpr std::uint8_t kRepRefused = 0x05;
constexpr std::chrono::milliseconds kPeerWait(10000);
// The domain name put in replies whose address type is set to 0x03.
constexpr char kProxyName[] = "proxy.example";

std::uint32_t Loopback() { return htonl(INADDR_LOOPBACK); }

// SOCKS5 ports travel big-endian: 8080 becomes 1F 90.
void PutBe16(Bytes& aOut, std::uint16_t ausValue) {
  aOut.push_back(static_cast<std::uint8_t>(ausValue >> 8));
  aOut.push_back(static_cast<std::uint8_t>(ausValue));
}

// Writes only the four address bytes in stored order, which is network order for s_addr values.
void PutAddress(Bytes& aOut, std::uint32_t auiAddress) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&auiAddress);
  aOut.insert(aOut.end(), bytes, bytes + 4);
}

// The address must already be in network order; only the port is converted here.
sockaddr_in Endpoint(std::uint32_t auiAddress, std::uint16_t ausPort) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = auiAddress;
  address.sin_port = htons(ausPort);
  return address;
}

}  // namespace

struct FakeSocks5Proxy::Association {
  int miControlFd = -1;
  int miUdpFd = -1;
  std::uint16_t musPort = 0;
  // Taken from getpeername on the control connection, in network order.
  std::uint32_t muiClient = 0;
  std::mutex mLock;
  // Seeded with the port the client named in its UDP ASSOCIATE. While it is 0, any source port on
  // the client's address is accepted, and the first datagram fixes it.
  std::uint16_t musClientPort = 0;  // guarded by mLock; 0 until known
};

FakeSocks5Proxy::FakeSocks5Proxy() : FakeSocks5Proxy(Options()) {}

FakeSocks5Proxy::FakeSocks5Proxy(const Options& aOptions)
    : CThreadedTcpServer("FakeSocks5Proxy"), mOptions(aOptions) {
  Start();
}

FakeSocks5Proxy::~FakeSocks5Proxy() { Stop(); }

void FakeSocks5Proxy::AddName(const std::string& astrName, const std::string& astrDotted) {
  mNames.Add(astrName, astrDotted);
}

std::optional<FakeSocks5Proxy::Handshake> FakeSocks5Proxy::WaitForHandshake(
    std::size_t auiIndex, std::chrono::milliseconds aTimeout) {
  std::unique_lock<std::mutex> lock(mLock);
  // An entry counts only once it is recorded as done. Record is always called with true here, so
  // any recorded entry ends the wait.
  if (!mChanged.wait_for(lock, aTimeout, [&] {
        const auto found = mHandshakes.find(auiIndex);
        return found != mHandshakes.end() && found->second.second;
      })) {
    return std::nullopt;
  }
  return mHandshakes[auiIndex].first;
}

void FakeSocks5Proxy::Record(std::size_t auiIndex, const Handshake& aHandshake, bool abDone) {
  {
    std::lock_guard<std::mutex> lock(mLock);
    mHandshakes[auiIndex] = {aHandshake, abDone};
  }
  mChanged.notify_all();
}

std::uint16_t FakeSocks5Proxy::RelayPort() {
  std::lock_guard<std::mutex> lock(mLock);
  return mLatest ? mLatest->musPort : 0;
}

std::size_t FakeSocks5Proxy::RelayedCount() {
  std::lock_guard<std::mutex> lock(mLock);
  return muiRelayed;
}

// True only if the whole datagram went to the latest association's client port.
bool FakeSocks5Proxy::SendFromRelay(const Bytes& aDatagram) {
  std::shared_ptr<Association> association;
  {
    std::lock_guard<std::mutex> lock(mLock);
    association = mLatest;
  }
  if (!association) return false;
  std::uint16_t port = 0;
  {
    std::lock_guard<std::mutex> lock(association->mLock);
    port = association->musClientPort;
  }
  const sockaddr_in client = Endpoint(association->muiClient, port);
  return ::sendto(association->miUdpFd, aDatagram.data(), aDatagram.size(), 0,
                  reinterpret_cast<const sockaddr*>(&client), sizeof(client)) ==
         static_cast<ssize_t>(aDatagram.size());
}

void FakeSocks5Proxy::CloseLatest() {
  std::lock_guard<std::mutex> lock(mLock);
  // Shutting down the control connection ends Associate's read loop, which then shuts the UDP
  // socket and joins its relay thread.
  if (mLatest) ::shutdown(mLatest->miControlFd, SHUT_RDWR);
}

bool FakeSocks5Proxy::Negotiate(int aiFd, Handshake& aHandshake) {
  // The greeting is a version byte, a method count, and that many method bytes. For example, 05 02
  // 00 02 offers both no authentication and username/password.
  const std::optional<Bytes> head = ReadExactly(aiFd, 2, kPeerWait);
  if (!head) return false;
  const std::optional<Bytes> methods = ReadExactly(aiFd, (*head)[1], kPeerWait);
  if (!methods) return false;
  aHandshake.mGreeting = *head;
  aHandshake.mGreeting.insert(aHandshake.mGreeting.end(), methods->begin(), methods->end());
  if (!mOptions.mbAnswerGreeting) {
    // Silent until the client gives up.
    std::uint8_t byte = 0;
    while (::recv(aiFd, &byte, 1, 0) > 0) {
    }
    return false;
  }
  const auto offered = [&](std::uint8_t aucMethod) {
    return std::find(methods->begin(), methods->end(), aucMethod) != methods->end();
  };
  // With no configured user the proxy wants 0x00 (no authentication), otherwise 0x02
  // (username/password). A forced method is sent even if the client never offered it.
  const std::uint8_t wanted = mOptions.mstrUser.empty() ? 0x00 : 0x02;
  const std::uint8_t method =
      mOptions.mForcedMethod.value_or(offered(wanted) ? wanted : kNoAcceptableMethod);
  if (!WriteAll(aiFd, Bytes{mOptions.mucChoiceVersion, method})) return false;
  // A refusal, or a version byte other than 5, ends negotiation after the choice has been sent.
  if (method == kNoAcceptableMethod || mOptions.mucChoiceVersion != 0x05) return false;
  if (method != 0x02) return true;

  // Subnegotiation is: version and username length, the username, the password length, the
  // password. Each read happens only if the previous one succeeded, and all parts are recorded in
  // order.
  const std::optional<Bytes> user = ReadExactly(aiFd, 2, kPeerWait);
  if (!user) return false;
  const std::optional<Bytes> userName = ReadExactly(aiFd, (*user)[1], kPeerWait);
  const std::optional<Bytes> passwordLength = userName ? ReadExactly(aiFd, 1, kPeerWait) : std::nullopt;
  const std::optional<Bytes> password =
      passwordLength ? ReadExactly(aiFd, (*passwordLength)[0], kPeerWait) : std::nullopt;
  if (!password) return false;
  aHandshake.mAuthentication = *user;
  for (const Bytes* part : {&*userName, &*passwordLength, &*password}) {
    aHandshake.mAuthentication.insert(aHandshake.mAuthentication.end(), part->begin(), part->end());
  }
  const bool accepted = std::string(userName->begin(), userName->end()) == mOptions.mstrUser &&
                        std::string(password->begin(), password->end()) == mOptions.mstrPassword;
  // The default answer is 01 00 to accept and 01 01 to reject. A forced answer is sent as given,
  // and negotiation continues only if it equals 01 00 exactly.
  const Bytes answer = mOptions.mForcedAuthAnswer.value_or(Bytes{0x01, accepted ? std::uint8_t{0} : std::uint8_t{1}});
  return WriteAll(aiFd, answer) && answer == Bytes{0x01, 0x00};
}

void FakeSocks5Proxy::Reply(int aiFd, std::uint8_t aucReply, std::uint32_t auiAddress,
                            std::uint16_t ausPort) {
  // The reply is version, code, a zero reserved byte, address type, address, and big-endian port.
  // A forced reply code replaces aucReply in every reply, including BIND's second reply and the
  // failure replies.
  Bytes reply = {mOptions.mucReplyVersion, mOptions.mForcedReply.value_or(aucReply), 0x00,
                 mOptions.mucReplyAddressType};
  // Room for the longest answer first: growing the four bytes piece by
  // piece, inlined here, has GCC 12 warn of a write past their end.
  reply.reserve(reply.size() + 1 + std::strlen(kProxyName) + 2);
  // Type 0x03 sends kProxyName with its length byte and ignores auiAddress. Any other type sends
  // the four address bytes, even when the type is not 0x01.
  if (mOptions.mucReplyAddressType == 0x03) {
    reply.push_back(static_cast<std::uint8_t>(std::strlen(kProxyName)));
    reply.insert(reply.end(), kProxyName, kProxyName + std::strlen(kProxyName));
  } else {
    PutAddress(reply, auiAddress);
  }
  PutBe16(reply, ausPort);
  WriteAll(aiFd, reply);
}

void FakeSocks5Proxy::Serve(int aiFd, std::size_t auiIndex) {
  Handshake handshake;
  const bool negotiated = Negotiate(aiFd, handshake);
  // The head is VER CMD RSV ATYP; no version check is made on it.
  std::optional<Bytes> head = negotiated ? ReadExactly(aiFd, 4, kPeerWait) : std::nullopt;
  if (!head) {
    Record(auiIndex, handshake, true);
    return;
  }
  handshake.mRequest = *head;
  const std::uint8_t command = (*head)[1];
  std::uint32_t address = 0;
  std::optional<Bytes> destination;
  // ATYP 0x01 reads four address bytes. ATYP 0x03 reads a length byte and a name resolved through
  // mNames, with the length byte put back in front so the record matches the wire. Any other type
  // ends the connection after recording.
  if ((*head)[3] == 0x01) {
    destination = ReadExactly(aiFd, 4, kPeerWait);
    if (destination) std::memcpy(&address, destination->data(), 4);
  } else if ((*head)[3] == 0x03) {
    const std::optional<Bytes> length = ReadExactly(aiFd, 1, kPeerWait);
    destination = length ? ReadExactly(aiFd, (*length)[0], kPeerWait) : std::nullopt;
    if (destination) {
      address = mNames.Lookup(std::string(destination->begin(), destination->end()));
      destination->insert(destination->begin(), (*length)[0]);
    }
  }
  const std::optional<Bytes> port = destination ? ReadExactly(aiFd, 2, kPeerWait) : std::nullopt;
  if (!port) {
    Record(auiIndex, handshake, true);
    return;
  }
  for (const Bytes* part : std::initializer_list<const Bytes*>{&*destination, &*port}) {
    handshake.mRequest.insert(handshake.mRequest.end(), part->begin(), part->end());
  }
  // Recorded before acting, so WaitForHandshake returns even while the command goes on to Splice
  // or Associate.
  Record(auiIndex, handshake, true);
  const std::uint16_t destinationPort = static_cast<std::uint16_t>((*port)[0] << 8 | (*port)[1]);
  // A forced code other than success makes each command refuse or stop early. Reply itself puts
  // that code on the wire.
  const bool refuse = mOptions.mForcedReply.has_value() && *mOptions.mForcedReply != kRepSucceeded;

  if (command == 0x01) {
    const int target = refuse ? -1 : ConnectLoopback(address, destinationPort);
    Reply(aiFd, target >= 0 ? kRepSucceeded : kRepRefused, Loopback(), destinationPort);
    if (target < 0) return;
    Adopt(target);
    Splice(aiFd, target);
  } else if (command == 0x02) {
    // BIND: the proxy listens on an ephemeral loopback port and replies with it. When a peer
    // connects within kPeerWait, it sends a second reply with the peer's address and splices the
    // two.
    std::uint16_t listenPort = 0;
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local = Endpoint(Loopback(), 0);
    socklen_t length = sizeof(local);
    if (listener < 0) return;
    Adopt(listener);
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0 ||
        ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
      // 0x01 is the general failure code, sent with a zero address and port.
      Reply(aiFd, 0x01, 0, 0);
      return;
    }
    listenPort = ntohs(local.sin_port);
    Reply(aiFd, kRepSucceeded, Loopback(), listenPort);
    // The first reply has already carried the forced code, and no connection is accepted.
    if (refuse) return;
    pollfd wait{listener, POLLIN, 0};
    if (::poll(&wait, 1, static_cast<int>(kPeerWait.count())) <= 0) return;
    sockaddr_in peer{};
    length = sizeof(peer);
    const int accepted = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (accepted < 0) return;
    Adopt(accepted);
    Reply(aiFd, kRepSucceeded, peer.sin_addr.s_addr, ntohs(peer.sin_port));
    Splice(aiFd, accepted);
  } else if (command == 0x03) {
    if (refuse) {
      // Reply substitutes the forced code, so the client sees that code, not success.
      Reply(aiFd, kRepSucceeded, 0, 0);
      return;
    }
    // UDP ASSOCIATE: the client's address comes from the control connection's peer, and the port
    // named in the request becomes the initial client UDP port.
    sockaddr_in peer{};
    socklen_t length = sizeof(peer);
    ::getpeername(aiFd, reinterpret_cast<sockaddr*>(&peer), &length);
    Associate(aiFd, peer.sin_addr.s_addr, destinationPort);
  }
}

void FakeSocks5Proxy::Associate(int aiFd, std::uint32_t auiClient, std::uint16_t ausClientPort) {
  auto association = std::make_shared<Association>();
  association->miControlFd = aiFd;
  association->muiClient = auiClient;
  association->musClientPort = ausClientPort;
  association->miUdpFd = BindLoopbackUdp(&association->musPort);
  // If binding fails, the client gets no reply and the connection ends.
  if (association->miUdpFd < 0) return;
  Adopt(association->miUdpFd);
  {
    std::lock_guard<std::mutex> lock(mLock);
    // The newest association replaces mLatest. Older ones keep relaying but are out of reach of
    // the test helpers.
    mLatest = association;
  }
  Reply(aiFd, kRepSucceeded, Loopback(), association->musPort);
  // The lambda copies the shared_ptr, so the Association outlives its thread until the join below.
  std::thread relay([this, association] { RelayDatagrams(*association); });
  // The association lasts as long as the control connection.
  std::uint8_t byte = 0;
  while (::recv(aiFd, &byte, 1, 0) > 0) {
  }
  ::shutdown(association->miUdpFd, SHUT_RDWR);
  relay.join();
}

// Datagrams from the client are unwrapped and forwarded. Datagrams from any other source are
// wrapped in a SOCKS5 UDP header carrying their address and port, then sent to the client.
void FakeSocks5Proxy::RelayDatagrams(Association& aAssociation) {
  Bytes datagram(65536);
  for (;;) {
    sockaddr_in source{};
    socklen_t length = sizeof(source);
    const ssize_t n = ::recvfrom(aAssociation.miUdpFd, datagram.data(), datagram.size(), 0,
                                 reinterpret_cast<sockaddr*>(&source), &length);
    if (n <= 0) return;
    const std::uint16_t sourcePort = ntohs(source.sin_port);
    std::unique_lock<std::mutex> lock(aAssociation.mLock);
    const bool fromClient = source.sin_addr.s_addr == aAssociation.muiClient &&
                            (aAssociation.musClientPort == 0 || aAssociation.musClientPort == sourcePort);
    if (!fromClient) {
      Bytes wrapped = {0x00, 0x00, 0x00, 0x01};
      PutAddress(wrapped, source.sin_addr.s_addr);
      PutBe16(wrapped, sourcePort);
      wrapped.insert(wrapped.end(), datagram.begin(), datagram.begin() + n);
      const sockaddr_in client = Endpoint(aAssociation.muiClient, aAssociation.musClientPort);
      // The lock covers only reading the client endpoint, not the send.
      lock.unlock();
      ::sendto(aAssociation.miUdpFd, wrapped.data(), wrapped.size(), 0,
               reinterpret_cast<const sockaddr*>(&client), sizeof(client));
      continue;
    }
    aAssociation.musClientPort = sourcePort;
    lock.unlock();
    // RSV RSV FRAG ATYP, the address, the port, the data.
    std::size_t at = 4;
    std::uint32_t target = 0;
    // Datagrams shorter than a 10-byte IPv4 header, or with a nonzero FRAG byte, are dropped; the
    // client port has already been fixed above.
    if (n < 10 || datagram[2] != 0x00) continue;
    if (datagram[3] == 0x01) {
      std::memcpy(&target, &datagram[4], 4);
      at = 8;
    } else if (datagram[3] == 0x03) {
      const std::size_t nameLength = datagram[4];
      // A name header needs 5 bytes before the name plus 2 port bytes after it, e.g. a 9-byte name
      // needs n of at least 16.
      if (static_cast<std::size_t>(n) < 7 + nameLength) continue;
      target = mNames.Lookup(std::string(datagram.begin() + 5, datagram.begin() + 5 + static_cast<std::ptrdiff_t>(nameLength)));
      at = 5 + nameLength;
    } else {
      continue;
    }
    const std::uint16_t targetPort = static_cast<std::uint16_t>(datagram[at] << 8 | datagram[at + 1]);
    at += 2;
    // Non-loopback targets, including names that resolve elsewhere, are dropped and not counted.
    if (!IsLoopback(target)) continue;
    const sockaddr_in to = Endpoint(target, targetPort);
    ::sendto(aAssociation.miUdpFd, datagram.data() + at, static_cast<std::size_t>(n) - at, 0,
             reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    // Counted after the send attempt whatever sendto returned, so RelayedCount reflects forwarded
    // attempts.
    std::lock_guard<std::mutex> counted(mLock);
    ++muiRelayed;
  }
}

}  // namespace testbed
