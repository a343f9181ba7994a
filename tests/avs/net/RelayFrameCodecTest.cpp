// The relay frame and its bodies: layouts written by hand, the cipher
// checked against the testbed's OpenSSL codec, and the stream scanner fed
// split, merged, damaged and oversized input.
#include "avs/net/RelayFrameCodec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "RoomKernel/base/CBlowfish.h"
#include "avs/net/RelayBodies.h"
#include "testbed/RoomFrameCodec.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint32_t kLoopback = 0x0100007F;  // 127.0.0.1 in network byte order

Bytes Cat(std::initializer_list<Bytes> aParts) {
  Bytes all;
  for (const Bytes& part : aParts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Text stops at the first zero byte, so any input that holds zeros is written out as a Bytes list.
Bytes Text(const char* apText) { return Bytes(apText, apText + std::strlen(apText)); }

// The testbed's frames: its own OpenSSL Blowfish with the relay's longest
// bodies allowed.
const testbed::RoomFrameCodec& Oracle() {
  static const testbed::RoomFrameCodec codec(65520);
  return codec;
}

Bytes Frame(const Bytes& aBody, std::uint16_t ausSequence = 7) {
  return Oracle().BuildFrame(aBody, ausSequence);
}

// What the codec unpacks after `aChunks` were appended one by one: the
// bodies in order.
std::vector<Bytes> Feed(avs::CRelayFrameCodec& aCodec, const std::vector<Bytes>& aChunks) {
  std::vector<Bytes> bodies;
  for (const Bytes& chunk : aChunks) {
    EXPECT_EQ(aCodec.Append(chunk), avs::CRelayFrameCodec::kOk);
    Bytes body;
    std::uint16_t sequence = 0;
    // Unpack is called until it reports no frame. Results other than kOk, such as a damaged frame,
    // are dropped and the loop goes on, so one bad frame does not hide the frames after it.
    for (int result; (result = aCodec.Unpack(body, sequence)) != avs::CRelayFrameCodec::kNoFrame;) {
      if (result == avs::CRelayFrameCodec::kOk) bodies.push_back(body);
    }
  }
  return bodies;
}

// Ports and lengths are written low byte first: 5000 is 0x1388, giving 88 13, and 443 is 0x01BB,
// giving BB 01. Addresses take an 8-byte field whose last four bytes are zero.
TEST(RelayBodiesTest, BodiesHaveTheirLayouts) {
  // clang-format off
  const Bytes registration = {
      0x01, 0x00,                                      // version, register
      0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00,  // address field: no address
      0x00, 0x00};                                     // port 0
  const Bytes datagram = {
      0x03,
      0x7F, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,  // 127.0.0.1
      0x88, 0x13,                                      // port 5000
      0x02, 0x00,                                      // 2 data bytes
      'a', 'b'};
  const Bytes datagramByName = {
      0x06,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x88, 0x13,                                      // port 5000
      0x03, 0x00, 'm', '.', 'x',                       // the name
      0x02, 0x00, 'a', 'b'};                           // the data
  const Bytes streamConnect = {
      0x01, 0x01,
      0x7F, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,
      0xBB, 0x01};                                     // port 443
  const Bytes streamConnectByName = {
      0x01, 0x01,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0xBB, 0x01,
      0x02, 0x00, 'a', 'b'};
  // clang-format on
  EXPECT_EQ(avs::relay::RegistrationBody(0xFFFFFFFF), registration);
  EXPECT_EQ(avs::relay::DatagramBody(kLoopback, 5000, Text("ab")), datagram);
  EXPECT_EQ(avs::relay::DatagramByNameBody("m.x", 5000, Text("ab")), datagramByName);
  EXPECT_EQ(avs::relay::StreamConnectBody(kLoopback, 443), streamConnect);
  EXPECT_EQ(avs::relay::StreamConnectByNameBody("ab", 443), streamConnectByName);

  // A datagram body spends 13 bytes on its header (1 kind, 8 address, 2 port, 2 length). So
  // kRelayMaxBodyLength - 13 data bytes fill a body exactly, and one byte more is refused.
  EXPECT_TRUE(avs::relay::DatagramBody(kLoopback, 1, Bytes(avs::kRelayMaxBodyLength - 13)));
  EXPECT_FALSE(avs::relay::DatagramBody(kLoopback, 1, Bytes(avs::kRelayMaxBodyLength - 12)))
      << "one byte more than a frame carries";
  // A 70000-character name is longer than its 2-byte length field can state, and longer than any
  // body.
  EXPECT_FALSE(avs::relay::DatagramByNameBody(std::string(70000, 'n'), 1, Bytes()));
}

TEST(RelayBodiesTest, AnswersAreReadOnlyWithinTheirBytes) {
  // clang-format off
  const Bytes answer = {
      0x55, 0x01,                                      // not examined, success
      0x0A, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00,  // 10.0.0.2
      0x34, 0x12};                                     // port 0x1234
  const Bytes fromRelay = {
      0x04,
      0x0A, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00,  // 10.0.0.3
      0x39, 0x30,                                      // port 12345
      0x03, 0x00, 'x', 'y', 'z'};
  // clang-format on
  const auto registered = avs::relay::ParseRegistrationAnswer(answer);
  ASSERT_TRUE(registered);
  // Addresses keep network byte order: the bytes 0A 00 00 02 read as 0x0200000A, the same way as
  // kLoopback.
  EXPECT_EQ(registered->muiAddress, 0x0200000Au);
  EXPECT_EQ(registered->musPort, 0x1234);
  Bytes refused = answer;
  // Only the second byte decides success, so clearing it refuses the answer.
  refused[1] = 0x00;
  EXPECT_FALSE(avs::relay::ParseRegistrationAnswer(refused));

  const auto datagram = avs::relay::ParseDatagram(fromRelay);
  ASSERT_TRUE(datagram);
  EXPECT_EQ(datagram->mSource.muiAddress, 0x0300000Au);
  EXPECT_EQ(datagram->mSource.musPort, 12345);
  EXPECT_EQ(Bytes(datagram->mData.begin(), datagram->mData.end()), Text("xyz"));

  // Every prefix of the datagram body is refused, including those whose length field says 3 bytes
  // follow when fewer are left. Every prefix of the 12-byte answer is refused as well.
  for (std::size_t length = 0; length < fromRelay.size(); ++length) {
    SCOPED_TRACE(length);
    const std::span<const std::uint8_t> cut(fromRelay.data(), length);
    EXPECT_FALSE(avs::relay::ParseDatagram(cut)) << "a data length past the body is refused";
    if (length < answer.size()) {
      EXPECT_FALSE(avs::relay::ParseRegistrationAnswer(cut.first(length)));
    }
  }
  EXPECT_TRUE(avs::relay::IsStreamConnected(Bytes{0x00, 0x01}));
  EXPECT_FALSE(avs::relay::IsStreamConnected(Bytes{0x00, 0x02}));
  EXPECT_FALSE(avs::relay::IsStreamConnected(Bytes{0x01}));
}

TEST(RelayFrameCodecTest, FramesMatchTheOracleAndCountTheirSequence) {
  // The codec counts on from the sequence it is given, so its first frame carries 0x1234.
  avs::CRelayFrameCodec codec(std::uint16_t{0x1233});
  const Bytes registration = avs::relay::RegistrationBody(0xFFFFFFFF);
  Bytes frame;
  ASSERT_EQ(codec.Pack(registration, frame), avs::CRelayFrameCodec::kOk);
  ASSERT_EQ(frame.size(), 29u) << "12 bytes: L = 16";
  // clang-format off
  const Bytes head = {0x01, 0x02, 0x03,   // start marker
                      0x10, 0x00,         // L
                      0x01,               // flag
                      0x34, 0x12};        // the first sequence: the initial one plus 1
  const Bytes tail = {0x04, 0x05, 0x06,   // end marker
                      0x10, 0x00};        // L again
  // clang-format on
  EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 8), head);
  // A frame is 8 bytes of head, L bytes of cipher and 5 bytes of tail: 8 + 16 + 5 = 29.
  EXPECT_EQ(Bytes(frame.end() - 5, frame.end()), tail);
  EXPECT_EQ(frame, Frame(registration, 0x1234)) << "the cipher is the room frame's Blowfish";
  EXPECT_EQ(codec.LastSequence(), 0x1234);

  avs::CRelayFrameCodec wrapping(std::uint16_t{0xFFFF});
  // After 0xFFFF the next sequence wraps. Frame bytes 6 and 7 hold it, low byte first.
  ASSERT_EQ(wrapping.Pack(Bytes{1}, frame), avs::CRelayFrameCodec::kOk);
  EXPECT_EQ(frame[6], 0x00);
  EXPECT_EQ(frame[7], 0x00) << "the sequence wraps to 0";

  const Bytes longest(avs::kRelayMaxBodyLength, 0xAB);
  ASSERT_EQ(codec.Pack(longest, frame), avs::CRelayFrameCodec::kOk);
  // 65533 = 8 + 65520 + 5, so the longest body gives L = 65520, the figure the oracle is built
  // with. This is the codec's second Pack, so it carries 0x1235.
  EXPECT_EQ(frame.size(), 65533u);
  EXPECT_EQ(frame, Frame(longest, 0x1235));
  EXPECT_EQ(codec.Pack(Bytes(avs::kRelayMaxBodyLength + 1), frame), avs::CRelayFrameCodec::kNoFrame);

  // The other way: the oracle's frames unpack, up to the longest.
  avs::CRelayFrameCodec reader;
  // A reader built with no start value still reports whatever sequence each frame carries.
  EXPECT_EQ(Feed(reader, {Frame(longest, 9)}), std::vector<Bytes>{longest});
  Bytes body;
  std::uint16_t sequence = 0;
  ASSERT_EQ(reader.Append(Frame(Text("seq"), 0xBEEF)), avs::CRelayFrameCodec::kOk);
  ASSERT_EQ(reader.Unpack(body, sequence), avs::CRelayFrameCodec::kOk);
  EXPECT_EQ(sequence, 0xBEEF);
  EXPECT_EQ(body, Text("seq"));
}

TEST(RelayFrameCodecTest, AFrameSplitAnywhereIsTakenOnceWhole) {
  const Bytes first = Frame(Text("first body"));
  const Bytes second = Frame(Text("second"));
  const Bytes both = Cat({first, second});
  // Every split point is tried, 0 and the full length included. So a chunk may be empty, and the
  // cut may fall inside a marker, a length or the cipher. Each body must come out once, and
  // nothing may stay buffered.
  for (std::size_t split = 0; split <= both.size(); ++split) {
    SCOPED_TRACE(split);
    avs::CRelayFrameCodec codec;
    const std::vector<Bytes> bodies =
        Feed(codec, {Bytes(both.begin(), both.begin() + static_cast<std::ptrdiff_t>(split)),
                     Bytes(both.begin() + static_cast<std::ptrdiff_t>(split), both.end())});
    EXPECT_EQ(bodies, (std::vector<Bytes>{Text("first body"), Text("second")}));
    EXPECT_EQ(codec.Buffered(), 0u);
  }
}

TEST(RelayFrameCodecTest, DamagedInputIsSkippedAndWhatFollowsStillArrives) {
  const Bytes good = Frame(Text("good"));
  // size - 2 is the low byte of the repeated L in the tail, so the two lengths disagree. size - 3
  // is the last byte of the end marker.
  Bytes badLength = Frame(Text("bad length"));
  badLength[badLength.size() - 2] ^= 0x08;
  Bytes badEnd = Frame(Text("bad end"));
  badEnd[badEnd.size() - 3] = 0x07;
  // A cipher whose length prefix claims more than it holds.
  Bytes undecipherable = Frame(Text("x"));
  {
    // The block is enciphered with the frames' Blowfish and written low byte first over bytes 8 to
    // 15, the first cipher block. It therefore deciphers to a length of 0xFFFF.
    std::uint32_t left = 0xFFFF;
    std::uint32_t right = 0;
    ProcessBlowfish().EncryptBlock(&left, &right);
    for (int i = 0; i < 4; ++i) {
      undecipherable[8 + i] = static_cast<std::uint8_t>(left >> (8 * i));
      undecipherable[12 + i] = static_cast<std::uint8_t>(right >> (8 * i));
    }
  }
  // The garbage holds 01 02 without the 03 that completes a start marker. It ends with 01 just
  // before the good frame's 01 02 03, so a failed partial match must not swallow the real marker.
  const Bytes garbage = Text("garbage \x01\x02 more \x01");
  // The hand-made heads give L = 0, L = 9 (not a whole number of 8-byte blocks) and L = 0xFFF8 =
  // 65528, which is beyond the longest frame's 65520.
  struct {
    const char* mpCase;
    std::vector<Bytes> mChunks;
    std::vector<Bytes> mExpected;
  } const cases[] = {
      {"garbage before", {Cat({garbage, good})}, {Text("good")}},
      {"repeated length differs", {Cat({badLength, good})}, {Text("good")}},
      {"end marker wrong", {Cat({badEnd, good})}, {Text("good")}},
      {"body does not decipher", {Cat({undecipherable, good})}, {Text("good")}},
      {"zero length", {Cat({Bytes{0x01, 0x02, 0x03, 0x00, 0x00, 0x01}, good})}, {Text("good")}},
      {"length not whole blocks", {Cat({Bytes{0x01, 0x02, 0x03, 0x09, 0x00, 0x01, 0, 0}, good})}, {Text("good")}},
      {"length past any frame", {Cat({Bytes{0x01, 0x02, 0x03, 0xF8, 0xFF, 0x01, 0, 0}, good})}, {Text("good")}},
      {"marker split after garbage", {Cat({Text("junk"), Bytes(good.begin(), good.begin() + 2)}),
                                      Bytes(good.begin() + 2, good.end())}, {Text("good")}},
      {"a damaged frame alone", {badLength, good}, {Text("good")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mpCase);
    avs::CRelayFrameCodec codec;
    EXPECT_EQ(Feed(codec, c.mChunks), c.mExpected);
    EXPECT_EQ(codec.Buffered(), 0u) << "nothing before the frame is kept";
  }
}

TEST(RelayFrameCodecTest, TheBufferNeverHoldsMoreThanItsCapacity) {
  avs::CRelayFrameCodec codec(std::nullopt, 64);
  const Bytes garbage(40, 0x55);
  EXPECT_EQ(codec.Append(garbage), avs::CRelayFrameCodec::kOk);
  // 64 - 40 = 24 bytes are left, so a second 40 bytes overflow the buffer: Append answers kNoFrame
  // and drops everything buffered.
  EXPECT_EQ(codec.FreeSpace(), 24u);
  EXPECT_EQ(codec.Append(garbage), avs::CRelayFrameCodec::kNoFrame);
  EXPECT_EQ(codec.Buffered(), 0u) << "an overflow empties the buffer";

  // A frame that could never fit is not waited for.
  const Bytes big = Frame(Bytes(60, 1));
  const Bytes small = Frame(Text("fits"));
  ASSERT_GT(big.size(), 64u);
  EXPECT_EQ(codec.Append(Bytes(big.begin(), big.begin() + 20)), avs::CRelayFrameCodec::kOk);
  EXPECT_EQ(codec.Append(small), avs::CRelayFrameCodec::kOk);
  Bytes body;
  std::uint16_t sequence = 0;
  // The first Unpack already gives the small frame, so the 20 bytes of the big frame in front of
  // it were skipped rather than held.
  EXPECT_EQ(codec.Unpack(body, sequence), avs::CRelayFrameCodec::kOk);
  EXPECT_EQ(body, Text("fits"));

  // What followed the last frame taken can be had whole.
  EXPECT_EQ(codec.Append(Cat({small, Text("tail")})), avs::CRelayFrameCodec::kOk);
  EXPECT_EQ(codec.Unpack(body, sequence), avs::CRelayFrameCodec::kOk);
  // TakeBuffered returns the bytes after the last frame taken and empties the buffer.
  EXPECT_EQ(codec.TakeBuffered(), Text("tail"));
  EXPECT_EQ(codec.Buffered(), 0u);
}

}  // namespace
