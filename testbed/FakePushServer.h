#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "testbed/PushWire.h"

namespace testbed {

// A push payload the fake server received, with its arrival time.
struct ReceivedPush {
  Bytes mPayload;
  std::chrono::steady_clock::time_point mArrival;
};

// The push server at its frame level, on a loopback address (127.0.0.1
// unless another 127.x.y.z is asked for) and a port of its own. A thread of
// its own accepts every connection and decodes what arrives with the
// testbed's push codec; the test drives it through short verbs that act on
// the current connection (the one the last `Accept` took).
class FakePushServer {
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
  ~FakePushServer();
  FakePushServer(const FakePushServer&) = delete;
  FakePushServer& operator=(const FakePushServer&) = delete;

  const std::string& Address() const { return mstrAddress; }
  std::uint16_t Port() const { return musPort; }

  // Waits for a connection that no earlier `Accept` took and makes it current.
  bool Accept(std::chrono::milliseconds aTimeout);
  // The next payload received on the current connection.
  std::optional<ReceivedPush> Receive(std::chrono::milliseconds aTimeout);
  // Waits until the client closed the current connection.
  bool WaitForPeerClose(std::chrono::milliseconds aTimeout);

  bool SendPayload(std::span<const std::uint8_t> aPayload);
  bool SendLoginAck(std::uint16_t ausResult, std::span<const std::uint8_t> aPayload = {});
  bool SendPushMessage(std::uint8_t aucEncoding, std::string_view aText);
  bool SendFaultyFrame(Fault aFault);
  bool SendRaw(std::span<const std::uint8_t> aBytes);

  // End of stream on the current connection (the server's side shut down).
  void Close();
  // Connection reset: the current connection is closed with SO_LINGER 0.
  void Reset();

  std::size_t AcceptedCount();
  // Every byte received on the current connection so far, as it arrived.
  Bytes RawReceived();
  // Why the current connection's stream could not be decoded ("" while it
  // could).
  std::string DecodeError();

 private:
  struct Connection {
    int miFd = -1;  // -1 once reset
    Bytes mRaw;
    Bytes mPending;
    std::deque<ReceivedPush> mPayloads;
    bool mbPeerClosed = false;
    std::string mstrDecodeError;
  };

  void Run();
  void Wake();
  void ReadFrom(Connection& aConnection);
  Connection* Current();
  bool Write(std::span<const std::uint8_t> aBytes);

  std::string mstrAddress;
  int miListenFd = -1;
  int miWakeFd = -1;
  std::uint16_t musPort = 0;

  std::mutex mMutex;
  std::condition_variable mChanged;
  bool mbStop = false;                                    // guarded by mMutex
  std::vector<std::unique_ptr<Connection>> mConnections;  // guarded by mMutex
  std::size_t muiTaken = 0;  // guarded by mMutex: connections accepted by the test
  std::thread mThread;
};

}  // namespace testbed
