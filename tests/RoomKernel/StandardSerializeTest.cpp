#include "RoomKernel/base/pack/StandardSerialize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "RoomKernel/base/pack/RecordCodec.h"

namespace {

using Bytes = std::vector<char>;

Bytes ToBytes(std::initializer_list<int> aValues) {
  Bytes bytes;
  for (int v : aValues) bytes.push_back(static_cast<char>(v));
  return bytes;
}

// A record with one field of every kind, in the shape the room records take.
struct STRU_SAMPLE {
  static constexpr std::uint16_t kMsgId = 0x1234;
  std::uint8_t mucFlag = 0;
  std::int16_t msDelta = 0;
  std::uint32_t muiUserId = 0;
  std::int64_t mi64Stamp = 0;
  char mszName[8] = {};
  std::uint8_t mucRaw[3] = {};
  std::uint16_t musTrailer = 0;

  int Serialize(CStandardSerialize& aSerializer) {
    aSerializer.Serialize(mucFlag);
    aSerializer.Serialize(msDelta);
    aSerializer.Serialize(muiUserId);
    aSerializer.Serialize(mi64Stamp);
    aSerializer.SerializeString(mszName);
    aSerializer.SerializeRaw(mucRaw, sizeof(mucRaw), sizeof(mucRaw));
    aSerializer.Serialize(musTrailer);
    return 1;
  }
};

// clang-format off
const Bytes kSampleBody = ToBytes({
    0x34, 0x12,                                      // message id 0x1234
    0x7F,                                            // flag
    0xFE, 0xFF,                                      // delta -2
    0x78, 0x56, 0x34, 0x12,                          // user id 0x12345678
    0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x81,  // stamp 0x8102030405060708
    0x03, 0x00,                                      // name count 3
    'a', 'b', 'c',                                   // name, no zero
    0xAA, 0xBB, 0xCC,                                // raw
    0x01, 0x02,                                      // trailer 0x0201
});
// clang-format on

STRU_SAMPLE FilledSample() {
  STRU_SAMPLE sample;
  sample.mucFlag = 0x7F;
  sample.msDelta = -2;
  sample.muiUserId = 0x12345678;
  sample.mi64Stamp = static_cast<std::int64_t>(0x8102030405060708ULL);
  std::strcpy(sample.mszName, "abc");
  sample.mucRaw[0] = 0xAA;
  sample.mucRaw[1] = 0xBB;
  sample.mucRaw[2] = 0xCC;
  sample.musTrailer = 0x0201;
  return sample;
}

TEST(StandardSerializeTest, GoldenRecordBothWays) {
  STRU_SAMPLE sample = FilledSample();
  Bytes body(64);
  ASSERT_EQ(PackRecord(sample, body.data(), static_cast<int>(body.size())),
            static_cast<int>(kSampleBody.size()));
  body.resize(kSampleBody.size());
  EXPECT_EQ(body, kSampleBody);

  STRU_SAMPLE read;
  ASSERT_EQ(UnpackRecord(read, kSampleBody.data(), static_cast<int>(kSampleBody.size())), 1);
  EXPECT_EQ(read.mucFlag, 0x7F);
  EXPECT_EQ(read.msDelta, -2);
  EXPECT_EQ(read.muiUserId, 0x12345678u);
  EXPECT_EQ(read.mi64Stamp, sample.mi64Stamp);
  EXPECT_STREQ(read.mszName, "abc");
  EXPECT_EQ(std::memcmp(read.mucRaw, sample.mucRaw, 3), 0);
  EXPECT_EQ(read.musTrailer, 0x0201);
}

TEST(StandardSerializeTest, GetPosCountsWhatWasMoved) {
  char buffer[16] = {};
  auto writer = CStandardSerialize::Writer(buffer, sizeof(buffer));
  std::uint32_t value = 5;
  writer.Serialize(value);
  char text[8] = "xy";
  writer.SerializeString(text);
  EXPECT_EQ(writer.GetPos(), 8);
  EXPECT_EQ(writer.Remaining(), 8);

  // The constructor chosen by the buffer's constness decides the direction:
  // a plain `char*` would make a second writer over the bytes just written.
  const char* const written = buffer;
  auto reader = CStandardSerialize::Reader(written, 8);
  ASSERT_TRUE(reader.IsLoading());
  std::uint16_t half = 0;
  reader.Serialize(half);
  EXPECT_EQ(half, 5);
  EXPECT_EQ(reader.GetPos(), 2);
  EXPECT_EQ(reader.Remaining(), 6);
  EXPECT_FALSE(reader.Failed());
}

TEST(StandardSerializeTest, ReadingPastTheEndKeepsValues) {
  // A body that ends after the delta: an older peer's shorter record. The
  // missing integers and text keep what the caller cleared them to.
  STRU_SAMPLE read;
  read.muiUserId = 99;
  read.mi64Stamp = -5;
  std::strcpy(read.mszName, "old");
  auto reader = CStandardSerialize::Reader(kSampleBody.data() + 2, 3);
  reader.Serialize(read.mucFlag);
  reader.Serialize(read.msDelta);
  reader.Serialize(read.muiUserId);
  reader.Serialize(read.mi64Stamp);
  EXPECT_EQ(reader.SerializeString(read.mszName), -1);
  EXPECT_FALSE(reader.Failed());
  EXPECT_EQ(reader.GetPos(), 3);
  EXPECT_EQ(read.mucFlag, 0x7F);
  EXPECT_EQ(read.msDelta, -2);
  EXPECT_EQ(read.muiUserId, 99u);
  EXPECT_EQ(read.mi64Stamp, -5);
  EXPECT_STREQ(read.mszName, "old");
  // Raw bytes are not optional: missing ones fail the record.
  EXPECT_EQ(reader.SerializeRaw(read.mucRaw, 3, 3), -1);
  EXPECT_TRUE(reader.Failed());
}

TEST(StandardSerializeTest, IntegerThatDoesNotFit) {
  const char body[3] = {1, 2, 3};
  auto reader = CStandardSerialize::Reader(body, sizeof(body));
  std::uint32_t value = 0xDEADBEEF;
  reader.Serialize(value);
  EXPECT_EQ(value, 0xDEADBEEFu);
  EXPECT_EQ(reader.GetPos(), 0);
  EXPECT_FALSE(reader.Failed());
  // The body ended inside that field: its leftover bytes are a fragment of it,
  // so a smaller field after it must not be read from them.
  std::uint16_t after = 0;
  reader.Serialize(after);
  EXPECT_EQ(after, 0);
  char text[8] = "kept";
  EXPECT_EQ(reader.SerializeString(text), -1);
  EXPECT_STREQ(text, "kept");
  EXPECT_EQ(reader.GetPos(), 0);
  EXPECT_FALSE(reader.Failed());

  char buffer[4] = {9, 9, 9, 9};
  auto writer = CStandardSerialize::Writer(buffer, 3);
  writer.Serialize(value);
  EXPECT_TRUE(writer.Failed());
  EXPECT_EQ(writer.GetPos(), 0);
  EXPECT_EQ(std::string(buffer, 4), std::string(4, '\x09'));
  // Sticky: a field that fits afterwards does not clear the failure.
  std::uint8_t small = 1;
  writer.Serialize(small);
  EXPECT_TRUE(writer.Failed());

  STRU_SAMPLE sample = FilledSample();
  Bytes tooSmall(kSampleBody.size() - 1);
  EXPECT_EQ(PackRecord(sample, tooSmall.data(), static_cast<int>(tooSmall.size())), -1);
}

// Reads one text field of 21 bytes from `aBody`.
struct TextRead {
  int result;
  bool failed;
  std::string text;
};
TextRead ReadText21(const Bytes& aBody, const char* apPrevious = "") {
  char text[21] = {};
  std::strcpy(text, apPrevious);
  auto reader = CStandardSerialize::Reader(aBody.data(), static_cast<int>(aBody.size()));
  const int result = reader.SerializeString(text);
  EXPECT_EQ(text[20], '\0');
  return {result, reader.Failed(), text};
}

Bytes CountedText(int aiCount, std::size_t aBytes) {
  Bytes body = ToBytes({aiCount & 0xFF, aiCount >> 8});
  body.insert(body.end(), aBytes, 'q');
  return body;
}

TEST(StandardSerializeTest, ReadingTexts) {
  const struct {
    const char* name;
    Bytes body;
    int result;
    bool failed;
    std::string text;
  } cases[] = {
      {"20 of 21 fits", CountedText(20, 20), 1, false, std::string(20, 'q')},
      {"empty", CountedText(0, 0), 1, false, ""},
      {"21 of 21 fails", CountedText(21, 21), -1, true, ""},
      {"count 65535", CountedText(65535, 30), -1, true, ""},
      {"count past the body", CountedText(5, 4), -1, true, ""},
      {"missing at the end", {}, -1, false, "kept"},
      {"half a count at the end", ToBytes({5}), -1, false, "kept"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TextRead read = ReadText21(c.body, "kept");
    EXPECT_EQ(read.result, c.result);
    EXPECT_EQ(read.failed, c.failed);
    EXPECT_EQ(read.text, c.text);
  }
}

// Writes `astrText` into a text field of `S` bytes and returns what went out.
template <std::size_t S>
Bytes WriteText(const std::string& astrText, int aiCapacity = 64) {
  char field[S] = {};
  std::memcpy(field, astrText.data(), std::min(astrText.size(), S));
  Bytes buffer(static_cast<std::size_t>(aiCapacity));
  auto writer = CStandardSerialize::Writer(buffer.data(), aiCapacity);
  const int result = writer.SerializeString(field);
  EXPECT_EQ(result == 1, !writer.Failed());
  buffer.resize(static_cast<std::size_t>(writer.GetPos()));
  return buffer;
}

std::string WrittenText(const Bytes& aBody) {
  EXPECT_GE(aBody.size(), 2u);
  const std::size_t count =
      static_cast<std::uint8_t>(aBody[0]) | static_cast<std::uint8_t>(aBody[1]) << 8;
  EXPECT_EQ(count + 2, aBody.size());
  return std::string(aBody.begin() + 2, aBody.end());
}

TEST(StandardSerializeTest, WritingTextsCutsToTheField) {
  // clang-format off
  EXPECT_EQ(WriteText<21>("hello"), ToBytes({
      0x05, 0x00,               // count
      'h', 'e', 'l', 'l', 'o',  // bytes, no zero
  }));
  // clang-format on
  const std::string thirty(30, 'x');
  EXPECT_EQ(WrittenText(WriteText<21>(thirty)), std::string(20, 'x'));
  // An array filled to the brim with no zero in it.
  EXPECT_EQ(WrittenText(WriteText<21>(std::string(21, 'y'))), std::string(20, 'y'));

  // GB18030 texts are cut between characters, never inside one.
  const std::string twoByte = "\xC4\xE3";           // one two-byte character
  const std::string fourByte = "\x81\x30\x89\x38";  // one four-byte character
  std::string mixed = "a";
  for (int i = 0; i < 10; ++i) mixed += twoByte;  // 21 bytes
  EXPECT_EQ(WrittenText(WriteText<21>(mixed)), mixed.substr(0, 19));
  const std::string straddling = std::string(18, 'z') + fourByte;  // 22 bytes
  EXPECT_EQ(WrittenText(WriteText<21>(straddling)), std::string(18, 'z'));
  const std::string exact = std::string(16, 'z') + fourByte;  // 20 bytes
  EXPECT_EQ(WrittenText(WriteText<21>(exact)), exact);
}

TEST(StandardSerializeTest, WritingATextWithoutRoomWritesNothing) {
  EXPECT_TRUE(WriteText<21>("hello", 6).empty());
  EXPECT_TRUE(WriteText<21>("", 1).empty());
  EXPECT_EQ(WrittenText(WriteText<21>("hello", 7)), "hello");
}

TEST(StandardSerializeTest, RawFields) {
  const char body[6] = {1, 2, 3, 4, 5, 6};
  const struct {
    const char* name;
    int length;
    int bound;  // < 0: the call without a bound
    int result;
    int pos;
  } cases[] = {
      {"within bound and body", 4, 4, 1, 4},
      {"whole body", 6, 6, 1, 6},
      {"above its bound", 5, 4, -1, 0},
      {"past the body", 7, 10, -1, 0},
      {"past the body, no bound", 7, -1, -1, 0},
      {"negative length", -1, -1, -1, 0},
      {"nothing", 0, -1, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    char out[8] = {};
    auto reader = CStandardSerialize::Reader(body, sizeof(body));
    const int result = c.bound < 0 ? reader.SerializeRaw(out, c.length)
                                   : reader.SerializeRaw(out, c.length, c.bound);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(reader.Failed(), c.result < 0);
    EXPECT_EQ(reader.GetPos(), c.pos);
    if (c.result == 1) {
      EXPECT_EQ(std::memcmp(out, body, static_cast<std::size_t>(c.length)), 0);
    }
  }

  char buffer[4] = {};
  auto writer = CStandardSerialize::Writer(buffer, sizeof(buffer));
  char raw[5] = {'a', 'b', 'c', 'd', 'e'};
  EXPECT_EQ(writer.SerializeRaw(raw, 5, 5), -1);
  EXPECT_EQ(writer.GetPos(), 0);
  EXPECT_EQ(std::string(buffer, 4), std::string(4, '\0'));
}

}  // namespace
