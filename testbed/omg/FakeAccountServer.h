#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testbed/UdpPeer.h"
#include "testbed/omg/OmgWire.h"

namespace testbed {

// One datagram the fake account server received.
struct OmgRequest {
  bool mbDecoded = false;
  std::string mstrError;  // why it did not decode
  OmgFrame mFrame;        // when decoded
  std::vector<std::uint8_t> mRaw;
  std::string mstrFromAddress;
  std::uint16_t musFromPort = 0;
  std::chrono::steady_clock::time_point mArrival;

  std::uint16_t MsgId() const { return mbDecoded ? mFrame.MsgId() : 0; }
};

// An account server on a loopback address: decodes what the client sends
// with its own codec (OmgWire.h) and answers as the test scripts it: answer,
// bare acknowledgement, a message of its own, repeats (send the bytes a verb
// returned again), silence (send nothing), malformed bytes (SendRaw). Used
// from the test thread only.
class FakeAccountServer {
 public:
  // Binds `astrAddress` (127.x.y.z) on `ausPort` (0: any free port).
  explicit FakeAccountServer(const std::string& astrAddress, std::uint16_t ausPort = 0);

  // Servers on each of `aAddresses`, all on one port (the client reaches
  // every account server on the same port). Empty when no port was free on
  // all of them.
  static std::vector<std::unique_ptr<FakeAccountServer>> StartOnCommonPort(
      const std::vector<std::string>& aAddresses);

  bool IsBound() const { return mPeer.IsBound(); }
  const std::string& Address() const { return mPeer.Address(); }
  std::uint32_t AddressHostOrder() const;
  std::uint16_t Port() const { return mPeer.Port(); }

  // The next datagram not taken yet, waiting up to `aTimeout`.
  std::optional<OmgRequest> Receive(std::chrono::milliseconds aTimeout);
  // The next datagram with message id `ausMsgId` not taken yet; others that
  // arrive meanwhile stay for later calls.
  std::optional<OmgRequest> ReceiveMsg(std::uint16_t ausMsgId, std::chrono::milliseconds aTimeout);
  // Every datagram that has arrived so far, taken or not, oldest first.
  std::vector<OmgRequest> History();

  // The key written into the frames this server sends (the default key to
  // begin with).
  void SetSessionKey(const std::string& astrKey) { mstrSessionKey = astrKey; }

  // Answers `aRequest` (reply type 1, its sequence number and user id) with
  // `aBody`, to wherever it came from; also a request another server got.
  // Each returns the datagram it sent, to be repeated with SendRaw.
  std::vector<std::uint8_t> Reply(const OmgRequest& aRequest, const OmgBody& aBody);
  // A bare acknowledgement (reply type 2) of `aRequest`.
  std::vector<std::uint8_t> Ack(const OmgRequest& aRequest);
  // A message of the server's own (reply type 0) to the client that wrote
  // last, under sequence number `ausSeq`.
  std::vector<std::uint8_t> Push(const OmgBody& aBody, std::uint16_t ausSeq);
  // Any frame, to the client that wrote last.
  std::vector<std::uint8_t> SendFrame(const OmgFrame& aFrame);
  // Bytes as they are, to the client that wrote last.
  bool SendRaw(const std::vector<std::uint8_t>& aBytes);

 private:
  // Moves what the peer received into the history and the backlog, waiting
  // up to `aTimeout` for the first datagram. False when none came.
  bool Pull(std::chrono::milliseconds aTimeout);
  std::optional<OmgRequest> Take(const std::function<bool(const OmgRequest&)>& aWanted,
                                 std::chrono::milliseconds aTimeout);
  OmgFrame FrameFor(std::uint16_t ausMsgId, std::uint16_t ausSeq, std::uint8_t aucReplyType,
                    std::uint64_t auiUserId, const std::vector<std::uint8_t>& aBody) const;

  CUdpPeer mPeer;
  std::string mstrSessionKey = kOmgDefaultSessionKey;
  std::vector<OmgRequest> mHistory;
  std::deque<OmgRequest> mBacklog;  // arrived, not taken
  std::string mstrClientAddress;
  std::uint16_t musClientPort = 0;
};

}  // namespace testbed
