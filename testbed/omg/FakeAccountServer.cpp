/*
 * A fake account server for tests, built on a UDP peer. Pull drains received datagrams, decodes
 * each, and appends it to both the full history and the backlog of requests not yet taken. Take,
 * Receive and ReceiveMsg hand out backlog entries oldest first. Reply and Ack answer a given
 * request at its source. Push, SendFrame and SendRaw go to whichever client wrote last, so they
 * send nothing until a datagram has arrived.
 */
#include "testbed/omg/FakeAccountServer.h"

#include <arpa/inet.h>

namespace testbed {

namespace {

// Reads the little-endian message id that a body's first two bytes carry.
std::uint16_t MsgIdOf(const OmgBody& aBody) {
  const std::vector<std::uint8_t>& bytes = aBody.Bytes();
  return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

}  // namespace

FakeAccountServer::FakeAccountServer(const std::string& astrAddress, std::uint16_t ausPort)
    : mPeer(astrAddress, ausPort) {}

// Binds the first address on any free port, then tries that same port on the other addresses. If
// any of those fails, the whole set goes out of scope and is unbound, and the next attempt starts
// over with a fresh port. If the first address cannot bind at all, or no addresses are given, the
// result is empty.
std::vector<std::unique_ptr<FakeAccountServer>> FakeAccountServer::StartOnCommonPort(
    const std::vector<std::string>& aAddresses) {
  constexpr int kAttempts = 20;
  for (int attempt = 0; attempt < kAttempts && !aAddresses.empty(); ++attempt) {
    std::vector<std::unique_ptr<FakeAccountServer>> servers;
    servers.push_back(std::make_unique<FakeAccountServer>(aAddresses[0]));
    if (!servers[0]->IsBound()) {
      return {};
    }
    const std::uint16_t usPort = servers[0]->Port();
    bool bAll = true;
    for (std::size_t i = 1; i < aAddresses.size() && bAll; ++i) {
      servers.push_back(std::make_unique<FakeAccountServer>(aAddresses[i], usPort));
      bAll = servers.back()->IsBound();
    }
    if (bAll) {
      return servers;
    }
  }
  return {};
}

std::uint32_t FakeAccountServer::AddressHostOrder() const {
  in_addr address{};
  inet_pton(AF_INET, Address().c_str(), &address);
  return ntohl(address.s_addr);
}

bool FakeAccountServer::Pull(std::chrono::milliseconds aTimeout) {
  bool bAny = false;
  // Only the first receive waits for the timeout. After that, zero-timeout receives collect just
  // what is already queued, and the loop stops at the first empty one.
  for (auto next = mPeer.Receive(aTimeout); next;
       next = mPeer.Receive(std::chrono::milliseconds(0))) {
    OmgRequest request;
    request.mRaw = next->mBytes;
    request.mstrFromAddress = next->mstrFromAddress;
    request.musFromPort = next->musFromPort;
    request.mArrival = next->mArrival;
    // A datagram that fails to decode is still recorded, with its error and mbDecoded false, so
    // its MsgId reads 0.
    if (auto frame = DecodeOmgDatagram(request.mRaw, &request.mstrError)) {
      request.mbDecoded = true;
      request.mFrame = std::move(*frame);
    }
    // Remembers the sender of the latest datagram. Push, SendFrame and SendRaw use it as their
    // destination.
    mstrClientAddress = request.mstrFromAddress;
    musClientPort = request.musFromPort;
    // The history gets a copy before the request is moved into the backlog, so taking a request
    // never removes it from History.
    mHistory.push_back(request);
    mBacklog.push_back(std::move(request));
    bAny = true;
  }
  return bAny;
}

std::optional<OmgRequest> FakeAccountServer::Take(
    const std::function<bool(const OmgRequest&)>& aWanted, std::chrono::milliseconds aTimeout) {
  const auto deadline = std::chrono::steady_clock::now() + aTimeout;
  for (;;) {
    // Scans oldest first and removes only the first match. Unmatched requests keep their order for
    // later calls.
    for (auto it = mBacklog.begin(); it != mBacklog.end(); ++it) {
      if (aWanted(*it)) {
        OmgRequest request = std::move(*it);
        mBacklog.erase(it);
        return request;
      }
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Pull returning true means something arrived, not that it matched, so the loop rescans. It
    // ends once the deadline, rounded down to whole milliseconds, has passed or a wait brings
    // nothing.
    if (left.count() <= 0 || !Pull(left)) {
      return std::nullopt;
    }
  }
}

std::optional<OmgRequest> FakeAccountServer::Receive(std::chrono::milliseconds aTimeout) {
  return Take([](const OmgRequest&) { return true; }, aTimeout);
}

std::optional<OmgRequest> FakeAccountServer::ReceiveMsg(std::uint16_t ausMsgId,
                                                        std::chrono::milliseconds aTimeout) {
  // Requests that did not decode have message id 0, so asking for id 0 also matches them.
  return Take([ausMsgId](const OmgRequest& aRequest) { return aRequest.MsgId() == ausMsgId; },
              aTimeout);
}

std::vector<OmgRequest> FakeAccountServer::History() {
  // A zero-wait pull first, so datagrams already waiting in the peer also show up in the returned
  // history.
  Pull(std::chrono::milliseconds(0));
  return mHistory;
}

OmgFrame FakeAccountServer::FrameFor(std::uint16_t ausMsgId, std::uint16_t ausSeq,
                                     std::uint8_t aucReplyType, std::uint64_t auiUserId,
                                     const std::vector<std::uint8_t>& aBody) const {
  // Fields not set here, such as the kind, need-reply flag and trailer, keep OmgFrame's defaults.
  // Every frame carries the session key current at send time.
  OmgFrame frame;
  frame.musClearMsgId = ausMsgId;
  frame.mBody = aBody;
  frame.musSeq = ausSeq;
  frame.mucReplyType = aucReplyType;
  frame.muiUserId = auiUserId;
  frame.mstrSessionKey = mstrSessionKey;
  return frame;
}

std::vector<std::uint8_t> FakeAccountServer::Reply(const OmgRequest& aRequest,
                                                   const OmgBody& aBody) {
  const OmgFrame frame =
      FrameFor(MsgIdOf(aBody), aRequest.mFrame.musSeq, 1, aRequest.mFrame.muiUserId, aBody.Bytes());
  const std::vector<std::uint8_t> bytes = EncodeOmgDatagram(frame);
  // Sent to the request's own source rather than the last client, so one server can answer a
  // request another server received.
  mPeer.SendRaw(bytes, aRequest.mstrFromAddress, aRequest.musFromPort);
  return bytes;
}

std::vector<std::uint8_t> FakeAccountServer::Ack(const OmgRequest& aRequest) {
  // The acknowledgement carries the request's message id and nothing else.
  const OmgFrame frame = FrameFor(aRequest.MsgId(), aRequest.mFrame.musSeq, 2,
                                  aRequest.mFrame.muiUserId, OmgBody(aRequest.MsgId()).Bytes());
  const std::vector<std::uint8_t> bytes = EncodeOmgDatagram(frame);
  mPeer.SendRaw(bytes, aRequest.mstrFromAddress, aRequest.musFromPort);
  return bytes;
}

std::vector<std::uint8_t> FakeAccountServer::Push(const OmgBody& aBody, std::uint16_t ausSeq) {
  // Own messages carry user id 0 and sequence number ausSeq as given.
  return SendFrame(FrameFor(MsgIdOf(aBody), ausSeq, 0, 0, aBody.Bytes()));
}

std::vector<std::uint8_t> FakeAccountServer::SendFrame(const OmgFrame& aFrame) {
  const std::vector<std::uint8_t> bytes = EncodeOmgDatagram(aFrame);
  SendRaw(bytes);
  return bytes;
}

bool FakeAccountServer::SendRaw(const std::vector<std::uint8_t>& aBytes) {
  // Pulls without waiting first, so the destination is the latest sender. Datagrams picked up this
  // way go to the backlog and are not lost. Returns false when no client has written yet.
  Pull(std::chrono::milliseconds(0));
  if (mstrClientAddress.empty()) {
    return false;
  }
  return mPeer.SendRaw(aBytes, mstrClientAddress, musClientPort);
}

}  // namespace testbed
