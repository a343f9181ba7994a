/*
 * Builds a fireworks chat message from a gift event and renders its text: the factory fills
 * sender, gift, count and points, derives the thumbnail's address on the stock image host and its
 * local file name from the gift id, then calls setValues; both text methods share one prefix.
 */
#include "client/model/QVFireWorksMessageItem.h"

#include "client/model/QVImageHosts.h"

namespace qv {

std::shared_ptr<QVFireWorksMessageItem> QVFireWorksMessageItem::initWithUserID(std::int64_t userID,
                                                                               const std::string& userName,
                                                                               std::int32_t giftID,
                                                                               std::int32_t useCount,
                                                                               std::int64_t gainpoint,
                                                                               QVSession* session) {
  auto fireWorks = std::make_shared<QVFireWorksMessageItem>(session);
  fireWorks->setFromID(userID);
  fireWorks->setFromName(userName);
  fireWorks->setGiftID(giftID);
  fireWorks->setUseCount(useCount);
  fireWorks->setGainPoint(gainpoint);
  fireWorks->setChatType(kChatFireWorks);
  // Only the two known fireworks gift ids get a name; any other id leaves the gift name empty as
  // the new item holds it.
  if (giftID == kBigFireWorksGift) {
    fireWorks->setGiftName("大烟花");
  } else if (giftID == kSmallFireWorksGift) {
    fireWorks->setGiftName("小烟花");
  }
  // Gift id 100000172 gives "100000172_a_t.png", used both as the last part of the host path and
  // as the local file name.
  const std::string thumbnail = std::to_string(giftID) + "_a_t.png";
  fireWorks->setGiftPicUrl(
      QVImageHosts::url(fireWorks->imageHosts().stockImage, "/zell/2011/03/17/thumbnail/" + thumbnail));
  fireWorks->setGiftPicLocalPath(thumbnail);
  fireWorks->setValues();
  return fireWorks;
}

std::string QVFireWorksMessageItem::showMessageContentFirst() const {
  std::string text(kIconPlaceholders);
  text += fromName() + "放出 " + std::to_string(useCount()) + " 个 " + giftName();
  text += kPicturePlaceholder;
  return text;
}

std::optional<std::string> QVFireWorksMessageItem::showMessageContent() const {
  // The full text is the public text, which ends at the picture placeholder, followed by the
  // points this user received.
  return showMessageContentFirst() + ",您分到 " + std::to_string(gainPoint()) + " Z点";
}

}  // namespace qv
