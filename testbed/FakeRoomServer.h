#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "testbed/LoopbackTcpServer.h"
#include "testbed/RoomFrameCodec.h"

namespace testbed {

// A frame the fake server received, with its arrival time.
struct ReceivedFrame {
  std::uint8_t mucFlag = 0;
  std::uint16_t musSequence = 0;
  Bytes mBody;
  std::chrono::steady_clock::time_point mArrival;
};

// The room server at its frame level, on 127.0.0.1 and a port of its own.
// What arrives is decoded with the testbed's codec; the test drives it
// through short verbs that act on the current connection (the one the last
// `Accept` took).
class FakeRoomServer final : public CLoopbackTcpServer {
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
  ~FakeRoomServer() override;

  // The next frame received on the current connection.
  std::optional<ReceivedFrame> Receive(std::chrono::milliseconds aTimeout);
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
  // Answers with `aInnerBody` inside the room envelope, as the room server
  // sends every body.
  bool Reply(std::span<const std::uint8_t> aInnerBody);
  Bytes BuildFrame(std::span<const std::uint8_t> aBody);

  // Stops (resumes) reading every connection: what the client sends stays in
  // the socket buffers.
  using CLoopbackTcpServer::ResumeReading;
  using CLoopbackTcpServer::StopReading;

  // Bytes received on the current connection so far.
  std::size_t ReceivedByteCount();
  // Why the current connection's stream could not be decoded ("" while it
  // could).
  std::string DecodeError();

 private:
  struct Stream {
    Bytes mPending;
    std::deque<ReceivedFrame> mFrames;
    std::size_t muiBytes = 0;
    std::string mstrDecodeError;
  };

  void OnAccepted() override;
  void OnReceived(std::size_t auiConnection, std::span<const std::uint8_t> aBytes) override;

  RoomFrameCodec mCodec;
  std::uint16_t musSendSequence = 0;  // test thread only
  std::vector<Stream> mStreams;       // guarded by the server's lock, one per connection
};

}  // namespace testbed
