#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "testbed/proxy/ThreadedTcpServer.h"

namespace testbed {

// A SOCKS5 proxy on 127.0.0.1, written from RFC 1928 and RFC 1929 with its
// own byte handling. It records each connection's greeting, authentication
// and request, and can be told to answer wrongly. CONNECT and BIND splice
// the control connection with the peer; UDP ASSOCIATE opens a relay on
// 127.0.0.1 that forwards the client's datagrams (to loopback targets
// only) and wraps every other datagram for the client.
class FakeSocks5Proxy final : public CThreadedTcpServer {
 public:
  struct Options {
    // Credentials the proxy asks for (an empty user: none).
    std::string mstrUser;
    std::string mstrPassword;
    bool mbAnswerGreeting = true;
    std::uint8_t mucChoiceVersion = 0x05;
    // The method chosen, whatever was offered.
    std::optional<std::uint8_t> mForcedMethod;
    // The authentication's answer, whatever the credentials.
    std::optional<Bytes> mForcedAuthAnswer;
    std::uint8_t mucReplyVersion = 0x05;
    std::optional<std::uint8_t> mForcedReply;  // REP
    std::uint8_t mucReplyAddressType = 0x01;   // 01, 03 (a name) or anything else
  };
  struct Handshake {
    Bytes mGreeting;
    Bytes mAuthentication;
    Bytes mRequest;
  };

  FakeSocks5Proxy();
  explicit FakeSocks5Proxy(const Options& aOptions);
  ~FakeSocks5Proxy() override;

  // A name the proxy resolves for requests and datagrams; loopback only.
  void AddName(const std::string& astrName, const std::string& astrDotted);

  // The handshake of connection `auiIndex`, once its request (or, when the
  // proxy stops earlier, its last step) has arrived.
  std::optional<Handshake> WaitForHandshake(std::size_t auiIndex, std::chrono::milliseconds aTimeout);

  // The UDP relay of the latest association (0 before one).
  std::uint16_t RelayPort();
  // The client's datagrams that the relay forwarded, headers included.
  std::size_t RelayedCount();
  // Bytes from the relay to the client's datagram socket as they are.
  bool SendFromRelay(const Bytes& aDatagram);
  // Ends the latest association's control connection, which ends the
  // association.
  void CloseLatest();

 protected:
  void Serve(int aiFd, std::size_t auiIndex) override;

 private:
  struct Association;
  bool Negotiate(int aiFd, Handshake& aHandshake);
  void Reply(int aiFd, std::uint8_t aucReply, std::uint32_t auiAddress, std::uint16_t ausPort);
  void Associate(int aiFd, std::uint32_t auiClient, std::uint16_t ausClientPort);
  void RelayDatagrams(Association& aAssociation);
  void Record(std::size_t auiIndex, const Handshake& aHandshake, bool abDone);

  const Options mOptions;
  CNameTable mNames;
  std::mutex mLock;
  std::condition_variable mChanged;
  std::map<std::size_t, std::pair<Handshake, bool>> mHandshakes;  // guarded by mLock
  std::shared_ptr<Association> mLatest;                          // guarded by mLock
  std::size_t muiRelayed = 0;                                    // guarded by mLock
};

}  // namespace testbed
