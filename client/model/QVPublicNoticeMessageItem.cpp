/*
 * Builds a room notice and works out where its names stand in the shown text. layout is the single
 * source: for each notice type it gives the sentence and the icon positions of the sender and the
 * receiver. showMessageContent, the has-name flags, the icon positions and the name ranges all
 * rebuild it on each call. Positions count UTF-16 units, with the notice icon that
 * showMessageContent puts in front at position 0.
 */
#include "client/model/QVPublicNoticeMessageItem.h"

#include "client/model/QVUtf16.h"

namespace qv {

// Where a notice's names stand: whether each is shown and the position of
// its first icon place, counted from the notice icon.
struct QVPublicNoticeMessageItem::NameMarks {
  bool hasFrom = false;
  std::int64_t fromIcon = 0;
  bool hasTo = false;
  std::int64_t toIcon = 0;
};

// A notice type's sentence (after the notice icon) and its names' places.
struct QVPublicNoticeMessageItem::Layout {
  std::optional<std::string> sentence;
  NameMarks marks;
};

namespace {

// This counts UTF-16 units, as the views measure text: "管理员" is 3 units though it is 9 UTF-8
// bytes.
std::int64_t unitsOf(const std::string& text) { return static_cast<std::int64_t>(utf16::length(text)); }

}  // namespace

QVPublicNoticeMessageItem::QVPublicNoticeMessageItem(QVSession* session) : QVBaseMessageItem(session) {
  setChatType(kChatNotice);
}

std::shared_ptr<QVPublicNoticeMessageItem> QVPublicNoticeMessageItem::initWithManagerID(
    std::int64_t managerID, std::int64_t userID, std::int32_t noticeType, const std::string& reasonDescription,
    QVSession* session) {
  auto notice = std::make_shared<QVPublicNoticeMessageItem>(session);
  notice->setFromID(managerID);
  notice->setToID(userID);
  notice->setNoticeType(noticeType);
  notice->setReasonDescription(reasonDescription);
  notice->setValues();
  return notice;
}

QVPublicNoticeMessageItem::Layout QVPublicNoticeMessageItem::layout() const {
  const std::string icons(kIconPlaceholders);
  const std::string manager = icons + fromName();
  const std::string user = icons + toName();
  const std::string reason = reasonDescription();
  // The receiver's icons stand this far behind the sender's name start.
  const std::int64_t afterFrom = unitsOf(fromName());
  switch (noticeType()) {
    case 0:
    case 1:
    case kManagerDid:
    case kManagerSaid:
      // The sender's icons start at 5 because the notice icon is at 0 and "管理员[" fills 1 to 4. A
      // sentence opening with "用户[" or "室主[" puts its first name's icons at 4, and one opening
      // with "[" puts them at 2.
      return {"管理员[" + manager + "]" + reason + "！", {true, 5, false, 0}};
    case 10:
      // With three icon places, the receiver's icons stand at 1 + 4 + 3 + the sender's name + 6
      // for "]任命用户[", which is afterFrom + 14. Types 11 and 12 differ only in a longer middle
      // text.
      return {"管理员[" + manager + "]任命用户[" + user + "]为临时管理员！", {true, 5, true, afterFrom + 14}};
    case 11:
      return {"管理员[" + manager + "]取消了用户[" + user + "]的临时管理员权力！", {true, 5, true, afterFrom + 15}};
    case 12:
      return {"管理员[" + manager + "]已经暂时禁止了用户[" + user + "]的发言权！", {true, 5, true, afterFrom + 19}};
    case 13:
      return {"用户[" + user + "]的发言权已经恢复！", {false, 0, true, 4}};
    case 14:
    case 15:
    case 16:
    case 30:
      return {"用户[" + user + "]离开了聊天室，原因：" + reason, {false, 0, true, 4}};
    case 29:
      // Type 29 shows the same sentence as 14 but marks no receiver name.
      return {"用户[" + user + "]离开了聊天室，原因：" + reason, {false, 0, false, 4}};
    case 17:
    case 31:
      return {"管理员[" + manager + "]将用户[" + user + "]从黑名单移除了！", {true, 5, true, afterFrom + 13}};
    case 32:
      return {"室主[" + manager + "]任命用户[" + user + "]为管理员！", {true, 4, true, afterFrom + 13}};
    case 40:
      return {"管理员[" + manager + "]收回了[" + user + "]的麦！", {true, 5, true, afterFrom + 13}};
    case 41:
      return {"管理员[" + manager + "]把用户[" + user + "]递上麦！", {true, 5, true, afterFrom + 13}};
    case kPushedOut:
      return {"[" + user + "]被QuaverStar挤出房间！", {false, 0, true, 2}};
    case kPlainText:
    case kFilterWarning:
    case kLocalTip:
      // Plain, filter and local texts carry no names, so their marks stay empty.
      return {reason + "！", {}};
    case kRoomChanged:
      return {"管理员[" + manager + "]修改了聊天室属性！", {true, 5, false, 0}};
    default:
      // A type without a text has no name to link either.
      return {};
  }
}

std::optional<std::string> QVPublicNoticeMessageItem::showMessageContent() const {
  std::optional<std::string> sentence = layout().sentence;
  if (!sentence) return std::nullopt;
  return std::string(kPicturePlaceholder) + *sentence;
}

QVPublicNoticeMessageItem::NameMarks QVPublicNoticeMessageItem::nameMarks() const { return layout().marks; }

bool QVPublicNoticeMessageItem::hasFromUserShow() const { return nameMarks().hasFrom; }

std::int64_t QVPublicNoticeMessageItem::localFromUserIcon() const { return nameMarks().fromIcon; }

bool QVPublicNoticeMessageItem::hasToUserShow() const { return nameMarks().hasTo; }

std::int64_t QVPublicNoticeMessageItem::localToUserIcon() const { return nameMarks().toIcon; }

QVTextRange QVPublicNoticeMessageItem::localRangeFromName() const {
  // The name starts right after its icon places. Example: sender "ab" with three icon places in
  // type 10 gives a range starting at 8 with length 2.
  return {localFromUserIcon() + static_cast<std::int64_t>(kIconPlaceholders.size()), unitsOf(fromName())};
}

QVTextRange QVPublicNoticeMessageItem::localRangeToName() const {
  return {localToUserIcon() + static_cast<std::int64_t>(kIconPlaceholders.size()), unitsOf(toName())};
}

}  // namespace qv
