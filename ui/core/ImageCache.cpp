#include "ui/core/ImageCache.h"

#include <curl/curl.h>


#include "client/model/QVUitilyFiles.h"
#include "ui/core/WebAddress.h"

namespace qv::ui {

namespace {

std::optional<std::string> unescape(std::string_view text) {
  int length = 0;
  // curl ignores the handle here; none is needed.
  char* raw = curl_easy_unescape(nullptr, text.data(), static_cast<int>(text.size()), &length);
  if (raw == nullptr) return std::nullopt;
  std::string decoded(raw, static_cast<std::size_t>(length));
  curl_free(raw);
  return decoded;
}

}  // namespace

std::optional<std::string> imageCacheFileName(std::string_view address) {
  const std::optional<WebAddressParts> parts = webAddressParts(address);
  if (!parts) return std::nullopt;
  const std::string_view path = parts->path;
  const std::size_t slash = path.rfind('/');
  const std::optional<std::string> name = unescape(slash == std::string_view::npos ? path : path.substr(slash + 1));
  // Escapes could smuggle in what the path itself cannot hold: a separator of
  // either kind, a zero byte, a way up or a hidden file.
  if (!name || name->empty() || name->front() == '.' || name->find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) {
    return std::nullopt;
  }
  return name;
}

std::optional<std::string> cachedImagePath(const QVUitilyFiles& files, std::string_view address,
                                           std::int32_t saveType) {
  const std::optional<std::string> name = imageCacheFileName(address);
  if (!name) return std::nullopt;
  switch (saveType) {
    case save_type::kResourceImages:
      return files.PathAtApplicationResource(*name);
    case save_type::kTemporary:
      return files.PathAtTemporary(*name);
    case save_type::kUserPhoto:
      return files.PathAtApplicationResourceUserPhoto(*name);
    case save_type::kEmotions:
      return files.PathAtApplicationResourceFace(*name);
    default:
      return std::nullopt;
  }
}

bool storeImage(QVUitilyFiles& files, std::string_view address, std::int32_t saveType, std::string_view bytes) {
  const std::optional<std::string> name = imageCacheFileName(address);
  if (!name) return false;
  switch (saveType) {
    case save_type::kResourceImages:
      return files.saveFileAtApplicationResource(bytes, *name);
    case save_type::kTemporary:
      return files.saveFileAtTemporary(bytes, *name);
    case save_type::kUserPhoto:
      return files.saveFileAtApplicationResourceUserPhoto(bytes, *name);
    case save_type::kEmotions:
      return files.saveFileAtApplicationResourceFace(bytes, *name);
    default:
      return false;
  }
}

}  // namespace qv::ui
