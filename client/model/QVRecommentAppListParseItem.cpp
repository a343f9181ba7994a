/*
 * Turns the recommended-application XML into a list of items in one pass. The start of an app
 * element creates the current item from its attributes, and the texts of its child elements fill
 * that item. The app element's own text event then moves the item into the shared list under the
 * lock.
 */
#include "client/model/QVRecommentAppListParseItem.h"

#include "client/model/QVRecommentAppItem.h"

namespace qv {

std::shared_ptr<QVRecommentAppListParseItem> QVRecommentAppListParseItem::listWithData(std::string data) {
  return readWhole<QVRecommentAppListParseItem>(std::move(data));
}

void QVRecommentAppListParseItem::didStartElement(std::string_view name, const QVXmlAttributes& attributes) {
  QVElementTextItem::didStartElement(name, attributes);
  // An "app" that never ended is dropped.
  if (name == "app") mRecommentAppItem = QVRecommentAppItem::initWithDic(attributes);
}

void QVRecommentAppListParseItem::didReadElementText(std::string_view name, std::string_view text) {
  // Texts that arrive outside an app element, or after the current app has been stored, are
  // ignored.
  if (!mRecommentAppItem) return;
  if (name == "app") {
    std::lock_guard lock(mFieldsLock);
    mAppList.push_back(std::move(mRecommentAppItem));
    mRecommentAppItem.reset();
  } else if (name == "app_name") {
    mRecommentAppItem->setName(std::string(text));
  } else if (name == "pic_url") {
    mRecommentAppItem->setPicUrl(std::string(text));
  } else if (name == "down_url") {
    mRecommentAppItem->setDownUrl(std::string(text));
  } else if (name == "intro") {
    mRecommentAppItem->setIntroducion(std::string(text));
  }
}

}  // namespace qv
