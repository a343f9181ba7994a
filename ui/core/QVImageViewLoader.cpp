/*
 * Shows an address's image through the sink: a cached file right away, or else it starts observing
 * the address's notification, asks for the download, and shows the picture the notification
 * carries.
 */
#include "ui/core/QVImageViewLoader.h"

#include <any>

#include "ui/core/Picture.h"
#include "ui/core/QMViewUitily.h"

namespace qv::ui {

QVImageViewLoader::QVImageViewLoader(QMViewUitily& viewUitily, Sink sink)
    : mViewUitily(viewUitily), mSink(std::move(sink)) {}

void QVImageViewLoader::setImageViewWithPath(const std::string& address, std::int32_t saveType) {
  if (address.empty()) return;
  // Resetting the token ends any earlier wait, so a late download of an older address no longer
  // reaches the sink.
  mWait.reset();
  mWaitingFor.clear();
  if (const std::optional<std::string> cached = mViewUitily.cachedImagePath(address, saveType)) {
    mSink.showFile(*cached);
    return;
  }
  // Observing first: a download that ends at once is not missed.
  mWaitingFor = address;
  mWait = mViewUitily.notifications().addObserver(
      address, [this](const Notification& notification) { updateImageWithNoti(notification); });
  mViewUitily.addDownImageWithImageUrl(address, saveType);
}

void QVImageViewLoader::updateImageWithNoti(const Notification& notification) {
  // A notification whose object is not a non-null shared Picture is ignored.
  const auto* picture = std::any_cast<std::shared_ptr<const Picture>>(&notification.object);
  if (picture == nullptr || !*picture) return;
  mSink.showPicture(*picture, notification.name);
}

}  // namespace qv::ui
