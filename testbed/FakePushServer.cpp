/*
 * Runs a loopback TCP server that reassembles each accepted connection's bytes into push frames,
 * lets the test thread pull decoded payloads, and sends frames back. The base class's accept and
 * receive callbacks fill one Stream per connection. Each Stream keeps the raw bytes, an undecoded
 * tail, the decoded payloads and the first decode error. The test-facing methods lock and act on
 * the current connection.
 */
#include "testbed/FakePushServer.h"

namespace testbed {

FakePushServer::FakePushServer(const char* apAddress)
    : CLoopbackTcpServer("FakePushServer", apAddress, 0) {
  // Started here so the port is listening before the test gets the object; the destructor stops it
  // again.
  Start();
}

FakePushServer::~FakePushServer() { Stop(); }

// One Stream per accept, so stream indices follow accept order and OnReceived can index mStreams
// by connection number.
void FakePushServer::OnAccepted() { mStreams.emplace_back(); }

void FakePushServer::OnReceived(std::size_t auiConnection, std::span<const std::uint8_t> aBytes) {
  Stream& stream = mStreams[auiConnection];
  stream.mRaw.insert(stream.mRaw.end(), aBytes.begin(), aBytes.end());
  // Raw bytes are kept even after a decode error, so RawReceived still shows the whole stream, but
  // parsing stops for good at the first error.
  if (!stream.mstrDecodeError.empty()) return;
  stream.mPending.insert(stream.mPending.end(), aBytes.begin(), aBytes.end());
  std::size_t offset = 0;
  for (;;) {
    Bytes payload;
    std::size_t frameLength = 0;
    const PushParse parse =
        ParsePushFrame(std::span<const std::uint8_t>(stream.mPending).subspan(offset), &payload,
                       &frameLength, &stream.mstrDecodeError);
    // Anything but a whole frame ends the loop: an incomplete tail waits for more bytes, and a
    // malformed one leaves its reason in mstrDecodeError.
    if (parse != PushParse::kFrame) break;
    offset += frameLength;
    stream.mPayloads.push_back(ReceivedPush{std::move(payload), std::chrono::steady_clock::now()});
  }
  // Consumed frames are dropped in one erase after the loop; e.g. two 10-byte frames followed by 3
  // stray bytes leave offset 20 and a 3-byte pending tail.
  stream.mPending.erase(stream.mPending.begin(),
                        stream.mPending.begin() + static_cast<std::ptrdiff_t>(offset));
}

std::optional<ReceivedPush> FakePushServer::Receive(std::chrono::milliseconds aTimeout) {
  auto lock = Lock();
  const auto connection = WaitForCurrent(lock, aTimeout, [&](std::size_t auiConnection) {
    return !mStreams[auiConnection].mPayloads.empty();
  });
  if (!connection) return std::nullopt;
  std::deque<ReceivedPush>& payloads = mStreams[*connection].mPayloads;
  ReceivedPush payload = std::move(payloads.front());
  payloads.pop_front();
  return payload;
}

bool FakePushServer::SendPayload(std::span<const std::uint8_t> aPayload) {
  return SendRaw(BuildPushFrame(aPayload));
}

bool FakePushServer::SendLoginAck(std::uint16_t ausResult, std::span<const std::uint8_t> aPayload) {
  return SendPayload(BuildLoginAck(ausResult, aPayload));
}

bool FakePushServer::SendPushMessage(std::uint8_t aucEncoding, std::string_view aText) {
  return SendPayload(BuildPushMessage(aucEncoding, aText));
}

bool FakePushServer::SendFaultyFrame(Fault aFault) {
  // Every fault starts from a well-formed frame around a push message with encoding 0 and text
  // "lost"; only the bytes written below change.
  Bytes frame = BuildPushFrame(BuildPushMessage(0, "lost"));
  switch (aFault) {
    case Fault::kBadHead:
      frame[0] = 0x02;
      break;
    case Fault::kBadTail:
      frame.back() = 0x06;
      break;
    case Fault::kShortTotal:
      frame[1] = 0x00;
      frame[2] = 0x05;
      break;
    case Fault::kOversizeTotal:
      // 65535 announced, a handful of bytes sent: a client that waited for
      // the rest would wait for ever or read past its cache.
      frame[1] = 0xFF;
      frame[2] = 0xFF;
      break;
  }
  return SendRaw(frame);
}

Bytes FakePushServer::RawReceived() {
  const auto lock = Lock();
  const auto connection = CurrentConnection();
  return connection ? mStreams[*connection].mRaw : Bytes();
}

std::string FakePushServer::DecodeError() {
  const auto lock = Lock();
  const auto connection = CurrentConnection();
  return connection ? mStreams[*connection].mstrDecodeError : std::string();
}

}  // namespace testbed
