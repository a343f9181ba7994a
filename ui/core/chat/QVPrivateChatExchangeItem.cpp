/*
 * Builds each private-log line by testing the item's dynamic type: gift message first, then chat
 * message by its chat type, then fireworks, then notice; the first match wins. Each branch sets
 * the label's text, parse type and decoration and picks the icon span, and privateLine wraps the
 * span and the label's HTML in one DIV. A null item or an unmatched kind leaves the label empty
 * and the span kNone. mSession is read only to find a fireworks gift in the entered room.
 */
#include "ui/core/chat/QVPrivateChatExchangeItem.h"

#include "client/model/QVFireWorksMessageItem.h"
#include "client/model/QVGiftItem.h"
#include "client/model/QVGiftMessagetItem.h"
#include "client/model/QVMessageItem.h"
#include "client/model/QVPublicNoticeMessageItem.h"
#include "client/model/QVSession.h"
#include "client/model/QVStringCategory.h"
#include "client/model/QVUtf16.h"
#include "ui/core/chat/QVChatLines.h"

namespace qv::ui {

namespace {

constexpr double kBodyPointSize = 11;
// Colour of a whole broadcast line; the sender part is drawn over it in kBroadCastSenderColor.
constexpr std::string_view kBroadCastColor = "952890";
constexpr std::string_view kBroadCastSenderColor = "318dd9";
// A chat line of this type shows its content as it stands, with the props
// picture in front.
constexpr std::int32_t kChatType12 = 12;

}  // namespace

QVPrivateChatExchangeItem::QVPrivateChatExchangeItem(const YXTextContext& context, QVSession& session)
    : QVExchangeItem(context, kBodyPointSize, "0"), mSession(session) {}

void QVPrivateChatExchangeItem::clearContent() { clearLabel(); }

std::string QVPrivateChatExchangeItem::updateWithMessageItem(const std::shared_ptr<QVBaseMessageItem>& item,
                                                             bool /*showTime*/) {
  clearContent();
  // A broadcast line sets kBroadCastColor on the label and clearLabel leaves the colour alone, so
  // it is reset for every line.
  mLabel.setTextColor("0");
  QVChatSpan span = QVChatSpan::kNone;
  // A gift message is tested before a chat message, so a gift message is always handled as a gift.
  if (auto* gift = dynamic_cast<QVGiftMessagetItem*>(item.get())) {
    updateWithGiftMessageItem(*gift);
    span = QVChatSpan::kPropsPic;
  } else if (auto* chat = dynamic_cast<QVMessageItem*>(item.get())) {
    switch (chat->chatType()) {
      case QVBaseMessageItem::kChatPrivate: span = updateWithPrivateMessageItem(*chat); break;
      case QVBaseMessageItem::kChatBroadCast:
        updateMessageItemWithBroadCast(*chat);
        span = QVChatSpan::kRoomMsgPic;
        break;
      case kChatType12:
        // Only the text is set here; the parse type is left as the previous line set it.
        mLabel.setText(chat->content());
        span = QVChatSpan::kPropsPic;
        break;
      default: break;
    }
  } else if (auto* fireworks = dynamic_cast<QVFireWorksMessageItem*>(item.get())) {
    updateWithFireMessageItem(*fireworks);
    span = QVChatSpan::kPropsPic;
  } else if (auto* notice = dynamic_cast<QVPublicNoticeMessageItem*>(item.get())) {
    span = updateWithPublicNotice(*notice);
  }
  return chatlines::privateLine(chatSpanHtml(span), mLabel.exchangeHtmlText());
}

QVChatSpan QVPrivateChatExchangeItem::updateWithPrivateMessageItem(const QVMessageItem& item) {
  // Parse-control mode is turned on so that the control's face pictures are drawn in the content.
  mLabel.setTextParseType(YXTextStyleLabel::kParseControl);
  // Private lines always name both sides, also when the message went to
  // everyone.
  const std::string head = std::string(kIconPlaceholders) + item.fromName() + " 对 " +
                           std::string(kIconPlaceholders) + item.toName() + " 说：";
  // The faces' positions count from the start of the content.
  if (const auto control = item.control()) {
    // Receives the head's full UTF-16 length, so the head must be complete before this call.
    mLabel.setControl(QVStringCategory::backwardControlImageLocation(
        *control, static_cast<std::int64_t>(utf16::length(head)), true));
  }
  mLabel.setText(head + item.showMessageContent().value_or(std::string()));
  // The receiver's places and name are always in the text, but they are decorated only when the
  // message was not to everyone.
  decorateChatHead(item, item.toID() != QVBaseMessageItem::kEveryone);
  // A public message addressed to the user shows without the private mark.
  return item.isPublic() ? QVChatSpan::kNone : QVChatSpan::kQuestionPic;
}

void QVPrivateChatExchangeItem::updateMessageItemWithBroadCast(const QVMessageItem& item) {
  mLabel.setText(item.showMessageContent().value_or(std::string()));
  const std::uint64_t part = utf16::length(item.broadCastFromPart());
  const std::uint64_t length = utf16::length(mLabel.text());
  // The sender part stands inside the closing "]".
  if (part != 0 && length >= part + 1) addColorRun({length - part - 1, part}, kBroadCastSenderColor);
  mLabel.setTextColor(std::string(kBroadCastColor));
  // Turns off parsing and clears the control, so no face pictures are drawn in a broadcast.
  mLabel.setTextParseType(YXTextStyleLabel::kParseNone);
  mLabel.setControl(std::nullopt);
}

void QVPrivateChatExchangeItem::updateWithGiftMessageItem(const QVGiftMessagetItem& item) {
  mLabel.setText(item.showMessageContent().value_or(std::string()));
  mLabel.setTextParseType(YXTextStyleLabel::kParseNone);
  // The picture's place comes from the item, not from the text length.
  decorateGiftHead(item, item.toID() != QVBaseMessageItem::kEveryone);
  addGiftPicture(item.giftItem().get(), static_cast<std::uint64_t>(item.giftPicLocation()));
}

void QVPrivateChatExchangeItem::updateWithFireMessageItem(QVFireWorksMessageItem& item) {
  const std::shared_ptr<QVGiftItem> gift = roomGift(mSession, item.giftID());
  // Without the gift in the room's list the item keeps the name it was
  // made with.
  if (gift) item.setGiftName(gift->name());
  mLabel.setText(item.showMessageContent().value_or(std::string()));
  mLabel.setTextParseType(YXTextStyleLabel::kParseNone);
  decorateGiftHead(item, false);
  // The picture goes on the last unit of the first part of the content, not of the whole text.
  addFireworksPicture(item, gift.get(), utf16::length(item.showMessageContentFirst()));
}

QVChatSpan QVPrivateChatExchangeItem::updateWithPublicNotice(const QVPublicNoticeMessageItem& notice) {
  mLabel.setText(notice.showMessageContent().value_or(std::string()));
  mLabel.setTextParseType(YXTextStyleLabel::kParseNone);
  // Filter warnings get a red body and the warning picture, local tips black and the hint picture,
  // any other notice no body colour and the call-board picture.
  switch (notice.noticeType()) {
    case QVPublicNoticeMessageItem::kFilterWarning:
      decorateNotice(notice, "ff0000");
      return QVChatSpan::kWarnningPic;
    case QVPublicNoticeMessageItem::kLocalTip:
      decorateNotice(notice, "0");
      return QVChatSpan::kHintInfoPic;
    default:
      decorateNotice(notice, std::nullopt);
      return QVChatSpan::kCallBoardPic;
  }
}

}  // namespace qv::ui
