#include "RoomKernel/base/pack/GiftRecords.h"

#include <limits>

#include "RoomKernel/base/pack/RecordCounts.h"

using roomkernel::AcceptCount;
using roomkernel::SerializeResult;

namespace {

// An award block: an int32 count, then count entries of a fixed size, read
// as one piece. The count is checked against the body before anything is
// taken for it, so every entry is there once it has been accepted.
template <typename Entry, typename MoveEntry>
int SerializeAwardBlock(CStandardSerialize& aSerializer, std::vector<Entry>& aEntries,
                        MoveEntry&& aMoveEntry) {
  std::int32_t count = 0;
  if (!aSerializer.IsLoading()) {
    if (aEntries.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
      aSerializer.Fail();
      return -1;
    }
    count = static_cast<std::int32_t>(aEntries.size());
  }
  aSerializer.Serialize(count);
  if (!AcceptCount(aSerializer, count, Entry::kWireBytes)) {
    return -1;
  }
  if (aSerializer.IsLoading()) {
    aEntries.assign(static_cast<std::size_t>(count), Entry{});
  }
  for (Entry& entry : aEntries) {
    aMoveEntry(entry);
  }
  return SerializeResult(aSerializer);
}

}  // namespace

//  0  u16  message id 5408
//  2  u32  field 1 (0)
//  6  i64  to id
// 14  i64  from id
// 22  u8   field 4 (0)
// 23  u32  flower index
int STRU_ZELL_CL_CRS_FLOWERS_ID::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(muiField1);
  aSerializer.Serialize(mi64ToId);
  aSerializer.Serialize(mi64FromId);
  aSerializer.Serialize(mucField4);
  aSerializer.Serialize(muiFlowerIndex);
  return SerializeResult(aSerializer);
}

int STRU_ZELL_CL_CRS_GIFT_PROP_USE_RQ::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(mi64FromId);
  aSerializer.Serialize(mi64ToId);
  aSerializer.Serialize(muiGiftId);
  aSerializer.SerializeString(mszText);
  aSerializer.Serialize(muiCount);
  return SerializeResult(aSerializer);
}

int STRU_ZELL_CRS_CL_GIFT_PROP_USE_RS::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(mucResult);
  aSerializer.Serialize(mi64FromId);
  aSerializer.Serialize(mi64ToId);
  aSerializer.Serialize(muiGiftId);
  aSerializer.SerializeString(mszGiftName);
  aSerializer.Serialize(muiCount);
  aSerializer.Serialize(muiField7);
  return SerializeResult(aSerializer);
}

int STRU_ZELL_CRS_CL_GIFT_PROP_USE_NOTIFY::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(mi64FromId);
  aSerializer.Serialize(mi64ToId);
  aSerializer.Serialize(muiGiftId);
  aSerializer.SerializeString(mszGiftName);
  aSerializer.Serialize(muiField5);
  aSerializer.Serialize(muiField6);
  aSerializer.Serialize(muiField7);
  aSerializer.Serialize(muiField8);
  aSerializer.Serialize(muiField9);
  aSerializer.SerializeString(mszField10);
  aSerializer.SerializeString(mszField11);
  return SerializeResult(aSerializer);
}

int STRU_ZELL_CRS_CL_GIFT_MSG_NOTIFY::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(mi64FromId);
  aSerializer.SerializeString(mszFromName);
  aSerializer.Serialize(mi64ToId);
  aSerializer.SerializeString(mszToName);
  aSerializer.Serialize(muiGiftId);
  aSerializer.SerializeString(mszGiftName);
  aSerializer.Serialize(muiUseCount);
  aSerializer.Serialize(muiField8);
  aSerializer.SerializeString(mszField9);
  aSerializer.Serialize(muiField10);
  aSerializer.Serialize(muiField11);
  aSerializer.Serialize(musField12);
  aSerializer.Serialize(muiField13);
  aSerializer.Serialize(muiField14);
  for (std::uint8_t& level : maucFromLevels) {
    aSerializer.Serialize(level);
  }
  for (std::uint8_t& level : maucToLevels) {
    aSerializer.Serialize(level);
  }
  aSerializer.Serialize(muiField25);
  aSerializer.Serialize(muiField26);
  return SerializeResult(aSerializer);
}

int STRU_ZELL_CRS_CL_BALANCE_NOTIFY::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(mi64UserId);
  aSerializer.Serialize(muiBalance);
  aSerializer.Serialize(mucField3);
  aSerializer.Serialize(muiField4);
  return SerializeResult(aSerializer);
}

void STRU_ZELL_LOUDSPEAKER_SENDER::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(mi64SenderId);
  aSerializer.SerializeString(mszSenderName);
  aSerializer.Serialize(mi64Field3);
  aSerializer.SerializeString(mszField4);
  aSerializer.Serialize(mucType);
  aSerializer.Serialize(mucVipLevel);
  aSerializer.Serialize(mucPeerLevel);
  aSerializer.Serialize(mucPowerLevel);
  aSerializer.Serialize(mucWeekStar);
  aSerializer.Serialize(mucSeller);
}

//  0  u16  message id 5530
//  2  i64  sender id
// 10  text sender name (<= 20)
//     i64  field 3
//     text field 4 (<= 20)
//     u8 x 6  type, vip, peer, power, week star, seller
//     u16  total: mood + control + content counts + 21
//     message part, total bytes
int STRU_ZELL_CRS_CL_LOUDSPEAKER_NOTIFY::Serialize(CStandardSerialize& aSerializer) {
  mstSender.Serialize(aSerializer);
  std::uint16_t total = aSerializer.IsLoading() ? 0 : mstMsg.TotalLength();
  aSerializer.Serialize(total);
  if (mstMsg.Serialize(aSerializer, total) < 0) {
    return -1;
  }
  return SerializeResult(aSerializer);
}

//  0  u16  message id 5451
//  2  the sender fields, as in 5530
//     u16  room data count (<= 256)
//     room data: i32 room id, the room name and its zero
//     u16  total
//     message part, total bytes
int STRU_ZELL_CRS_CL_LOUDSPEAKER2011_NOTIFY::Serialize(CStandardSerialize& aSerializer) {
  mstSender.Serialize(aSerializer);
  aSerializer.Serialize(musRoomDataLength);
  aSerializer.SerializeRaw(maucRoomData, musRoomDataLength, kMaxRoomDataBytes);
  std::uint16_t total = aSerializer.IsLoading() ? 0 : mstMsg.TotalLength();
  aSerializer.Serialize(total);
  if (mstMsg.Serialize(aSerializer, total) < 0) {
    return -1;
  }
  return SerializeResult(aSerializer);
}

int STRU_ZELL_CRS_CL_LOUDSPEAKER_RS::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(mucResult);
  return SerializeResult(aSerializer);
}

int STRU_ZELL_CRS_CL_FIREWORKS_NOTIFY::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(mi64UserId);
  aSerializer.SerializeString(mszUserName);
  aSerializer.Serialize(muiGiftId);
  aSerializer.Serialize(muiUseCount);
  aSerializer.Serialize(mi64GainPoint);
  return SerializeResult(aSerializer);
}

//  0  u16  message id 5535
//  2  u32  pack mark
//  6  i64  user id
// 14  text user name (<= 20)
//     u32  gift id
//     u32  field 5
//     i32  count
//     count x (u32 award count, u32 award times, i64 points)
int STRU_ZELL_CRS_CL_AWARD_BIG_SURPRISE_NOTIFY::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(muiPackMark);
  aSerializer.Serialize(mi64UserId);
  aSerializer.SerializeString(mszUserName);
  aSerializer.Serialize(muiGiftId);
  aSerializer.Serialize(muiField5);
  return SerializeAwardBlock(aSerializer, mvecAwards, [&aSerializer](STRU_ZELL_AWARD_ITEM& aItem) {
    aSerializer.Serialize(aItem.muiAwardCount);
    aSerializer.Serialize(aItem.muiAwardTimes);
    aSerializer.Serialize(aItem.mi64Points);
  });
}

//  0  u16  message id 5537
//  2  u32  pack mark
//  6  i64  user id
// 14  text user name (<= 20)
//     u32  gift id
//     u32  max times
//     i32  count
//     count x (u32 multiple, u32 times)
int STRU_ZELL_CRS_CL_AWARD_PROP_LIST_ID::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(muiPackMark);
  aSerializer.Serialize(mi64UserId);
  aSerializer.SerializeString(mszUserName);
  aSerializer.Serialize(muiGiftId);
  aSerializer.Serialize(muiMaxTimes);
  return SerializeAwardBlock(aSerializer, mvecAwards,
                             [&aSerializer](STRU_ZELL_AWARD_PROP_ITEM& aItem) {
                               aSerializer.Serialize(aItem.muiMultiple);
                               aSerializer.Serialize(aItem.muiTimes);
                             });
}

int STRU_ZELL_CRS_RECORD_5429::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(mi64Field1);
  aSerializer.Serialize(mi64Field2);
  aSerializer.Serialize(mucField3);
  aSerializer.Serialize(mucField4);
  aSerializer.Serialize(musDataLength);
  aSerializer.SerializeRaw(maucData, musDataLength, kMaxDataBytes);
  return SerializeResult(aSerializer);
}

int STRU_ZELL_CRS_RECORD_5532::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(mi64Field1);
  return SerializeResult(aSerializer);
}

int STRU_ZELL_CRS_RECORD_5534::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(mucField1);
  aSerializer.SerializeString(mszField2);
  return SerializeResult(aSerializer);
}
