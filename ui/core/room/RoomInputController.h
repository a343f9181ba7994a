#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/core/QMHallAccountController.h"
#include "ui/core/input/QMFaceAttachment.h"
#include "ui/core/input/QMSendLoudSpeakWindowController.h"

namespace qv {
class QVCurrentRoomItem;
class QVCurrentUserItem;
class QVOMGWebClientManager;
class QVRoomWebClientManager;
class QVSession;
class QVUserItem;
}  // namespace qv

namespace qv::ui {

class QMBaseWindowController;

// What the room window's input and room actions ask of the room manager and
// the account manager. The application passes the process's managers
// (ManagerRoomInputServices); tests pass a recorder. Main thread only.
class IRoomInputServices : public ILoudSpeakerSender {
 public:
  // Answers at once: 5 queued, else a refusal (QVRoomWebClientManager's
  // kChat... codes); a queued message reports later (OnSendChatResult).
  virtual std::int32_t SendChat(std::int64_t chatType, std::int64_t ID, const std::string& content,
                                bool isPublic) = 0;
  virtual std::int32_t SendFlowerWithToID(std::int64_t toID, std::int32_t flowerIndex) = 0;
  virtual std::int32_t SendGift(std::int64_t toID, std::int64_t giftID, const std::string& giftName,
                                std::int32_t useCount) = 0;
  // The account manager: 1 sent, 2 the list is full, 3 or 1001 no network.
  virtual std::int32_t switchSaveRoom(bool add, std::int64_t roomID, const std::string& roomName) = 0;
  // 1 sent, 1001 no network, 1002 a forbidden word.
  virtual std::int32_t changeUserInfoWithType(std::int32_t type, const std::string& value) = 0;
};

// The room window's input services over the two managers, which must
// outlive it.
class ManagerRoomInputServices final : public IRoomInputServices {
 public:
  ManagerRoomInputServices(QVRoomWebClientManager& room, QVOMGWebClientManager& account)
      : mRoom(room), mAccount(account) {}

  std::int32_t SendChat(std::int64_t chatType, std::int64_t ID, const std::string& content, bool isPublic) override;
  std::int32_t SendFlowerWithToID(std::int64_t toID, std::int32_t flowerIndex) override;
  std::int32_t SendGift(std::int64_t toID, std::int64_t giftID, const std::string& giftName,
                        std::int32_t useCount) override;
  int SendLoudSpeaker(std::int32_t type, const std::optional<std::string>& control,
                      const std::string& content) override;
  std::int32_t switchSaveRoom(bool add, std::int64_t roomID, const std::string& roomName) override;
  std::int32_t changeUserInfoWithType(std::int32_t type, const std::string& value) override;

 private:
  QVRoomWebClientManager& mRoom;
  QVOMGWebClientManager& mAccount;
};

// The input, the pop-ups, the own header, the topic and the
// room's buttons as the input logic drives them. The Qt room window
// implements it; tests record. The header part is the hall's. Main thread
// only.
class IRoomInputView : public IHallHeaderView {
 public:
  // The message being written, each face one U+FFFC with its "imageName".
  virtual QMInputText inputText() const = 0;
  // With a reason, the input takes no text and shows the reason in its
  // place; without one it is open.
  virtual void setInputRefusal(const std::optional<std::string>& reason) = 0;
  // Replaces the message (its faces from the face table's pictures).
  virtual void setInputText(const QMInputText& text) = 0;
  // Removes the message from UTF-16 position `position` on.
  virtual void deleteInputFrom(std::size_t position) = 0;
  virtual void appendInputFace(const QMFaceAttachment& face) = 0;

  // The shared face panel with the window as its delegate, at the mouse.
  virtual void showFacePanel() = 0;
  virtual void closeFacePanel() = 0;
  // Before the shared gift panel shows at the mouse; the chat logs keep
  // their lines and their pictures (RoomInputView.cpp).
  virtual void reloadPublicChat() = 0;
  virtual void showGiftPanel() = 0;
  virtual void closeGiftPanel() = 0;
  virtual void giftPanelBalanceChanged() = 0;
  virtual void giftPanelListArrived() = 0;
  // A new loudspeaker composer in place of any earlier one, faded in.
  virtual void showLoudSpeakComposer() = 0;
  // The server's answer to the composer's message, while there is a
  // composer: the tip of a refusal, or none when the message went out
  // (QMSendLoudSpeakWindowController::sendAnswered).
  virtual void loudSpeakAnswered(const std::optional<std::string>& refusal) = 0;

  // The balance in the locale's decimal style (grouping, no unit).
  virtual void setBalance(std::int64_t balance) = 0;
  // Plain text, never markup.
  virtual void setTopicText(const std::string& text) = 0;
  virtual void setSaveRoomImage(const std::string& image) = 0;
  virtual void copyToClipboard(const std::string& text) = 0;
};

// What the input logic works with.
struct RoomInputEnvironment {
  QVSession* session = nullptr;             // the current user and room, the settings; must outlive it
  IRoomInputServices* services = nullptr;   // must outlive the controller
  const QMFaceContext* faces = nullptr;     // must outlive the controller
  // The room window's chat target; nothing for everyone.
  std::function<std::shared_ptr<QVUserItem>()> chatTarget;
  // A flower index from 0 to 4; random when empty.
  std::function<std::int32_t()> flowerIndex;
  // The hall's recharge window; nothing while the hall has not set it.
  std::function<void()> showRecharge;
  // Runs the chat client's command line (keys::kChatClientCommand) as its
  // words, without a shell; false when it could not start.
  std::function<bool(const std::string& command)> runCommand;
};

// The room window's chat input and room actions: writing a message with
// faces and sending it to everyone or to the chosen target, the flower,
// gift and loudspeaker buttons and their results, the own header and mood,
// the topic, saving the room, the "more" menu and the recharge button.
// Tips show on the room window. Main thread only.
class RoomInputController {
 public:
  // UTF-16 units of a message and of a mood.
  static constexpr std::size_t kMaxInputLength = 145;
  static constexpr int kNameXBesideIcon = 80;
  static constexpr std::int32_t kMoodType = 12;
  static constexpr std::int32_t kFlowerKinds = 5;
  static constexpr YXSize kFaceSize{25, 25};

  static constexpr char kGuestText[] = "游客没有此权限，请登录！";
  static constexpr char kGuestMoodText[] = "您目前还是游客，请登录后重试！";
  static constexpr char kNoNetworkText[] = "网络不可用,请检查网络设置";
  static constexpr char kForbiddenMoodText[] = "用户签名中存在非法字符，请重新输入！";
  static constexpr char kLowBalanceText[] = "您的余额不足,请您充值后再操作！";
  static constexpr char kSendFailedText[] = "发送失败！";
  static constexpr char kSaveImage[] = "Btn_home_save.png";
  static constexpr char kSavedImage[] = "Btn_home_save_is";
  static constexpr char kMenuTitle[] = "更多";
  static constexpr char kNoChatClientText[] = "您还没有安装HaldenZell，请安装！";

  // `window` (whose sheets show the tips) and `view` must outlive the
  // controller.
  RoomInputController(QMBaseWindowController& window, IRoomInputView& view, RoomInputEnvironment environment);

  // The header, balance, topic and save button; a guest's input shows why
  // it takes nothing.
  void windowDidLoad();

  // The message.
  void sendChat();
  void OnSendChatResult(std::int32_t result);
  bool textShouldBeginEditing();
  void textDidChange();
  void showFaceListView();
  void faceListViewSelectedKeyString(const std::string& address);
  // The text to send: faces as their codes, in place.
  std::string messageText() const;

  // Whether a message to the chat target shows to everyone.
  void switchChatPublic() { mIsPublic = !mIsPublic; }
  bool isPublic() const { return mIsPublic; }
  // The id a gift or a flower goes to: 0 without a target.
  std::int64_t targetID() const;

  // Gifts, flowers, loudspeakers, balance.
  void showGiftListView();
  void OnSendGiftResult(std::uint8_t result);
  void OnGetGiftListSuc() { mView.giftPanelListArrived(); }
  void OnBalanceNotify();
  void sendFlowerAction();
  void showLoudSpeakView();
  void OnLoudSpeakerResult(std::uint8_t result, const std::optional<std::string>& reason);
  // A loudspeaker line of the user's own came: the server took the message.
  void OnOwnLoudSpeaker() { mView.loudSpeakAnswered(std::nullopt); }

  // The own header and the topic.
  void updateUserContent();
  void moodDidChange(const std::string& text);
  bool moodShouldEndEditing(const std::string& text);
  void updateTopicWebView();

  // The room.
  void switchSaveRoom();
  void OnStoreRoom(std::int32_t roomID, std::uint8_t type, bool isSuc);
  HallMenu moreRoomSettingMenu();
  void pasteRoomID();
  void pasteRoomName();
  void lanuchZellClient();
  void showRechargeView();

 private:
  std::shared_ptr<QVCurrentUserItem> currentUser() const;
  std::shared_ptr<QVCurrentRoomItem> currentRoom() const;
  bool isGuest() const;
  // A tip on the room window for a guest; true when the user is one.
  bool refuseGuest();
  void tip(const std::string& text);
  void cutInput();
  void showBalance();
  std::shared_ptr<QVUserItem> chatTarget() const;

  QMBaseWindowController& mWindow;
  IRoomInputView& mView;
  const RoomInputEnvironment mEnvironment;
  bool mIsPublic = false;
  // Messages queued and not answered yet, oldest first.
  std::deque<QMInputText> mPending;
};

}  // namespace qv::ui
