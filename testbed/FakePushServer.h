#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "testbed/LoopbackTcpServer.h"
#include "testbed/PushWire.h"

namespace testbed {

// A push payload the fake server received, with its arrival time.
struct ReceivedPush {
  Bytes mPayload;
  std::chrono::steady_clock::time_point mArrival;
};

// The push server at its frame level, on a loopback address (127.0.0.1
// unless another 127.x.y.z is asked for) and a port of its own. What arrives
// is decoded with the testbed's push codec; the test drives it through short
// verbs that act on the current connection (the one the last `Accept` took).
class FakePushServer final : public CLoopbackTcpServer {
 public:
  // Damage done to one otherwise well-formed frame around a push message.
  enum class Fault {
    kBadHead,        // head byte not 03
    kBadTail,        // tail byte not 07
    kShortTotal,     // total below the 6 bytes of the frame itself
    kOversizeTotal,  // total far beyond any frame, a few bytes behind it
  };

  // `apAddress` must be a dotted 127.x.y.z address.
  explicit FakePushServer(const char* apAddress = "127.0.0.1");
  ~FakePushServer() override;

  // The next payload received on the current connection.
  std::optional<ReceivedPush> Receive(std::chrono::milliseconds aTimeout);

  bool SendPayload(std::span<const std::uint8_t> aPayload);
  bool SendLoginAck(std::uint16_t ausResult, std::span<const std::uint8_t> aPayload = {});
  bool SendPushMessage(std::uint8_t aucEncoding, std::string_view aText);
  bool SendFaultyFrame(Fault aFault);

  // Every byte received on the current connection so far, as it arrived.
  Bytes RawReceived();
  // Why the current connection's stream could not be decoded ("" while it
  // could).
  std::string DecodeError();

 private:
  struct Stream {
    Bytes mRaw;
    Bytes mPending;
    std::deque<ReceivedPush> mPayloads;
    std::string mstrDecodeError;
  };

  void OnAccepted() override;
  void OnReceived(std::size_t auiConnection, std::span<const std::uint8_t> aBytes) override;

  std::vector<Stream> mStreams;  // guarded by the server's lock, one per connection
};

}  // namespace testbed
