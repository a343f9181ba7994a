#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "client/model/QVSession.h"
#include "client/services/room/QVRoomKernelCallbacks.h"

namespace qv {

class QVAVSInfoItem;
class QVBaseMessageItem;
class QVFireWorksMessageItem;
class QVLoudSpeakMessageItem;
class QVUserItem;

// The user's lucky-gift awards of one gift package, as the room window shows
// them: how often each multiple came up, the top multiple's badge ("b_500"
// and "500", or "b_1000" and "1000") and the points won. The gift's name is
// the catalogue's text, raw: the window's HTML writer escapes it.
struct QVAwardPropInfo {
  std::string giftName;
  std::int32_t tenfoldCount = 0;
  std::int32_t fiftyfoldCount = 0;
  std::string topClass = "b_500";
  std::string topLabel = "500";
  std::int32_t topCount = 0;
  std::int64_t total = 0;
};

// What the room window hears from the room manager. Every method is
// optional; all of them run on the main thread. Message items and users are
// the manager's: a window that changes what it shows works on a copy.
// The entered room's own calls (a user added, the recent peers, local tips)
// come through the QVRoomStateDelegate part.
class QVRoomWebClientDelegate : public QVRoomStateDelegate {
 public:
  // Room entry. The account manager's delegate (the hall) hears these too.
  virtual void OnLoginRoomSucc() {}
  // 1001 no network, 2 no answer in time (or the address lookup failed),
  // else the room server's code; the text for the user, none when there is
  // none.
  virtual void OnLoginRoomFailed(std::int32_t /*code*/, const std::optional<std::string>& /*error*/) {}
  virtual void OnNeedInputRoomPassword() {}
  // The connection to the room was lost (type 0); it is entered again soon.
  virtual void OnExceptionInfo(const std::string& /*text*/, std::int32_t /*type*/) {}

  // The account manager's answers that the room window shows too.
  virtual void OnUserInfo(std::int64_t /*userID*/) {}
  virtual void OnStoreRoom(std::int32_t /*roomID*/, std::uint8_t /*type*/, bool /*isSuc*/) {}

  // The room's users.
  virtual void OnUserLeave(std::int64_t /*userID*/) {}
  virtual void OnUserInfoRefresh(std::int64_t /*userID*/) {}
  virtual void OnUserListRefresh() {}
  // A user's name or photo changed.
  virtual void OnUserInfoChanged(const std::shared_ptr<QVUserItem>& /*user*/) {}
  // Another user's automatic reply.
  virtual void OnUserGeneralInfo(const std::shared_ptr<QVBaseMessageItem>& /*message*/, std::int32_t /*type*/) {}

  // Chat lines: public chat, flowers, gifts, peers, notices and the welcome
  // text; the private ones come through OnPrivateChatNotify.
  virtual void OnPublicChatNotify(const std::shared_ptr<QVBaseMessageItem>& /*message*/) {}
  virtual void OnSendChatResult(std::int32_t /*result*/) {}

  // Mics and media servers.
  virtual void OnSpeakerList() {}
  virtual void OnMicList(std::int32_t /*unused*/) {}
  virtual void OnMicOrderList() {}
  virtual void OnApplyMicRs(std::uint8_t /*result*/) {}
  virtual void OnBeginSpeak(std::uint8_t /*micIndex*/) {}
  virtual void OnStopSpeak() {}
  virtual void OnManageMicStateNotify(bool /*videoOpen*/) {}
  virtual void OnAVSChangedType() {}
  // A round-trip time to this media server was measured.
  virtual void OnCalcTRR(const std::shared_ptr<QVAVSInfoItem>& /*server*/) {}
  virtual void OnNetworkLostRateWithMicIndex(std::int32_t /*micIndex*/) {}

  // Gifts, loudspeakers, awards and the balance.
  virtual void OnFireWorksNotify(const std::shared_ptr<QVFireWorksMessageItem>& /*message*/) {}
  virtual void OnLoudSpeakerNotify(const std::shared_ptr<QVLoudSpeakMessageItem>& /*message*/) {}
  virtual void OnLoudSpeakerResult(std::uint8_t /*result*/, const std::optional<std::string>& /*reason*/) {}
  virtual void OnSendGiftResult(std::uint8_t /*result*/) {}
  // The user's lucky-gift awards, to be written as a chat fragment.
  virtual void OnAwardPropInfo(const QVAwardPropInfo& /*award*/) {}
  virtual void OnAwardBIGsurpriseInfo(const QVBigAward& /*award*/) {}
  virtual void OnBalanceNotify() {}
  virtual void OnGetGiftListSuc() {}

  // Management.
  virtual void OnManageUserResult(std::int64_t /*userID*/, std::int32_t /*type*/, std::int32_t /*result*/) {}
  virtual void OnUserBeOperatedNotify(std::int64_t /*managerID*/, std::int64_t /*userID*/, std::uint8_t /*opType*/,
                                      const std::optional<std::string>& /*describe*/) {}
};

}  // namespace qv
