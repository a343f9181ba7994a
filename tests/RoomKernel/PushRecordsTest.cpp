/*
 * Checks the push-server records in both directions against big-endian golden bodies written out
 * by hand. PackPushRecord writes a record and UnpackPushRecord reads one back, so both sides are
 * held to the same bytes. The shared tables kLogin, kLoginAck and kPushMessage are copied, cut
 * short or given wrong length bytes to drive the failure paths. FillMpsLoginBlock fills the login
 * record's block and word before packing, and ParseMpsRedirect is checked on its own against raw
 * payload strings. UnpackPushRecord is expected to return 1 for a whole record and -1 otherwise,
 * and PackPushRecord to return -1 when the buffer is too small.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "RoomKernel/base/pack/PushRecords.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Reinterprets the vector's storage for the char-based unpack calls; the pointer stays valid only
// while the vector lives and is not resized.
const char* Data(const Bytes& aBytes) { return reinterpret_cast<const char*>(aBytes.data()); }

// Abbreviated function template that accepts any record type. It packs into a 6144-byte stack
// buffer and returns exactly the packed bytes, or an empty vector when packing fails, so a failed
// pack can never equal a nonempty golden body.
Bytes Packed(auto& aRecord) {
  char buffer[6144];
  const int packed = PackPushRecord(aRecord, buffer, sizeof(buffer));
  if (packed < 0) return {};
  return Bytes(buffer, buffer + packed);
}

// clang-format off
const Bytes kLogin = {
  0x00, 0x01,                                      // command 0x0001
  0x00, 0x00, 0x00, 0x00,                          // reserved 0
  0x65, 0x4A, 0x3B, 0x2C,                          // time 0x654A3B2C
  0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05,  // user id 0x0102030405
  0x00, 0x22,                                      // client type 34
  0x00, 0x00, 0x20, 0x02,                          // 8194
  0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // block: 01 01, then zeros
  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};

const Bytes kLoginAck = {
  0x80, 0x01,                                      // command 0x8001
  0x00, 0x00, 0x00, 0x00,                          // reserved
  0x00, 0x00, 0x00, 0x09,                          // time
  0x00, 0x01,                                      // result 1
  0x7F,                                            // not read
  0x00, 0x06,                                      // payload length 6
  0x0A, 0x00, 0x00, 0x07, 0x50, 0x1F,              // payload
};

// The length field sits at offsets 11 and 12 (2 + 4 + 4 + 1 header bytes) and counts text bytes,
// and the text is kept as raw bytes with no conversion.
const Bytes kPushMessage = {
  0x00, 0x02,                                      // command 0x0002
  0x00, 0x00, 0x00, 0x00,                          // reserved
  0x00, 0x00, 0x01, 0x00,                          // time
  0x01,                                            // encoding 1
  0x00, 0x04,                                      // text length 4
  0xC4, 0xE3, 0xBA, 0xC3,                          // text (GB18030)
};
// clang-format on

TEST(PushRecordsTest, LoginPacksToItsFortyBigEndianBytes) {
  // The command is never set here, yet the packed body starts with 0x0001, so the record or the
  // packer supplies it.
  STRU_CL_TCP_MPS_PKG_LOGIN_RQ login;
  login.muiTime = 0x654A3B2C;
  login.mui64UserId = 0x0102030405;
  login.musClientType = 34;
  // With flag 0 the block becomes 01 01 followed by zeros and the word becomes 8194; these match
  // golden bytes 24 to 39 and 20 to 23.
  roomkernel::FillMpsLoginBlock(0, login.mbyBlock, &login.muiLoginWord);
  EXPECT_EQ(Packed(login), kLogin);
  // Written twice, the record gives the same bytes: packing changes nothing.
  EXPECT_EQ(Packed(login), kLogin);
  // Ties the golden length to the record's declared size: 2 + 4 + 4 + 8 + 2 + 4 + 16 gives 40.
  EXPECT_EQ(static_cast<int>(kLogin.size()), STRU_CL_TCP_MPS_PKG_LOGIN_RQ::kWireBytes);

  // A buffer one byte short of kWireBytes must fail outright rather than receive a cut record.
  char small[39];
  EXPECT_EQ(PackPushRecord(login, small, sizeof(small)), -1) << "a login that does not fit";

  STRU_CL_TCP_MPS_PKG_LOGIN_RQ read;
  ASSERT_EQ(UnpackPushRecord(read, Data(kLogin), static_cast<int>(kLogin.size())), 1);
  EXPECT_EQ(read.musCommand, 0x0001);
  EXPECT_EQ(read.muiTime, 0x654A3B2Cu);
  EXPECT_EQ(read.mui64UserId, 0x0102030405u);
  EXPECT_EQ(read.musClientType, 34);
  EXPECT_EQ(read.muiLoginWord, 8194u);
  // The block is compared raw against the last 16 golden bytes, from offset 24 on.
  EXPECT_EQ(Bytes(read.mbyBlock, read.mbyBlock + 16), Bytes(kLogin.begin() + 24, kLogin.end()));
}

TEST(PushRecordsTest, LoginAckAndPushMessageReadBothWays) {
  STRU_CL_TCP_MPS_PKG_LOGIN_ACK answer;
  ASSERT_EQ(UnpackPushRecord(answer, Data(kLoginAck), static_cast<int>(kLoginAck.size())), 1);
  EXPECT_EQ(answer.musCommand, 0x8001);
  EXPECT_EQ(answer.muiTime, 9u);
  EXPECT_EQ(answer.musResult, 1);
  EXPECT_EQ(answer.mbyField, 0x7F);
  EXPECT_EQ(answer.mstrPayload, std::string("\x0A\x00\x00\x07\x50\x1F", 6));
  // Repacking the unpacked reply must reproduce it byte for byte, so every field, the single byte
  // included, survives the round trip.
  EXPECT_EQ(Packed(answer), kLoginAck);

  STRU_CL_TCP_MPS_PKG_PUSH_MSG message;
  ASSERT_EQ(UnpackPushRecord(message, Data(kPushMessage), static_cast<int>(kPushMessage.size())),
            1);
  EXPECT_EQ(message.musCommand, 0x0002);
  EXPECT_EQ(message.mbyEncoding, 1);
  EXPECT_EQ(message.mstrText, "\xC4\xE3\xBA\xC3");
  EXPECT_EQ(Packed(message), kPushMessage);
}

TEST(PushRecordsTest, EmptyTextAndPayloadAreWhole) {
  // Keeps the header through the encoding byte (11 bytes) and appends a zero count; the ack below
  // keeps 13 bytes, through the single byte.
  Bytes emptyMessage(kPushMessage.begin(), kPushMessage.begin() + 11);
  emptyMessage.insert(emptyMessage.end(), {0x00, 0x00});
  STRU_CL_TCP_MPS_PKG_PUSH_MSG message;
  // A stale value shows that a zero count clears the text rather than leaving the earlier
  // contents.
  message.mstrText = "stale";
  ASSERT_EQ(UnpackPushRecord(message, Data(emptyMessage), static_cast<int>(emptyMessage.size())),
            1);
  EXPECT_EQ(message.mstrText, "");

  Bytes emptyAck(kLoginAck.begin(), kLoginAck.begin() + 13);
  emptyAck.insert(emptyAck.end(), {0x00, 0x00});
  STRU_CL_TCP_MPS_PKG_LOGIN_ACK answer;
  ASSERT_EQ(UnpackPushRecord(answer, Data(emptyAck), static_cast<int>(emptyAck.size())), 1);
  EXPECT_TRUE(answer.mstrPayload.empty());
}

// A server record cut anywhere fails as a whole: no field of it is optional,
// and a cut-off answer must not pass for result 0 or an empty message.
TEST(PushRecordsTest, EveryTruncatedServerRecordFails) {
  // Lengths 0 to 20 of the 21-byte ack; even the prefix missing only the last payload byte must
  // fail.
  for (std::size_t length = 0; length < kLoginAck.size(); ++length) {
    SCOPED_TRACE(length);
    STRU_CL_TCP_MPS_PKG_LOGIN_ACK answer;
    EXPECT_EQ(UnpackPushRecord(answer, Data(kLoginAck), static_cast<int>(length)), -1);
  }
  for (std::size_t length = 0; length < kPushMessage.size(); ++length) {
    SCOPED_TRACE(length);
    STRU_CL_TCP_MPS_PKG_PUSH_MSG message;
    EXPECT_EQ(UnpackPushRecord(message, Data(kPushMessage), static_cast<int>(length)), -1);
  }
}

// A length field that claims more than the body holds is refused before any
// memory is taken for it; bytes after the counted run are ignored.
TEST(PushRecordsTest, LengthFieldsAreCheckedAgainstTheBody) {
  // The body holds 4 text bytes and 6 payload bytes, so a claimed count of 5 is too large for the
  // text but fits the payload.
  for (std::uint16_t claimed : {5, 0x00FF, 0xFFFF}) {
    SCOPED_TRACE(claimed);
    Bytes message = kPushMessage;
    message[11] = static_cast<std::uint8_t>(claimed >> 8);
    message[12] = static_cast<std::uint8_t>(claimed);
    STRU_CL_TCP_MPS_PKG_PUSH_MSG read;
    EXPECT_EQ(UnpackPushRecord(read, Data(message), static_cast<int>(message.size())), -1);

    Bytes answer = kLoginAck;
    answer[13] = static_cast<std::uint8_t>(claimed >> 8);
    answer[14] = static_cast<std::uint8_t>(claimed);
    STRU_CL_TCP_MPS_PKG_LOGIN_ACK readAck;
    // A count at or below the 6 payload bytes present reads only that many and ignores the rest; 5
    // reads and leaves one byte unused.
    const int expected = claimed <= 6 ? 1 : -1;
    EXPECT_EQ(UnpackPushRecord(readAck, Data(answer), static_cast<int>(answer.size())), expected);
  }
  Bytes trailing = kPushMessage;
  // Two extra bytes after the counted text must neither fail the read nor be added to the text.
  trailing.insert(trailing.end(), {0xEE, 0xEE});
  STRU_CL_TCP_MPS_PKG_PUSH_MSG read;
  ASSERT_EQ(UnpackPushRecord(read, Data(trailing), static_cast<int>(trailing.size())), 1);
  EXPECT_EQ(read.mstrText, "\xC4\xE3\xBA\xC3");
}

TEST(PushRecordsTest, LoginBlockFlagSetsTheSecondBit) {
  std::uint8_t block[16];
  // Prefilled with 0xAA so the checks prove every byte is written, not merely left at zero.
  std::fill(std::begin(block), std::end(block), 0xAA);
  std::uint32_t word = 0;
  roomkernel::FillMpsLoginBlock(0, block, &word);
  EXPECT_EQ(word, 8194u);
  EXPECT_EQ(block[0], 0x01);
  EXPECT_EQ(block[1], 0x01);
  for (int i = 2; i < 16; ++i) EXPECT_EQ(block[i], 0) << i;
  // Flag 1 sets bit 1 of the first byte, turning 0x01 into 0x03; a negative flag leaves it at
  // 0x01.
  roomkernel::FillMpsLoginBlock(1, block, &word);
  EXPECT_EQ(block[0], 0x03);
  roomkernel::FillMpsLoginBlock(-1, block, &word);
  EXPECT_EQ(block[0], 0x01);
}

TEST(PushRecordsTest, RedirectNamesAServerOnlyWhenOneCanBeReached) {
  // Each case pairs a raw payload with the expected address and port, or with a null address when
  // ParseMpsRedirect must return an empty optional.
  struct Case {
    Bytes mPayload;
    const char* mpIp;  // null: refused
    std::uint16_t musPort;
  };
  // clang-format off
  const Case cases[] = {
    {{10, 0, 0, 7, 0x50, 0x1F},                 "10.0.0.7",      8016},
    {{127, 0, 0, 2, 0x01, 0x00, 0xEE, 0xEE},    "127.0.0.2",     1},
    {{223, 255, 255, 254, 0xFF, 0xFF},          "223.255.255.254", 65535},
    {{10, 0, 0, 7, 0x00, 0x00},                 nullptr, 0},  // port 0
    {{0, 0, 0, 0, 0x50, 0x1F},                  nullptr, 0},  // unspecified
    {{0, 1, 2, 3, 0x50, 0x1F},                  nullptr, 0},  // "this network"
    {{224, 0, 0, 1, 0x50, 0x1F},                nullptr, 0},  // multicast
    {{240, 0, 0, 1, 0x50, 0x1F},                nullptr, 0},  // reserved
    {{255, 255, 255, 255, 0x50, 0x1F},          nullptr, 0},  // broadcast
    {{10, 0, 0, 7, 0x50},                       nullptr, 0},  // too short
    {{},                                        nullptr, 0},
  };
  // clang-format on
  for (const Case& test : cases) {
    // Four address bytes come first, then a port stored low byte first. So 0x50, 0x1F gives
    // 0x1F50, which is 8016, and 0x01, 0x00 gives 1. Bytes past the sixth are ignored, as the 0xEE
    // case shows.
    const std::string payload(test.mPayload.begin(), test.mPayload.end());
    SCOPED_TRACE(::testing::PrintToString(test.mPayload));
    const auto redirect = roomkernel::ParseMpsRedirect(payload);
    if (test.mpIp == nullptr) {
      EXPECT_FALSE(redirect.has_value());
      continue;
    }
    ASSERT_TRUE(redirect.has_value());
    EXPECT_EQ(redirect->mstrIp, test.mpIp);
    EXPECT_EQ(redirect->musPort, test.musPort);
  }
}

}  // namespace
