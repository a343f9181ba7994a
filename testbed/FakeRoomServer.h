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
#include <thread>
#include <vector>

#include "testbed/RoomFrameCodec.h"

namespace testbed {

// A frame the fake server received, with its arrival time.
struct ReceivedFrame {
  std::uint8_t mucFlag = 0;
  std::uint16_t musSequence = 0;
  Bytes mBody;
  std::chrono::steady_clock::time_point mArrival;
};

// The room server at its frame level, on 127.0.0.1 and a port of its own. A
// thread of its own accepts every connection and decodes what arrives with
// the testbed's codec; the test drives it through short verbs that act on
// the current connection (the one the last `Accept` took).
class FakeRoomServer {
 public:
  struct Options {
    // Receive buffer of accepted connections (0: the system's default). A
    // small one makes a client's sends back up soon after `StopReading`.
    int miRecvBufferBytes = 0;
  };

  // Damage done to one otherwise well-formed frame.
  enum class Fault {
    kBadHead,         // first head byte wrong
    kBadTail,         // last tail byte wrong
    kBadLength,       // trailing length differs from the leading one
    kOversizeLength,  // leading length far beyond any frame, one block behind it
  };

  FakeRoomServer();
  explicit FakeRoomServer(const Options& aOptions);
  ~FakeRoomServer();
  FakeRoomServer(const FakeRoomServer&) = delete;
  FakeRoomServer& operator=(const FakeRoomServer&) = delete;

  std::uint16_t Port() const { return musPort; }
  // Waits for a connection that no earlier `Accept` took and makes it current.
  bool Accept(std::chrono::milliseconds aTimeout);
  // The next frame received on the current connection.
  std::optional<ReceivedFrame> Receive(std::chrono::milliseconds aTimeout);
  // Waits until the client closed the current connection.
  bool WaitForPeerClose(std::chrono::milliseconds aTimeout);
  // Waits until the current connection received at least `auiCount` bytes,
  // decodable or not.
  bool WaitForReceivedBytes(std::size_t auiCount, std::chrono::milliseconds aTimeout);

  // Frames built with the testbed's codec, numbered by the server.
  bool SendFrame(std::span<const std::uint8_t> aBody);
  bool SendFrameByteByByte(std::span<const std::uint8_t> aBody);
  // Every frame in one write.
  bool SendFramesCoalesced(const std::vector<Bytes>& aBodies);
  // The frame in two writes, the first `auiSplitAt` bytes long.
  bool SendFrameSplit(std::span<const std::uint8_t> aBody, std::size_t auiSplitAt);
  bool SendFaultyFrame(Fault aFault);
  bool SendRaw(std::span<const std::uint8_t> aBytes);
  // Answers with `aInnerBody` inside the room envelope, as the room server
  // sends every body.
  bool Reply(std::span<const std::uint8_t> aInnerBody);
  Bytes BuildFrame(std::span<const std::uint8_t> aBody);

  // Stops (resumes) reading every connection: what the client sends stays in
  // the socket buffers.
  void StopReading();
  void ResumeReading();
  // End of stream on the current connection (the server's side shut down).
  void Close();
  // Connection reset: the current connection is closed with SO_LINGER 0.
  void Reset();

  std::size_t AcceptedCount();
  // Bytes received on the current connection so far.
  std::size_t ReceivedByteCount();
  // Why the current connection's stream could not be decoded ("" while it
  // could).
  std::string DecodeError();

 private:
  struct Connection {
    int miFd = -1;  // -1 once reset
    Bytes mPending;
    std::deque<ReceivedFrame> mFrames;
    std::size_t muiBytes = 0;
    bool mbPeerClosed = false;
    std::string mstrDecodeError;
  };

  void Run();
  void Wake();
  void ReadFrom(Connection& aConnection);
  Connection* Current();
  bool Write(std::span<const std::uint8_t> aBytes);

  RoomFrameCodec mCodec;
  int miListenFd = -1;
  int miWakeFd = -1;
  std::uint16_t musPort = 0;
  std::uint16_t musSendSequence = 0;  // test thread only

  std::mutex mMutex;
  std::condition_variable mChanged;
  bool mbStop = false;                                    // guarded by mMutex
  bool mbReading = true;                                  // guarded by mMutex
  std::vector<std::unique_ptr<Connection>> mConnections;  // guarded by mMutex
  std::size_t muiTaken = 0;  // guarded by mMutex: connections accepted by the test
  std::thread mThread;
};

}  // namespace testbed
