/*
 * Reads addresses through curl's URL interface: webAddressParts splits one into scheme, host, port
 * and path, isBrowsableAddress accepts only http or https with a host, and webOrigin builds one
 * comparable origin text from those parts.
 */
#include "ui/core/WebAddress.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace qv::ui {

namespace {

struct UrlDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
struct TextDeleter {
  void operator()(char* text) const { curl_free(text); }
};
using Text = std::unique_ptr<char, TextDeleter>;

// Returns nothing when curl has no such part; otherwise it copies the part and frees curl's buffer
// through Text.
std::optional<std::string> part(CURLU* handle, CURLUPart which, unsigned int flags = 0) {
  char* raw = nullptr;
  if (curl_url_get(handle, which, &raw, flags) != CURLUE_OK || raw == nullptr) return std::nullopt;
  const Text text(raw);
  return std::string(text.get());
}

}  // namespace

std::optional<WebAddressParts> webAddressParts(std::string_view address) {
  // curl reads a C string: a zero byte would end the address early.
  if (address.find('\0') != std::string_view::npos) return std::nullopt;
  const std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
  if (!handle) return std::nullopt;
  const std::string text(address);
  // PATH_AS_IS keeps "." and ".." segments, and NON_SUPPORT_SCHEME lets schemes curl does not
  // support parse too, leaving the scheme check to the callers.
  if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_PATH_AS_IS | CURLU_NON_SUPPORT_SCHEME) !=
      CURLUE_OK) {
    return std::nullopt;
  }
  WebAddressParts parts;
  const std::optional<std::string> scheme = part(handle.get(), CURLUPART_SCHEME);
  if (!scheme) return std::nullopt;
  parts.scheme = *scheme;
  parts.host = part(handle.get(), CURLUPART_HOST).value_or("");
  parts.port = part(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("");
  parts.path = part(handle.get(), CURLUPART_PATH).value_or("");
  return parts;
}

bool isBrowsableAddress(std::string_view address) {
  const std::optional<WebAddressParts> parts = webAddressParts(address);
  return parts && (parts->scheme == "http" || parts->scheme == "https") && !parts->host.empty();
}

std::optional<std::string> webOrigin(std::string_view address) {
  if (!isBrowsableAddress(address)) return std::nullopt;
  WebAddressParts parts = *webAddressParts(address);
  std::ranges::transform(parts.host, parts.host.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return parts.scheme + "://" + parts.host + ":" + parts.port;
}

}  // namespace qv::ui
