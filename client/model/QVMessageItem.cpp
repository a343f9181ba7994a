/*
 * Builds chat lines, both those the signed-in user sends and those received, and renders the
 * visible text of each chat type. setMessageWithChatType stores the ids, runs setValues and builds
 * the control string last, so the head's runs measure the names setValues leaves.
 * showMessageContent then hands peer lines and broadcasts to their own formatters. The failed-send
 * text is made once and cached under the fields lock.
 */
#include "client/model/QVMessageItem.h"

#include "client/model/QVChatControl.h"
#include "client/model/QVCurrentUserItem.h"
#include "client/model/QVSession.h"
#include "client/model/QVUitilyText.h"

namespace qv {

namespace {

// The system's broadcasts carry sender id 0.
constexpr std::int64_t kSystemSender = 0;

// These are the chat types whose received type, content and control string are stored; for any
// other type the item keeps what it already had.
bool keepsReceivedText(std::int32_t chatType) {
  switch (chatType) {
    case QVBaseMessageItem::kChatPublic:
    case QVBaseMessageItem::kChatGiftGiven:
    case QVBaseMessageItem::kChatPrivate:
    case QVBaseMessageItem::kChatType4:
    case QVBaseMessageItem::kChatPeer:
    case QVBaseMessageItem::kChatBroadCast:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::shared_ptr<QVMessageItem> QVMessageItem::initWithContent(const std::string& content, std::int64_t toId,
                                                              std::int32_t chatType, QVSession* session) {
  auto message = std::make_shared<QVMessageItem>(session);
  message->setContent(content);
  message->setToID(toId);
  // Without a signed-in user the sender id falls back to 0.
  message->setFromID(message->currentUserID().value_or(0));
  message->setChatType(chatType);
  message->setIsMine(true);
  message->setIsRead(true);
  message->setIsSend(true);
  message->setIsPublic(false);
  message->setValues();
  return message;
}

void QVMessageItem::setMessageWithChatType(std::int32_t chatType, std::int64_t fromId, std::int64_t toId,
                                           std::string_view /*mood*/, std::string_view control,
                                           std::string_view content) {
  const bool keep = keepsReceivedText(chatType);
  if (keep) {
    setContent(std::string(content));
    setChatType(chatType);
  }
  // The ids and setValues are set for every chat type, whether it is kept or not.
  setFromID(fromId);
  setToID(toId);
  setValues();
  // The head's runs measure the names the line finally shows.
  if (keep) setControl(QVChatControl::receivedControl(chatType, isPublic(), fromName(), toName(), control));
}

std::optional<std::string> QVMessageItem::showMessageContent() const {
  switch (chatType()) {
    case kChatPublic:
    case kChatPrivate:
      return content();
    case kChatPeer:
      return peerShowContent();
    case kChatBroadCast:
      return showBroadCast();
    // Gift lines (1) and type 4 are stored but produce nothing here.
    default:
      return std::nullopt;
  }
}

std::string QVMessageItem::firstPeerContent() const {
  return QVUitilyText::peerLevelTitle(fromPeerLevel()) + "贵族 " + std::string(kIconPlaceholders);
}

std::string QVMessageItem::peerShowContent() const {
  std::string name = fromName();
  if (session() != nullptr) {
    const std::shared_ptr<QVCurrentUserItem> self = session()->currentUserItem();
    // When the sender is the signed-in user, the session's current name replaces the stored one.
    if (self && self->ID() == fromID()) name = self->name();
  }
  return firstPeerContent() + name + (isNew() ? " 来到本房间，帅呆了！" : " 正在房间里面Happy呢！");
}

std::string QVMessageItem::broadCastFromPart() const {
  const std::int64_t from = fromID();
  if (from == kSystemSender) return {};
  // Example: name "ab" with id 42 gives "ab【42】 发布".
  return fromName() + "【" + std::to_string(from) + "】 发布";
}

std::string QVMessageItem::showBroadCast() const {
  const std::string text = std::string(kPicturePlaceholder) + content();
  // System broadcasts end with a space instead of the bracketed sender part.
  if (fromID() == kSystemSender) return text + " ";
  return text + "[" + broadCastFromPart() + "]";
}

std::string QVMessageItem::broadCastIconFull() const {
  return fromID() != kSystemSender ? "Icon_room_broadcast.png" : "Icon_system_broadcast.png";
}

std::string QVMessageItem::contentOfNoSend() {
  // The content is read before the fields lock is taken, because that lock is a plain
  // non-recursive mutex. The cached text keeps this content even if the content changes later.
  const std::string text = content();
  std::lock_guard lock(mFieldsLock);
  if (!mContentOfNoSend) mContentOfNoSend = "信息未发送成功:" + text;
  return *mContentOfNoSend;
}

}  // namespace qv
