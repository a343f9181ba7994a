/*
 * Tests the frame and datagram layer. CSendPack lays out a plain frame: kind, body length, body,
 * sequence, reply type, need-reply flag, user id and session key. It prefixes the frame with its
 * stated length, pads it and enciphers it in 8-byte blocks, then places it between a length prefix
 * plus clear message id and a trailer. CRecvPack reverses this, fills its fields and rejects
 * malformed input with a reason. An AccountCipherOracle built from fixed key words enciphers
 * blocks independently, so expected datagrams are assembled by hand and compared byte for byte
 * with PackDatagram's output. Tests cover the golden heartbeat, exact size limits, each rejection
 * path, truncations and random round trips.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "testbed/omg/AccountCipherOracle.h"
#include "omgSDK/RoomKernel/base/OConfig.h"
#include "omgSDK/RoomKernel/base/pack/CRecvPack.h"
#include "omgSDK/RoomKernel/base/pack/CSendPack.h"
#include "omgSDK/RoomKernel/base/pack/OFrameFormat.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Joins the parts in the given order.
Bytes Concat(std::initializer_list<Bytes> aParts) {
  Bytes all;
  for (const auto& part : aParts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The C string's bytes without its terminating zero.
Bytes Text(const char* apText) { return Bytes(apText, apText + std::strlen(apText)); }

// clang-format off
// A heartbeat body: message 500, user id 123456789, session 0xA1B2C3D4.
const Bytes kHeartbeatBody = {
    0xF4, 0x01,                                      // message id 500
    0x15, 0xCD, 0x5B, 0x07, 0x00, 0x00, 0x00, 0x00,  // user id 123456789
    0xD4, 0xC3, 0xB2, 0xA1,                          // session number
};

// Its plain frame, sequence 0x1234, need-reply set, the default session key:
// 3 + 14 + 44 = 61 bytes.
const Bytes kHeartbeatPlain = Concat({
    {0x00},                                          // kind
    {0x0E, 0x00},                                    // body length 14
    kHeartbeatBody,
    {0x34, 0x12},                                    // sequence
    {0x00},                                          // reply type
    {0x01},                                          // need-reply
    {0x15, 0xCD, 0x5B, 0x07, 0x00, 0x00, 0x00, 0x00},  // user id
    Text("7b1e93a0d4c68f25e0a1b97c3d56f804"),          // session key, no zero
});

// What the cipher takes: the plain length 61, the frame, one zero to fill
// the eighth block.
const Bytes kHeartbeatCipherInput = Concat({
    {0x3D, 0x00},                                    // plain length 61
    kHeartbeatPlain,
    {0x00},                                          // padding
});

// N counts everything after the 2-byte prefix: 2 clear-id bytes, 64 ciphertext bytes and 4 trailer
// bytes give 70.
const Bytes kDatagramHead = {
    0x46, 0x00,                                      // N = 70 bytes follow
    0x5D, 0x02,                                      // clear message id 605
};
const Bytes kTrailer = {0xEC, 0x8A, 0x01, 0x00};    // 101100
// clang-format on

AccountCipherOracle Oracle() {
  // The account key's folded words: "Zr#4" and "wTvn" alternate.
  AccountCipherOracle::PArray words;
  // The oracle is built directly from 18 key words, alternating two values by index parity.
  for (int i = 0; i < 18; ++i) words[i] = i % 2 == 0 ? 0x72233400 : 0x54766E00;
  return AccountCipherOracle::FromKeyWords(words);
}

CSendPack HeartbeatPack() {
  // Arguments after the body: sequence 0x1234, reply type 0, 2 retries, need-reply set, user id,
  // default session key and clear id 605.
  return CSendPack("acct.quaver.test", 8007, reinterpret_cast<const char*>(kHeartbeatBody.data()),
                   static_cast<std::uint16_t>(kHeartbeatBody.size()), 0x1234, 0, 2, true, 123456789,
                   omg::kDefaultSessionKey, 605);
}

class FramePackTest : public ::testing::Test {
 protected:
  // A datagram around `aCipherInput` (stated plain length, plain frame),
  // enciphered by the oracle: padding to whole blocks, clear id, trailer and
  // length prefix added by hand.
  Bytes OracleDatagram(Bytes aCipherInput, std::uint16_t ausClearId = 605) const {
    // Pads with zeros to whole 8-byte blocks: 64 stays 64 and 65 becomes 72.
    aCipherInput.resize((aCipherInput.size() + 7) / 8 * 8, 0);
    mOracle.EncryptBlocks(aCipherInput);
    // The prefix value covers the ciphertext plus 2 clear-id bytes and 4 trailer bytes.
    const std::size_t n = aCipherInput.size() + 6;
    return Concat(
        {{static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8)},
         {static_cast<std::uint8_t>(ausClearId), static_cast<std::uint8_t>(ausClearId >> 8)},
         aCipherInput,
         kTrailer});
  }

  // Lets a test state a plain length that disagrees with the frame actually given.
  static Bytes CipherInputFor(const Bytes& aPlain, std::size_t auiStated) {
    return Concat(
        {{static_cast<std::uint8_t>(auiStated), static_cast<std::uint8_t>(auiStated >> 8)},
         aPlain});
  }

  static int Unpack(CRecvPack& aPack, const Bytes& aDatagram) {
    return aPack.UnpackDatagram(reinterpret_cast<const char*>(aDatagram.data()), aDatagram.size());
  }

  // Every test uses the same fixed-key oracle, so hand-built datagrams match what CSendPack
  // enciphers.
  const AccountCipherOracle mOracle = Oracle();
};

TEST_F(FramePackTest, HeartbeatDatagramHasTheWireLayout) {
  const CSendPack pack = HeartbeatPack();
  char out[omg::kSendBufferSize] = {};
  std::uint16_t length = 0;
  ASSERT_EQ(pack.PackDatagram(out, &length, sizeof(out)), 1);
  // 72 = 2 prefix + 2 clear id + 64 ciphertext + 4 trailer.
  ASSERT_EQ(length, 72);
  const Bytes datagram(out, out + length);

  EXPECT_EQ(Bytes(datagram.begin(), datagram.begin() + 4), kDatagramHead);
  EXPECT_EQ(Bytes(datagram.end() - 4, datagram.end()), kTrailer);
  Bytes cipher(datagram.begin() + 4, datagram.end() - 4);
  ASSERT_EQ(cipher.size(), 64u);
  // Deciphers in place, so cipher must then equal the stated length, plain frame and padding.
  mOracle.DecryptBlocks(cipher);
  EXPECT_EQ(cipher, kHeartbeatCipherInput);
  // Each block on its own: the oracle's datagram is the same bytes.
  EXPECT_EQ(datagram, OracleDatagram(kHeartbeatCipherInput));
}

TEST_F(FramePackTest, HeartbeatFrameFitsItsExactSize) {
  const CSendPack pack = HeartbeatPack();
  char out[80];
  std::memset(out, 0x55, sizeof(out));
  std::uint16_t length = 0;
  // An enciphered frame takes the 70 bytes after the length prefix (clear id, 64 ciphertext bytes,
  // trailer), so a limit of 69 is refused.
  EXPECT_EQ(pack.PackFrame(out, &length, 69, omg::kFrameTrailer, true), -1);
  EXPECT_EQ(Bytes(out, out + sizeof(out)), Bytes(sizeof(out), 0x55))
      << "a refused frame writes nothing";
  ASSERT_EQ(pack.PackFrame(out, &length, 70, omg::kFrameTrailer, true), 1);
  EXPECT_EQ(length, 70);
  // The byte just past the reported length keeps its fill, so nothing is written beyond it.
  EXPECT_EQ(static_cast<std::uint8_t>(out[70]), 0x55);
}

TEST_F(FramePackTest, PlainFrameIsTheGoldenBytes) {
  const CSendPack pack = HeartbeatPack();
  char out[61];
  std::uint16_t length = 0;
  // The plain frame is 61 bytes, so a limit of 60 is refused.
  EXPECT_EQ(pack.PackFrame(out, &length, 60, omg::kFrameTrailer, false), -1);
  ASSERT_EQ(pack.PackFrame(out, &length, 61, omg::kFrameTrailer, false), 1);
  EXPECT_EQ(Bytes(out, out + length), kHeartbeatPlain);

  CRecvPack received("127.0.0.1", 8007);
  // It starts at 1 so the check proves UnpackFrame wrote 0 for a plain frame, which has no
  // trailer.
  std::uint32_t trailer = 1;
  ASSERT_EQ(received.UnpackFrame(out, length, &trailer, false), 1);
  EXPECT_EQ(received.GetSeq(), 0x1234);
  EXPECT_EQ(received.GetBodyLength(), 14);
  EXPECT_EQ(trailer, 0u);
}

TEST_F(FramePackTest, ReadsTheOracleDatagramFieldByField) {
  CRecvPack pack("10.1.2.3", 8007);
  // Prints the reject reason if unpacking fails.
  ASSERT_EQ(Unpack(pack, OracleDatagram(kHeartbeatCipherInput)), 1) << pack.GetRejectReason();
  EXPECT_EQ(pack.GetClearMsgId(), 605);
  // The trailer bytes read as a little-endian uint32.
  EXPECT_EQ(pack.GetTrailer(), 101100u);
  EXPECT_EQ(pack.GetKind(), 0);
  ASSERT_EQ(pack.GetBodyLength(), kHeartbeatBody.size());
  EXPECT_EQ(Bytes(pack.GetBody(), pack.GetBody() + pack.GetBodyLength()), kHeartbeatBody);
  EXPECT_EQ(pack.GetMsgId(), 500);
  EXPECT_EQ(pack.GetSeq(), 0x1234);
  EXPECT_EQ(pack.GetReplyType(), 0);
  EXPECT_TRUE(pack.GetNeedReply());
  EXPECT_EQ(pack.GetUserId(), 123456789u);
  EXPECT_STREQ(pack.GetSessionKey(), omg::kDefaultSessionKey);
  EXPECT_STREQ(pack.GetHost(), "10.1.2.3");
  EXPECT_EQ(pack.GetPort(), 8007);
  EXPECT_TRUE(pack.GetRejectReason().empty());
}

TEST_F(FramePackTest, LargestBodyFitsTheSendBuffer) {
  // 2 + 8 * ceil((L + 49) / 8) + 4 must stay within 1023 bytes so that the
  // prefixed datagram fits 1025: L = 967 gives 1022, L = 968 gives 1030.
  for (const std::uint16_t bodyLength : {967, 968}) {
    SCOPED_TRACE(bodyLength);
    const std::string body(bodyLength, 'b');
    const CSendPack pack("h", 8007, body.data(), bodyLength, 1, 0, 0, false, 1,
                         omg::kDefaultSessionKey, 0);
    std::vector<char> out(omg::kSendBufferSize, 0x55);
    std::uint16_t length = 0;
    // The limit passed is the whole send buffer, so the check at 967 and 968 is on the buffer size
    // itself.
    const int result = pack.PackDatagram(out.data(), &length, omg::kSendBufferSize);
    if (bodyLength == 967) {
      ASSERT_EQ(result, 1);
      // 1024 is the 1022 of the formula above plus the 2-byte length prefix.
      EXPECT_EQ(length, 1024);
      CRecvPack back("127.0.0.1", 1);
      ASSERT_EQ(back.UnpackDatagram(out.data(), length), 1) << back.GetRejectReason();
      EXPECT_EQ(std::string(back.GetBody(), back.GetBodyLength()), body);
    } else {
      EXPECT_EQ(result, -1);
      // A refused datagram leaves the 0x55 fill untouched.
      EXPECT_EQ(out, std::vector<char>(out.size(), 0x55));
    }
  }
}

TEST_F(FramePackTest, LargestReceivableFrameIsTheHoldersSize) {
  // Body 1991: plain 2038, ciphertext 2040, N = 2046. Body 1992 needs one
  // more block: N = 2054 exceeds the 2050-byte receive holder.
  for (const std::uint16_t bodyLength : {1991, 1992}) {
    SCOPED_TRACE(bodyLength);
    const std::string body(bodyLength, 'b');
    const CSendPack pack("h", 8007, body.data(), bodyLength, 1, 1, 0, false, 1,
                         omg::kDefaultSessionKey, 0);
    std::vector<char> out(4096);
    std::uint16_t length = 0;
    // The 4096-byte output lets both sizes be packed, so only the receiver's limit is tested.
    ASSERT_EQ(pack.PackDatagram(out.data(), &length, 4096), 1);
    CRecvPack back("127.0.0.1", 1);
    EXPECT_EQ(back.UnpackDatagram(out.data(), length), bodyLength == 1991 ? 1 : -1);
  }
}

TEST_F(FramePackTest, RejectsEveryMalformedDatagram) {
  const Bytes good = OracleDatagram(kHeartbeatCipherInput);
  Bytes oneMoreByte = good;
  // Stating 71 and inserting one zero before the trailer keeps the lengths consistent but leaves
  // 65 ciphertext bytes, not whole blocks.
  oneMoreByte[0] = 71;  // N - 6 = 65: not whole blocks
  oneMoreByte.insert(oneMoreByte.end() - 4, 0x00);
  Bytes statedTooLong = good;
  statedTooLong[0] = 0x03;  // N = 2051 with that many bytes present
  statedTooLong[1] = 0x08;
  // 2 + 2051 bytes, so every stated byte arrives and only the holder limit can reject.
  statedTooLong.resize(2053, 0);
  Bytes oversized = good;
  // Stated length is still 70, but 2053 bytes is one more than the 2 + 2050 accepted in
  // IgnoresBytesBehindTheStatedLength.
  oversized.resize(2053, 0);
  Bytes beyondArrival = good;
  // 78 = 70 + 8: one block more than arrived.
  beyondArrival[0] = 78;  // one more block than arrived
  Bytes bodyPastPlain = kHeartbeatCipherInput;
  // Byte 3 is the low byte of the body length, after the 2-byte plain length and the kind byte.
  bodyPastPlain[3] = 15;  // L = 15: L + 47 = 62 > 61
  Bytes shortPlain(2 + 40, 0);
  // A stated length of 40 with 40 zero bytes; the 42-byte input is padded to 48 by OracleDatagram.
  shortPlain[0] = 40;  // a plain frame below the fixed 47 bytes

  const struct {
    const char* mName;
    Bytes mDatagram;
  } cases[] = {
      {"empty", {}},
      {"below the smallest datagram", Bytes(good.begin(), good.begin() + 15)},
      {"stated length beyond what arrived", beyondArrival},
      {"stated length beyond the receive holder", statedTooLong},
      {"datagram beyond the receive holder", oversized},
      {"ciphertext not whole blocks", oneMoreByte},
      {"stored plain length past the deciphered bytes (63 of 62)",
       OracleDatagram(CipherInputFor(kHeartbeatPlain, 63))},
      {"stored plain length 0xFFFF", OracleDatagram(CipherInputFor(kHeartbeatPlain, 0xFFFF))},
      {"body past the plain frame", OracleDatagram(bodyPastPlain)},
      {"plain frame below its fixed fields", OracleDatagram(shortPlain)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mName);
    CRecvPack pack("127.0.0.1", 8007);
    EXPECT_EQ(Unpack(pack, c.mDatagram), -1);
    EXPECT_FALSE(pack.GetRejectReason().empty());
    // Nothing of a rejected datagram reaches the pack.
    EXPECT_EQ(pack.GetBodyLength(), 0);
    EXPECT_EQ(pack.GetSeq(), 0);
    EXPECT_EQ(pack.GetClearMsgId(), 0);
    EXPECT_STREQ(pack.GetSessionKey(), "");
  }
}

TEST_F(FramePackTest, EveryTruncationOfAGoodDatagramIsRejected) {
  const Bytes good = OracleDatagram(kHeartbeatCipherInput);
  // Every prefix shorter than the full datagram, down to zero bytes, must be refused.
  for (std::size_t n = 0; n < good.size(); ++n) {
    SCOPED_TRACE(n);
    CRecvPack pack("127.0.0.1", 8007);
    ASSERT_EQ(pack.UnpackDatagram(reinterpret_cast<const char*>(good.data()), n), -1);
  }
}

TEST_F(FramePackTest, IgnoresBytesBehindTheStatedLength) {
  Bytes padded = OracleDatagram(kHeartbeatCipherInput);
  // Pads to the largest size accepted, with filler after the stated length that must be ignored.
  padded.resize(omg::kLengthPrefixSize + omg::kMaxReceivedFrameLength, 0xEE);
  CRecvPack pack("127.0.0.1", 8007);
  ASSERT_EQ(Unpack(pack, padded), 1) << pack.GetRejectReason();
  EXPECT_EQ(pack.GetMsgId(), 500);
}

TEST_F(FramePackTest, UnpackFrameRejectsLengthsOutsideItsRange) {
  // One byte above kMaxWorkLength.
  std::vector<char> big(omg::kMaxWorkLength + 1, 0);
  CRecvPack pack("127.0.0.1", 8007);
  EXPECT_EQ(pack.UnpackFrame(big.data(), static_cast<std::uint16_t>(big.size()), nullptr, false),
            -1);
  // 46 is one below the 47 fixed bytes of a plain frame, 13 is refused for an enciphered frame,
  // and null data is refused.
  EXPECT_EQ(pack.UnpackFrame(big.data(), 46, nullptr, false), -1);
  EXPECT_EQ(pack.UnpackFrame(big.data(), 13, nullptr, true), -1);
  EXPECT_EQ(pack.UnpackFrame(nullptr, 70, nullptr, true), -1);
  // 47 zero bytes are a plain frame with an empty body.
  EXPECT_EQ(pack.UnpackFrame(big.data(), 47, nullptr, false), 1);
  EXPECT_EQ(pack.GetMsgId(), 0);
}

TEST_F(FramePackTest, RandomPacksRoundTrip) {
  // The fixed seed makes the 200 cases the same on every run.
  std::mt19937 random(31);
  for (int i = 0; i < 200; ++i) {
    // Body lengths 0 to 967, the largest that fits the send buffer.
    std::vector<char> body(random() % 968);
    for (auto& b : body) b = static_cast<char>(random());
    // Each call to a 32-bit Mersenne Twister yields 32 bits, so two calls fill the 64-bit id.
    const std::uint64_t userId = (static_cast<std::uint64_t>(random()) << 32) | random();
    std::string key(32, 'k');
    for (auto& k : key) k = "0123456789abcdef"[random() % 16];
    const auto seq = static_cast<std::uint16_t>(random());
    const auto clearId = static_cast<std::uint16_t>(random());
    const bool needReply = random() % 2 == 0;
    const CSendPack sent("h", 8007, body.data(), static_cast<std::uint16_t>(body.size()), seq, 0, 2,
                         needReply, userId, key.c_str(), clearId);
    char out[omg::kSendBufferSize];
    std::uint16_t length = 0;
    ASSERT_EQ(sent.PackDatagram(out, &length, sizeof(out)), 1);
    CRecvPack back("127.0.0.1", 8007);
    ASSERT_EQ(back.UnpackDatagram(out, length), 1) << back.GetRejectReason();
    ASSERT_EQ(std::vector<char>(back.GetBody(), back.GetBody() + back.GetBodyLength()), body);
    ASSERT_EQ(back.GetUserId(), userId);
    ASSERT_EQ(back.GetSeq(), seq);
    ASSERT_EQ(back.GetClearMsgId(), clearId);
    ASSERT_EQ(back.GetNeedReply(), needReply);
    ASSERT_EQ(std::string(back.GetSessionKey()), key);
  }
}

TEST(SendPackTest, FieldsKeepTheirLimits) {
  const std::string longHost(40, 'h');
  const std::string longKey = std::string(omg::kDefaultSessionKey) + "extra";
  CSendPack pack(longHost.c_str(), 8007, "ab", 2, 9, 0, 3, true, 5, longKey.c_str(), 102);
  // The host is cut to 30 characters and the key to the default key's length.
  EXPECT_EQ(std::string(pack.GetHost()), std::string(30, 'h'));
  EXPECT_STREQ(pack.GetSessionKey(), omg::kDefaultSessionKey);
  EXPECT_EQ(pack.GetRetriesLeft(), 3);
  pack.SetHost("alt.quaver.test");
  EXPECT_STREQ(pack.GetHost(), "alt.quaver.test");

  // Reset clears reply type, need-reply and key, but keeps the body.
  pack.Reset();
  EXPECT_EQ(pack.GetReplyType(), 0);
  EXPECT_FALSE(pack.GetNeedReply());
  EXPECT_STREQ(pack.GetSessionKey(), "");
  EXPECT_EQ(pack.GetBodyLength(), 2);
}

TEST(SendPackTest, RefusesABodyLongerThanAPackHolds) {
  // One byte over kBodyCapacity: the constructor keeps no body, and both frame kinds are refused.
  std::vector<char> body(omg::kBodyCapacity + 1, 'b');
  const CSendPack pack("h", 1, body.data(), static_cast<std::uint16_t>(body.size()), 1, 0, 0, false,
                       1, omg::kDefaultSessionKey, 0);
  EXPECT_EQ(pack.GetBodyLength(), 0);
  std::vector<char> out(65535);
  std::uint16_t length = 0;
  EXPECT_EQ(pack.PackFrame(out.data(), &length, 65535, omg::kFrameTrailer, false), -1);
  EXPECT_EQ(pack.PackFrame(out.data(), &length, 65535, omg::kFrameTrailer, true), -1);
}

TEST(RecvPackTest, KeepsAtMostADottedAddressAndReadsTheMessageId) {
  // The host is cut to 15 characters, the length of the longest dotted IPv4 address.
  const CRecvPack pack("255.255.255.255.extra", 7);
  EXPECT_STREQ(pack.GetHost(), "255.255.255.255");
  EXPECT_EQ(pack.GetPort(), 7);
  EXPECT_EQ(pack.GetMsgId(), 0);
  EXPECT_EQ(pack.GetReplyType(), 0);
  EXPECT_EQ(pack.GetRetriesLeft(), 0);
  EXPECT_EQ(pack.GetResendInterval(), 0);
}

}  // namespace
