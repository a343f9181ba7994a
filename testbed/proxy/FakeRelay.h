#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "testbed/RoomFrameCodec.h"
#include "testbed/proxy/ThreadedTcpServer.h"

namespace testbed {

// The media relay on 127.0.0.1: it takes relay frames over TCP (the room
// frame's layout and cipher, with bodies up to 65518 bytes), written and
// read with the testbed's own OpenSSL codec. A registration gets a UDP
// socket of its own on 127.0.0.1 whose port is the client's public port;
// datagram bodies are sent from it (to loopback addresses only), and every
// datagram it receives goes back to the client framed. A stream connect
// connects onwards and then passes the bytes unframed.
class FakeRelay final : public CThreadedTcpServer {
 public:
  struct Options {
    bool mbAnswerRegistration = true;
    std::uint8_t mucRegistrationResult = 1;  // 1: success
    std::uint8_t mucConnectResult = 1;       // stream connects: 1 success
    // The stream connect's answer goes out in one write with the target's
    // first bytes.
    bool mbAnswerWithFirstBytes = false;
  };
  struct Received {
    std::size_t muiConnection = 0;
    std::uint16_t musSequence = 0;
    std::uint8_t mucFlag = 0;
    Bytes mBody;
  };

  FakeRelay();
  explicit FakeRelay(const Options& aOptions);
  ~FakeRelay() override;

  // A name the relay resolves for bodies that carry one; loopback only.
  void AddName(const std::string& astrName, const std::string& astrDotted);

  // Every body received so far, in order; waits until there are `auiCount`.
  bool WaitForBodies(std::size_t auiCount, std::chrono::milliseconds aTimeout);
  std::vector<Received> Bodies();
  // The public port of the latest registration (0 before one).
  std::uint16_t PublicPort();

  // Frames as the relay sends them, numbered by the relay.
  Bytes Frame(std::span<const std::uint8_t> aBody);
  static Bytes DatagramBody(const std::string& astrSource, std::uint16_t ausPort,
                            std::span<const std::uint8_t> aData);
  // Bytes to the latest connection as they are.
  bool SendRaw(std::span<const std::uint8_t> aBytes);
  // Ends the latest connection with a reset.
  void CloseLatest();
  // Why a client stream could not be decoded ("" while it could).
  std::string DecodeError();

 protected:
  void Serve(int aiFd, std::size_t auiIndex) override;

 private:
  struct Link;
  std::shared_ptr<Link> Latest();
  bool Handle(const std::shared_ptr<Link>& aLink, const RoomFrame& aFrame, Bytes& aPending);
  void Register(const std::shared_ptr<Link>& aLink);
  void ConnectStream(const std::shared_ptr<Link>& aLink, const Bytes& aBody, Bytes& aPending);
  void ForwardDatagram(const std::shared_ptr<Link>& aLink, const Bytes& aBody);
  void RelayBack(const std::shared_ptr<Link>& aLink);
  bool SendFrame(Link& aLink, std::span<const std::uint8_t> aBody, std::span<const std::uint8_t> aAfter = {});

  const Options mOptions;
  CNameTable mNames;
  const RoomFrameCodec mCodec;

  std::mutex mLock;
  std::condition_variable mChanged;
  std::vector<Received> mReceived;             // guarded by mLock
  std::vector<std::shared_ptr<Link>> mLinks;   // guarded by mLock
  std::string mstrDecodeError;                 // guarded by mLock
  std::uint16_t musPublicPort = 0;             // guarded by mLock
};

}  // namespace testbed
