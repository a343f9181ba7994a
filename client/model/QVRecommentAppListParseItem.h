#pragma once

#include <memory>
#include <string>
#include <vector>

#include "client/model/QVElementTextItem.h"

namespace qv {

class QVRecommentAppItem;

// The recommended-application list: one "app" element per application, its
// id and display order as attributes, its texts in the child elements
// "app_name", "pic_url", "down_url" and "intro".
class QVRecommentAppListParseItem : public QVElementTextItem {
 public:
  using AppList = std::vector<std::shared_ptr<QVRecommentAppItem>>;

  // Keeps the answer's UTF-8 XML; parse() reads it.
  explicit QVRecommentAppListParseItem(std::string data) : QVElementTextItem(std::move(data)) {}

  // The list read whole; nothing when its XML is not well-formed.
  static std::shared_ptr<QVRecommentAppListParseItem> listWithData(std::string data);

  // The applications in document order.
  AppList appList() const { return locked(mAppList); }

 protected:
  void didStartElement(std::string_view name, const QVXmlAttributes& attributes) override;
  void didReadElementText(std::string_view name, std::string_view text) override;

 private:
  AppList mAppList;
  std::shared_ptr<QVRecommentAppItem> mRecommentAppItem;  // the "app" being read; parsing thread only
};

}  // namespace qv
