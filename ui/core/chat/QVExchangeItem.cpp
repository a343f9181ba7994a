/*
 * The shared base of the chat-line converters. It keeps one label, which each subclass empties,
 * fills with a line's text and then decorates with icons, linked names, coloured runs and
 * pictures. Every position is counted in UTF-16 units of the label's text, so a line's text must
 * be set before its decoration is added. The head helpers assume a fixed layout: three icon
 * places, the name, then the join text.
 */
#include "ui/core/chat/QVExchangeItem.h"

#include <utility>

#include "client/model/QVBaseMessageItem.h"
#include "client/model/QVCurrentRoomItem.h"
#include "client/model/QVFireWorksMessageItem.h"
#include "client/model/QVGiftItem.h"
#include "client/model/QVPublicNoticeMessageItem.h"
#include "client/model/QVSession.h"
#include "client/model/QVUtf16.h"
#include "ui/core/QMViewUitily.h"
#include "ui/core/richtext/YXHtml.h"
#include "ui/core/richtext/YXTextContext.h"

namespace qv::ui {

namespace {

// Each user icon is drawn at 20 x 20, whatever the picture's own size.
constexpr YXSize kIconSize{20, 20};
constexpr std::string_view kIconType = "png";
// Stands in for a gift picture while the gift, its file or its address is missing.
constexpr std::string_view kDefaultGiftPicture = "Default_gift.png";
// Name boxes keep the label's own highlight and background: none.
constexpr std::string_view kNoBoxColor = "0";
// The characters after a name in a head: " 说：", " 对 ".
constexpr std::uint64_t kHeadJoinLength = 3;
// " 送给 " between the two names of a gift line.
constexpr std::uint64_t kGiftJoinLength = 4;

// Label positions count UTF-16 units, not UTF-8 bytes, so every length used for a range goes
// through this.
std::uint64_t lengthOf(const std::string& text) { return utf16::length(text); }

}  // namespace

// Each class name matches one of chatstyle::kSpanClasses, which the style sheet draws. kNone gives
// an empty string, so the line starts directly with the label's HTML.
std::string chatSpanHtml(QVChatSpan span) {
  std::string_view name;
  switch (span) {
    case QVChatSpan::kNone: return {};
    case QVChatSpan::kPropsPic: name = "PropsPic"; break;
    case QVChatSpan::kRoomMsgPic: name = "RoomMsgPic"; break;
    case QVChatSpan::kQuestionPic: name = "QuestionPic"; break;
    case QVChatSpan::kWarnningPic: name = "WarnningPic"; break;
    case QVChatSpan::kHintInfoPic: name = "HintInfoPic"; break;
    case QVChatSpan::kCallBoardPic: name = "CallBoardPic"; break;
  }
  return "<SPAN class=\"" + std::string(name) + "\"></SPAN>";
}

// Copies the sender's id, seller flag and three levels from the item, so decoration reads only
// this value.
QVChatUser QVChatUser::senderOf(const QVBaseMessageItem& item) {
  return {item.fromID(), item.fromIsSeller(), item.fromPeerLevel(), item.fromVipLevel(), item.fromPowerLevel()};
}

QVChatUser QVChatUser::receiverOf(const QVBaseMessageItem& item) {
  return {item.toID(), item.toIsSeller(), item.toPeerLevel(), item.toVipLevel(), item.toPowerLevel()};
}

// The label takes the body font and colour once here; subclasses may change the colour per line
// and must set it back themselves.
QVExchangeItem::QVExchangeItem(const YXTextContext& context, double bodyPointSize, std::string bodyTextColor)
    : mLabel(context),
      mBodyFont(context.fonts.systemFontOfSize(bodyPointSize)),
      mBodyTextColor(std::move(bodyTextColor)) {
  mLabel.setFont(mBodyFont);
  mLabel.setTextColor(mBodyTextColor);
}

QVExchangeItem::~QVExchangeItem() = default;

// For example, user 42 gives "42" followed by yxhtml::kUserLinkMarker.
std::string QVExchangeItem::hyperLinkUserID(std::int64_t userID) const {
  return std::to_string(userID) + std::string(yxhtml::kUserLinkMarker);
}

// Leaves the label with empty text and an empty-string control, ready for the next line's text.
void QVExchangeItem::clearLabel() {
  mLabel.startAddAttribution();
  mLabel.setText({});
  mLabel.setControl(std::string());
}

// The location advances for every icon, claimed or not, so the three kinds keep fixed places. For
// example, location 0 puts seller at 0, level at 1 and power at 2, even when the user has no
// seller icon. The icon name serves as both path and source.
void QVExchangeItem::addUserIcons(std::uint64_t location, const QVChatUser& user, std::string_view align) {
  const std::optional<std::string> icons[] = {
      QMViewUitily::userSellerFullImageName(user.seller),
      QMViewUitily::userLevelFullImageName(user.peerLevel, user.vipLevel),
      QMViewUitily::userPowerFullImageName(user.power),
  };
  for (const auto& icon : icons) {
    if (icon) {
      mLabel.setAttributionImage(icon, std::string(kIconType), icon, std::nullopt, location, kIconSize,
                                 std::string(align));
    }
    ++location;
  }
}

// Both box colours are kNoBoxColor, so only the text colour changes. A click on the name yields
// hyperLinkUserID(userID).
void QVExchangeItem::addNameBox(YXRange range, std::int64_t userID, std::string_view color) {
  mLabel.setAttributionBoxText(range, mBodyFont, std::string(color), std::string(kNoBoxColor),
                               std::string(kNoBoxColor), userID, hyperLinkUserID(userID));
}

void QVExchangeItem::addColorRun(YXRange range, std::string_view color) {
  mLabel.setAttributionText(mBodyFont, std::string(color), range);
}

// No picture type is passed; size {} lets the picture keep its own size.
void QVExchangeItem::addPicture(std::optional<std::string> path, std::optional<std::string> source,
                                std::optional<std::string> defaultPicture, std::uint64_t location, YXSize size,
                                std::string_view align) {
  mLabel.setAttributionImage(std::move(path), std::nullopt, std::move(source), std::move(defaultPicture), location,
                             size, std::string(align));
}

// With a null gift, path and source stay empty and only the default picture remains.
void QVExchangeItem::addGiftPicture(const QVGiftItem* gift, std::uint64_t location) {
  std::optional<std::string> path;
  std::optional<std::string> source;
  if (gift != nullptr) {
    path = gift->giftImageDocPath();
    source = gift->imageString();
  }
  addPicture(std::move(path), std::move(source), std::string(kDefaultGiftPicture), location);
}

void QVExchangeItem::addFireworksPicture(const QVFireWorksMessageItem& item, const QVGiftItem* gift,
                                         std::uint64_t textLength) {
  // Returns early on empty text, because textLength - 1 would wrap around as an unsigned value.
  if (textLength == 0) return;
  // Gives no default picture, so without the file or the gift's address no picture can be drawn.
  // For example, textLength 12 puts the picture at 11.
  addPicture(item.giftPicLocalPath(), gift != nullptr ? std::optional(gift->imageString()) : std::nullopt,
             std::nullopt, textLength - 1);
}

std::shared_ptr<QVGiftItem> QVExchangeItem::roomGift(const QVSession& session, std::int64_t giftID) {
  const std::shared_ptr<QVCurrentRoomItem> room = session.currentRoomItem();
  // Returns null outside a room.
  return room ? room->giftItemWithId(giftID) : nullptr;
}

// Layout for fromName "Ann" (3 units): sender icons 0–2, name 3–5, black " 对 " or " 说：" 6–8. With
// a receiver, its icons take 9–11, its name starts at 12 and its three join characters follow. The
// label's text must be built in exactly this shape.
void QVExchangeItem::decorateChatHead(const QVBaseMessageItem& item, bool withReceiver) {
  const std::uint64_t from = lengthOf(item.fromName());
  addUserIcons(0, QVChatUser::senderOf(item));
  addNameBox({kIconSlots, from}, item.fromID());
  addBlackRun({kIconSlots + from, kHeadJoinLength});
  if (!withReceiver) return;
  const std::uint64_t to = lengthOf(item.toName());
  const std::uint64_t receiverIcons = kIconSlots + from + kHeadJoinLength;
  addUserIcons(receiverIcons, QVChatUser::receiverOf(item));
  addNameBox({receiverIcons + kIconSlots, to}, item.toID());
  addBlackRun({receiverIcons + kIconSlots + to, kHeadJoinLength});
}

// Unlike a chat head, no join text is coloured. For fromName "Bo" (2 units), the name takes 3–4, "
// 送给 " takes 5–8, the receiver's icons take 9–11 and its name starts at 12.
void QVExchangeItem::decorateGiftHead(const QVBaseMessageItem& item, bool withReceiver) {
  const std::uint64_t from = lengthOf(item.fromName());
  addUserIcons(0, QVChatUser::senderOf(item));
  addNameBox({kIconSlots, from}, item.fromID());
  if (!withReceiver) return;
  const std::uint64_t receiverIcons = kIconSlots + from + kGiftJoinLength;
  addUserIcons(receiverIcons, QVChatUser::receiverOf(item));
  addNameBox({receiverIcons + kIconSlots, lengthOf(item.toName())}, item.toID());
}

void QVExchangeItem::decorateNotice(const QVPublicNoticeMessageItem& notice,
                                    std::optional<std::string_view> bodyColor) {
  // Reads the label's current text, so the notice text must already be set.
  const std::uint64_t length = lengthOf(mLabel.text());
  // The notice icon's place in front and the closing mark stay uncoloured.
  if (bodyColor && length >= 2) addColorRun({1, length - 2}, *bodyColor);
  // The icon place and name range come from the notice itself; they are cast from signed to
  // unsigned without a check.
  const auto showName = [&](std::int64_t icons, QVTextRange name, const QVChatUser& user) {
    addUserIcons(static_cast<std::uint64_t>(icons), user);
    addNameBox({static_cast<std::uint64_t>(name.location), static_cast<std::uint64_t>(name.length)}, user.id);
  };
  if (notice.hasFromUserShow()) {
    showName(notice.localFromUserIcon(), notice.localRangeFromName(), QVChatUser::senderOf(notice));
  }
  if (notice.hasToUserShow()) {
    showName(notice.localToUserIcon(), notice.localRangeToName(), QVChatUser::receiverOf(notice));
  }
}

}  // namespace qv::ui
