#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "client/model/QVBaseItem.h"
#include "client/model/QVImageHosts.h"
#include "client/platform/MainLoop.h"

namespace qv {

class QVSession;

// Posted on the main loop when the user's unread private messages change;
// its object is an int: the change (1 one more, -1 one read).
inline constexpr std::string_view kNewPrivateMessageNotification = "newPrivateMessage";

// One chat-room event as the chat views show it: who sent it to whom, its
// kind (chatType), when, its text and control string, and the display text
// with one placeholder character U+0002 wherever the views put a picture
// (three icons before a user's name, a gift or flower picture, a notice
// icon). Positions and lengths count UTF-16 units.
//
// Texts are kept raw: names, contents and notices come from peers and are
// escaped where HTML is written, never here.
//
// Any thread: items are made on the chat workers or the main thread and then
// read on both; every field is read and written under the item's lock.
class QVBaseMessageItem : public QVBaseItem {
 public:
  // Chat types.
  static constexpr std::int32_t kChatPublic = 0;
  static constexpr std::int32_t kChatGiftGiven = 1;
  static constexpr std::int32_t kChatPrivate = 2;
  static constexpr std::int32_t kChatLoudSpeak = 3;
  static constexpr std::int32_t kChatType4 = 4;  // stored like a gift line
  static constexpr std::int32_t kChatPeer = 5;   // a user of rank in the room
  static constexpr std::int32_t kChatFlower = 6;
  static constexpr std::int32_t kChatBroadCast = 7;
  static constexpr std::int32_t kChatGiftReceived = 8;
  static constexpr std::int32_t kChatFireWorks = 9;
  static constexpr std::int32_t kChatNotice = 10;
  // A sender who does not show who they are.
  static constexpr std::int64_t kAnonymousSender = 1;
  // The receiver id of a message to everyone.
  static constexpr std::int64_t kEveryone = 0;

  // `session` (may be null: no names or ranks are looked up, no
  // notification is posted, the system clock dates the item) must outlive
  // the item. The item is dated now.
  explicit QVBaseMessageItem(QVSession* session = nullptr);

  // Fills the names and ranks of sender and receiver from the entered room:
  // "所有人" for everyone, "神秘人" for the anonymous sender, "你" for the
  // signed-in user (not as the sender of a peer line), else the room's name
  // or the one given, else the id in decimal.
  void setValues();
  // Replaces the face codes of the content by placeholders and, when there
  // was one, sets the control string that names their pictures.
  void controlString();

  virtual std::string showHeadContent() const { return {}; }
  // The display text; nothing for a kind of event the item cannot show.
  virtual std::optional<std::string> showMessageContent() const { return std::string(); }
  // The age of the item: "1分钟前" to "5分钟前" within five minutes today, the
  // time of day later today, the date on another day.
  std::string newMessageTime() const;
  // Posts kNewPrivateMessageNotification with `number`, later, on the main
  // loop.
  void postNotificationNewPrivateMessage(int number) const;

  // Whether the event is a gift line (its package mark then counts).
  virtual bool isGiftMessage() const { return false; }

  std::int64_t fromID() const { return locked(mFromID); }
  void setFromID(std::int64_t id) { assign(mFromID, id); }
  std::int64_t toID() const { return locked(mToID); }
  void setToID(std::int64_t id) { assign(mToID, id); }
  std::int32_t chatType() const { return locked(mChatType); }
  void setChatType(std::int32_t type) { assign(mChatType, type); }
  bool isMine() const { return locked(mIsMine); }
  void setIsMine(bool mine) { assign(mIsMine, mine); }
  bool isSend() const { return locked(mIsSend); }
  void setIsSend(bool send) { assign(mIsSend, send); }
  bool isRead() const { return locked(mIsRead); }
  // Reading a message from someone else posts kNewPrivateMessageNotification
  // with -1, once.
  void setIsRead(bool read);
  bool isPublic() const { return locked(mIsPublic); }
  void setIsPublic(bool isPublic) { assign(mIsPublic, isPublic); }
  // The user of a peer line has just arrived.
  bool isNew() const { return locked(mIsNew); }
  void setIsNew(bool isNew) { assign(mIsNew, isNew); }

  std::string toName() const { return locked(mToName); }
  void setToName(const std::string& name) { assign(mToName, name); }
  std::string fromName() const { return locked(mFromName); }
  void setFromName(const std::string& name) { assign(mFromName, name); }
  std::int32_t toVipLevel() const { return locked(mToVipLevel); }
  void setToVipLevel(std::int32_t level) { assign(mToVipLevel, level); }
  std::int32_t toPeerLevel() const { return locked(mToPeerLevel); }
  void setToPeerLevel(std::int32_t level) { assign(mToPeerLevel, level); }
  std::int32_t toPowerLevel() const { return locked(mToPowerLevel); }
  void setToPowerLevel(std::int32_t level) { assign(mToPowerLevel, level); }
  bool toIsWeekStar() const { return locked(mToIsWeekStar); }
  void setToIsWeekStar(bool on) { assign(mToIsWeekStar, on); }
  bool toIsSeller() const { return locked(mToIsSeller); }
  void setToIsSeller(bool on) { assign(mToIsSeller, on); }
  std::int32_t fromVipLevel() const { return locked(mFromVipLevel); }
  void setFromVipLevel(std::int32_t level) { assign(mFromVipLevel, level); }
  std::int32_t fromPeerLevel() const { return locked(mFromPeerLevel); }
  void setFromPeerLevel(std::int32_t level) { assign(mFromPeerLevel, level); }
  std::int32_t fromPowerLevel() const { return locked(mFromPowerLevel); }
  void setFromPowerLevel(std::int32_t level) { assign(mFromPowerLevel, level); }
  bool fromIsWeekStar() const { return locked(mFromIsWeekStar); }
  void setFromIsWeekStar(bool on) { assign(mFromIsWeekStar, on); }
  bool fromIsSeller() const { return locked(mFromIsSeller); }
  void setFromIsSeller(bool on) { assign(mFromIsSeller, on); }

  // "HH:mm:ss" and the moment the item was made.
  std::string createTime() const { return locked(mCreateTime); }
  void setCreateTime(const std::string& time) { assign(mCreateTime, time); }
  WallTime createDate() const { return locked(mCreateDate); }
  void setCreateDate(WallTime date) { assign(mCreateDate, date); }
  // Nothing until the item has a control string.
  std::optional<std::string> control() const { return locked(mControl); }
  void setControl(std::optional<std::string> control) { assign(mControl, std::move(control)); }
  std::string content() const { return locked(mContent); }
  void setContent(const std::string& content) { assign(mContent, content); }
  // Set by the views.
  float contentHeight() const { return locked(mContentHeight); }
  void setContentHeight(float height) { assign(mContentHeight, height); }
  // The gift package a gift line belongs to.
  std::int32_t packMark() const { return locked(mPackMark); }
  void setPackMark(std::int32_t mark) { assign(mPackMark, mark); }

 protected:
  QVSession* session() const { return mSession; }
  // The signed-in user's id; nothing while no one is signed in.
  std::optional<std::int64_t> currentUserID() const;
  // The head of a chat line: the sender's icons and name and " 说：", or the
  // sender's, " 对 ", the receiver's and " 说：".
  std::string chatHead() const;
  WallTime now() const;
  // The session's image hosts; the product's without a session.
  QVImageHosts imageHosts() const;

 private:
  QVSession* const mSession;

  // Guarded by the fields lock.
  std::int64_t mFromID = 0;
  std::int64_t mToID = 0;
  std::int32_t mChatType = kChatPublic;
  bool mIsMine = false;
  bool mIsSend = true;
  bool mIsRead = false;
  bool mIsPublic = true;
  bool mIsNew = true;
  std::string mToName;
  std::string mFromName;
  std::int32_t mToVipLevel = 0;
  std::int32_t mToPeerLevel = 0;
  std::int32_t mToPowerLevel = 0;
  bool mToIsWeekStar = false;
  bool mToIsSeller = false;
  std::int32_t mFromVipLevel = 0;
  std::int32_t mFromPeerLevel = 0;
  std::int32_t mFromPowerLevel = 0;
  bool mFromIsWeekStar = false;
  bool mFromIsSeller = false;
  std::string mCreateTime;
  WallTime mCreateDate;
  std::optional<std::string> mControl;
  std::string mContent;
  float mContentHeight = 0;
  std::int32_t mPackMark = 0;
};

// The placeholder of one picture in a display text, and the three of a
// user's icons.
inline constexpr std::string_view kPicturePlaceholder = "\x02";
inline constexpr std::string_view kIconPlaceholders = "\x02\x02\x02";

}  // namespace qv
