/*
 * Implements the behaviour shared by chat-event items: dating them from the session's loop clock,
 * filling sender and receiver names and ranks from the entered room, turning face codes into
 * placeholders with a control string, building the chat head and the age text, and tracking read
 * state with an unread-count notification. The session pointer may be null, and each method then
 * falls back to the system clock, default image hosts, no lookups or no posting. Fields change
 * under mFieldsLock, while calls into the session and room are made before that lock is taken.
 */
#include "client/model/QVBaseMessageItem.h"

#include <chrono>

#include "client/model/QVChatControl.h"
#include "client/model/QVCurrentRoomItem.h"
#include "client/model/QVCurrentUserItem.h"
#include "client/model/QVDateCategory.h"
#include "client/model/QVSession.h"
#include "client/model/QVUitily.h"
#include "client/platform/NotificationCenter.h"

namespace qv {

namespace {

constexpr char kEveryoneName[] = "所有人";
constexpr char kAnonymousName[] = "神秘人";
constexpr char kYouName[] = "你";
// Ages under five minutes are told in whole minutes begun.
constexpr int kMinuteAgeLimit = 5;
// The change passed with the unread notification when one message becomes read.
constexpr int kReadOne = -1;

// One side of a message as the room knows that user.
void copyUser(const QVUserItem& user, std::string& name, std::int32_t& vipLevel, std::int32_t& peerLevel,
              std::int32_t& powerLevel, bool& isWeekStar, bool& isSeller) {
  name = user.name();
  vipLevel = user.vipLevel();
  peerLevel = user.peerLevel();
  powerLevel = user.power();
  isWeekStar = user.isWeekStar();
  isSeller = user.isSeller();
}

}  // namespace

QVBaseMessageItem::QVBaseMessageItem(QVSession* session) : mSession(session) {
  // The moment and its time-of-day text are taken from the same clock value, so createDate and
  // createTime agree.
  mCreateDate = now();
  mCreateTime = QVDateCategory::timeString(mCreateDate);
}

WallTime QVBaseMessageItem::now() const {
  return mSession != nullptr ? mSession->loop().wallNow() : std::chrono::system_clock::now();
}

QVImageHosts QVBaseMessageItem::imageHosts() const {
  return mSession != nullptr ? mSession->imageHosts() : QVImageHosts();
}

std::optional<std::int64_t> QVBaseMessageItem::currentUserID() const {
  if (mSession == nullptr) return std::nullopt;
  const std::shared_ptr<QVCurrentUserItem> self = mSession->currentUserItem();
  if (!self) return std::nullopt;
  return self->ID();
}

void QVBaseMessageItem::setValues() {
  const std::int64_t from = fromID();
  const std::int64_t to = toID();
  // Without a session or an entered room, sender and receiver stay null and only the fixed names
  // and id fallbacks below apply.
  const std::shared_ptr<QVCurrentRoomItem> room = mSession != nullptr ? mSession->currentRoomItem() : nullptr;
  // Looked up before the lock: the room takes locks of its own.
  const std::shared_ptr<QVUserItem> receiver = room ? room->userItemWithId(to) : nullptr;
  const std::shared_ptr<QVUserItem> sender = room ? room->userItemWithId(from) : nullptr;
  // Also read before the lock, since it calls into the session.
  const std::optional<std::int64_t> self = currentUserID();

  std::lock_guard lock(mFieldsLock);
  if (receiver) {
    copyUser(*receiver, mToName, mToVipLevel, mToPeerLevel, mToPowerLevel, mToIsWeekStar, mToIsSeller);
  }
  if (sender) {
    copyUser(*sender, mFromName, mFromVipLevel, mFromPeerLevel, mFromPowerLevel, mFromIsWeekStar, mFromIsSeller);
  }
  // Order matters: fixed names override the room's, and a name still empty falls back to the
  // decimal id. For example, to = 0 gives the everyone name even with no room entered, and a
  // sender 12345 unknown to the room, not signed in and without a given name becomes "12345".
  if (to == kEveryone) mToName = kEveryoneName;
  if (from == kAnonymousSender) mFromName = kAnonymousName;
  if (self && from == *self && mChatType != kChatPeer) mFromName = kYouName;
  if (self && to == *self) mToName = kYouName;
  if (mFromName.empty()) mFromName = std::to_string(from);
  if (mToName.empty()) mToName = std::to_string(to);
}

void QVBaseMessageItem::controlString() {
  // Without a session there is no face table, and empty content has nothing to encode; both return
  // with mControl untouched.
  if (mSession == nullptr) return;
  const std::string text = content();
  if (text.empty()) return;
  QVChatControl::EncodedFaces encoded = QVChatControl::encodeFaces(text, mSession->uitily().chatFaceList());
  std::lock_guard lock(mFieldsLock);
  mContent = std::move(encoded.content);
  // When no face matched, any control string set earlier is kept.
  if (encoded.control) mControl = std::move(encoded.control);
}

std::string QVBaseMessageItem::chatHead() const {
  std::lock_guard lock(mFieldsLock);
  // For sender "A" and receiver id 7 named "B": three placeholders, "A", " 对 ", three
  // placeholders, "B", " 说：". A message to everyone stops after "A" and adds " 说：".
  std::string head(kIconPlaceholders);
  head += mFromName;
  if (mToID != kEveryone) {
    head += " 对 ";
    head += kIconPlaceholders;
    head += mToName;
  }
  head += " 说：";
  return head;
}

std::string QVBaseMessageItem::newMessageTime() const {
  const WallTime date = createDate();
  const WallTime current = now();
  // A date on another calendar day shows only the date.
  if (!QVDateCategory::isCurrentDay(date, current)) return QVDateCategory::dateDayString(date);
  const double seconds = std::chrono::duration<double>(current - date).count();
  // Picks the first whole minute the age falls under: 0 to 59.9 s gives "1分钟前" and 150 s gives
  // "3分钟前". A date ahead of now also gives "1分钟前", and 300 s or more falls through to the time of
  // day.
  for (int minutes = 1; minutes <= kMinuteAgeLimit; ++minutes) {
    if (seconds < 60.0 * minutes) return std::to_string(minutes) + "分钟前";
  }
  return QVDateCategory::timeString(date);
}

void QVBaseMessageItem::postNotificationNewPrivateMessage(int number) const {
  if (mSession == nullptr) return;
  mSession->notifications().postOnMainLoop(std::string(kNewPrivateMessageNotification), number);
}

void QVBaseMessageItem::setIsRead(bool read) {
  bool wasRead = false;
  {
    // Old and new values are swapped under one lock, so when two threads mark the item read at
    // once, only one sees the false-to-true change.
    std::lock_guard lock(mFieldsLock);
    wasRead = mIsRead;
    mIsRead = read;
  }
  if (!read || wasRead) return;
  // Unread counts belong to a signed-in user.
  if (const std::optional<std::int64_t> self = currentUserID(); self && fromID() != *self) {
    // Messages the signed-in user sent do not count; with no one signed in, nothing is posted.
    postNotificationNewPrivateMessage(kReadOne);
  }
}

}  // namespace qv
