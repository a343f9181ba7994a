// An address a web login page can make the panel go to, or hand its
// credentials from. Whatever it holds, only an https page of the passport
// host's origin is trusted, a navigation the page asks for stays in the panel
// only there, and only an http or https address goes to the browser.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "ui/core/LoginPagePolicy.h"
#include "ui/core/WebAddress.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using Decision = qv::ui::LoginPagePolicy::Decision;
  static const qv::ui::LoginPagePolicy policy("https://passport.quaver.example");
  const std::string_view address(reinterpret_cast<const char*>(data), size);

  const std::optional<std::string> origin = qv::ui::webOrigin(address);
  const bool trusted = policy.isTrustedPage(address);
  if (trusted && origin != "https://passport.quaver.example:443") std::abort();
  if (origin && !qv::ui::isBrowsableAddress(address)) std::abort();

  const Decision decision = policy.navigation(address, true, false);
  if ((decision == Decision::kAllow) != trusted) std::abort();
  if (decision == Decision::kOpenInBrowser && !qv::ui::isBrowsableAddress(address)) std::abort();
  if (policy.newWindow(address) == Decision::kOpenInBrowser && !origin) std::abort();
  return 0;
}
