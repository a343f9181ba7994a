#include "RoomKernel/base/pack/ChatRecords.h"

#include <cassert>

using roomkernel::SerializeList;
using roomkernel::SerializeResult;
using roomkernel::SerializeTextRun;
using roomkernel::WireListCount;
using roomkernel::WireTextLength;

std::uint16_t STRU_ZELL_CHAT_MSG::TotalLength() const {
  return static_cast<std::uint16_t>(WireTextLength(mszMood, kMaxTextBytes) +
                                    WireTextLength(mszControl, kMaxTextBytes) +
                                    WireTextLength(mszContent, kMaxTextBytes) + kFixedBytes);
}

// See the layout in ChatRecords.h. When reading, the content's count is
// derived from the total; a total that leaves a negative count or more than
// 1025 bytes fails the record. A body that ends before the content is a
// record cut short: the content and the ids read empty.
int STRU_ZELL_CHAT_MSG::Serialize(CStandardSerialize& aSerializer, std::uint16_t ausTotal) {
  if (aSerializer.IsLoading()) {
    std::uint16_t moodCount = 0;
    aSerializer.Serialize(moodCount);
    if (SerializeTextRun(aSerializer, mszMood, moodCount) < 0) return -1;
    std::uint16_t controlCount = 0;
    aSerializer.Serialize(controlCount);
    if (SerializeTextRun(aSerializer, mszControl, controlCount) < 0) return -1;
    if (aSerializer.Remaining() > 0) {
      const int contentCount = ausTotal - moodCount - controlCount - kFixedBytes;
      if (SerializeTextRun(aSerializer, mszContent, contentCount) < 0) return -1;
    }
  } else {
    assert(ausTotal == TotalLength() && "the total field must be the part's TotalLength()");
    auto moodCount = static_cast<std::uint16_t>(WireTextLength(mszMood, kMaxTextBytes));
    aSerializer.Serialize(moodCount);
    SerializeTextRun(aSerializer, mszMood, moodCount);
    auto controlCount = static_cast<std::uint16_t>(WireTextLength(mszControl, kMaxTextBytes));
    aSerializer.Serialize(controlCount);
    SerializeTextRun(aSerializer, mszControl, controlCount);
    SerializeTextRun(aSerializer, mszContent, WireTextLength(mszContent, kMaxTextBytes));
  }
  aSerializer.Serialize(mi64FromId);
  aSerializer.Serialize(mi64ToId);
  aSerializer.Serialize(mbyChatType);
  return SerializeResult(aSerializer);
}

// 5383 (little-endian):
//    0  u16 message id
//    2  u32 room id
//    6  i64 addressee
//   14  u16 total: length of the message part
//   16  message part, total bytes
//   16 + total  i64 sender
int STRU_ZELL_CL_CRS_DATA_ID_350::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(muiRoomId);
  aSerializer.Serialize(mi64Addressee);
  std::uint16_t total = aSerializer.IsLoading() ? 0 : mstMsg.TotalLength();
  aSerializer.Serialize(total);
  if (mstMsg.Serialize(aSerializer, total) < 0) return -1;
  aSerializer.Serialize(mi64Sender);
  return SerializeResult(aSerializer);
}

// 5553 (little-endian):
//    0  u16 message id
//    2  i64 field 1
//   10  i64 field 2
//   18  u16 total: length of the message part
//   20  message part, total bytes
//   20 + total  i64 field 5
int STRU_ZELL_CRS_RECORD_5553::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(mi64Field1);
  aSerializer.Serialize(mi64Field2);
  std::uint16_t total = aSerializer.IsLoading() ? 0 : mstMsg.TotalLength();
  aSerializer.Serialize(total);
  if (mstMsg.Serialize(aSerializer, total) < 0) return -1;
  aSerializer.Serialize(mi64Field5);
  return SerializeResult(aSerializer);
}

std::uint16_t STRU_ZELL_GENERAL_MSG::TotalLength() const {
  return static_cast<std::uint16_t>(kFixedBytes + musDataLength);
}

// See the layout in ChatRecords.h; the data count is derived from the total
// as for the chat part.
int STRU_ZELL_GENERAL_MSG::Serialize(CStandardSerialize& aSerializer, std::uint16_t ausTotal) {
  aSerializer.Serialize(mi64FromId);
  aSerializer.Serialize(mi64ToId);
  aSerializer.Serialize(musType);
  if (aSerializer.IsLoading()) {
    if (aSerializer.Remaining() > 0) {
      const int dataCount = ausTotal - kFixedBytes;
      if (dataCount < 0 || aSerializer.SerializeRaw(mbyData, dataCount, kMaxDataBytes) < 0) {
        aSerializer.Fail();
        return -1;
      }
      musDataLength = static_cast<std::uint16_t>(dataCount);
    }
  } else {
    assert(ausTotal == TotalLength() && "the total field must be the part's TotalLength()");
    aSerializer.SerializeRaw(mbyData, musDataLength, kMaxDataBytes);
  }
  return SerializeResult(aSerializer);
}

// 5384 (little-endian):
//    0  u16 message id
//    2  u32 room id
//    6  i64 target
//   14  u16 total: 18 + data count
//   16  message part, total bytes
//   16 + total  i64 sender
int STRU_ZELL_CL_CRS_GENERAL_PACK_350::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(muiRoomId);
  aSerializer.Serialize(mi64Target);
  std::uint16_t total = aSerializer.IsLoading() ? 0 : mstMsg.TotalLength();
  aSerializer.Serialize(total);
  if (mstMsg.Serialize(aSerializer, total) < 0) return -1;
  aSerializer.Serialize(mi64Sender);
  return SerializeResult(aSerializer);
}

// 5360 (little-endian):
//    0  u16 message id
//    2  i64 from id
//   10  u16 count: text length + 1, at most 513
//   12  count bytes: the text and a zero byte
int STRU_CL_CRS_CHATROOM_BROADCAST_RQ::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(mi64FromId);
  if (aSerializer.IsLoading()) {
    std::uint16_t count = 0;
    aSerializer.Serialize(count);
    SerializeTextRun(aSerializer, mszText, count);
  } else {
    // Written as the text and a separate zero, so a text cut at the limit
    // still ends in one.
    const int length = WireTextLength(mszText, kMaxTextBytes);
    auto count = static_cast<std::uint16_t>(length + 1);
    aSerializer.Serialize(count);
    aSerializer.SerializeRaw(mszText, length);
    std::uint8_t terminator = 0;
    aSerializer.Serialize(terminator);
  }
  return SerializeResult(aSerializer);
}

void STRU_ZELL_TEXT_PAIR_ITEM::Serialize(roomkernel::CEntryFields& aFields) {
  aFields(mszName);
  aFields(mszText);
}

// 5424 (little-endian):
//    0  u16 message id
//    2  text title (u16 count, at most 50 bytes)
//       u16 first count
//       u16 second count
//       first count x (text name <= 40, text text <= 100)
//       second count x (text name <= 40, text text <= 100)
// A first list cut off by the end of the body leaves the second empty.
int STRU_ZELL_CRS_CL_TEXT_LISTS_ID::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.SerializeString(mszTitle);
  auto firstCount = WireListCount<std::uint16_t>(aSerializer, mvecFirst);
  auto secondCount = WireListCount<std::uint16_t>(aSerializer, mvecSecond);
  aSerializer.Serialize(firstCount);
  aSerializer.Serialize(secondCount);
  if (aSerializer.Failed()) return -1;
  if (SerializeList(aSerializer, firstCount, mvecFirst)) {
    SerializeList(aSerializer, secondCount, mvecSecond);
  }
  return SerializeResult(aSerializer);
}
