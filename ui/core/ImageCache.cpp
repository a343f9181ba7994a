#include "ui/core/ImageCache.h"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <array>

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

// Hex digits of the digest kept in a cache name: 128 bits, far past any
// chance collision among the pictures one user sees.
constexpr std::size_t kDigestHexDigits = 32;
// Longer "extensions" are part of the name, not a type.
constexpr std::size_t kMaxExtensionLength = 5;

std::string hexDigest(std::string_view text) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length && hex.size() < kDigestHexDigits; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0x0F];
  }
  return hex;
}

// ".png" of "a.PNG"; empty without a plain extension.
std::string extensionOf(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  const std::string_view extension = name.substr(dot + 1);
  if (extension.empty() || extension.size() > kMaxExtensionLength) return {};
  std::string lower = ".";
  for (char c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return {};
    lower += c;
  }
  return lower;
}

}  // namespace

std::optional<std::string> imageCacheFileName(std::string_view address) {
  if (!webAddressParts(address)) return std::nullopt;
  const std::optional<std::string> name = addressFileName(address);
  return hexDigest(address) + (name ? extensionOf(*name) : std::string());
}

std::optional<std::string> addressFileName(std::string_view address) {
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
