/*
 * Builds a flower line: the factory sets sender, receiver, flower index and the flower chat type,
 * then calls setValues. The shown text is the chat head followed by a picture placeholder. The
 * flower index picks both the bundled picture file and the remote picture address.
 */
#include "client/model/QVFlowerMessageItem.h"

#include "client/model/QVImageHosts.h"
#include "client/model/QVUtf16.h"

namespace qv {

namespace {

// flowerPath wraps every flower index onto this many bundled pictures.
constexpr std::int32_t kLocalFlowerPictures = 5;

}  // namespace

std::shared_ptr<QVFlowerMessageItem> QVFlowerMessageItem::initWithFromID(std::int64_t fromID, std::int64_t toID,
                                                                         std::int32_t flowerIndex,
                                                                         QVSession* session) {
  auto flower = std::make_shared<QVFlowerMessageItem>(session);
  flower->setFromID(fromID);
  flower->setToID(toID);
  flower->setFlowerIndex(flowerIndex);
  flower->setChatType(kChatFlower);
  flower->setValues();
  return flower;
}

std::int64_t QVFlowerMessageItem::flowerPicLocation() const {
  // This is the length in UTF-16 units minus one, because the placeholder is the last unit; a text
  // of 7 units puts the picture at 6.
  return static_cast<std::int64_t>(utf16::length(flowerPicLocationString())) - 1;
}

std::string QVFlowerMessageItem::flowerPath() const {
  // The index wraps here, so index 7 gives 7 % 5 = 2, "flower2.png".
  return "flower" + std::to_string(flowerIndex() % kLocalFlowerPictures) + ".png";
}

std::string QVFlowerMessageItem::flowerPicUrl() const {
  return QVImageHosts::url(imageHosts().emotionImage, "/zell/EmotionsImage/" + std::to_string(flowerIndex()) + ".gif");
}

}  // namespace qv
