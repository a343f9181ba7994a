/*
 * Builds recommended-application items from the attributes of an app element, orders two of them
 * by display order, and renders one as a log line. The texts are set later, by the list parser.
 */
#include "client/model/QVRecommentAppItem.h"

#include "client/model/QVStringCategory.h"

namespace qv {

std::shared_ptr<QVRecommentAppItem> QVRecommentAppItem::initWithDic(const QVXmlAttributes& attributes) {
  auto app = std::make_shared<QVRecommentAppItem>();
  app->mID = QVStringCategory::longLongValue(findAttribute(attributes, "id").value_or(""));
  app->mAscIndex = QVStringCategory::longLongValue(findAttribute(attributes, "asc").value_or(""));
  return app;
}

// Reads each display order through its accessor, one item at a time. For example, ascIndex 2
// against 5 gives -1.
int QVRecommentAppItem::sorAppListSelector(const QVRecommentAppItem& other) const {
  const std::int64_t mine = ascIndex();
  const std::int64_t theirs = other.ascIndex();
  if (mine < theirs) return -1;
  if (mine > theirs) return 1;
  return 0;
}

std::string QVRecommentAppItem::description() const {
  std::lock_guard lock(mFieldsLock);
  // The separators are as the list has always logged them: only the third
  // is a line break.
  return "QVRecommentAppItem:/nID-" + std::to_string(mID) + "/nascIndex-" + std::to_string(mAscIndex) + "\nname-" +
         mName + "/npicUrl-" + mPicUrl + "/ndownUrl-" + mDownUrl + "/nintro-" + mIntroducion;
}

}  // namespace qv
