// The media-server control packets against bytes written by hand from their
// layouts, and the byte stream beneath them at its edges.
#include "avs/server/ControlPackets.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Gives the writer auiRoom bytes and keeps only the length it reports. A negative length becomes
// an empty vector, and a smaller room can yield a shorter packet, as the optional-tail test shows.
template <typename Record>
Bytes Serialize(const Record& aRecord, std::size_t auiRoom = 2048) {
  Bytes buffer(auiRoom, 0xEE);
  const std::int32_t length = avs::SerializeControl(aRecord, buffer);
  if (length < 0) return {};
  buffer.resize(static_cast<std::size_t>(length));
  return buffer;
}

// A 64-byte name field holding `astrText`, zero-filled after it.
Bytes NameField(const std::string& astrText) {
  // Packets 102 and 103 carry the name as a full 64-byte field, so a short name is padded with
  // zeros to that width.
  Bytes field(64, 0);
  std::memcpy(field.data(), astrText.data(), astrText.size());
  return field;
}

Bytes Concat(std::initializer_list<Bytes> aParts) {
  Bytes all;
  for (const Bytes& part : aParts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

struct SGolden {
  const char* mpName;
  std::function<Bytes()> mWrite;
  Bytes mExpected;
  // Reads the expected bytes back and writes them again.
  std::function<Bytes(const Bytes&)> mRoundTrip;
};

template <typename Record>
std::function<Bytes(const Bytes&)> RoundTrip() {
  // A read that does not return 1 yields empty bytes, which can never equal a golden packet, so a
  // refusing reader fails the second check in the loop.
  return [](const Bytes& aBytes) {
    Record record;
    if (avs::DeserializeControl(record, aBytes) != 1) return Bytes{};
    return Serialize(record);
  };
}

// Each byte of the user id and token differs, so the output shows the byte order:
// 0x0102030405060708 is written 08 07 … 01 and 0xA1B2C3D4 as D4 C3 B2 A1, little-endian.
avs::STRU_AVS_ALIVE Alive(std::uint16_t ausKind) {
  avs::STRU_AVS_ALIVE alive;
  alive.mui64UserId = 0x0102030405060708ull;
  alive.musKind = ausKind;
  alive.muiToken = 0xA1B2C3D4;
  return alive;
}

// Every packet with distinct values in every field, against its bytes.
TEST(ControlPacketsTest, EveryPacketWritesItsLayoutAndReadsBack) {
  // Each layout is a two-byte little-endian type, then the fields in order, little-endian and
  // unpadded. The alive adds up as 2 + 8 user + 2 kind + 4 token = 16 bytes, the full size the
  // truncation test uses.
  const std::vector<SGolden> cases = {
      {"1 alive, kind 100", [] { return Serialize(Alive(100)); },
       {0x01, 0x00, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x64, 0x00, 0xD4, 0xC3, 0xB2, 0xA1},
       RoundTrip<avs::STRU_AVS_ALIVE>()},
      {"2",
       [] {
         avs::STRU_AVS_PACKET_2 p;
         p.mui64Value = 0x1122334455667788ull;
         p.musValue1 = 0x0102;
         p.musValue2 = 0x0304;
         p.musValue3 = 0x0506;
         p.muiValue = 0x0708090A;
         return Serialize(p);
       },
       {0x02, 0x00, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0x02, 0x01, 0x04, 0x03, 0x06, 0x05,
        0x0A, 0x09, 0x08, 0x07},
       RoundTrip<avs::STRU_AVS_PACKET_2>()},
      {"3",
       [] {
         // Packet 3 packs 2 + 1 + 1 + 4 + 1 = 9 bytes, with nothing after the last byte to round
         // the size up.
         avs::STRU_AVS_PACKET_3 p;
         p.mucValue1 = 0xAB;
         p.mucValue2 = 0xCD;
         p.muiValue = 0x01020304;
         p.mucValue3 = 0xEF;
         return Serialize(p);
       },
       {0x03, 0x00, 0xAB, 0xCD, 0x04, 0x03, 0x02, 0x01, 0xEF},
       RoundTrip<avs::STRU_AVS_PACKET_3>()},
      {"4",
       [] {
         avs::STRU_AVS_PACKET_4 p;
         p.muiValue1 = 0x11223344;
         p.muiValue2 = 0x55667788;
         return Serialize(p);
       },
       {0x04, 0x00, 0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55},
       RoundTrip<avs::STRU_AVS_PACKET_4>()},
      {"5",
       [] {
         avs::STRU_AVS_PACKET_5 p;
         p.mui64Value = 42;
         return Serialize(p);
       },
       {0x05, 0x00, 0x2A, 0, 0, 0, 0, 0, 0, 0},
       RoundTrip<avs::STRU_AVS_PACKET_5>()},
      {"10",
       [] {
         avs::STRU_AVS_PACKET_10 p;
         p.mui64Value = 7;
         p.musValue = 0xBEEF;
         return Serialize(p);
       },
       {0x0A, 0x00, 0x07, 0, 0, 0, 0, 0, 0, 0, 0xEF, 0xBE},
       RoundTrip<avs::STRU_AVS_PACKET_10>()},
      {"11 join, user 5",
       [] {
         avs::STRU_AVS_JOIN_RQ p;
         p.mui64UserId = 5;
         p.musConstant = avs::kAvsJoinConstant;
         p.muiToken = 0x12345678;
         return Serialize(p);
       },
       {0x0B, 0x00, 0x05, 0, 0, 0, 0, 0, 0, 0, 0xDE, 0x02, 0x78, 0x56, 0x34, 0x12},
       RoundTrip<avs::STRU_AVS_JOIN_RQ>()},
      {"20 second layout",
       [] {
         // Type 20 has two layouts, 23 bytes here and 12 for the join state below; the record type
         // handed to the writer or reader picks which one is used.
         avs::STRU_AVS_PACKET_20 p;
         p.musValue1 = 0x0102;
         p.mui64Value = 0x0A0B0C0D0E0F1011ull;
         p.mucValue = 0x77;
         p.muiValue = 0x21222324;
         p.musValue2 = 0x3132;
         p.musValue3 = 0x4142;
         p.musValue4 = 0x5152;
         return Serialize(p);
       },
       {0x14, 0x00, 0x02, 0x01, 0x11, 0x10, 0x0F, 0x0E, 0x0D, 0x0C, 0x0B, 0x0A, 0x77, 0x24, 0x23, 0x22,
        0x21, 0x32, 0x31, 0x42, 0x41, 0x52, 0x51},
       RoundTrip<avs::STRU_AVS_PACKET_20>()},
      {"20 join state",
       [] {
         avs::STRU_AVS_JOIN_STATE p;
         p.mui64UserId = 0x100;
         p.musJoinState = 3;
         return Serialize(p);
       },
       {0x14, 0x00, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0x03, 0x00},
       RoundTrip<avs::STRU_AVS_JOIN_STATE>()},
      {"21 join answer",
       [] {
         avs::STRU_AVS_JOIN_RS p;
         p.mui64UserId = 9;
         p.musJoinState = 1;
         p.muiToken = 0xCAFEBABE;
         return Serialize(p);
       },
       {0x15, 0x00, 0x09, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0xBE, 0xBA, 0xFE, 0xCA},
       RoundTrip<avs::STRU_AVS_JOIN_RS>()},
      {"30 leave",
       [] {
         avs::STRU_AVS_LEAVE p;
         p.mui64UserId = 0xFFFFFFFFFFFFFFFEull;
         p.muiToken = 1;
         return Serialize(p);
       },
       {0x1E, 0x00, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0, 0, 0},
       RoundTrip<avs::STRU_AVS_LEAVE>()},
      {"70 alive answer",
       [] {
         avs::STRU_AVS_ALIVE_RS p;
         p.mui64UserId = 2;
         p.musValue = 0x0304;
         p.muiValue1 = 0x05060708;
         p.muiValue2 = 0x090A0B0C;
         return Serialize(p);
       },
       {0x46, 0x00, 0x02, 0, 0, 0, 0, 0, 0, 0, 0x04, 0x03, 0x08, 0x07, 0x06, 0x05, 0x0C, 0x0B, 0x0A, 0x09},
       RoundTrip<avs::STRU_AVS_ALIVE_RS>()},
      {"71 token notice",
       [] {
         avs::STRU_AVS_TOKEN_NOTIFY p;
         p.mui64UserId = 3;
         p.musJoinState = 1;
         p.muiNewToken = 0x44332211;
         p.muiValue1 = 0x88776655;
         p.muiValue2 = 0xCCBBAA99;
         return Serialize(p);
       },
       {0x47, 0x00, 0x03, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
        0x99, 0xAA, 0xBB, 0xCC},
       RoundTrip<avs::STRU_AVS_TOKEN_NOTIFY>()},
      {"100 receive-state change",
       [] {
         // 2 + 8 + five 32-bit fields = 30 bytes; the mic, channel, kind and state values take
         // four bytes each, even when small.
         avs::STRU_AVS_RECV_STATE_RQ p;
         p.mui64UserId = 0x0807060504030201ull;
         p.muiMic = 2;
         p.muiChannelId = 0x1000;
         p.muiMediaKind = 2;
         p.muiState = 1;
         p.muiCounter = 0x01020304;
         return Serialize(p);
       },
       {0x64, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x02, 0, 0, 0, 0x00, 0x10, 0, 0,
        0x02, 0, 0, 0, 0x01, 0, 0, 0, 0x04, 0x03, 0x02, 0x01},
       RoundTrip<avs::STRU_AVS_RECV_STATE_RQ>()},
      {"101 receive-state answer",
       [] {
         avs::STRU_AVS_RECV_STATE_RS p;
         p.mui64UserId = 1;
         p.muiMic = 3;
         p.muiChannelId = 4;
         p.muiMediaKind = 1;
         p.muiState = 0;
         p.muiCounter = 9;
         return Serialize(p);
       },
       {0x65, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x03, 0, 0, 0, 0x04, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0,
        0x09, 0, 0, 0},
       RoundTrip<avs::STRU_AVS_RECV_STATE_RS>()},
      {"102 join answer with a name",
       [] {
         // 2 + 8 + 2 + 4 + 64 name + 4 = 84 bytes, the size the truncation test uses for 102 and
         // 103.
         avs::STRU_AVS_JOIN_NAME_RS p;
         p.mui64UserId = 6;
         p.musValue = 0x0102;
         p.muiToken = 0x0A0B0C0D;
         std::memcpy(p.mName, "guest", 5);
         p.muiJoinState = 0x00020001;
         return Serialize(p);
       },
       Concat({{0x66, 0x00, 0x06, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x01, 0x0D, 0x0C, 0x0B, 0x0A},
               NameField("guest"),
               {0x01, 0x00, 0x02, 0x00}}),
       RoundTrip<avs::STRU_AVS_JOIN_NAME_RS>()},
      {"103 join with a name",
       [] {
         avs::STRU_AVS_JOIN_NAME_RQ p;
         p.mui64UserId = 7;
         p.musConstant = avs::kAvsJoinConstant;
         p.muiToken = 0x55;
         std::memcpy(p.mName, "Ann", 3);
         p.muiExtraValue = 0x12345678;
         return Serialize(p);
       },
       Concat({{0x67, 0x00, 0x07, 0, 0, 0, 0, 0, 0, 0, 0xDE, 0x02, 0x55, 0, 0, 0},
               NameField("Ann"),
               {0x78, 0x56, 0x34, 0x12}}),
       RoundTrip<avs::STRU_AVS_JOIN_NAME_RQ>()},
      {"104 mic-notice acknowledgement",
       [] {
         avs::STRU_AVS_MIC_NOTIFY_RS p;
         p.mui64UserId = 8;
         // The sequence is a 32-bit field: 65535 is written FF FF 00 00, making 14 bytes.
         p.muiSequence = 65535;
         return Serialize(p);
       },
       {0x68, 0x00, 0x08, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0},
       RoundTrip<avs::STRU_AVS_MIC_NOTIFY_RS>()},
  };
  // Checks both directions for each case: the writer's bytes equal the golden ones, and reading
  // those bytes and then writing the record again gives them back unchanged.
  for (const SGolden& c : cases) {
    SCOPED_TRACE(c.mpName);
    EXPECT_EQ(c.mWrite(), c.mExpected);
    EXPECT_EQ(c.mRoundTrip(c.mExpected), c.mExpected);
  }
}

// Readers of every packet the engine reads, given each of its prefixes:
// the full packet reads, every shorter one is refused (but where trailing
// fields are optional).
TEST(ControlPacketsTest, TruncatedPacketsAreRefusedButForOptionalTails) {
  // muiShortestAccepted is the shortest prefix a reader takes; it equals muiSize wherever no
  // trailing field is optional.
  struct SCase {
    const char* mpName;
    std::size_t muiSize;
    std::size_t muiShortestAccepted;
    std::function<std::int32_t(const Bytes&)> mRead;
  };
  // The record is copied into a mutable closure, so every prefix of a case is read into the same
  // record and earlier reads are not undone; the loop looks only at the return value.
  const auto reader = [](auto aRecord) {
    return [aRecord](const Bytes& aBytes) mutable { return avs::DeserializeControl(aRecord, aBytes); };
  };
  // Optional tails: the alive reads from 12 bytes (no token), packet 10 from 10 (no last uint16),
  // leave from 10 (no token), and join from 2, the type alone; every other reader needs all its
  // bytes.
  const std::vector<SCase> cases = {
      {"1", 16, 12, reader(avs::STRU_AVS_ALIVE{})},
      {"2", 20, 20, reader(avs::STRU_AVS_PACKET_2{})},
      {"3", 9, 9, reader(avs::STRU_AVS_PACKET_3{})},
      {"4", 10, 10, reader(avs::STRU_AVS_PACKET_4{})},
      {"5", 10, 10, reader(avs::STRU_AVS_PACKET_5{})},
      {"10", 12, 10, reader(avs::STRU_AVS_PACKET_10{})},
      {"11", 16, 2, reader(avs::STRU_AVS_JOIN_RQ{})},
      {"20 second layout", 23, 23, reader(avs::STRU_AVS_PACKET_20{})},
      {"20", 12, 12, reader(avs::STRU_AVS_JOIN_STATE{})},
      {"21", 16, 16, reader(avs::STRU_AVS_JOIN_RS{})},
      {"30", 14, 10, reader(avs::STRU_AVS_LEAVE{})},
      {"70", 20, 20, reader(avs::STRU_AVS_ALIVE_RS{})},
      {"71", 24, 24, reader(avs::STRU_AVS_TOKEN_NOTIFY{})},
      {"100", 30, 30, reader(avs::STRU_AVS_RECV_STATE_RQ{})},
      {"101", 30, 30, reader(avs::STRU_AVS_RECV_STATE_RS{})},
      {"102", 84, 84, reader(avs::STRU_AVS_JOIN_NAME_RS{})},
      {"103", 84, 84, reader(avs::STRU_AVS_JOIN_NAME_RQ{})},
      {"104", 14, 14, reader(avs::STRU_AVS_MIC_NOTIFY_RS{})},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.mpName);
    // The filler 0x11 also lands in the type field; the readers accept it, so only the length
    // decides each result.
    const Bytes full(c.muiSize, 0x11);
    for (std::size_t size = 0; size <= c.muiSize; ++size) {
      const Bytes prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(size));
      // For the alive this means sizes 0 to 11 return -1 and sizes 12 to 16 return 1.
      EXPECT_EQ(c.mRead(prefix), size >= c.muiShortestAccepted ? 1 : -1) << size << " bytes";
    }
  }
}

TEST(ControlPacketsTest, OptionalFieldsReadAsZeroAndShortBuffersWriteShorterPackets) {
  // A 12-byte alive has no token; a 12-byte join answer is refused, keeping
  // what it read before the missing token.
  const Bytes alive12 = {0x01, 0x00, 0x05, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00};
  avs::STRU_AVS_ALIVE alive;
  alive.muiToken = 99;  // a reader starts from a fresh record; this one is not
  // The 12-byte read succeeds and leaves the absent token at 99: a reader does not clear fields
  // the packet does not reach.
  EXPECT_EQ(avs::DeserializeControl(alive, alive12), 1);
  EXPECT_EQ(alive.mui64UserId, 5u);
  EXPECT_EQ(alive.musKind, 1);
  EXPECT_EQ(alive.muiToken, 99u);
  avs::STRU_AVS_ALIVE fresh;
  // The token reads as 0 here only because a fresh record starts at 0.
  ASSERT_EQ(avs::DeserializeControl(fresh, alive12), 1);
  EXPECT_EQ(fresh.muiToken, 0u);

  const Bytes answer12 = {0x15, 0x00, 0x05, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00};
  avs::STRU_AVS_JOIN_RS answer;
  // The join answer's token is required, so the read returns -1, yet the user id and state from
  // the first 12 bytes are already in the record.
  EXPECT_EQ(avs::DeserializeControl(answer, answer12), -1);
  EXPECT_EQ(answer.mui64UserId, 5u);
  EXPECT_EQ(answer.musJoinState, 1);

  // The type is not compared: the caller picked the layout.
  const Bytes typed21AsName(84, 0);
  avs::STRU_AVS_JOIN_NAME_RS named;
  // 84 zero bytes carry type 0 and are still accepted as packet 102.
  EXPECT_EQ(avs::DeserializeControl(named, typed21AsName), 1);

  // Writing: optional tails are left off, required fields fail.
  EXPECT_EQ(Serialize(Alive(1), 12).size(), 12u);
  EXPECT_EQ(Serialize(Alive(1), 15).size(), 12u);
  EXPECT_TRUE(Serialize(Alive(1), 11).empty());
  avs::STRU_AVS_JOIN_RQ join;
  join.mui64UserId = 5;
  // After the type, the join's 8-byte user id needs a room of 10; rooms of 2 and 9 end the packet
  // after the type, and a room of 1 cannot hold the type.
  EXPECT_EQ(Serialize(join, 2), (Bytes{0x0B, 0x00}));
  EXPECT_EQ(Serialize(join, 9), (Bytes{0x0B, 0x00}));
  EXPECT_TRUE(Serialize(join, 1).empty());
  avs::STRU_AVS_LEAVE leave;
  // The leave's token needs a room of 14; with 13, only type and user are written, 10 bytes.
  EXPECT_EQ(Serialize(leave, 13).size(), 10u);
  std::array<std::uint8_t, 29> small{};
  // Packet 100 has no optional fields: a room of 29 fails with -1, and one of exactly 30 writes
  // 30.
  EXPECT_EQ(avs::SerializeControl(avs::STRU_AVS_RECV_STATE_RQ{}, small), -1);
  std::array<std::uint8_t, 30> exact{};
  EXPECT_EQ(avs::SerializeControl(avs::STRU_AVS_RECV_STATE_RQ{}, exact), 30);
}

TEST(ByteStreamTest, ACountedTextNeedsRoomForItsTerminator) {
  // Writing: "abc" fits a capacity of 4, not of 3; the count is uint16 LE.
  std::array<std::uint8_t, 16> buffer{};
  char text[] = "abc";
  {
    avs::CByteStream stream{std::span<std::uint8_t>(buffer)};
    // Writes a uint16 count, then the characters without a terminator, 2 + 3 = 5 bytes; the
    // capacity must exceed the length.
    stream.Text(text, 4);
    EXPECT_FALSE(stream.Failed());
    EXPECT_EQ(stream.Position(), 5u);
    EXPECT_EQ((Bytes(buffer.begin(), buffer.begin() + 5)), (Bytes{0x03, 0x00, 'a', 'b', 'c'}));
  }
  {
    avs::CByteStream stream{std::span<std::uint8_t>(buffer)};
    stream.Text(text, 3);
    EXPECT_TRUE(stream.Failed());
    // A refused text writes nothing, not even the count.
    EXPECT_EQ(stream.Position(), 0u);
  }
  {
    // Room for the count but not the text: nothing is written.
    avs::CByteStream stream{std::span<std::uint8_t>(buffer.data(), 4)};
    stream.Text(text, 8);
    EXPECT_TRUE(stream.Failed());
    EXPECT_EQ(stream.Position(), 0u);
  }

  // Reading: a text of c characters is refused for capacity c; the
  // position has moved past the count all the same.
  const Bytes three = {0x03, 0x00, 'x', 'y', 'z'};
  char out[4] = {'?', '?', '?', '?'};
  {
    avs::CByteStream stream{std::span<const std::uint8_t>(three)};
    // The reader appends the terminator, so "xyz" needs a capacity of 4.
    stream.Text(out, 4);
    EXPECT_FALSE(stream.Failed());
    EXPECT_STREQ(out, "xyz");
  }
  {
    avs::CByteStream stream{std::span<const std::uint8_t>(three)};
    stream.Text(out, 3);
    EXPECT_TRUE(stream.Failed());
    // Position 2: the count was consumed before the capacity check refused the text.
    EXPECT_EQ(stream.Position(), 2u);
  }
  {
    const Bytes truncated = {0x05, 0x00, 'x', 'y'};
    avs::CByteStream stream{std::span<const std::uint8_t>(truncated)};
    stream.Text(out, 8);
    EXPECT_TRUE(stream.Failed());
    // The count claims 5 characters but only 2 remain, so the text is refused, again with the
    // position just past the count.
    EXPECT_EQ(stream.Position(), 2u);
  }
}

TEST(ByteStreamTest, BytesIdentifierAndTheLowHalfOfAWideField) {
  std::array<std::uint8_t, 32> buffer{};
  avs::CByteStream::SIdentifier id{0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
  std::uint64_t wide = 0xAAAAAAAA11223344ull;
  std::uint8_t block[3] = {0xF1, 0xF2, 0xF3};
  {
    avs::CByteStream stream{std::span<std::uint8_t>(buffer)};
    // The identifier writes 16 bytes: a 32-bit and two 16-bit fields little-endian, then its 8
    // bytes as they are. U32 of a 64-bit value writes only the low half, 44 33 22 11, and the
    // block adds 3, for 23.
    stream.Identifier(&id);
    stream.U32(&wide);
    stream.Bytes(block, 3, 3);
    ASSERT_FALSE(stream.Failed());
    EXPECT_EQ(stream.Position(), 23u);
  }
  EXPECT_EQ((Bytes(buffer.begin(), buffer.begin() + 23)),
            (Bytes{0x04, 0x03, 0x02, 0x01, 0x06, 0x05, 0x08, 0x07, 9, 10, 11, 12, 13, 14, 15, 16,
                   0x44, 0x33, 0x22, 0x11, 0xF1, 0xF2, 0xF3}));
  {
    avs::CByteStream::SIdentifier back;
    std::uint64_t wideBack = 0x5555555500000000ull;  // the high half stays
    std::uint8_t blockBack[3] = {};
    avs::CByteStream stream{std::span<const std::uint8_t>(buffer.data(), 23)};
    stream.Identifier(&back);
    stream.U32(&wideBack);
    stream.Bytes(blockBack, 3, 3);
    ASSERT_FALSE(stream.Failed());
    EXPECT_EQ(back.muiData1, id.muiData1);
    EXPECT_EQ(back.musData3, id.musData3);
    EXPECT_EQ(back.mData4[7], 16);
    EXPECT_EQ(wideBack, 0x5555555511223344ull);
    EXPECT_EQ(blockBack[2], 0xF3);
  }
  {
    // More bytes than the field holds are refused before any is moved.
    avs::CByteStream stream{std::span<std::uint8_t>(buffer)};
    stream.Bytes(block, 3, 2);
    EXPECT_TRUE(stream.Failed());
    EXPECT_EQ(stream.Position(), 0u);
  }
}

}  // namespace
