/*
 * Runs a loopback TCP server that decodes each connection's bytes into room frames with its
 * RoomFrameCodec and lets the test receive them and send frames in controlled ways. The base
 * class's accept and receive callbacks fill one Stream per connection. Each Stream counts the
 * bytes and queues decoded frames until the first decode error. The test-facing calls lock and act
 * on the current connection. Every outgoing frame goes through BuildFrame, which stamps the next
 * send sequence number, so split, coalesced and faulty sends still number frames in call order.
 */
#include "testbed/FakeRoomServer.h"

#include "testbed/RoomRecords.h"

namespace testbed {

FakeRoomServer::FakeRoomServer() : FakeRoomServer(Options{}) {}

FakeRoomServer::FakeRoomServer(const Options& aOptions)
    : CLoopbackTcpServer("FakeRoomServer", "127.0.0.1", aOptions.miRecvBufferBytes) {
  Start();
}

FakeRoomServer::~FakeRoomServer() { Stop(); }

// One Stream per accept, so OnReceived can index mStreams by connection number in accept order.
void FakeRoomServer::OnAccepted() { mStreams.emplace_back(); }

void FakeRoomServer::OnReceived(std::size_t auiConnection, std::span<const std::uint8_t> aBytes) {
  Stream& stream = mStreams[auiConnection];
  // Counted before the decode-error check, so WaitForReceivedBytes and ReceivedByteCount also see
  // bytes that will never decode.
  stream.muiBytes += aBytes.size();
  if (!stream.mstrDecodeError.empty()) return;
  stream.mPending.insert(stream.mPending.end(), aBytes.begin(), aBytes.end());
  std::size_t offset = 0;
  for (;;) {
    RoomFrame frame;
    const auto parse =
        mCodec.ParseFrame(std::span<const std::uint8_t>(stream.mPending).subspan(offset), &frame,
                          &stream.mstrDecodeError);
    // An incomplete frame ends the loop and waits for more bytes; a malformed one ends it with its
    // reason left in mstrDecodeError.
    if (parse != RoomFrameCodec::Parse::kFrame) break;
    offset += frame.muiFrameLength;
    stream.mFrames.push_back(ReceivedFrame{frame.mucFlag, frame.musSequence,
                                           std::move(frame.mBody),
                                           std::chrono::steady_clock::now()});
  }
  // The consumed prefix is erased once, leaving any partial frame at the front of mPending for the
  // next call.
  stream.mPending.erase(stream.mPending.begin(),
                        stream.mPending.begin() + static_cast<std::ptrdiff_t>(offset));
}

std::optional<ReceivedFrame> FakeRoomServer::Receive(std::chrono::milliseconds aTimeout) {
  auto lock = Lock();
  const auto connection = WaitForCurrent(lock, aTimeout, [&](std::size_t auiConnection) {
    return !mStreams[auiConnection].mFrames.empty();
  });
  if (!connection) return std::nullopt;
  std::deque<ReceivedFrame>& frames = mStreams[*connection].mFrames;
  ReceivedFrame frame = std::move(frames.front());
  frames.pop_front();
  return frame;
}

bool FakeRoomServer::WaitForReceivedBytes(std::size_t auiCount,
                                          std::chrono::milliseconds aTimeout) {
  auto lock = Lock();
  return WaitForCurrent(lock, aTimeout, [&](std::size_t auiConnection) {
           return mStreams[auiConnection].muiBytes >= auiCount;
         }).has_value();
}

Bytes FakeRoomServer::BuildFrame(std::span<const std::uint8_t> aBody) {
  // The 16-bit counter wraps from 65535 to 0, and it advances even if the built frame is never
  // sent.
  return mCodec.BuildFrame(aBody, musSendSequence++);
}

bool FakeRoomServer::SendFrame(std::span<const std::uint8_t> aBody) {
  return SendRaw(BuildFrame(aBody));
}

bool FakeRoomServer::SendFrameByteByByte(std::span<const std::uint8_t> aBody) {
  const Bytes frame = BuildFrame(aBody);
  for (std::uint8_t byte : frame) {
    // Each byte is its own write; the first failing write stops the loop, so later bytes are not
    // sent.
    if (!SendRaw(std::span<const std::uint8_t>(&byte, 1))) return false;
  }
  return true;
}

bool FakeRoomServer::SendFramesCoalesced(const std::vector<Bytes>& aBodies) {
  Bytes all;
  for (const Bytes& body : aBodies) {
    // Each body takes its own sequence number, in vector order, before the single write.
    const Bytes frame = BuildFrame(body);
    all.insert(all.end(), frame.begin(), frame.end());
  }
  return SendRaw(all);
}

bool FakeRoomServer::SendFrameSplit(std::span<const std::uint8_t> aBody, std::size_t auiSplitAt) {
  const Bytes frame = BuildFrame(aBody);
  const std::span<const std::uint8_t> bytes(frame);
  // auiSplitAt must not exceed the frame size, as std::span::first requires; && skips the second
  // write when the first fails.
  return SendRaw(bytes.first(auiSplitAt)) && SendRaw(bytes.subspan(auiSplitAt));
}

bool FakeRoomServer::SendFaultyFrame(Fault aFault) {
  const std::uint8_t body[] = {0x2A, 0x15, 'h', 'i'};
  Bytes frame = BuildFrame(body);
  // n is the little-endian length at bytes 3 and 4; the tail and trailing-length offsets below are
  // computed from it.
  const std::size_t n = GetLe16(&frame[3]);
  switch (aFault) {
    case Fault::kBadHead:
      frame[0] = 0x00;
      break;
    case Fault::kBadTail:
      frame[8 + n + 2] = 0x07;
      break;
    case Fault::kBadLength:
      // Flipping one bit makes the trailing length disagree with the leading one while head, body
      // and tail stay intact.
      frame[11 + n] ^= 0x08;
      break;
    case Fault::kOversizeLength:
      // Announces 65528 cipher bytes and sends only the head and one block:
      // a client that waited for the rest would wait for ever or read past
      // its cache.
      frame.resize(16);
      frame[3] = 0xF8;
      frame[4] = 0xFF;
      break;
  }
  return SendRaw(frame);
}

bool FakeRoomServer::Reply(std::span<const std::uint8_t> aInnerBody) {
  // The envelope is built around the body first, and the whole result is then framed and numbered
  // like any other frame.
  return SendFrame(BuildEnvelope(aInnerBody));
}

std::size_t FakeRoomServer::ReceivedByteCount() {
  const auto lock = Lock();
  const auto connection = CurrentConnection();
  return connection ? mStreams[*connection].muiBytes : 0;
}

std::string FakeRoomServer::DecodeError() {
  const auto lock = Lock();
  const auto connection = CurrentConnection();
  return connection ? mStreams[*connection].mstrDecodeError : std::string();
}

}  // namespace testbed
