#include "ui/core/chat/QMLoudSPeakExchangeItem.h"

#include "client/model/QVLoudSpeakMessageItem.h"
#include "client/model/QVStringCategory.h"
#include "client/model/QVUtf16.h"
#include "ui/core/chat/QVChatLines.h"

namespace qv::ui {

namespace {

constexpr double kBodyPointSize = 9;
constexpr std::string_view kRed = "FF0000";
constexpr YXSize kTrumpetSize{69, 19};
// "发了个" after the sender's name and id, then "小喇叭" or "大喇叭".
constexpr std::uint64_t kSentLength = 3;
constexpr std::uint64_t kLoudSpeakerWordLength = 3;

}  // namespace

QMLoudSPeakExchangeItem::QMLoudSPeakExchangeItem(const YXTextContext& context)
    : QVExchangeItem(context, kBodyPointSize, std::string(kRed)) {}

std::string QMLoudSPeakExchangeItem::hyperLinkUserID(std::int64_t /*userID*/) const { return {}; }

std::string QMLoudSPeakExchangeItem::updateWithMessageItem(const std::shared_ptr<QVLoudSpeakMessageItem>& item) {
  if (!item) return {};
  const std::int32_t type = item->loudSpeakType();
  if (type == QVLoudSpeakMessageItem::kRoom) return {};

  mLabel.setTextParseType(YXTextStyleLabel::kParseControl);
  mLabel.startAddAttribution();
  mLabel.setTextColor(std::string(kRed));
  mLabel.setText(item->showMessageContent().value_or(std::string()));
  // The faces' positions count from the start of the content; the head in
  // front of it is backwardControlLocation long.
  std::optional<std::string> control = item->control();
  if (control) {
    *control = QVStringCategory::backwardControlImageLocation(*control, item->backwardControlLocation(), true);
  }
  mLabel.setControl(std::move(control));

  if (type == QVLoudSpeakMessageItem::kSmall || type == QVLoudSpeakMessageItem::kBig) {
    const std::uint64_t nameAndID =
        utf16::length(item->fromName() + "(" + std::to_string(item->fromID()) + ")");
    const std::string trumpet = type == QVLoudSpeakMessageItem::kSmall ? "Icon_smalltrumpet.gif" : "Icon_bigtrumpet.gif";
    // The trumpet shares the first icon's place and stands before it.
    mLabel.setAttributionImage(trumpet, "gif", trumpet, std::nullopt, 0, kTrumpetSize);
    addUserIcons(0, {item->fromID(), item->isSeller(), item->peerLevel(), item->vipLevel(), item->powerLevel()});
    addNameBox({kIconSlots, nameAndID}, item->fromID(), kRed);
    addBlackRun({kIconSlots + nameAndID, kSentLength});
    addColorRun({kIconSlots + nameAndID + kSentLength, kLoudSpeakerWordLength}, kRed);
  }
  return chatlines::loudSpeakerLine(mLabel.exchangeHtmlText(), item->roomID(), item->roomName());
}

}  // namespace qv::ui
