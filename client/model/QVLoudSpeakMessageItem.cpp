/*
 * Builds and renders loudspeaker messages. setFromId stores the sender's ranks and, depending on
 * the loudspeaker type, a control string whose leading text runs match the head that
 * showMessageContent puts before the content. backwardControlLocation returns that head's length,
 * so the views can shift the received control string's pictures past it. The icon and size getters
 * pick a badge for the type. Every member reads the type through the locked getter, so each one
 * follows whatever setFromId last stored.
 */
#include "client/model/QVLoudSpeakMessageItem.h"

#include "client/model/QVChatControl.h"
#include "client/model/QVUtf16.h"

namespace qv {

namespace {

// Text runs over each head (lengths in lower-case hexadecimal): the small and
// big loudspeakers' colour the name and the loudspeaker word.
constexpr std::string_view kRoomHeadRun = "5:,,,;";
constexpr std::string_view kIconHeadRun = "1:,,,;";
// "发了个", "小" or "大", "喇叭：".
constexpr std::size_t kUserHeadTail = 3 + 1 + 3;
constexpr std::size_t kRoomHeadLength = 5;  // "房间喇叭："
constexpr std::size_t kIconHeadLength = 1;
constexpr QVImageSize kUserIconSize{15, 15};
constexpr QVImageSize kWideIconSize{76, 19};

}  // namespace

QVLoudSpeakMessageItem::QVLoudSpeakMessageItem(QVSession* session) : QVBaseMessageItem(session) {
  setChatType(kChatLoudSpeak);
}

std::string QVLoudSpeakMessageItem::nameAndID() const {
  return fromName() + "(" + std::to_string(fromID()) + ")";
}

void QVLoudSpeakMessageItem::setFromId(std::int64_t fromId, const std::string& fromName, std::int32_t vipLevel,
                                       std::int32_t peerLevel, std::int32_t powerLevel, bool weekStar, bool seller,
                                       std::int32_t type, std::string_view control, std::string_view content) {
  // The id and name are stored before the switch because nameAndID, which measures the name run of
  // the control string, reads them back.
  setFromID(fromId);
  setFromName(fromName);
  setVipLevel(vipLevel);
  setPeerLevel(peerLevel);
  setPowerLevel(powerLevel);
  setIsWeekStar(weekStar);
  setIsSeller(seller);
  switch (type) {
    case kSmall:
    case kBig:
      setLoudSpeakType(type);
      // The runs follow the head piece by piece: the icon places, the name and id measured by
      // runLength, "发了个", the size character with "喇叭", then the colon.
      setControl("3:,,,;" + QVChatControl::runLength(nameAndID()) + ":,,,0000FF;3:,,,;3:,,,0000FF;1:,,,;" +
                 std::string(control));
      break;
    case kRoom:
      setLoudSpeakType(type);
      setControl(std::string(kRoomHeadRun) + std::string(control));
      break;
    case kSystem:
    case kGold:
      setLoudSpeakType(type);
      setControl(std::string(kIconHeadRun) + std::string(control));
      break;
    case kType11:
    case kType12:
      setLoudSpeakType(type);
      setControl(std::string(control));
      break;
    // Any other type leaves the loudspeaker type as it was (kSmall on a new item) and sets no
    // control string, but the content below is still stored.
    default:
      break;
  }
  setContent(std::string(content));
}

std::optional<std::string> QVLoudSpeakMessageItem::showMessageContent() const {
  const std::string text = content();
  switch (loudSpeakType()) {
    case kSmall:
    case kBig:
      return std::string(kIconPlaceholders) + nameAndID() + "发了个" + (loudSpeakType() == kSmall ? "小" : "大") +
             "喇叭：" + text;
    case kRoom:
      return "房间喇叭：" + text;
    case kSystem:
    case kGold:
      return std::string(kPicturePlaceholder) + text;
    case kType11:
    case kType12:
      return text;
    default:
      return std::nullopt;
  }
}

std::int64_t QVLoudSpeakMessageItem::backwardControlLocation() const {
  switch (loudSpeakType()) {
    case kSmall:
    case kBig:
      // Example: name "ab" and id 12 give "ab(12)", which is 6 units, so the head is the icon
      // places plus 6 plus the 7 units of the tail.
      return static_cast<std::int64_t>(kIconPlaceholders.size() + utf16::length(nameAndID()) + kUserHeadTail);
    case kRoom:
      return kRoomHeadLength;
    case kSystem:
    case kGold:
      return kIconHeadLength;
    default:
      return 0;
  }
}

std::string QVLoudSpeakMessageItem::typIconImageString() const {
  switch (loudSpeakType()) {
    case kSmall:
      return "Icon_small_loud.png";
    case kBig:
      return "Icon_big_loud.png";
    case kSystem:
      return "Icon_system_loud.png";
    case kGold:
      return "Icon_gold_loud.png";
    // Room loudspeakers and types 11 and 12 get an empty name and so show no badge.
    default:
      return {};
  }
}

QVImageSize QVLoudSpeakMessageItem::imageSizeVale() const {
  switch (loudSpeakType()) {
    case kSmall:
    case kBig:
      return kUserIconSize;
    case kSystem:
    case kGold:
      return kWideIconSize;
    default:
      // Other types get the zero size.
      return {};
  }
}

std::optional<std::string> QVLoudSpeakMessageItem::powerLevelImageFullName() const {
  const std::int32_t power = powerLevel();
  // Example: power 3 gives "Icon_user_power3.png", while 0 or a negative power gives nothing.
  if (power < 1) return std::nullopt;
  return "Icon_user_power" + std::to_string(power) + ".png";
}

std::optional<std::string> QVLoudSpeakMessageItem::photoLevelImageFullName() const {
  // The peer level wins over the VIP level: peer 0 with VIP 2 gives "Icon_vip2.png", and peer 1
  // with VIP 2 gives "Icon_peer1.png".
  if (const std::int32_t peer = peerLevel(); peer >= 1) return "Icon_peer" + std::to_string(peer) + ".png";
  if (const std::int32_t vip = vipLevel(); vip >= 1) return "Icon_vip" + std::to_string(vip) + ".png";
  return std::nullopt;
}

}  // namespace qv
