#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "client/model/QVBaseItem.h"
#include "client/model/QVXmlDocument.h"

namespace qv {

// One recommended application of the hall. Any thread.
class QVRecommentAppItem : public QVBaseItem {
 public:
  // From the attributes of an "app" element: "id" and "asc" (the display
  // order); the texts come from its child elements afterwards.
  static std::shared_ptr<QVRecommentAppItem> initWithDic(const QVXmlAttributes& attributes);

  std::int64_t ID() const { return locked(mID); }
  std::int64_t ascIndex() const { return locked(mAscIndex); }
  std::string name() const { return locked(mName); }
  void setName(const std::string& name) { assign(mName, name); }
  std::string picUrl() const { return locked(mPicUrl); }
  void setPicUrl(const std::string& url) { assign(mPicUrl, url); }
  std::string downUrl() const { return locked(mDownUrl); }
  void setDownUrl(const std::string& url) { assign(mDownUrl, url); }
  std::string introducion() const { return locked(mIntroducion); }
  void setIntroducion(const std::string& text) { assign(mIntroducion, text); }

  // -1 when this application goes first (lower display order), 1 when
  // `other` does, 0 when neither.
  int sorAppListSelector(const QVRecommentAppItem& other) const;
  std::string description() const;

 private:
  std::int64_t mID = 0;
  std::int64_t mAscIndex = 0;
  std::string mName;
  std::string mPicUrl;
  std::string mDownUrl;
  std::string mIntroducion;
};

}  // namespace qv
