// An image or upgrade address as a server can shape it. Whatever it holds,
// the file name taken from it is one plain, visible file name that stays in
// its folder, the cache name is a digest with at most a plain extension, and
// only an http or https address with a host may reach the browser.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "client/platform/Paths.h"
#include "ui/core/ImageCache.h"
#include "ui/core/WebAddress.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view address(reinterpret_cast<const char*>(data), size);
  if (const std::optional<std::string> name = qv::ui::addressFileName(address)) {
    if (!qv::isPlainFileName(*name) || name->front() == '.' || name->find('\\') != std::string::npos) std::abort();
  }
  // The cache name: 32 hex digits, then at most a dot and a short plain
  // extension; nothing of the address itself but that extension.
  if (const std::optional<std::string> name = qv::ui::imageCacheFileName(address)) {
    const std::string_view cached(*name);
    if (cached.size() < 32 || cached.substr(0, 32).find_first_not_of("0123456789abcdef") != std::string_view::npos) {
      std::abort();
    }
    const std::string_view extension = cached.substr(32);
    if (!extension.empty() && (extension.front() != '.' || extension.size() < 2 || extension.size() > 6 ||
                               extension.substr(1).find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789") !=
                                   std::string_view::npos)) {
      std::abort();
    }
  }
  if (qv::ui::isBrowsableAddress(address)) {
    const std::optional<qv::ui::WebAddressParts> parts = qv::ui::webAddressParts(address);
    if (!parts || parts->host.empty() || (parts->scheme != "http" && parts->scheme != "https")) std::abort();
    if (address.find('\0') != std::string_view::npos) std::abort();
  }
  return 0;
}
