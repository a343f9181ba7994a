#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "client/platform/NotificationCenter.h"

namespace qv::ui {

class Picture;
class QMViewUitily;

// What an image view shows of an address, without the toolkit: the cached
// file at once, or the download's picture when its notification comes. A
// view waits for one address at a time; a new address ends the earlier
// wait, and so does the loader's end, so a late download never reaches a
// view that went away. Main thread only.
class QVImageViewLoader {
 public:
  struct Sink {
    // Show the picture in this file (a cached download).
    std::function<void(const std::string& path)> showFile;
    // Show this downloaded picture of `address`.
    std::function<void(const std::shared_ptr<const Picture>& picture, const std::string& address)> showPicture;
  };

  // `viewUitily` must outlive the loader.
  QVImageViewLoader(QMViewUitily& viewUitily, Sink sink);
  QVImageViewLoader(const QVImageViewLoader&) = delete;
  QVImageViewLoader& operator=(const QVImageViewLoader&) = delete;

  // An empty address changes nothing. A cached file of `saveType` shows at
  // once; otherwise the view keeps what it shows until the download comes.
  void setImageViewWithPath(const std::string& address, std::int32_t saveType);
  // The address waited for; empty when none.
  const std::string& waitingFor() const { return mWaitingFor; }

 private:
  void updateImageWithNoti(const Notification& notification);

  QMViewUitily& mViewUitily;
  const Sink mSink;
  std::string mWaitingFor;
  ObserverToken mWait;
};

}  // namespace qv::ui
