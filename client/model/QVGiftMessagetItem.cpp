/*
 * Builds gift lines. setFromId fills people, gift and counts, marks the line unread, then calls
 * setValues. The shown text adds to giftPicLocationString a points note or a received count,
 * depending on the chat type and on whether the line is the user's own. The points come from the
 * gift's price and share, rounded as printf rounds.
 */
#include "client/model/QVGiftMessagetItem.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "client/model/QVGiftItem.h"
#include "client/model/QVUtf16.h"

namespace qv {

namespace {

constexpr char kDefaultUnit[] = "个";

// printf's "%.f" (round half to even on the exact binary value), saturated to
// the 64-bit range.
std::int64_t roundAsPrinted(float value) {
  // NaN reads as 0. Values beyond about ±9.2e18 saturate before printing, so the parsed text
  // always fits 64 bits.
  if (std::isnan(value)) return 0;
  if (value >= 9.2e18F) return std::numeric_limits<std::int64_t>::max();
  if (value <= -9.2e18F) return std::numeric_limits<std::int64_t>::min();
  char text[32];
  // "%.f" rounds half to even: 2.5 prints "2" and 3.5 prints "4".
  const int length = std::snprintf(text, sizeof(text), "%.f", static_cast<double>(value));
  std::int64_t rounded = 0;
  std::from_chars(text, text + length, rounded);
  return rounded;
}

}  // namespace

QVGiftMessagetItem::QVGiftMessagetItem(QVSession* session) : QVBaseMessageItem(session) {
  // Every line starts as a gift-given line; a received line must have its chat type changed
  // afterwards.
  setChatType(kChatGiftGiven);
}

void QVGiftMessagetItem::setFromId(std::int64_t fromId, const std::string& fromName, std::int64_t toId,
                                   const std::string& toName, std::shared_ptr<QVGiftItem> giftItem,
                                   std::int64_t useCount, std::int64_t recvCount) {
  setFromID(fromId);
  setFromName(fromName);
  setToID(toId);
  setToName(toName);
  setGiftItem(std::move(giftItem));
  setUseCount(useCount);
  setRecvCount(recvCount);
  // setValues runs last, after ids and names are in place.
  setIsRead(false);
  setValues();
}

std::string QVGiftMessagetItem::unitText() const {
  const std::shared_ptr<QVGiftItem> gift = giftItem();
  const std::string unit = gift ? gift->unit() : std::string();
  // An empty unit, or no gift at all, falls back to kDefaultUnit.
  return unit.empty() ? kDefaultUnit : unit;
}

std::string QVGiftMessagetItem::giftPicLocationString() const {
  const std::shared_ptr<QVGiftItem> gift = giftItem();
  std::string text(kIconPlaceholders);
  text += fromName() + " 送给 ";
  text += kIconPlaceholders;
  // Without a gift, the count and unit still appear but the name is empty.
  text += toName() + " " + std::to_string(useCount()) + unitText() + " " + (gift ? gift->name() : std::string());
  text += kPicturePlaceholder;
  return text;
}

std::int64_t QVGiftMessagetItem::giftPicLocation() const {
  // The picture placeholder is the text's last UTF-16 unit, so a 20-unit text gives 19.
  return static_cast<std::int64_t>(utf16::length(giftPicLocationString())) - 1;
}

std::int64_t QVGiftMessagetItem::getZPoint() const {
  const std::shared_ptr<QVGiftItem> gift = giftItem();
  // Price 100 with share 0.5 makes 50 per gift, and a count of 3 gives 150.
  const float perGift = gift ? gift->price() * gift->userDiv() : 0.0F;
  return roundAsPrinted(static_cast<float>(useCount()) * perGift);
}

std::optional<std::string> QVGiftMessagetItem::showMessageContent() const {
  const std::string line = giftPicLocationString();
  switch (chatType()) {
    case kChatGiftGiven:
      // The sender's own line carries no points note.
      if (isMine()) return line;
      return line + " 您获得" + std::to_string(getZPoint()) + "Z点";
    case kChatGiftReceived: {
      const std::shared_ptr<QVGiftItem> gift = giftItem();
      // A missing gift counts as counted. An uncounted gift, or a count of 0 or below, shows the
      // line alone.
      const bool counted = !gift || gift->giftType() != QVGiftItem::kUncountedGift;
      if (counted && recvCount() > 0) return line + "，已收到" + std::to_string(recvCount()) + unitText();
      return line;
    }
    default:
      // Other chat types give an empty text, not nothing.
      return std::string();
  }
}

}  // namespace qv
