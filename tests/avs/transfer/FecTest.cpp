// FEC packets against bytes written by hand: building (encoder and the
// send channel's packetizer), reading, and recovering lost packets.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

#include "avs/rtp/RtpPacket.h"
#include "avs/transfer/FecEncoder.h"
#include "avs/transfer/FecPacketizer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Four media packets with consecutive sequence numbers across the wrap
// (65535, 0, 1, 2), as the engine's RTP headers write them (little-endian).
// clang-format off
const Bytes kMedia0 = {
    0xA0,                    // V=2, P
    0x1D,                    // PT 29
    0xFF, 0xFF,              // sequence 65535
    0x00, 0x01, 0x00, 0x00,  // timestamp 0x100
    0x44, 0x33, 0x22, 0x11,  // SSRC
    0xAA, 0xBB,              // payload
};
const Bytes kMedia1 = {
    0x90,                    // V=2, X
    0x8B,                    // M, PT 11
    0x00, 0x00,              // sequence 0
    0x64, 0x01, 0x00, 0x00,  // timestamp 0x164
    0x44, 0x33, 0x22, 0x11,
    0x02, 0x00, 0x00, 0x00,  // extension: profile 2, length 0
    0x01, 0x02, 0x03,
};
const Bytes kMedia2 = {
    0x80, 0x1D,
    0x01, 0x00,              // sequence 1
    0xC8, 0x01, 0x00, 0x00,  // timestamp 0x1C8
    0x44, 0x33, 0x22, 0x11,
    0x10,
};
const Bytes kMedia3 = {
    0x80, 0x8B,
    0x02, 0x00,              // sequence 2
    0x2C, 0x02, 0x00, 0x00,  // timestamp 0x22C
    0x44, 0x33, 0x22, 0x11,
    0x20, 0x21, 0x22, 0x23,
};

// The FEC packet over them with levels 0x0003 and 0x000F.
const Bytes kFecPacket = {
    // RTP header, written by the packetizer
    0x80, 0x63,              // V=2, PT 99
    0x00, 0x01,              // FEC sequence 0x100
    0x2C, 0x02, 0x00, 0x00,  // timestamp of the fourth packet
    0x44, 0x33, 0x22, 0x11,  // the stream's SSRC
    // FEC header, from packets 0 and 1
    0x2D,                    // PT recovery 29 ^ 11 = 22, × 2, + M recovery 1
    0x0C,                    // CC 0, X recovery 1, P recovery 1, L 0, E 0
    0xFF, 0xFF,              // SN base 65535: older than 0 across the wrap
    0x64, 0x00, 0x00, 0x00,  // TS recovery 0x100 ^ 0x164
    0x00, 0x00,              // length recovery, not computed
    // level 0: packets 0 and 1
    0x07, 0x00,              // protection length 7 (packet 1's 19 - 12)
    0x03, 0x00,              // mask
    0xA8, 0xBB, 0x00, 0x00, 0x01, 0x02, 0x03,
    // level 1: all four
    0x07, 0x00,
    0x0F, 0x00,
    0x98, 0x9A, 0x22, 0x23, 0x01, 0x02, 0x03,
};
// clang-format on

const std::uint16_t kMasks[] = {0x0003, 0x000F};
constexpr int kFecPayloadOffset = 12;

avs::CRtpPacket Packet(const Bytes& aBytes) {
  avs::CRtpPacket packet;
  EXPECT_TRUE(packet.Parse(aBytes));
  return packet;
}

std::span<const std::uint8_t> FecPayload(const Bytes& aPacket) {
  return std::span<const std::uint8_t>(aPacket).subspan(kFecPayloadOffset);
}

// `aPacket` with zeros up to `auiSize` bytes.
Bytes Padded(Bytes aPacket, std::size_t auiSize) {
  aPacket.resize(auiSize, 0);
  return aPacket;
}

TEST(FecTest, ThePacketizerBuildsOnePacketPerFourMediaPackets) {
  avs::CFecPacketizer packetizer(0x11223344, 0x0100);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(packetizer.AddMediaPacket(Packet(kMedia0)), nullptr);
    EXPECT_EQ(packetizer.AddMediaPacket(Packet(kMedia1)), nullptr);
    EXPECT_EQ(packetizer.AddMediaPacket(Packet(kMedia2)), nullptr);
    const avs::CRtpPacket* fec = packetizer.AddMediaPacket(Packet(kMedia3));
    ASSERT_NE(fec, nullptr);
    Bytes expected = kFecPacket;
    expected[2] = static_cast<std::uint8_t>(round);  // the FEC sequence rises
    EXPECT_EQ(Bytes(fec->Data(), fec->Data() + fec->Size()), expected);
  }
}

TEST(FecTest, EncodeWritesOnlyTheFecPayloadAndChecksItsRoom) {
  avs::CFecEncoder encoder(2, 4);
  for (const Bytes* media : {&kMedia0, &kMedia1, &kMedia2, &kMedia3}) encoder.AddMediaPacket(*media);
  const int size = static_cast<int>(kFecPacket.size());
  EXPECT_EQ(encoder.EncodedSize(false, kMasks), size);

  Bytes output(kFecPacket.size(), 0xEE);
  ASSERT_EQ(encoder.Encode(output, false, kMasks), size);
  Bytes expected = kFecPacket;
  for (int i = 0; i < kFecPayloadOffset; ++i) expected[static_cast<std::size_t>(i)] = 0xEE;
  expected[20] = expected[21] = 0xEE;  // length recovery: left as found
  EXPECT_EQ(output, expected);

  Bytes tooSmall(kFecPacket.size() - 1, 0xEE);
  EXPECT_EQ(encoder.Encode(tooSmall, false, kMasks), -1);
  EXPECT_EQ(tooSmall, Bytes(kFecPacket.size() - 1, 0xEE)) << "nothing written";

  encoder.SetLevelCount(1);
  EXPECT_EQ(encoder.EncodedSize(false, kMasks), 12 + 10 + 4 + 7) << "only level 0";
}

TEST(FecTest, EncodeRefusesWhatItCannotBuild) {
  avs::CFecEncoder encoder(2, 4);
  EXPECT_EQ(encoder.AddMediaPacket(Bytes(11, 0)), 0) << "shorter than an RTP header";
  for (const Bytes* media : {&kMedia0, &kMedia1, &kMedia2, &kMedia3}) encoder.AddMediaPacket(*media);
  EXPECT_EQ(encoder.AddMediaPacket(kMedia0), 0) << "the list is full";
  EXPECT_EQ(encoder.MediaCount(), 4);

  Bytes output(4096);
  const std::uint16_t noPacket[] = {0x0030, 0};
  const std::uint16_t firstEmpty[] = {0, 0x000F};
  EXPECT_EQ(encoder.Encode(output, true, kMasks), -1) << "long masks";
  EXPECT_EQ(encoder.Encode(output, false, noPacket), -1) << "a mask over no listed packet";
  EXPECT_EQ(encoder.Encode(output, false, firstEmpty), -1) << "no level";
  EXPECT_EQ(encoder.Encode(output, false, {}), -1);

  // Protection lengths are the longest protected part of each level.
  avs::CFecEncoder sizes(2, 4);
  const Bytes a(100, 0), b(200, 0), c(300, 0), d(400, 0);
  for (const Bytes* media : {&a, &b, &c, &d}) sizes.AddMediaPacket(*media);
  EXPECT_EQ(sizes.EncodedSize(false, kMasks), 12 + 10 + 4 + 188 + 4 + 388);
}

TEST(FecTest, RecoversOneLostPacketPerLevel) {
  struct {
    const char* mpCase;
    int miLevel;
    std::vector<const Bytes*> mReceived;
    Bytes mRecovered;  // empty: nothing can be recovered
  } const cases[] = {
      {"level 0, packet 0 lost", 0, {&kMedia1, &kMedia2}, Padded(kMedia0, 19)},
      {"level 0, packet 1 (sequence 0) lost", 0, {&kMedia0, &kMedia3}, kMedia1},
      {"level 0, both lost", 0, {&kMedia2, &kMedia3}, {}},
      {"level 0, none lost", 0, {&kMedia0, &kMedia1}, {}},
      // Above level 0 the header is rebuilt plain, with the payload type of
      // the first packet received and a timestamp interpolated between the
      // first two received.
      {"level 1, packet 2 lost", 1, {&kMedia0, &kMedia1, &kMedia3}, Padded(kMedia2, 19)},
      // clang-format off
      {"level 1, packet 3 lost", 1, {&kMedia0, &kMedia1, &kMedia2},
       {0x80, 0x1D, 0x02, 0x00, 0x2C, 0x02, 0x00, 0x00, 0x44, 0x33, 0x22, 0x11,
        0x20, 0x21, 0x22, 0x23, 0x00, 0x00, 0x00}},
      {"level 1, packet 0 lost: interpolated backwards", 1, {&kMedia1, &kMedia2, &kMedia3},
       {0x80, 0x0B, 0xFF, 0xFF, 0x00, 0x01, 0x00, 0x00, 0x44, 0x33, 0x22, 0x11,
        0xAA, 0xBB, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {"level 1, packet 1 lost: its extension comes back as payload", 1,
       {&kMedia0, &kMedia2, &kMedia3},
       {0x80, 0x1D, 0x00, 0x00, 0x64, 0x01, 0x00, 0x00, 0x44, 0x33, 0x22, 0x11,
        0x02, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03}},
      // clang-format on
      {"level 1, two lost", 1, {&kMedia0, &kMedia1}, {}},
      {"no level 2", 2, {&kMedia0, &kMedia1, &kMedia2}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mpCase);
    avs::CFecEncoder encoder(2, 4);
    ASSERT_TRUE(encoder.AttachFecPacket(kFecPacket));
    for (const Bytes* media : c.mReceived) encoder.AddMediaPacket(*media);
    Bytes output(64, 0xEE);
    const int length = encoder.Recover(output, c.miLevel);
    if (c.mRecovered.empty()) {
      EXPECT_EQ(length, 0);
      continue;
    }
    ASSERT_EQ(length, static_cast<int>(c.mRecovered.size()));
    output.resize(static_cast<std::size_t>(length));
    EXPECT_EQ(output, c.mRecovered);
  }
}

TEST(FecTest, RecoveryNeedsTwoReferencesAboveLevelZeroAndRoomForThePacket) {
  // Level 1 over packets 0 and 1 only: one received is too few to place the
  // lost one in time.
  avs::CFecEncoder builder(2, 4);
  for (const Bytes* media : {&kMedia0, &kMedia1, &kMedia2, &kMedia3}) builder.AddMediaPacket(*media);
  const std::uint16_t masks[] = {0x000F, 0x0003};
  Bytes fec(builder.EncodedSize(false, masks));
  ASSERT_GT(builder.Encode(fec, false, masks), 0);

  avs::CFecEncoder encoder(2, 4);
  ASSERT_TRUE(encoder.AttachFecPacket(fec));
  encoder.AddMediaPacket(kMedia1);
  Bytes output(64);
  EXPECT_EQ(encoder.Recover(output, 1), 0);
  encoder.AddMediaPacket(kMedia2);
  encoder.AddMediaPacket(kMedia3);
  EXPECT_EQ(encoder.Recover(output, 0), 19) << "level 0 restores its header from the FEC header";

  Bytes tooSmall(18);
  EXPECT_EQ(encoder.Recover(tooSmall, 0), 0);
  avs::CFecEncoder unattached(2, 4);
  EXPECT_EQ(unattached.Recover(output, 0), 0);
}

TEST(FecTest, ParseFindsEachLevelAndRefusesEveryTruncation) {
  const std::span<const std::uint8_t> payload = FecPayload(kFecPacket);
  avs::SFecLevelTable table;
  ASSERT_EQ(avs::ParseFecPayload(payload, 2, &table), 2);
  EXPECT_FALSE(table.mbLongMasks);
  EXPECT_EQ(table.mHeader.data(), payload.data());
  ASSERT_EQ(table.mLevels.size(), 2u);
  EXPECT_EQ(table.mLevels[0].musProtectionLength, 7);
  EXPECT_EQ(table.mLevels[0].mMasks[0], 0x0003);
  EXPECT_EQ(table.mLevels[0].mPayload.data(), payload.data() + 14);
  EXPECT_EQ(table.mLevels[1].mMasks[0], 0x000F);
  EXPECT_EQ(table.mLevels[1].mPayload.data(), payload.data() + 25);
  EXPECT_EQ(avs::FecPayloadSize(table), static_cast<int>(payload.size()));

  Bytes written(payload.size());
  EXPECT_EQ(avs::SerializeFecPayload(table, written), static_cast<int>(payload.size()));
  EXPECT_EQ(written, Bytes(payload.begin(), payload.end()));
  Bytes small(payload.size() - 1);
  EXPECT_EQ(avs::SerializeFecPayload(table, small), -1);

  // Each prefix ends either on a level boundary (0 levels for the bare
  // header, 1 after level 0) or inside a header or a level: an overrun.
  for (std::size_t length = 0; length < payload.size(); ++length) {
    SCOPED_TRACE(length);
    avs::SFecLevelTable prefix;
    const int expected = length == 10 ? 0 : length == 21 ? 1 : avs::kFecLevelOverrun;
    EXPECT_EQ(avs::ParseFecPayload(payload.first(length), 2, &prefix), expected);
    if (expected < 0) {
      EXPECT_TRUE(prefix.mLevels.empty()) << "nothing half-filled";
    }
  }

  EXPECT_EQ(avs::ParseFecPayload(payload, 1, &table), avs::kFecTooManyLevels);
  Bytes threeLevels(payload.begin(), payload.end());
  threeLevels.insert(threeLevels.end(), {0x01, 0x00, 0x01, 0x00, 0x5A});
  EXPECT_EQ(avs::ParseFecPayload(threeLevels, 2, &table), avs::kFecTooManyLevels);
  EXPECT_EQ(avs::ParseFecPayload(threeLevels, 3, &table), 3);
}

TEST(FecTest, LongMasksAreReadButNotUsedForRecovery) {
  // clang-format off
  Bytes packet = {
      0x80, 0x63, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0,  // RTP header
      0x00, 0x02, 0x00, 0x00, 0, 0, 0, 0, 0, 0,        // FEC header with L
      0x02, 0x00,                                      // protection length 2
      0x01, 0x00, 0x02, 0x00, 0x03, 0x00,              // three mask words
      0xEE, 0xFF,
  };
  // clang-format on
  avs::SFecLevelTable table;
  ASSERT_EQ(avs::ParseFecPayload(FecPayload(packet), 2, &table), 1);
  EXPECT_TRUE(table.mbLongMasks);
  EXPECT_EQ(table.mLevels[0].mMasks, (std::array<std::uint16_t, 3>{1, 2, 3}));
  EXPECT_EQ(Bytes(table.mLevels[0].mPayload.begin(), table.mLevels[0].mPayload.end()),
            (Bytes{0xEE, 0xFF}));
  Bytes written(20);
  EXPECT_EQ(avs::SerializeFecPayload(table, written), 20);
  EXPECT_EQ(written, Bytes(packet.begin() + 12, packet.end()));

  avs::CFecEncoder encoder(2, 4);
  ASSERT_TRUE(encoder.AttachFecPacket(packet));
  encoder.AddMediaPacket(kMedia1);
  Bytes output(64);
  EXPECT_EQ(encoder.Recover(output, 0), 0);

  packet.resize(packet.size() - 1);
  EXPECT_FALSE(encoder.AttachFecPacket(packet));
  EXPECT_FALSE(encoder.AttachFecPacket(Bytes(11, 0)));
}

}  // namespace
