/*
 * Checks the two frame codecs byte by byte, without sockets. The room codec (CNetPackCRS) writes
 * an 8-byte header (three head bytes, a little-endian cipher length n, a flag byte, a
 * little-endian sequence number), then n bytes of Blowfish cipher, then a 3-byte tail and n again.
 * The cipher holds a 2-byte body length, the body and padding up to a multiple of 8. The push
 * codec (CNetPackMPS) writes a head byte, a big-endian total, two zero bytes, the payload and a
 * tail byte. Each Unpack case is judged by its result code, by the body, and by whether it wrote
 * its out-arguments at all.
 */
#include "RoomKernel/base/pack/NetPack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "RoomKernel/base/CBlowfish.h"

namespace {

using Bytes = std::vector<char>;

constexpr int kReceiveOutput = 2560;  // what the receive loop hands in

Bytes ToBytes(std::initializer_list<int> aValues) {
  Bytes bytes;
  for (int v : aValues) bytes.push_back(static_cast<char>(v));
  return bytes;
}

Bytes Body(std::size_t aLength) {
  Bytes body(aLength);
  for (std::size_t i = 0; i < aLength; ++i) body[i] = static_cast<char>(i * 7 + 1);
  return body;
}

// Reads a 16-bit little-endian field. Each byte goes through uint8_t first so that a negative char
// is not sign-extended into the high bits.
std::uint16_t Le16At(const Bytes& aFrame, std::size_t aOffset) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(aFrame[aOffset]) |
                                    static_cast<std::uint8_t>(aFrame[aOffset + 1]) << 8);
}

// Result of one Unpack call, with the out-arguments it left behind.
struct Unpacked {
  // On success this is the frame length, and on failure it is one of the negative kNetPack codes.
  int result;
  Bytes body;
  // This holds the capacity passed in unless Unpack overwrote it. The failure cases check that it
  // still equals the capacity.
  int outLength;
  // This stays kUntouched when Unpack never wrote it. That is how the tests tell "nothing taken"
  // apart from "zero bytes taken".
  int consumed;
};

constexpr int kUntouched = -12345;

Unpacked UnpackWith(CNetPack& aCodec, const Bytes& aData, int aiCapacity = kReceiveOutput) {
  // Sixteen guard bytes of 0x5A past the capacity catch any write beyond the limit that the codec
  // was given.
  Bytes out(static_cast<std::size_t>(aiCapacity) + 16, '\x5A');
  int outLength = aiCapacity;
  int consumed = kUntouched;
  const int result = aCodec.Unpack(aData.data(), static_cast<int>(aData.size()), out.data(),
                                   &outLength, &consumed);
  // Nothing may land past the capacity that was handed in.
  for (std::size_t i = static_cast<std::size_t>(aiCapacity); i < out.size(); ++i) {
    EXPECT_EQ(out[i], '\x5A') << "written past the capacity at " << i;
  }
  Unpacked unpacked{result, {}, outLength, consumed};
  if (result == kNetPackTaken) {
    // The body is copied only on success. On failure the buffer may hold partial output that the
    // tests must not compare.
    unpacked.body.assign(out.begin(), out.begin() + outLength);
  }
  return unpacked;
}

// A room codec and the frames it writes, with short verbs for damaging them.
class RoomFrameTest : public testing::Test {
 protected:
  Bytes Pack(const Bytes& aBody) {
    // 8192 bytes is well above the largest room frame (2573 bytes), so Pack is never refused for
    // room here.
    Bytes frame(8192);
    int capacity = static_cast<int>(frame.size());
    const int result =
        mCodec.Pack(aBody.data(), static_cast<int>(aBody.size()), frame.data(), &capacity);
    EXPECT_GT(result, 0);
    frame.resize(result > 0 ? static_cast<std::size_t>(result) : 0);
    return frame;
  }
  Unpacked Unpack(const Bytes& aData, int aiCapacity = kReceiveOutput) {
    return UnpackWith(mCodec, aData, aiCapacity);
  }
  // Replaces the cipher of `aFrame` with `aCipher` and fixes both lengths.
  static Bytes WithCipher(const Bytes& aFrame, const Bytes& aCipher) {
    const std::size_t n = aCipher.size();
    Bytes frame(8 + n + 5);
    std::copy(aFrame.begin(), aFrame.begin() + 8, frame.begin());
    std::copy(aCipher.begin(), aCipher.end(), frame.begin() + 8);
    const Bytes trailer =
        ToBytes({0x04, 0x05, 0x06, static_cast<int>(n & 0xFF), static_cast<int>(n >> 8)});
    std::copy(trailer.begin(), trailer.end(), frame.begin() + 8 + static_cast<long>(n));
    frame[3] = trailer[3];
    frame[4] = trailer[4];
    return frame;
  }

  CNetPackCRS mCodec;
};

TEST_F(RoomFrameTest, GoldenFrame) {
  // The cipher is the 8-byte buffer 03 00 34 12 68 00 00 00 (length 3, the
  // body, padding) enciphered by OpenSSL's Blowfish keyed with the folded
  // room-frame key, halves little-endian.
  // clang-format off
  const Bytes expected = ToBytes({
      0x01, 0x02, 0x03,                                // head
      0x08, 0x00,                                      // n = 8
      0x01,                                            // flag: sent
      0x00, 0x00,                                      // sequence 0
      0xEC, 0xFB, 0x91, 0xCA, 0xA6, 0xC3, 0x48, 0xA2,  // cipher
      0x04, 0x05, 0x06,                                // tail
      0x08, 0x00,                                      // n again
  });
  // clang-format on
  const Bytes body = ToBytes({0x34, 0x12, 'h'});
  // Pack must reproduce the exact bytes because the first frame packed by a fresh codec carries
  // sequence 0.
  EXPECT_EQ(Pack(body), expected);

  const Unpacked unpacked = Unpack(expected);
  EXPECT_EQ(unpacked.result, kNetPackTaken);
  EXPECT_EQ(unpacked.body, body);
  // 21 = 8 header bytes + 8 cipher bytes + 5 trailer bytes.
  EXPECT_EQ(unpacked.consumed, 21);
}

// The cipher is the body length plus 2, rounded up to a multiple of 8, and the frame is that plus
// 13. For example, body 7 gives 9, which rounds to 16, for a 29-byte frame. Body 2543 gives a
// 2552-byte cipher and a 2565-byte frame, which does not fit 2560, so the result is NoRoom. Body
// 2559 gives a 2568-byte cipher, which passes the 2560 limit on the cipher itself, so the result
// is TooLong whatever the capacity.
TEST_F(RoomFrameTest, BodySizesToFrameSizes) {
  const struct {
    int bodyLength;
    int capacity;
    int result;  // the frame length, or a code
    int cipherLength;
  } cases[] = {
      {0, 8192, 21, 8},
      {3, 8192, 21, 8},
      {6, 8192, 21, 8},
      {7, 8192, 29, 16},
      {2542, 2560, 2557, 2544},  // the largest body the 2560-byte send buffer takes
      {2543, 2560, kNetPackNoRoom, 0},
      {2558, 8192, 2573, 2560},
      {2559, 8192, kNetPackTooLong, 0},  // cipher 2568 exceeds 2560
      {2560, 8192, kNetPackTooLong, 0},
      {2561, 8192, kNetPackTooLong, 0},
      {10, 9, kNetPackTooLong, 0},  // capacity below the body length
      {3, 20, kNetPackNoRoom, 0},   // one byte short of the frame
      {3, 21, 21, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("body " + std::to_string(c.bodyLength) + ", capacity " +
                 std::to_string(c.capacity));
    const Bytes body = Body(static_cast<std::size_t>(c.bodyLength));
    Bytes frame(static_cast<std::size_t>(c.capacity) + 8, '\x5A');
    int capacity = c.capacity;
    const int result = mCodec.Pack(body.data(), c.bodyLength, frame.data(), &capacity);
    EXPECT_EQ(result, c.result);
    // A refused Pack must leave the capacity out-argument as it was.
    if (result < 0) {
      EXPECT_EQ(capacity, c.capacity);
      continue;
    }
    EXPECT_EQ(capacity, result);
    EXPECT_EQ(Le16At(frame, 3), c.cipherLength);
    // The byte just after the frame must still be the 0x5A fill, which proves Pack wrote no
    // further than the length it returned.
    EXPECT_EQ(frame[static_cast<std::size_t>(result)], '\x5A') << "written past the frame";
    frame.resize(static_cast<std::size_t>(result));
    const Unpacked unpacked = Unpack(frame);
    EXPECT_EQ(unpacked.result, kNetPackTaken);
    EXPECT_EQ(unpacked.body, body);
    EXPECT_EQ(unpacked.consumed, result);
  }
}

TEST_F(RoomFrameTest, SequenceNumbersAreConsecutiveAndWrap) {
  const Bytes body = Body(4);
  // Sequence numbers start at 0 and count up to 65535, one per packed frame.
  for (int i = 0; i <= 65535; ++i) {
    const Bytes frame = Pack(body);
    ASSERT_EQ(Le16At(frame, 6), i);
  }
  // After 65536 frames the 16-bit counter wraps around to 0.
  EXPECT_EQ(Le16At(Pack(body), 6), 0);
  EXPECT_EQ(Le16At(Pack(body), 6), 1);
}

// A body refused as TooLong must not advance the counter, so the next good frame carries 1 right
// after 0.
TEST_F(RoomFrameTest, RefusedBodiesUseNoSequenceNumber) {
  EXPECT_EQ(Le16At(Pack(Body(1)), 6), 0);
  const Bytes tooLong = Body(2559);
  Bytes out(8192);
  int capacity = static_cast<int>(out.size());
  ASSERT_EQ(mCodec.Pack(tooLong.data(), 2559, out.data(), &capacity), kNetPackTooLong);
  EXPECT_EQ(Le16At(Pack(Body(1)), 6), 1);
}

// 4 × 2000 = 8000 frames stays under 65536, so no wrap can produce a repeated number. Any
// duplicate would mean two concurrent Packs took the same counter value.
TEST_F(RoomFrameTest, ThreadsNeverShareASequenceNumber) {
  constexpr int kThreads = 4;
  constexpr int kFramesEach = 2000;
  std::vector<std::vector<std::uint16_t>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const Bytes body = Body(16);
      // 64 bytes holds a 16-byte body's 37-byte frame: 18 rounds up to 24, plus 13.
      Bytes frame(64);
      for (int i = 0; i < kFramesEach; ++i) {
        int capacity = static_cast<int>(frame.size());
        mCodec.Pack(body.data(), static_cast<int>(body.size()), frame.data(), &capacity);
        seen[static_cast<std::size_t>(t)].push_back(Le16At(frame, 6));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<std::uint16_t> unique;
  for (const auto& numbers : seen) unique.insert(numbers.begin(), numbers.end());
  EXPECT_EQ(unique.size(), static_cast<std::size_t>(kThreads * kFramesEach));
}

// Every prefix, including the empty one and the one missing only the final byte, must report
// kNetPackIncomplete and leave consumed unwritten.
TEST_F(RoomFrameTest, EveryShortPrefixIsIncomplete) {
  const Bytes frame = Pack(Body(20));  // 37 bytes
  for (std::size_t length = 0; length < frame.size(); ++length) {
    SCOPED_TRACE(length);
    const Unpacked unpacked =
        Unpack(Bytes(frame.begin(), frame.begin() + static_cast<long>(length)));
    EXPECT_EQ(unpacked.result, kNetPackIncomplete);
    EXPECT_EQ(unpacked.consumed, kUntouched);
  }
}

// Unpack takes one frame per call and reports its length in consumed. The caller advances by that
// amount to reach the next frame.
TEST_F(RoomFrameTest, TwoFramesInOneBufferTakeOnlyTheFirst) {
  const Bytes first = Pack(Body(3));
  const Bytes second = Pack(Body(30));
  Bytes both = first;
  both.insert(both.end(), second.begin(), second.end());

  const Unpacked unpacked = Unpack(both);
  ASSERT_EQ(unpacked.result, kNetPackTaken);
  EXPECT_EQ(unpacked.consumed, static_cast<int>(first.size()));
  EXPECT_EQ(unpacked.body, Body(3));

  const Unpacked next = Unpack(Bytes(both.begin() + unpacked.consumed, both.end()));
  ASSERT_EQ(next.result, kNetPackTaken);
  EXPECT_EQ(next.body, Body(30));
}

TEST_F(RoomFrameTest, BrokenFrames) {
  // Body 9 needs 11 bytes, which rounds up to a 16-byte cipher. The tail therefore starts at
  // offset 24 and the trailing length sits at 27-28.
  const Bytes good = Pack(Body(9));  // n = 16, 29 bytes
  const CBlowfish cipher;
  // One block whose stored body length exceeds the 6 bytes it holds.
  std::uint32_t left = 7;
  std::uint32_t right = 0;
  cipher.EncryptBlock(&left, &right);
  Bytes lyingBlock;
  // The two enciphered halves are laid down little-endian, in the same byte order the golden
  // frame's cipher uses.
  for (std::uint32_t half : {left, right}) {
    for (int b = 0; b < 4; ++b) lyingBlock.push_back(static_cast<char>(half >> (8 * b)));
  }

  const auto corrupt = [&](std::size_t aOffset, int aValue) {
    Bytes frame = good;
    frame[aOffset] = static_cast<char>(aValue);
    return frame;
  };
  const struct {
    const char* name;
    Bytes frame;
    int capacity;
    int result;
  } cases[] = {
      {"first head byte", corrupt(0, 0x00), kReceiveOutput, kNetPackBadHead},
      {"second head byte", corrupt(1, 0x03), kReceiveOutput, kNetPackBadHead},
      {"third head byte", corrupt(2, 0x02), kReceiveOutput, kNetPackBadHead},
      {"tail 04 05 07", corrupt(8 + 16 + 2, 0x07), kReceiveOutput, kNetPackBadTail},
      {"first tail byte", corrupt(8 + 16, 0x00), kReceiveOutput, kNetPackBadTail},
      {"trailing length", corrupt(8 + 16 + 3, 24), kReceiveOutput, kNetPackBadLength},
      {"trailing length high byte", corrupt(8 + 16 + 4, 1), kReceiveOutput, kNetPackBadLength},
      {"n not a multiple of 8", WithCipher(good, Bytes(12, 0)), kReceiveOutput, kNetPackBadCipher},
      {"n of 0", WithCipher(good, {}), kReceiveOutput, kNetPackBadCipher},
      {"stored length past the cipher", WithCipher(good, lyingBlock), kReceiveOutput,
       kNetPackBadCipher},
      {"n above the output", good, 15, kNetPackOversize},
      {"n just fits the output", good, 16, kNetPackTaken},
      // Announced only: the rest has not arrived, and never needs to.
      {"n of 2568 with 13 bytes", ToBytes({1, 2, 3, 0x08, 0x0A, 1, 0, 0, 0, 0, 0, 0, 0}),
       kReceiveOutput, kNetPackOversize},
      {"n of 65535 with 13 bytes", ToBytes({1, 2, 3, 0xFF, 0xFF, 1, 0, 0, 0, 0, 0, 0, 0}),
       kReceiveOutput, kNetPackOversize},
  };
  // Each failure must leave both out-arguments untouched. Frames whose n exceeds the output
  // capacity are refused from the header alone, before the rest arrives. The comparison is against
  // n rather than the 9-byte body, as the 15 and 16 capacity cases show.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Unpacked unpacked = Unpack(c.frame, c.capacity);
    EXPECT_EQ(unpacked.result, c.result);
    if (c.result < 0) {
      EXPECT_EQ(unpacked.outLength, c.capacity);
      EXPECT_EQ(unpacked.consumed, kUntouched);
    }
  }
}

// Unpack does not check the flag byte or the sequence number, so a receiver accepts any values in
// those fields.
TEST_F(RoomFrameTest, FlagAndSequenceAreNotChecked) {
  Bytes frame = Pack(Body(5));
  frame[5] = 0x7F;
  frame[6] = frame[7] = '\xFF';
  const Unpacked unpacked = Unpack(frame);
  EXPECT_EQ(unpacked.result, kNetPackTaken);
  EXPECT_EQ(unpacked.body, Body(5));
}

// The total counts the whole frame, so it is the payload length plus a 6-byte overhead.
TEST(PushFrameTest, GoldenFrame) {
  // clang-format off
  const Bytes expected = ToBytes({
      0x03,        // head
      0x00, 0x08,  // total 8, big-endian
      0x00, 0x00,  // zero
      'a', 'b',    // payload
      0x07,        // tail
  });
  // clang-format on
  CNetPackMPS codec;
  Bytes frame(64);
  int capacity = static_cast<int>(frame.size());
  ASSERT_EQ(codec.Pack("ab", 2, frame.data(), &capacity), 8);
  EXPECT_EQ(capacity, 8);
  frame.resize(8);
  EXPECT_EQ(frame, expected);

  const Unpacked unpacked = UnpackWith(codec, expected);
  EXPECT_EQ(unpacked.result, kNetPackTaken);
  EXPECT_EQ(unpacked.body, ToBytes({'a', 'b'}));
  EXPECT_EQ(unpacked.consumed, 8);
}

// The payload limit is 2560 bytes. A capacity one byte short of the frame yields kNetPackTooLong
// here, not the NoRoom code the room codec uses. The final guard byte shows Pack wrote nothing
// past the capacity.
TEST(PushFrameTest, PackLimits) {
  const struct {
    int bodyLength;
    int capacity;
    int result;
  } cases[] = {
      {0, 6, 6},
      {2560, 2566, 2566},
      {2560, 2565, kNetPackTooLong},
      {2561, 8192, kNetPackTooLong},
  };
  CNetPackMPS codec;
  for (const auto& c : cases) {
    SCOPED_TRACE("body " + std::to_string(c.bodyLength) + ", capacity " +
                 std::to_string(c.capacity));
    const Bytes body = Body(static_cast<std::size_t>(c.bodyLength));
    Bytes frame(static_cast<std::size_t>(c.capacity) + 1, '\x5A');
    int capacity = c.capacity;
    EXPECT_EQ(codec.Pack(body.data(), c.bodyLength, frame.data(), &capacity), c.result);
    EXPECT_EQ(capacity, c.result > 0 ? c.result : c.capacity);
    EXPECT_EQ(frame.back(), '\x5A');
  }
}

// Totals below the 6-byte overhead, such as 5 or 0, come back as kNetPackOversize. So does a total
// whose payload exceeds the output capacity, and a header announcing 0xFFFF is refused after only
// 3 bytes. On success the out-length is consumed minus 6. The two zero bytes after the total are
// not checked.
TEST(PushFrameTest, UnpackFixtures) {
  const struct {
    const char* name;
    Bytes data;
    int capacity;
    int result;
    int consumed;
  } cases[] = {
      {"empty", {}, kReceiveOutput, kNetPackIncomplete, kUntouched},
      {"head only", ToBytes({0x03}), kReceiveOutput, kNetPackIncomplete, kUntouched},
      {"half the total", ToBytes({0x03, 0x00}), kReceiveOutput, kNetPackIncomplete, kUntouched},
      {"total beyond the data", ToBytes({0x03, 0x00, 0x09, 0, 0, 'a', 'b', 0x07}), kReceiveOutput,
       kNetPackIncomplete, kUntouched},
      {"bad head", ToBytes({0x04, 0x00, 0x06, 0, 0, 0x07}), kReceiveOutput, kNetPackBadHead,
       kUntouched},
      {"bad tail", ToBytes({0x03, 0x00, 0x07, 0, 0, 'a', 0x06}), kReceiveOutput, kNetPackBadTail,
       kUntouched},
      {"total 5", ToBytes({0x03, 0x00, 0x05, 0, 0, 0x07}), kReceiveOutput, kNetPackOversize,
       kUntouched},
      {"total 0", ToBytes({0x03, 0x00, 0x00, 0, 0, 0x07}), kReceiveOutput, kNetPackOversize,
       kUntouched},
      {"payload above the output", ToBytes({0x03, 0x00, 0x09, 0, 0, 'a', 'b', 'c', 0x07}), 2,
       kNetPackOversize, kUntouched},
      {"payload just fits", ToBytes({0x03, 0x00, 0x09, 0, 0, 'a', 'b', 'c', 0x07}), 3,
       kNetPackTaken, 9},
      {"announced far beyond the output", ToBytes({0x03, 0xFF, 0xFF}), kReceiveOutput,
       kNetPackOversize, kUntouched},
      {"empty payload", ToBytes({0x03, 0x00, 0x06, 0, 0, 0x07}), kReceiveOutput, kNetPackTaken, 6},
      {"zero bytes not checked", ToBytes({0x03, 0x00, 0x06, 0x55, 0x66, 0x07}), kReceiveOutput,
       kNetPackTaken, 6},
      {"two frames", ToBytes({0x03, 0x00, 0x07, 0, 0, 'x', 0x07, 0x03, 0x00, 0x06, 0, 0, 0x07}),
       kReceiveOutput, kNetPackTaken, 7},
  };
  CNetPackMPS codec;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Unpacked unpacked = UnpackWith(codec, c.data, c.capacity);
    EXPECT_EQ(unpacked.result, c.result);
    EXPECT_EQ(unpacked.consumed, c.consumed);
    if (c.result == kNetPackTaken) {
      EXPECT_EQ(unpacked.outLength, c.consumed - 6);
    } else {
      EXPECT_EQ(unpacked.outLength, c.capacity);
    }
  }
}

}  // namespace
