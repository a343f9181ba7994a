// An image or upgrade address as a server can shape it. Whatever it holds,
// the cache name taken from it is one plain, visible file name that stays in
// its folder, and only an http or https address with a host may reach the
// browser.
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
  if (const std::optional<std::string> name = qv::ui::imageCacheFileName(address)) {
    if (!qv::isPlainFileName(*name) || name->front() == '.' || name->find('\\') != std::string::npos) std::abort();
  }
  if (qv::ui::isBrowsableAddress(address)) {
    const std::optional<qv::ui::WebAddressParts> parts = qv::ui::webAddressParts(address);
    if (!parts || parts->host.empty() || (parts->scheme != "http" && parts->scheme != "https")) std::abort();
    if (address.find('\0') != std::string_view::npos) std::abort();
  }
  return 0;
}
