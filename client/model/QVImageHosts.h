#pragma once

#include <string>
#include <string_view>

class CEndpoints;

namespace qv {

// The image hosts that model items build addresses on. The product's hosts
// are compiled in; the endpoints file overrides them by key (a host may
// carry a port, "127.0.0.1:8080", to point the client at the testbed).
struct QVImageHosts {
  std::string stockImage = "img.quaver.example";        // the image server: stock photos, theme icons, gift thumbnails
  std::string uploadedPhoto = "photo.quaver.example";   // photos users uploaded
  std::string activityImage = "act.quaver.example";     // room pictures made from a room id
  std::string oldRoomPicture = "roompic.quaver.example";  // the host older room lists still name
  std::string emotionImage = "face.quaver.example";     // face and flower pictures by name

  static QVImageHosts fromEndpoints(const CEndpoints& endpoints);

  // "http://" + host + path.
  static std::string url(std::string_view host, std::string_view path);
};

namespace endpoints {
inline constexpr char kStockImageHost[] = "image.stock";
inline constexpr char kUploadedPhotoHost[] = "image.upload";
inline constexpr char kActivityImageHost[] = "image.activity";
inline constexpr char kOldRoomPictureHost[] = "image.room.old";
inline constexpr char kEmotionImageHost[] = "image.emotion";
}  // namespace endpoints

}  // namespace qv
