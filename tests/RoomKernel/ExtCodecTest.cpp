/*
 * Checks the Dp reading and writing layer and the records built on it. Test bodies are built byte
 * by byte with rktest::Wire in the little-endian layout the records use: a buffer is a u32 length
 * followed by its bytes. Reader tests cover capped strings and arrays, failure that stops all
 * later reads, and tagged extension blocks. Writer tests cover length placeholders across the
 * inline-to-heap switch. Record tests compare saved bytes with hand-built layouts and load them
 * back.
 */
#include "RoomKernel/base/pack/ExtCodec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "RoomKernel/base/pack/ExtRecords.h"
#include "tests/RoomKernel/RecordWireBuilder.h"

namespace {

using rktest::Bytes;
using rktest::Wire;

Dp::Reader ReaderOver(const Wire& aWire) { return Dp::Reader(aWire.data(), aWire.size()); }

// Runs the record's save into a fresh Writer and copies out what it wrote, for byte-for-byte
// comparison.
Bytes Saved(const auto& aRecord) {
  Dp::Writer writer;
  aRecord.save(writer);
  return Bytes(writer.data(), writer.data() + writer.size());
}

// The fixed fields of a user in a list, as the server writes them.
Wire& UserFields(Wire& aWire, std::uint64_t auiId, const std::string& astrNick) {
  // Layout is u64 id, nick as a u32 length plus characters, u16 7, u32 0x100, then two u8 fields.
  // Apart from the nick's characters that is 8 + 4 + 2 + 4 + 1 + 1 = 20 bytes.
  return aWire.U64(auiId).Buf(astrNick).U16(7).U32(0x100).U8(1).U8(2);
}
// Bytes of those fields besides the nick's characters.
constexpr std::uint32_t kUserFieldBytes = 8 + 4 + 2 + 4 + 1 + 1;

// ---- Reader -----------------------------------------------------------------

TEST(ExtReaderTest, StringLongerThanItsCapacityIsCutThere) {
  struct Case {
    std::size_t wire;
    std::uint32_t kept;
  };
  // The capacity is 20. Wire lengths 0, 19 and 20 are kept whole, while 21 and 25 keep only 20
  // characters.
  for (const Case c : {Case{0, 0}, Case{19, 19}, Case{20, 20}, Case{21, 20}, Case{25, 20}}) {
    SCOPED_TRACE(c.wire);
    const std::string text(c.wire, 'x');
    // The trailing 0xAB shows whether the reader stepped over every wire character, including the
    // ones it cut.
    const auto wire = Wire().Buf(text).U8(0xAB);
    auto reader = ReaderOver(wire);
    Dp::String<20> read;
    std::uint8_t after = 0;
    reader.field(read);
    reader.field(after);
    ASSERT_TRUE(reader.ok());
    // The stored length is what was kept, and the text ends right there.
    EXPECT_EQ(read.muiLength, c.kept);
    EXPECT_EQ(std::strlen(read.c_str()), c.kept);
    EXPECT_EQ(after, 0xAB);  // the whole string was stepped over
  }
}

TEST(ExtReaderTest, FailedReadLeavesThePositionAtTheValueAndStopsLaterReads) {
  // Fourteen bytes: u8 at 0, the string's length at 1 to 4, "hello" at 5 to 9, and the u32 at 10
  // to 13.
  const auto full = Wire().U8(9).Buf("hello").U32(0x01020304);
  // Bodies ending inside the string's length, inside its bytes, and inside
  // the integer after it.
  for (std::size_t cut : {3u, 7u, 1u + 4 + 5 + 2}) {
    SCOPED_TRACE(cut);
    const Bytes body(full.bytes().begin(), full.bytes().begin() + cut);
    Dp::Reader reader(body.data(), static_cast<std::uint32_t>(body.size()));
    std::uint8_t first = 0;
    Dp::String<20> text;
    text.assign("old");
    std::uint32_t last = 77;
    reader.field(first);
    reader.field(text);
    const bool stringFailed = !reader.ok();
    reader.field(last);
    EXPECT_FALSE(reader.ok());
    EXPECT_EQ(first, 9);
    EXPECT_EQ(last, 77u);
    if (stringFailed) {
      // A failed string read leaves the position and the old contents untouched.
      EXPECT_EQ(reader.pos(), 1u);  // back at the string's start
      EXPECT_STREQ(text.c_str(), "old");
    } else {
      EXPECT_EQ(reader.pos(), 1u + 4 + 5);  // at the integer's start
      EXPECT_STREQ(text.c_str(), "hello");
    }
    // Once failed, every read does nothing.
    std::uint8_t more = 5;
    reader.field(more);
    EXPECT_EQ(more, 5);
  }
}

TEST(ExtReaderTest, ArrayKeepsItsCapacityAndStepsOverTheRest) {
  Wire wire;
  // The array's u32 prefix is its byte length: 18 items of 8 bytes each is 144.
  wire.U32(18 * 8);
  for (int i = 0; i < 18; ++i) {
    wire.U8(i).U8(i + 100).U16(0xFFFF).U32(1000 + i);
  }
  wire.U8(0xCD);
  auto reader = ReaderOver(wire);
  Dp::Array<USER_PROFESSION_INFO, 16> professions;
  std::uint8_t after = 0;
  reader.field(professions);
  reader.field(after);
  ASSERT_TRUE(reader.ok());
  // Only 16 items fit. The last two (16 bytes) are skipped using the byte length, which lets the
  // 0xCD after them be read.
  ASSERT_EQ(professions.muiCount, 16u);
  // Item 15 was written as type 15, level 115 and grow value 1015.
  EXPECT_EQ(professions.mItems[15].mucType, 15);
  EXPECT_EQ(professions.mItems[15].mucLevel, 115);
  EXPECT_EQ(professions.mItems[15].muiGrowValue, 1015u);
  EXPECT_EQ(after, 0xCD);
}

TEST(ExtReaderTest, ExtensionBlockSkipsTaggedFieldsOfEveryWireType) {
  Wire tagged;
  tagged.U8(Dp::MakeTag(1, Dp::kWireByte)).U8(1);
  tagged.U8(Dp::MakeTag(2, Dp::kWireWord)).U16(2);
  tagged.U8(Dp::MakeTag(3, Dp::kWireDword)).U32(3);
  tagged.U8(Dp::MakeTag(4, Dp::kWireQword)).U64(4);
  tagged.U8(Dp::MakeTag(5, Dp::kWireBuffer)).Buf("five");
  // Written by hand to show the tag layout: the field number sits above the low three bits, which
  // hold the wire type.
  tagged.U8(6 << 3 | 5).U8(7 << 3 | 6).U8(8 << 3 | 7);  // types 5-7 carry nothing
  // Message 5588: u16 id, u64 user id, name, two u32 values, u64 points, text, then the extension
  // block as a u32 length plus the tagged fields.
  const auto body = Wire()
                        .U16(5588)
                        .U64(10)
                        .Buf("name")
                        .U32(11)
                        .U32(12)
                        .U64(13)
                        .Buf("text")
                        .U32(tagged.size())
                        .Raw(tagged.bytes());
  STRU_ZELL_CRS_CL_FIREWORKS_NOTIFY_ID fireworks;
  auto reader = ReaderOver(body);
  EXPECT_TRUE(fireworks.load(reader));
  // The reader ends exactly at the body's end, so every tagged field was stepped over, including
  // the types with no value.
  EXPECT_EQ(reader.pos(), body.size());
  EXPECT_EQ(fireworks.mui64UserId, 10u);
  EXPECT_STREQ(fireworks.mstrUserName.c_str(), "name");
  EXPECT_EQ(fireworks.mui64GainPoints, 13u);
  EXPECT_STREQ(fireworks.mstrText.c_str(), "text");
}

TEST(ExtReaderTest, TaggedValuesPastTheBodyFailTheMessage) {
  const auto head = Wire().U16(5588).U64(1).Buf("n").U32(2).U32(3).U64(4).Buf("t");
  struct Case {
    const char* name;
    Bytes extension;
  };
  // First case: the block is 9 bytes (tag, length, "abcd") but the buffer claims 1000. Second: the
  // block claims 100 bytes with only 2 present. Third: an eight-byte value gets only 4 bytes.
  const Case cases[] = {
      {"buffer tag whose length runs past the body",
       Wire().U32(9).U8(Dp::MakeTag(9, Dp::kWireBuffer)).U32(1000).Raw("abcd").bytes()},
      {"block longer than the body",
       Wire().U32(100).U8(Dp::MakeTag(1, Dp::kWireByte)).U8(0).bytes()},
      {"eight-byte value cut short",
       Wire().U32(9).U8(Dp::MakeTag(1, Dp::kWireQword)).U32(0).bytes()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto body = Wire(head).Raw(c.extension);
    STRU_ZELL_CRS_CL_FIREWORKS_NOTIFY_ID fireworks;
    auto reader = ReaderOver(body);
    EXPECT_FALSE(fireworks.load(reader));
  }
}

TEST(ExtReaderTest, NestedRecordReadsKnownFieldsAndSkipsOthers) {
  Wire body;
  body.U64(42);
  body.U8(Dp::MakeTag(2, Dp::kWireByte)).U8(5);          // VIP level
  body.U8(Dp::MakeTag(11, Dp::kWireDword)).U32(0xDEAD);  // unknown: skipped
  body.U8(Dp::MakeTag(7, Dp::kWireDword)).U32(9);        // baby count
  // The tag says eight bytes, but field 1 is known, and its own type decides how much is read, so
  // one byte is taken.
  body.U8(Dp::MakeTag(1, Dp::kWireQword)).U8(3);         // known: read as its own byte
  // Field 10 holds 8 bytes, exactly one profession item: type 4, level 2, a u16 of 0 and grow
  // value 500.
  body.U8(Dp::MakeTag(10, Dp::kWireBuffer)).U32(8).U8(4).U8(2).U16(0).U32(500);
  // The nested record is prefixed with its u32 length, and the 0xEE after it shows the reader
  // stopped exactly at the record's end.
  const auto wire = Wire().U32(body.size()).Raw(body.bytes()).U8(0xEE);
  auto reader = ReaderOver(wire);
  STRU_ZELL_CRS_CL_USER_EXTRA_DATA extra;
  ASSERT_TRUE(extra.load(reader));
  EXPECT_EQ(extra.mui64UserId, 42u);
  EXPECT_EQ(extra.mucVipLevel, 5);
  EXPECT_EQ(extra.muiBabyCount, 9u);
  EXPECT_EQ(extra.mucPeerLevel, 3);
  ASSERT_EQ(extra.mProfessions.muiCount, 1u);
  EXPECT_EQ(extra.mProfessions.mItems[0].mucType, 4);
  EXPECT_EQ(extra.mProfessions.mItems[0].muiGrowValue, 500u);
  std::uint8_t after = 0;
  reader.field(after);
  EXPECT_EQ(after, 0xEE);
}

// ---- Lists --------------------------------------------------------------------

// A 5591 body: flag, count, schema, then the items as nested records whose
// extra fields follow the schema.
Wire UserList(std::uint32_t auiCount, const Bytes& aSchema,
              const std::function<void(Wire&, std::uint32_t)>& aExtras) {
  // Each item is its own length-prefixed record: UserFields with id 1000 + i and nick "userN",
  // then the extras in schema order.
  Wire wire;
  wire.U16(5591).U8(1).U32(auiCount).U32(aSchema.size()).Raw(aSchema);
  for (std::uint32_t i = 0; i < auiCount; ++i) {
    Wire item;
    UserFields(item, 1000 + i, "user" + std::to_string(i));
    aExtras(item, i);
    wire.U32(item.size()).Raw(item.bytes());
  }
  return wire;
}

TEST(ExtListTest, UserListKeepsTheFirst150) {
  // The schema lists the extra fields' wire types, so the reader knows how many bytes follow the
  // fixed user fields.
  const Bytes schema = {Dp::kWireDword, Dp::kWireBuffer};
  const auto body =
      UserList(160, schema, [](Wire& aItem, std::uint32_t) { aItem.U32(5).Buf("extra"); });
  STRU_ZELL_CRS_CL_USER_DATA_LIST_ID list;
  auto reader = ReaderOver(body);
  ASSERT_TRUE(list.load(reader));
  // Unlike the 5590 list, the ten items beyond the 150 kept are still consumed, leaving the reader
  // at the body's end.
  EXPECT_EQ(reader.pos(), body.size());  // the dropped ten were read through
  EXPECT_EQ(list.mucFlag, 1);
  ASSERT_EQ(list.mUsers.muiCount, 150u);
  // Index 149 is the 150th item, so its id is 1000 + 149.
  EXPECT_EQ(list.mUsers.mItems[149].mui64UserId, 1149u);
  EXPECT_STREQ(list.mUsers.mItems[149].mstrNickName.c_str(), "user149");
  EXPECT_EQ(list.mUsers.mItems[0].musPhotoNum, 7);
  EXPECT_EQ(list.mUsers.mItems[0].muiUserState, 0x100u);
}

TEST(ExtListTest, ItemWhoseExtrasMissItsEndStopsTheListButNotTheMessage) {
  const Bytes schema = {Dp::kWireWord};
  // The word-only schema makes item 2's extra byte unaccounted for. The list stops before that
  // item, keeping items 0 and 1, while the message still loads.
  const auto body = UserList(5, schema, [](Wire& aItem, std::uint32_t aIndex) {
    aItem.U16(1);
    if (aIndex == 2) aItem.U8(0);  // one byte the schema does not account for
  });
  STRU_ZELL_CRS_CL_USER_DATA_LIST_ID list;
  auto reader = ReaderOver(body);
  EXPECT_TRUE(list.load(reader));
  EXPECT_EQ(list.mUsers.muiCount, 2u);
}

TEST(ExtListTest, UserListOutOfBytesFailsTheMessage) {
  const auto full = UserList(3, {}, [](Wire&, std::uint32_t) {});
  // One item is a 4-byte length prefix plus 20 fixed bytes plus 5 nick characters, which is 29
  // bytes.
  const std::size_t oneItem = 4 + kUserFieldBytes + 5;  // "userN"
  // The cuts run from the last byte down to 28 bytes before the end, so every cut lands inside the
  // third item's bytes.
  for (std::size_t cut = full.size() - 1; cut > full.size() - oneItem; --cut) {
    SCOPED_TRACE(cut);
    Dp::Reader reader(full.bytes().data(), static_cast<std::uint32_t>(cut));
    STRU_ZELL_CRS_CL_USER_DATA_LIST_ID list;
    EXPECT_FALSE(list.load(reader));
    EXPECT_EQ(list.mUsers.muiCount, 2u);  // the whole ones before the cut
  }
}

TEST(ExtListTest, ExtraDataListReadsAtMost100AndReportsTheRest) {
  Wire wire;
  // Message 5590: u16 id, u8 flag and a count of 120, then items of 14 bytes each: a u32 length of
  // 10, a u64 id, a tag and a byte of peer level.
  wire.U16(5590).U8(0).U32(120);
  for (std::uint32_t i = 0; i < 120; ++i) {
    wire.U32(8 + 2).U64(i).U8(Dp::MakeTag(1, Dp::kWireByte)).U8(i % 7);
  }
  {
    auto reader = ReaderOver(wire);
    STRU_ZELL_CRS_CL_USER_EXTRA_DATA_LIST_ID list;
    ASSERT_TRUE(list.load(reader));
    ASSERT_EQ(list.mUsers.muiCount, 100u);
    EXPECT_EQ(list.mUsers.mItems[99].mui64UserId, 99u);
    EXPECT_EQ(list.mUsers.mItems[99].mucPeerLevel, 99 % 7);
    // This list stops reading at its capacity: 2 + 1 + 4 + 100 × 14 = 1407 bytes are consumed, and
    // the other 20 items stay unread.
    EXPECT_EQ(reader.pos(), 2u + 1 + 4 + 100 * 14);  // the last 20 stay unread
  }
  {
    auto reader = ReaderOver(wire);
    std::uint16_t id = 0;
    std::uint8_t flag = 0;
    reader.field(id);
    reader.field(flag);
    Dp::Array<STRU_ZELL_CRS_CL_USER_EXTRA_DATA, 100> users;
    // Starting at the count, raw_load_some fills 100 items and returns how many it left unread:
    // 120 − 100 = 20.
    EXPECT_EQ(Dp::raw_load_some(reader, users), 20);
  }
  {
    // An item that runs out of bytes fails the list and the message.
    const Bytes cut(wire.bytes().begin(), wire.bytes().begin() + 2 + 1 + 4 + 14 * 3 + 9);
    Dp::Reader reader(cut.data(), static_cast<std::uint32_t>(cut.size()));
    std::uint16_t id = 0;
    std::uint8_t flag = 0;
    reader.field(id);
    reader.field(flag);
    Dp::Array<STRU_ZELL_CRS_CL_USER_EXTRA_DATA, 100> users;
    EXPECT_EQ(Dp::raw_load_some(reader, users), -1);
    EXPECT_FALSE(reader.ok());
  }
}

// A saved list writes a schema length of 0 and then each item with its own length prefix. The
// item's fields are set to match what UserFields writes so the bytes can be compared.
TEST(ExtListTest, SavedListsCarryAnEmptySchemaAndNestedItems) {
  STRU_ZELL_CRS_CL_USER_DATA_LIST_ID list;
  list.mucFlag = 3;
  list.mUsers.muiCount = 1;
  list.mUsers.mItems[0].mui64UserId = 5;
  list.mUsers.mItems[0].mstrNickName.assign("ann");
  Wire item;
  UserFields(item, 5, "ann");
  list.mUsers.mItems[0].musPhotoNum = 7;
  list.mUsers.mItems[0].muiUserState = 0x100;
  list.mUsers.mItems[0].mucVoiceState = 1;
  list.mUsers.mItems[0].mucPower = 2;
  EXPECT_EQ(Saved(list),
            Wire().U16(5591).U8(3).U32(1).U32(0).U32(item.size()).Raw(item.bytes()).bytes());
}

// ---- Writer -------------------------------------------------------------------

TEST(ExtWriterTest, CrossingTheInlineBufferKeepsEveryByte) {
  Dp::Writer writer;
  Bytes expected;
  // BeginLength reserves four zero bytes and returns their offset; EndLength later fills them with
  // the byte count written after them.
  const std::uint32_t lengthAt = writer.BeginLength();
  expected.insert(expected.end(), 4, 0);
  // Fill up to one byte below the inline size: still inline.
  const Bytes chunk(Dp::kWriterInlineBytes - 4 - 1, 0x5A);
  writer.put(chunk.data(), static_cast<std::uint32_t>(chunk.size()));
  expected.insert(expected.end(), chunk.begin(), chunk.end());
  EXPECT_FALSE(writer.OnHeap());
  EXPECT_EQ(writer.size(), Dp::kWriterInlineBytes - 1);

  // The next byte moves everything to growable storage.
  writer.field(std::uint8_t{0x77});
  expected.push_back(0x77);
  // With the size now at kWriterInlineBytes, the writer has moved to heap storage, and the earlier
  // placeholder's offset must still be valid there.
  EXPECT_TRUE(writer.OnHeap());
  // A placeholder crossing the boundary, and the first one closed after it.
  const std::uint32_t innerAt = writer.BeginLength();
  expected.insert(expected.end(), 4, 0);
  writer.field(std::uint32_t{0xA1B2C3D4});
  expected.insert(expected.end(), {0xD4, 0xC3, 0xB2, 0xA1});
  writer.EndLength(innerAt);
  // An inner length of 4 fits in the low byte, and the other three stay zero.
  expected[innerAt] = 4;
  writer.EndLength(lengthAt);
  const std::uint32_t outer = static_cast<std::uint32_t>(expected.size() - 4);
  // The outer length counts everything after its own four bytes and is stored little-endian.
  for (int i = 0; i < 4; ++i) expected[i] = static_cast<std::uint8_t>(outer >> (8 * i));

  ASSERT_EQ(writer.size(), expected.size());
  EXPECT_EQ(Bytes(writer.data(), writer.data() + writer.size()), expected);
}

TEST(ExtWriterTest, PlaceholderAtTheInlineEdgeMovesInsteadOfBeingCapped) {
  // These starts put the placeholder's four bytes fully inline, ending right at the edge, or
  // crossing it by two or three bytes. In every case all four bytes must be written in full at the
  // returned offset.
  for (std::uint32_t before : {Dp::kWriterInlineBytes - 5, Dp::kWriterInlineBytes - 4,
                               Dp::kWriterInlineBytes - 2, Dp::kWriterInlineBytes - 1}) {
    SCOPED_TRACE(before);
    Dp::Writer writer;
    const Bytes filler(before, 0x11);
    writer.put(filler.data(), before);
    const std::uint32_t at = writer.BeginLength();
    writer.field(std::uint16_t{0xBEEF});
    writer.EndLength(at);
    ASSERT_EQ(writer.size(), before + 4 + 2);
    const std::uint8_t* data = writer.data();
    EXPECT_EQ(data[before - 1], 0x11);
    EXPECT_EQ(data[at], 2);
    EXPECT_EQ(data[at + 1] | data[at + 2] | data[at + 3], 0);
    // 0xBEEF is stored little-endian as EF then BE.
    EXPECT_EQ(data[at + 4], 0xEF);
    EXPECT_EQ(data[at + 5], 0xBE);
  }
}

// ---- Records ------------------------------------------------------------------

TEST(ExtRecordsTest, GiftRequestWithoutTextMatchesItsGoldenBytes) {
  // Message 5586 is 0x15D2, which is why the expected bytes open with D2 15.
  STRU_ZELL_CL_CRS_GIFT_PROP_USE_RQ_EX request;
  request.mui64SenderId = 0x0102030405060708;
  request.mui64ReceiverId = 0x1112131415161718;
  request.muiGiftId = 0x21222324;
  request.mstrGiftName.assign("rose");
  request.muiCount = 3;
  request.mucExtra = 1;
  // Assigning a null pointer leaves the text empty, so it is saved as a zero length with no bytes.
  request.mstrText.assign(nullptr);
  // clang-format off
  const Bytes expected = {
    0xD2, 0x15,                                       // id 5586
    0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,   // sender id
    0x18, 0x17, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11,   // receiver id
    0x24, 0x23, 0x22, 0x21,                           // gift id
    0x04, 0x00, 0x00, 0x00,                           // gift name length 4
    'r', 'o', 's', 'e',                               // gift name
    0x03, 0x00, 0x00, 0x00,                           // count 3
    0x01,                                             // extra
    0x00, 0x00, 0x00, 0x00,                           // text length 0, no bytes
    0x00, 0x00, 0x00, 0x00,                           // empty extension block
  };
  // clang-format on
  EXPECT_EQ(Saved(request), expected);
}

TEST(ExtRecordsTest, ExtraDataSavesOnlyItsNonZeroFields) {
  STRU_ZELL_CRS_CL_USER_EXTRA_DATA bare;
  bare.mui64UserId = 0x99;
  // Zero fields are left out, so a record with only the id saves as a length of 8 followed by the
  // u64.
  EXPECT_EQ(Saved(bare), Wire().U32(8).U64(0x99).bytes());

  STRU_ZELL_CRS_CL_USER_EXTRA_DATA full;
  full.mui64UserId = 1;
  full.mucPeerLevel = 2;
  full.mucVipLevel = 3;
  full.mucSeller = 4;
  full.mucField4 = 5;
  full.mucField5 = 6;
  full.muiApplaudCount = 7;
  full.muiBabyCount = 8;
  full.muiMasterCount = 9;
  full.muiWealthGodCount = 10;
  full.mProfessions.muiCount = 1;
  full.mProfessions.mItems[0] = {.mucType = 1, .mucLevel = 2, .muiGrowValue = 3};
  Wire body;
  body.U64(1);
  // Tags 8 to 40 are fields 1 to 5 with the byte type 0. Tags 50 to 74 are fields 6 to 9 with the
  // dword type 2. Tag 84 is field 10 with the buffer type 4.
  body.U8(8).U8(2).U8(16).U8(3).U8(24).U8(4).U8(32).U8(5).U8(40).U8(6);
  body.U8(50).U32(7).U8(58).U32(8).U8(66).U32(9).U8(74).U32(10);
  body.U8(84).U32(8).U8(1).U8(2).U16(0).U32(3);
  const Bytes saved = Saved(full);
  EXPECT_EQ(saved, Wire().U32(body.size()).Raw(body.bytes()).bytes());

  // Loading the saved bytes back must give the same values.
  Dp::Reader reader(saved.data(), static_cast<std::uint32_t>(saved.size()));
  STRU_ZELL_CRS_CL_USER_EXTRA_DATA read;
  ASSERT_TRUE(read.load(reader));
  EXPECT_EQ(read.mucField5, 6);
  EXPECT_EQ(read.muiWealthGodCount, 10u);
  EXPECT_EQ(read.mProfessions.mItems[0].mucLevel, 2);
}

TEST(ExtRecordsTest, ReceivedNoticesLoadFromTheirLayout) {
  {
    SCOPED_TRACE("5587 gift notice");
    const auto body = Wire()
                          .U16(5587)
                          .U64(1)
                          .U64(2)
                          .U32(3)
                          .Buf("gift")
                          .U32(4)
                          .U32(5)
                          .U32(6)
                          .U32(7)
                          .U32(8)
                          .Buf("from")
                          .Buf("to")
                          .U8(9)
                          .Buf("hi")
                          .U32(0);
    // A trailing u32 of 0 is an empty extension block.
    auto reader = ReaderOver(body);
    STRU_ZELL_CRS_CL_GIFT_NOTIFY_ID notice;
    ASSERT_TRUE(notice.load(reader));
    EXPECT_EQ(notice.mui64SenderId, 1u);
    EXPECT_EQ(notice.mui64ReceiverId, 2u);
    EXPECT_EQ(notice.muiGiftId, 3u);
    EXPECT_STREQ(notice.mstrGiftName.c_str(), "gift");
    EXPECT_EQ(notice.muiUseCount, 4u);
    EXPECT_EQ(notice.muiPackMark, 5u);
    EXPECT_EQ(notice.muiPackBeginNum, 6u);
    EXPECT_EQ(notice.muiFourthCount, 7u);
    EXPECT_EQ(notice.muiFifthCount, 8u);
    EXPECT_STREQ(notice.mstrSenderName.c_str(), "from");
    EXPECT_STREQ(notice.mstrReceiverName.c_str(), "to");
    EXPECT_EQ(notice.mucExtra, 9);
    EXPECT_STREQ(notice.mstrText.c_str(), "hi");
  }
  {
    SCOPED_TRACE("5589 gift notice with levels");
    Wire body;
    body.U16(5589).U64(1).Buf("s").U64(2).Buf("r").U32(3).Buf("g").U32(4).U32(5).Buf("nine");
    body.U32(10).U32(11).U16(12).U32(13).U32(14);
    // Ten level bytes: 20 to 24 are the sender's and 25 to 29 the receiver's.
    for (int i = 0; i < 10; ++i) body.U8(20 + i);
    body.Buf("msg").U32(0);
    auto reader = ReaderOver(body);
    STRU_ZELL_CRS_CL_GIFT_NOTIFY_EX_ID notice;
    ASSERT_TRUE(notice.load(reader));
    EXPECT_EQ(notice.mui64SenderId, 1u);
    EXPECT_STREQ(notice.mstrSenderName.c_str(), "s");
    EXPECT_EQ(notice.mui64ReceiverId, 2u);
    EXPECT_STREQ(notice.mstrReceiverName.c_str(), "r");
    EXPECT_STREQ(notice.mstrGiftName.c_str(), "g");
    EXPECT_EQ(notice.muiUseCount, 4u);
    EXPECT_STREQ(notice.mstrField9.c_str(), "nine");
    EXPECT_EQ(notice.musField12, 12);
    EXPECT_EQ(notice.muiField14, 14u);
    EXPECT_EQ(notice.maucSenderLevels[0], 20);
    EXPECT_EQ(notice.maucSenderLevels[4], 24);
    EXPECT_EQ(notice.maucReceiverLevels[0], 25);
    EXPECT_EQ(notice.maucReceiverLevels[4], 29);
    EXPECT_STREQ(notice.mstrText.c_str(), "msg");
  }
}

// The records nothing sends or reads: each saves the fields it loads, in
// its own layout.
TEST(ExtRecordsTest, IdleRecordsFollowTheirLayout) {
  STRU_ZELL_CRS_RECORD_5576 r5576;
  r5576.muiField1 = 1;
  r5576.mucField2 = 2;
  r5576.muiField3 = 3;
  r5576.mWatcher.mUser.mui64UserId = 4;
  // The watcher is a nested, length-prefixed record: user fields with an empty nick, then five u32
  // values.
  r5576.mWatcher.mauiValues = {5, 6, 7, 8, 9};
  r5576.mData.muiCount = 3;
  // mData saves like a buffer: its count of 3 as a u32 length, then the three bytes.
  std::memcpy(r5576.mData.mItems.data(), "abc", 3);
  Wire watcher;
  UserFields(watcher, 4, "").U32(5).U32(6).U32(7).U32(8).U32(9);
  // The user fields' fill differs; set them as UserFields writes them.
  r5576.mWatcher.mUser.musPhotoNum = 7;
  r5576.mWatcher.mUser.muiUserState = 0x100;
  r5576.mWatcher.mUser.mucVoiceState = 1;
  r5576.mWatcher.mUser.mucPower = 2;
  const Bytes expected = Wire()
                             .U16(5576)
                             .U32(1)
                             .U8(2)
                             .U32(3)
                             .U32(watcher.size())
                             .Raw(watcher.bytes())
                             .Buf("abc")
                             .bytes();
  EXPECT_EQ(Saved(r5576), expected);

  Dp::Reader reader(expected.data(), static_cast<std::uint32_t>(expected.size()));
  STRU_ZELL_CRS_RECORD_5576 read;
  ASSERT_TRUE(read.load(reader));
  EXPECT_EQ(read.mWatcher.mauiValues[4], 9u);
  EXPECT_EQ(read.mData.muiCount, 3u);

  STRU_ZELL_CRS_RECORD_5575 r5575;
  r5575.muiField1 = 1;
  r5575.mui64Field2 = 2;
  r5575.mui64Field3 = 3;
  r5575.musField4 = 4;
  r5575.mstrField5.assign("five");
  EXPECT_EQ(Saved(r5575), Wire().U16(5575).U32(1).U64(2).U64(3).U16(4).Buf("five").bytes());

  STRU_ZELL_CRS_RECORD_UNNUMBERED unnumbered;
  unnumbered.muiField1 = 1;
  unnumbered.muiField2 = 2;
  unnumbered.musField3 = 3;
  // The unnumbered record writes 0 as its id, and its unset string saves as an empty buffer.
  EXPECT_EQ(Saved(unnumbered), Wire().U16(0).U32(1).U32(2).U16(3).Buf("").bytes());

  STRU_ZELL_TEXT_TRIPLE triple;
  triple.mstrFirst.assign("a");
  triple.mstrThird.assign("ccc");
  // The length is 16: each string has a 4-byte prefix, and the strings hold 1 + 0 + 3 characters.
  const Bytes tripleBytes = Wire().U32(4 + 1 + 4 + 4 + 3).Buf("a").Buf("").Buf("ccc").bytes();
  EXPECT_EQ(Saved(triple), tripleBytes);
  Dp::Reader tripleReader(tripleBytes.data(), static_cast<std::uint32_t>(tripleBytes.size()));
  STRU_ZELL_TEXT_TRIPLE readTriple;
  ASSERT_TRUE(readTriple.load(tripleReader));
  EXPECT_STREQ(readTriple.mstrFirst.c_str(), "a");
  EXPECT_STREQ(readTriple.mstrSecond.c_str(), "");
  EXPECT_STREQ(readTriple.mstrThird.c_str(), "ccc");
}

}  // namespace
