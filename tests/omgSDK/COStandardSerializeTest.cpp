/*
 * Tests a byte serializer that either stores values into a writable buffer or loads them from a
 * read-only body, one field after another. Each test calls Init, with kStore or with the default
 * load mode. It then calls Serialize, SerializeString, SerializeBytes or CheckCount, and checks
 * the result (1 or -1), the position, the buffer bytes and two flags. Failed marks a refused
 * record and Ended marks a body that ran out. The tests expect the first refusal to stop every
 * later field.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "omgSDK/RoomKernel/base/pack/COStandardSerialize.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Returns the buffer's prefix up to the serializer's position, so only the bytes stored so far are
// compared; GetPos is assumed to lie within the buffer.
Bytes Written(const std::vector<char>& aBuffer, const COStandardSerialize& aSerializer) {
  return Bytes(aBuffer.begin(), aBuffer.begin() + aSerializer.GetPos());
}

TEST(COStandardSerializeTest, IntegersAreLittleEndianWithTheirWidths) {
  std::uint8_t u8 = 0xA1;
  std::uint16_t u16 = 0xB2C3;
  std::uint32_t u32 = 0xD4E5F607;
  std::int32_t i32 = -2;
  std::int64_t i64 = 0x0102030405060708;
  bool flag = true;
  std::vector<char> buffer(32, 0);
  COStandardSerialize store;
  store.Init(buffer.data(), static_cast<int>(buffer.size()), COStandardSerialize::kStore);
  // All six calls run before the loop body, in the initializer list's left-to-right order, so the
  // fields land in declaration order and only their results are checked in the loop.
  for (int r : {store.Serialize(u8), store.Serialize(u16), store.Serialize(u32),
                store.Serialize(i32), store.Serialize(i64), store.Serialize(flag)}) {
    EXPECT_EQ(r, 1);
  }
  // clang-format off
  const Bytes expected = {
      0xA1,                                            // uint8
      0xC3, 0xB2,                                      // uint16
      0x07, 0xF6, 0xE5, 0xD4,                          // uint32
      0xFE, 0xFF, 0xFF, 0xFF,                          // int32 -2
      0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,  // int64
      0x01,                                            // bool
  };
  // clang-format on
  EXPECT_EQ(Written(buffer, store), expected);

  std::uint8_t r8 = 0;
  std::uint16_t r16 = 0;
  std::uint32_t r32 = 0;
  std::int32_t ri32 = 0;
  std::int64_t ri64 = 0;
  bool rflag = false;
  COStandardSerialize load;
  // With no mode argument Init loads, here from the expected table itself, so store and load are
  // held to the same layout.
  load.Init(reinterpret_cast<const char*>(expected.data()), static_cast<int>(expected.size()));
  load.Serialize(r8);
  load.Serialize(r16);
  load.Serialize(r32);
  load.Serialize(ri32);
  load.Serialize(ri64);
  load.Serialize(rflag);
  EXPECT_FALSE(load.Failed());
  // All 20 bytes were consumed, yet Ended stays false: reaching the end exactly is not an overrun.
  EXPECT_FALSE(load.Ended());
  EXPECT_EQ(r8, u8);
  EXPECT_EQ(r16, u16);
  EXPECT_EQ(r32, u32);
  EXPECT_EQ(ri32, i32);
  EXPECT_EQ(ri64, i64);
  EXPECT_TRUE(rflag);
}

TEST(COStandardSerializeTest, AnyNonZeroByteLoadsAsTrue) {
  for (const std::uint8_t byte : {0, 1, 2, 0x80, 0xFF}) {
    const char data[] = {static_cast<char>(byte)};
    // The value starts as the opposite of the expected result, so a load that left it untouched
    // fails the check.
    bool value = byte == 0;
    COStandardSerialize load;
    load.Init(data, 1);
    ASSERT_EQ(load.Serialize(value), 1);
    EXPECT_EQ(value, byte != 0);
  }
}

// Storing a text: a uint16 count below the field size and the bytes. Every
// refusal fails the record and writes nothing of the text.
TEST(COStandardSerializeTest, StoringTextsKeepsTheirLimits) {
  // mRoom is the buffer size and mWritten tells whether the text should be stored. For example, a
  // 20-byte text needs 2 count bytes plus 20, which is 22: room 22 fits and room 21 is refused.
  const struct {
    const char* mName;
    std::size_t mTextLength;
    std::uint16_t mFieldSize;
    int mRoom;  // buffer bytes
    bool mWritten;
  } cases[] = {
      {"empty", 0, 21, 64, true},
      {"one below the field", 20, 21, 64, true},
      {"as long as the field", 21, 21, 64, false},
      {"longer than the field", 30, 21, 64, false},
      {"exactly the room left", 20, 21, 22, true},
      {"one byte more than the room", 20, 21, 21, false},
      {"no room for the count", 0, 21, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mName);
    std::string text(c.mTextLength, 't');
    // The 0x55 fill makes any byte written by a refused call show up in the buffer comparison.
    std::vector<char> buffer(c.mRoom, 0x55);
    COStandardSerialize store;
    store.Init(buffer.data(), c.mRoom, COStandardSerialize::kStore);
    const int result = store.SerializeString(text.data(), c.mFieldSize);
    if (!c.mWritten) {
      EXPECT_EQ(result, -1);
      EXPECT_TRUE(store.Failed());
      EXPECT_EQ(store.GetPos(), 0);
      EXPECT_EQ(buffer, std::vector<char>(c.mRoom, 0x55));
      continue;
    }
    ASSERT_EQ(result, 1);
    // The count is a little-endian uint16; every length here is below 256, so its high byte is 0.
    Bytes expected = {static_cast<std::uint8_t>(c.mTextLength), 0};
    expected.insert(expected.end(), c.mTextLength, 't');
    EXPECT_EQ(Written(buffer, store), expected);
  }
}

// The 16-byte buffer takes the 4-byte head. The 21-character text is refused for its 21-byte
// field, and the uint8 after it is refused because the record has already failed. So the position
// stays at 4 and byte 4 keeps its zero.
TEST(COStandardSerializeTest, StoringStopsAtTheFirstFailedField) {
  std::vector<char> buffer(16, 0);
  std::uint32_t head = 7;
  std::string tooLong(21, 'x');
  std::uint8_t after = 9;
  COStandardSerialize store;
  store.Init(buffer.data(), 16, COStandardSerialize::kStore);
  store.Serialize(head);
  EXPECT_EQ(store.SerializeString(tooLong.data(), 21), -1);
  EXPECT_EQ(store.Serialize(after), -1);
  EXPECT_TRUE(store.Failed());
  EXPECT_EQ(store.GetPos(), 4);
  EXPECT_EQ(buffer[4], 0) << "the field behind a failed one must not slide forward";
}

// Loading a text: a count below the field size whose bytes all arrived.
TEST(COStandardSerializeTest, LoadingTextsChecksTheCount) {
  // mResult is what SerializeString returns. mFailed expects a bad count, and mEnded expects a
  // body that ran out before its 2-byte count was complete.
  const struct {
    const char* mName;
    Bytes mData;
    std::uint16_t mFieldSize;
    int mResult;
    bool mFailed;
    bool mEnded;
    std::string mText;
  } cases[] = {
      {"empty", {0, 0}, 21, 1, false, false, ""},
      {"twenty bytes",
       [] {
         // A count of 20, then its 20 bytes.
         Bytes b = {20, 0};
         b.insert(b.end(), 20, 'n');
         return b;
       }(),
       21, 1, false, false, std::string(20, 'n')},
      // A count of 21 in a 21-byte field: the bytes behind it are not where
      // the next field is, so the record is dropped.
      {"count equal to the field",
       [] {
         Bytes b = {21, 0};
         b.insert(b.end(), 21, 'n');
         return b;
       }(),
       21, -1, true, false, ""},
      {"count past the body", {5, 0, 'a', 'b'}, 21, -1, true, false, ""},
      {"count 0xFFFF", {0xFF, 0xFF, 'a'}, 21, -1, true, false, ""},
      {"body ends before the count", {3}, 21, -1, false, true, ""},
      {"body ends at the count", {}, 21, -1, false, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mName);
    // Sized to the 21-byte field and zeroed, so a refused load leaves an empty string.
    char text[21];
    std::memset(text, 0, sizeof(text));
    COStandardSerialize load;
    load.Init(reinterpret_cast<const char*>(c.mData.data()), static_cast<int>(c.mData.size()));
    EXPECT_EQ(load.SerializeString(text, c.mFieldSize), c.mResult);
    EXPECT_EQ(load.Failed(), c.mFailed);
    EXPECT_EQ(load.Ended(), c.mEnded);
    EXPECT_EQ(std::string(text), c.mText);
  }
}

TEST(COStandardSerializeTest, LoadingStopsWhereTheBodyEnds) {
  // An int64 with only five of its bytes, then a uint8: neither is read, so
  // the uint8 cannot pick up a byte of the cut int64.
  const char data[] = {1, 2, 3, 4, 5};
  std::int64_t wide = 0;
  std::uint8_t narrow = 0;
  COStandardSerialize load;
  load.Init(data, sizeof(data));
  EXPECT_EQ(load.Serialize(wide), -1);
  EXPECT_EQ(load.Serialize(narrow), -1);
  // Neither target changed: no part of the cut int64 is copied.
  EXPECT_EQ(wide, 0);
  EXPECT_EQ(narrow, 0);
  EXPECT_TRUE(load.Ended());
  EXPECT_FALSE(load.Failed());
}

TEST(COStandardSerializeTest, CheckCountComparesWithTheBytesLeft) {
  const std::vector<char> data(12, 0);
  // With 12 bytes left and 6 bytes per item, count 2 needs 12 and fits. Count 3 needs 18 and is
  // refused, as is 65535. Each refusal also marks the record Failed.
  for (const auto& [count, ok] : {std::pair{0u, true}, {2u, true}, {3u, false}, {65535u, false}}) {
    SCOPED_TRACE(count);
    COStandardSerialize load;
    load.Init(data.data(), 12);
    EXPECT_EQ(load.CheckCount(count, 6), ok);
    EXPECT_EQ(load.Failed(), !ok);
  }
}

TEST(COStandardSerializeTest, RawBytesRespectBufferAndCapacity) {
  std::vector<char> buffer(4, 0);
  char bytes[4] = {1, 2, 3, 4};
  COStandardSerialize store;
  store.Init(buffer.data(), 4, COStandardSerialize::kStore);
  // A capacity of 3 below the 4 requested bytes is refused even though the buffer has room for 4.
  EXPECT_EQ(store.SerializeBytes(bytes, 4, 3), -1);
  EXPECT_TRUE(store.Failed());

  // The second Init starts a fresh record, so the earlier failure does not block the store below.
  store.Init(buffer.data(), 4, COStandardSerialize::kStore);
  EXPECT_EQ(store.SerializeBytes(bytes, 4, 4), 1);
  EXPECT_EQ(buffer, std::vector<char>({1, 2, 3, 4}));
  // The buffer is now full, so even one byte more is refused.
  EXPECT_EQ(store.SerializeBytes(bytes, 1), -1);

  char back[4] = {};
  COStandardSerialize load;
  // The load sees only 3 of the 4 bytes, so a 4-byte read sets Ended and copies nothing; back[0]
  // keeps its zero.
  load.Init(static_cast<const char*>(buffer.data()), 3);
  EXPECT_EQ(load.SerializeBytes(back, 4), -1);
  EXPECT_TRUE(load.Ended());
  EXPECT_EQ(back[0], 0);
}

}  // namespace
