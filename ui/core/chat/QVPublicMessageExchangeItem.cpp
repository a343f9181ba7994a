/*
 * Builds each public-log line by switching on the item's chat type. The item is kept in
 * mMessageItem, where each update method reads it, casts it to the kind it needs and returns early
 * on a mismatch, leaving the label empty. Each line first empties the label, resets its colour and
 * font, then publicLine wraps the chosen icon span and the label's HTML in one DIV. mSession
 * supplies the room's gift list and the stock image host.
 */
#include "ui/core/chat/QVPublicMessageExchangeItem.h"

#include "client/model/QVFireWorksMessageItem.h"
#include "client/model/QVFlowerMessageItem.h"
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
// Fixed size of a flower picture, whatever its file's own size.
constexpr YXSize kFlowerSize{288.5, 20};

// The sentence of a firework gift: the sender's icon places, the sentence,
// the firework picture's place.
std::string fireworkSentence(std::int32_t giftType, const std::string& sender, std::int64_t count) {
  // The layout matches decorateGiftHead without a receiver: sender icon places, then the name from
  // kIconSlots, with the picture placeholder last so that length - 1 finds it. Any type other than
  // kBigFireworksGift gets the administrators' small-firework sentence.
  const std::string number = std::to_string(count);
  std::string text(kIconPlaceholders);
  if (giftType == QVGiftItem::kBigFireworksGift) {
    text += sender + "给房间中所有人放出" + number + "个大烟花";
  } else {
    text += sender + "给房间中全体管理员放出" + number + "个小烟花";
  }
  return text + std::string(kPicturePlaceholder);
}

bool isFireworkGift(std::int32_t giftType) {
  // A missing gift gives type 0, which is neither kind.
  return giftType == QVGiftItem::kBigFireworksGift || giftType == QVGiftItem::kSmallFireworksGift;
}

}  // namespace

QVPublicMessageExchangeItem::QVPublicMessageExchangeItem(const YXTextContext& context, QVSession& session)
    : QVExchangeItem(context, kBodyPointSize, "0"), mSession(session) {
  // Sets the starting parse type; each update method sets its own afterwards.
  mLabel.setTextParseType(YXTextStyleLabel::kParseControl);
}

void QVPublicMessageExchangeItem::clearDraw() {
  clearLabel();
  mLabel.setTextColor("0");
}

std::string QVPublicMessageExchangeItem::updateWithMessageItem(const std::shared_ptr<QVBaseMessageItem>& item) {
  clearDraw();
  // The font is set again for every line, in case the previous line changed it.
  mLabel.setFont(mBodyFont);
  QVChatSpan span = QVChatSpan::kNone;
  // A null item leaves mMessageItem holding the previous item; the line is only the DIV around the
  // empty label.
  if (item) {
    mMessageItem = item;
    switch (item->chatType()) {
      case QVBaseMessageItem::kChatPublic: updateWithPublic(); break;
      case QVBaseMessageItem::kChatGiftGiven:
      case QVBaseMessageItem::kChatGiftReceived:
        updateWithGift();
        span = QVChatSpan::kPropsPic;
        break;
      case QVBaseMessageItem::kChatPeer: updateWithPeer(); break;
      case QVBaseMessageItem::kChatFlower: updateWithFlower(); break;
      case QVBaseMessageItem::kChatBroadCast:
        updateWithBroadCast();
        span = QVChatSpan::kCallBoardPic;
        break;
      case QVBaseMessageItem::kChatFireWorks:
        updateWithFireWorks();
        span = QVChatSpan::kPropsPic;
        break;
      case QVBaseMessageItem::kChatNotice: {
        updateWithPublicNotice();
        const auto* notice = dynamic_cast<const QVPublicNoticeMessageItem*>(item.get());
        // Of all notices, only a filter warning gets the warning picture.
        span = notice != nullptr && notice->noticeType() == QVPublicNoticeMessageItem::kFilterWarning
                   ? QVChatSpan::kWarnningPic
                   : QVChatSpan::kCallBoardPic;
        break;
      }
      default: break;
    }
  }
  return chatlines::publicLine(chatSpanHtml(span), mLabel.exchangeHtmlText());
}

void QVPublicMessageExchangeItem::updateWithPublic() {
  const QVBaseMessageItem& item = *mMessageItem;
  // The head comes from the item and must have decorateChatHead's layout: icon places, name, then
  // three join characters.
  const std::string head = item.showHeadContent();
  mLabel.setText(head + item.showMessageContent().value_or(std::string()));
  // The faces' positions count from the start of the content.
  if (const auto control = item.control()) {
    mLabel.setControl(QVStringCategory::backwardControlImageLocation(
        *control, static_cast<std::int64_t>(utf16::length(head)), true));
  }
  mLabel.setTextParseType(YXTextStyleLabel::kParseControl);
  decorateChatHead(item, item.toID() != QVBaseMessageItem::kEveryone);
}

void QVPublicMessageExchangeItem::updateWithGift() {
  const auto* line = dynamic_cast<const QVGiftMessagetItem*>(mMessageItem.get());
  if (line == nullptr) return;
  const std::shared_ptr<QVGiftItem> gift = line->giftItem();
  // Gift type 0 stands for no gift, so a missing gift takes the ordinary path below.
  const std::int32_t giftType = gift ? gift->giftType() : 0;
  mLabel.setTextParseType(YXTextStyleLabel::kParseNone);
  // A firework gift ignores the item's content and writes its own sentence; the receiver is not
  // shown and the picture goes on the last unit.
  if (isFireworkGift(giftType)) {
    mLabel.setText(fireworkSentence(giftType, line->fromName(), line->useCount()));
    decorateGiftHead(*line, false);
    addGiftPicture(gift.get(), utf16::length(mLabel.text()) - 1);
    return;
  }
  mLabel.setText(line->showMessageContent().value_or(std::string()));
  // Unlike the private log, the receiver is always decorated here.
  decorateGiftHead(*line, true);
  addGiftPicture(gift.get(), static_cast<std::uint64_t>(line->giftPicLocation()));
}

void QVPublicMessageExchangeItem::updateWithPeer() {
  const auto* line = dynamic_cast<const QVMessageItem*>(mMessageItem.get());
  if (line == nullptr) return;
  // The badge gets a place of its own in front of the title, so that the
  // title is shown whole beside it.
  mLabel.setText(std::string(kPicturePlaceholder) + line->showMessageContent().value_or(std::string()));
  mLabel.setTextParseType(YXTextStyleLabel::kParseNone);
  // The badge, from the stock image host's URL, takes place 0, the placeholder put in front of the
  // content.
  addPicture(std::nullopt, QVImageHosts::url(mSession.imageHosts().stockImage, kPeerBadgePath), std::nullopt, 0,
             {}, "bottom");
  // For example, firstPeerContent of 10 units gives title 11: sender icons at 8–10 and the name
  // from 11. The badge place is why 1 is added.
  const std::uint64_t title = 1 + utf16::length(line->firstPeerContent());
  addUserIcons(title - kIconSlots, QVChatUser::senderOf(*line), "bottom");
  addNameBox({title, utf16::length(line->fromName())}, line->fromID());
}

void QVPublicMessageExchangeItem::updateWithFlower() {
  const auto* line = dynamic_cast<const QVFlowerMessageItem*>(mMessageItem.get());
  if (line == nullptr) return;
  mLabel.setText(line->showMessageContent().value_or(std::string()));
  mLabel.setTextParseType(YXTextStyleLabel::kParseNone);
  decorateChatHead(*line, line->toID() != QVBaseMessageItem::kEveryone);
  const std::string flower = line->flowerPath();
  // The flower's path serves as both file and source, with no default picture.
  addPicture(flower, flower, std::nullopt, static_cast<std::uint64_t>(line->flowerPicLocation()), kFlowerSize);
}

void QVPublicMessageExchangeItem::updateWithBroadCast() {
  // A broadcast keeps the label's default colour and has no decoration.
  mLabel.setText(mMessageItem->showMessageContent().value_or(std::string()));
  mLabel.setTextParseType(YXTextStyleLabel::kParseNone);
}

void QVPublicMessageExchangeItem::updateWithFireWorks() {
  const auto* line = dynamic_cast<const QVFireWorksMessageItem*>(mMessageItem.get());
  if (line == nullptr) return;
  const std::shared_ptr<QVGiftItem> gift = roomGift(mSession, line->giftID());
  const std::int32_t giftType = gift ? gift->giftType() : 0;
  // Without the gift in the room, or for a gift that is not a firework, the text is empty, and
  // addFireworksPicture then adds nothing.
  mLabel.setText(isFireworkGift(giftType) ? fireworkSentence(giftType, line->fromName(), line->useCount())
                                          : std::string());
  mLabel.setTextParseType(YXTextStyleLabel::kParseNone);
  decorateGiftHead(*line, false);
  addFireworksPicture(*line, gift.get(), utf16::length(mLabel.text()));
}

void QVPublicMessageExchangeItem::updateWithPublicNotice() {
  const auto* notice = dynamic_cast<const QVPublicNoticeMessageItem*>(mMessageItem.get());
  if (notice == nullptr) return;
  mLabel.setText(notice->showMessageContent().value_or(std::string()));
  mLabel.setTextParseType(YXTextStyleLabel::kParseNone);
  // Only a filter warning's body is coloured, red; other notices keep the default colour.
  decorateNotice(*notice, notice->noticeType() == QVPublicNoticeMessageItem::kFilterWarning
                              ? std::optional<std::string_view>("FF0000")
                              : std::nullopt);
}

}  // namespace qv::ui
