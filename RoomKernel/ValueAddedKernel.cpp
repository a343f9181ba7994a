/*
 * Builds each value-added request record from the caller's arguments and the own user id, then
 * sends it at once through the room kernel's send helpers, returning their result. Texts pass
 * through a null-to-empty view or a zero-ended copy before they land in fixed-size record fields,
 * and the loudspeaker record lives on the heap.
 */
#include "RoomKernel/ValueAddedKernel.h"

#include <cstring>
#include <memory>
#include <string_view>

#include "RoomKernel/base/pack/ExtRecords.h"
#include "RoomKernel/base/pack/GiftRecords.h"
#include "RoomKernel/base/pack/LoginRecords.h"

using roomkernel::SetTextField;

namespace {

// A null text becomes an empty view, so the text setters are never handed a null pointer.
std::string_view View(const char* apText) {
  return apText != nullptr ? std::string_view(apText) : std::string_view();
}

// A text that fills the whole string goes as its first N - 1 bytes and a
// zero: the server has always received the gift request's strings so.
template <std::size_t N>
void SetZeroEndedText(Dp::String<N>& aField, const char* apText) {
  // Null or shorter than N goes through the field's own assign; only a text of N bytes or more
  // takes the truncating path below.
  if (apText == nullptr || strnlen(apText, N) < N) {
    aField.assign(apText);
    return;
  }
  // Example with N = 32 and a 40-byte text: bytes 0 to 30 are copied, 31 and 32 are zeroed, and
  // the length is set to 32, counting the zero. Writing index N assumes mszText holds at least N +
  // 1 bytes.
  std::memcpy(aField.mszText, apText, N - 1);
  aField.mszText[N - 1] = '\0';
  aField.mszText[N] = '\0';
  aField.muiLength = N;
}

}  // namespace

CValueAddedKernel::CValueAddedKernel(IRoomKernelService* apService) : IRoomKernel(apService) {}

// Without a room kernel nothing is sent anyway (AutoSendPack says so).
std::int64_t CValueAddedKernel::OwnId() const {
  // With no room kernel the records carry sender id 0.
  if (mpRoomService == nullptr) return 0;
  return static_cast<std::int64_t>(mpRoomService->GetUserInfo().muiUserId);
}

roomkernel::ESendResult CValueAddedKernel::UseGiftProp(std::uint64_t aui64ToId,
                                                       std::int32_t aiGiftId, const char* apText,
                                                       std::int32_t aiCount) {
  STRU_ZELL_CL_CRS_GIFT_PROP_USE_RQ record;
  record.mi64FromId = OwnId();
  record.mi64ToId = static_cast<std::int64_t>(aui64ToId);
  record.muiGiftId = static_cast<std::uint32_t>(aiGiftId);
  SetTextField(record.mszText, View(apText));
  record.muiCount = static_cast<std::uint32_t>(aiCount);
  return AutoSendPack(record);
}

roomkernel::ESendResult CValueAddedKernel::UseGiftPropEx(
    std::uint64_t aui64ToId, std::int32_t aiGiftId, const char* apGiftName, std::int32_t aiCount,
    std::uint8_t aucExtra, const char* apText) {
  STRU_ZELL_CL_CRS_GIFT_PROP_USE_RQ_EX record;
  record.mui64SenderId = static_cast<std::uint64_t>(OwnId());
  record.mui64ReceiverId = aui64ToId;
  record.muiGiftId = static_cast<std::uint32_t>(aiGiftId);
  SetZeroEndedText(record.mstrGiftName, apGiftName);
  record.muiCount = static_cast<std::uint32_t>(aiCount);
  record.mucExtra = aucExtra;
  SetZeroEndedText(record.mstrText, apText);
  return AutoSendPackEx(record);
}

roomkernel::ESendResult CValueAddedKernel::SendLoudSpeaker(std::uint8_t aucType,
                                                           const char* apContent,
                                                           const char* apControl) {
  // Two full texts make a record of some 3 KB: kept off the caller's stack.
  auto record = std::make_unique<STRU_ZELL_CRS_CL_LOUDSPEAKER_NOTIFY>();
  // Read once, so the sender block and the message's from id carry the same id even if the user
  // info changes between reads.
  const std::int64_t ownId = OwnId();
  record->mstSender.mi64SenderId = ownId;
  record->mstSender.mucType = aucType;
  STRU_ZELL_CHAT_MSG& msg = record->mstMsg;
  SetTextField(msg.mszControl, View(apControl));
  SetTextField(msg.mszContent, View(apContent));
  msg.mi64FromId = ownId;
  return AutoSendPack(*record);
}
