// The room manager's chat: the user's messages out to the room, and the
// room's messages in. Both run as operations of the message-processing
// queue; what they show reaches the room window on the main loop.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "RoomKernel/IBaseKernel.h"
#include "client/model/QVChatControl.h"
#include "client/model/QVCurrentRoomItem.h"
#include "client/model/QVCurrentUserItem.h"
#include "client/model/QVMessageItem.h"
#include "client/model/QVPublicNoticeMessageItem.h"
#include "client/model/QVUtf16.h"
#include "client/model/QVSession.h"
#include "client/model/QVUitily.h"
#include "client/platform/Log.h"
#include "client/services/QVCheckIllegalManager.h"
#include "client/services/room/QVRoomWebClientDelegate.h"
#include "client/services/room/QVRoomWebClientManager.h"

namespace qv {
namespace {

using Manager = QVRoomWebClientManager;

// Sent with every message; the receivers' views fill in the two names.
constexpr char kMood[] = "%1对%2说：";
// Shown in place of a received message that holds a forbidden word.
constexpr char kFilterWarning[] = "[警告]：系统过滤，你发送的信息含有非法字符,不显示！";
// U+2006 SIX-PER-EM SPACE, which the input view leaves in a text.
constexpr std::string_view kSixPerEmSpace = "\xE2\x80\x86";
// Phrases of paid-service advertising; a received message holding one is
// dropped.
constexpr std::string_view kAdvertisingPhrases[] = {"权限办理", "上不封顶", "50万=500元", "10万=100元", "包年",
                                                     "充值",     "冲值",     "办理",       "出售",       "账号"};
// Sixteen digits in a row look like a card or account number.
constexpr std::size_t kAdvertisingDigits = 16;
// What ends a line for the digit rule: LF, VT, FF, CR, NEL, LS and PS.
constexpr std::string_view kLineTerminators[] = {"\n", "\v", "\f", "\r", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"};

// GB18030 bytes of a chat text for the kernel, cut on a character boundary
// to fit its field; text that is no UTF-8 goes as nothing.
std::string chatBytes(std::string_view text) {
  return QVUitilyText::exchangeC(text, Manager::kChatTextBytes).value_or("");
}

std::string withoutSixPerEmSpaces(std::string text) {
  for (std::size_t at = text.find(kSixPerEmSpace); at != std::string::npos; at = text.find(kSixPerEmSpace, at)) {
    text.erase(at, kSixPerEmSpace.size());
  }
  return text;
}

bool holdsForbiddenWord(const QVCheckIllegalManager* illegal, std::string_view text) {
  return illegal != nullptr && illegal->checkIllegalWordWithString(text);
}

// Runs `call` on the room window later, on the main loop, while the room
// session lasts.
void toDelegate(const QVRoomSessionPoster& poster, std::function<void(QVRoomWebClientDelegate&)> call) {
  poster.post([call = std::move(call)](Manager& manager) {
    if (QVRoomWebClientDelegate* delegate = manager.delegate()) call(*delegate);
  });
}

void toPublicChat(const QVRoomSessionPoster& poster, std::shared_ptr<QVBaseMessageItem> message) {
  toDelegate(poster, [message = std::move(message)](QVRoomWebClientDelegate& delegate) {
    delegate.OnPublicChatNotify(message);
  });
}

void toPrivateChat(const QVRoomSessionPoster& poster, std::shared_ptr<QVBaseMessageItem> message) {
  toDelegate(poster, [message = std::move(message)](QVRoomWebClientDelegate& delegate) {
    delegate.OnPrivateChatNotify(message);
  });
}

// Hands one message to the base kernel; the send's result code.
std::int32_t sendChatPart(IBaseKernel* kernel, std::int64_t chatType, std::int64_t toID, const std::string& content,
                          const std::string& control) {
  if (kernel == nullptr) return Manager::kNoNetwork;
  const std::string mood = chatBytes(kMood);
  const std::string controlBytes = chatBytes(control);
  switch (kernel->SendChat(static_cast<std::uint8_t>(chatType), static_cast<std::uint64_t>(toID), mood.c_str(),
                           controlBytes.c_str(), content.c_str())) {
    case roomkernel::kSendQueued:
      return Manager::kChatSent;
    case roomkernel::kSendTooLong:
      Log("chat to %lld not sent: the message does not fit in one frame", static_cast<long long>(toID));
      return Manager::kChatTooLong;
    case roomkernel::kSendNoConnection:
      break;
  }
  Log("chat to %lld not sent: no room connection", static_cast<long long>(toID));
  return Manager::kNoNetwork;
}

// One message of the user, as SendChat queued it.
struct OutgoingChat {
  std::int64_t chatType = 0;
  std::int64_t toID = 0;
  std::string content;
  bool isPublic = false;
};

// The send operation, on a worker of the message-processing queue: the
// room's rules and the filter, the user's own lines for the chat views,
// then the kernel. Returns what OnSendChatResult reports.
std::int32_t sendChat(const OutgoingChat& chat, QVSession& session, const QVCheckIllegalManager* illegal,
                      IBaseKernel* kernel, const QVRoomSessionPoster& poster) {
  const std::shared_ptr<QVCurrentUserItem> self = session.currentUserItem();
  const std::shared_ptr<QVCurrentRoomItem> room = session.currentRoomItem();
  if (!self || !room) return Manager::kNoNetwork;

  // A hidden user shows nobody but the addressee what they say.
  std::int64_t chatType = self->isHermitState() ? QVBaseMessageItem::kChatPrivate : chat.chatType;
  if (holdsForbiddenWord(illegal, chat.content)) return Manager::kChatForbidden;
  switch (chatType) {
    case QVBaseMessageItem::kChatPublic:
      if (!room->allowPublicChat()) return Manager::kChatPublicClosed;
      break;
    case QVBaseMessageItem::kChatPrivate:
      if (chat.isPublic && !room->allowPublicChat()) return Manager::kChatPublicClosed;
      break;
    case QVBaseMessageItem::kChatType4:
      // Passed through as it is, and shown nowhere.
      return sendChatPart(kernel, QVBaseMessageItem::kChatPublic, chat.toID, chatBytes(chat.content), "");
    default:
      break;
  }

  // Shown as the room gets it.
  const std::shared_ptr<QVMessageItem> message = QVMessageItem::initWithContent(
      Manager::fittedChatText(withoutSixPerEmSpaces(chat.content)), chat.toID, QVBaseMessageItem::kChatPublic,
      &session);
  message->setIsPublic(chat.isPublic);
  if (chat.isPublic) chatType = QVBaseMessageItem::kChatPublic;
  message->controlString();

  if (chat.toID != QVBaseMessageItem::kEveryone) {
    const std::shared_ptr<QVUserItem> target = room->userItemWithId(chat.toID);
    if (!target) return Manager::kChatNoTarget;
    if (target->isHermitState()) {
      message->setIsPublic(false);
      chatType = QVBaseMessageItem::kChatPrivate;
    }
    if (message->isPublic()) {
      auto echo = std::make_shared<QVMessageItem>(&session);
      echo->setMessageWithChatType(QVBaseMessageItem::kChatPublic, self->ID(), chat.toID, "",
                                   message->control().value_or(""), message->content());
      echo->setIsRead(true);
      toPublicChat(poster, std::move(echo));
    }
    message->setChatType(QVBaseMessageItem::kChatPrivate);
    message->setIsRead(true);
    room->addPrivateMessageItem(message);
    toPrivateChat(poster, message);
  } else {
    toPublicChat(poster, message);
  }

  const std::string content = chatBytes(message->content());
  // A run covers what goes out: a text that was cut gets the cut length.
  const std::string control =
      message->control().value_or(QVChatControl::defaultControl(QVUitilyText::exchangeString(content)));
  return sendChatPart(kernel, chatType, chat.toID, content, control);
}

// One message from the room, as the kernel delivered it.
struct IncomingChat {
  std::int32_t chatType = 0;
  std::int64_t fromID = 0;
  std::int64_t toID = 0;
  std::string mood;
  std::string control;
  std::string content;
};

// The receive operation, on a worker of the message-processing queue.
void receiveChat(IncomingChat chat, QVSession& session, const QVCheckIllegalManager* illegal,
                 const QVRoomSessionPoster& poster) {
  const std::int64_t self = session.currentUserID();
  const bool toSelf = self != 0 && chat.toID == self;
  if (holdsForbiddenWord(illegal, chat.content)) {
    if (!toSelf) {
      toPublicChat(poster, QVPublicNoticeMessageItem::initWithManagerID(
                               0, 0, QVPublicNoticeMessageItem::kFilterWarning, kFilterWarning, &session));
      return;
    }
    chat.control.clear();
    chat.content = kFilterWarning;
  }

  auto message = std::make_shared<QVMessageItem>(&session);
  if (toSelf && chat.chatType == QVBaseMessageItem::kChatPublic) {
    // Said to the user before the room: shown in both chats.
    auto copy = std::make_shared<QVMessageItem>(&session);
    copy->setMessageWithChatType(QVBaseMessageItem::kChatPublic, chat.fromID, chat.toID, chat.mood, chat.control,
                                 chat.content);
    toPublicChat(poster, std::move(copy));
    message->setIsPublic(true);
    chat.chatType = QVBaseMessageItem::kChatPrivate;
  } else if (toSelf && chat.chatType == QVBaseMessageItem::kChatPrivate) {
    message->setIsPublic(false);
  }
  message->setMessageWithChatType(chat.chatType, chat.fromID, chat.toID, chat.mood, chat.control, chat.content);
  if (chat.chatType == QVBaseMessageItem::kChatPublic) {
    toPublicChat(poster, std::move(message));
  } else if (chat.chatType == QVBaseMessageItem::kChatPrivate) {
    toPrivateChat(poster, std::move(message));
  }
}

}  // namespace

std::int32_t QVRoomWebClientManager::SendChat(std::int64_t chatType, std::int64_t ID, const std::string& content,
                                              bool isPublic) {
  if (content.empty()) return kChatEmpty;
  const std::shared_ptr<QVCurrentUserItem> self = currentUser();
  if (!self || self->isGuest()) return kChatGuest;
  if (self->isLimitSpeak()) return kChatMuted;
  if (isPublic && self->isHermitState()) return kChatSelfHidden;
  if (chatType == QVBaseMessageItem::kChatPrivate) {
    const std::shared_ptr<QVCurrentRoomItem> room = currentRoom();
    const std::shared_ptr<QVUserItem> target = room ? room->userItemWithId(ID) : nullptr;
    if (isPublic && target && target->isHermitState()) return kChatTargetHidden;
    if (!target) return kChatNoTarget;
  }
  // Bytes that are no UTF-8 would reach the room as nothing while the sender
  // sees them: everyone gets the same line, with U+FFFD in their place.
  bool replaced = false;
  std::string text = utf16::withMalformedReplaced(content, &replaced);
  if (replaced) Log("chat: bytes that are no UTF-8 replaced before sending");
  addDataProcessOperation([chat = OutgoingChat{chatType, ID, std::move(text), isPublic}, session = &mSession,
                           illegal = mIllegal, kernel = mBaseKernel](const QVRoomSessionPoster& poster) {
    const std::int32_t result = sendChat(chat, *session, illegal, kernel, poster);
    toDelegate(poster, [result](QVRoomWebClientDelegate& delegate) { delegate.OnSendChatResult(result); });
  });
  return kChatQueued;
}

void QVRoomWebClientManager::OnChatMessage(std::uint8_t chatType, std::int64_t fromID, std::int64_t toID,
                                           const std::string& mood, const std::string& control,
                                           const std::string& content) {
  if (isHasWrongInfo(content)) {
    Log("chat from %lld dropped: it advertises", static_cast<long long>(fromID));
    return;
  }
  const std::shared_ptr<QVCurrentRoomItem> room = currentRoom();
  if (!room) return;
  if (!room->userItemWithId(fromID)) {
    // Someone the room has not listed (hidden, say): known by the id.
    auto stranger = std::make_shared<QVUserItem>(&mSession);
    stranger->setID(fromID);
    stranger->setIsHermitState(true);
    stranger->setLoginSource(0);
    stranger->setName(std::to_string(fromID));
    room->addUserItem(std::move(stranger));
    if (mDelegate != nullptr) mDelegate->OnUserListRefresh();
  }
  addDataProcessOperation([chat = IncomingChat{chatType, fromID, toID, mood, control, content}, session = &mSession,
                           illegal = mIllegal](const QVRoomSessionPoster& poster) {
    receiveChat(chat, *session, illegal, poster);
  });
}

std::string QVRoomWebClientManager::fittedChatText(std::string_view text) {
  const std::optional<std::string> bytes = QVUitilyText::exchangeC(text, kChatTextBytes);
  return bytes ? QVUitilyText::exchangeString(*bytes) : std::string(text);
}

bool QVRoomWebClientManager::isHasWrongInfo(std::string_view text) const {
  if (mSession.uitily().getQuaverIsCrack()) return false;
  for (const std::string_view phrase : kAdvertisingPhrases) {
    if (text.find(phrase) != std::string_view::npos) return true;
  }
  return isExistChar(text);
}

bool QVRoomWebClientManager::isExistChar(std::string_view text) {
  // The digits must stand on the text's one line: a text of several lines
  // passes whatever it holds.
  for (const std::string_view terminator : kLineTerminators) {
    if (text.find(terminator) != std::string_view::npos) return false;
  }
  std::size_t run = 0;
  for (const char c : text) {
    run = (c >= '0' && c <= '9') ? run + 1 : 0;
    if (run == kAdvertisingDigits) return true;
  }
  return false;
}

}  // namespace qv
