/*
 * Starts from the compiled-in hosts and lets each endpoint key replace one of them, passing the
 * compiled-in value to Get as the fallback. url joins scheme, host and path with no separator.
 */
#include "client/model/QVImageHosts.h"

#include "RoomKernel/base/Endpoints.h"

namespace qv {

QVImageHosts QVImageHosts::fromEndpoints(const CEndpoints& endpoints) {
  QVImageHosts hosts;
  hosts.stockImage = endpoints.Get(endpoints::kStockImageHost, hosts.stockImage);
  hosts.uploadedPhoto = endpoints.Get(endpoints::kUploadedPhotoHost, hosts.uploadedPhoto);
  hosts.activityImage = endpoints.Get(endpoints::kActivityImageHost, hosts.activityImage);
  hosts.oldRoomPicture = endpoints.Get(endpoints::kOldRoomPictureHost, hosts.oldRoomPicture);
  hosts.emotionImage = endpoints.Get(endpoints::kEmotionImageHost, hosts.emotionImage);
  return hosts;
}

std::string QVImageHosts::url(std::string_view host, std::string_view path) {
  std::string address = "http://";
  // No "/" is added, so each path must begin with its own, as "/zell/..." does.
  address += host;
  address += path;
  return address;
}

}  // namespace qv
