#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv::ui {

// The rules of the web login panel. Its pages come from the passport host
// and sign the user in by handing the window an account name and a
// password; whatever else a page holds or links to is treated as hostile.
// Only an https page of the passport host's origin may hand credentials
// over. A navigation a page asks for stays in the panel only within that
// origin; an http or https address elsewhere opens in the user's browser,
// and anything else goes nowhere. Frames inside a page load as the web
// engine allows: the window's script object is not theirs to reach.
class LoginPagePolicy {
 public:
  enum class Decision { kAllow, kOpenInBrowser, kRefuse };

  // The passport host's pages.
  static constexpr char kChirrupLoginPath[] = "/haldenApp/index.php";
  static constexpr char kQQLoginPath[] = "/qqApp/qq/oauth/qq_login.php";
  static constexpr char kRegisterPath[] = "/reg.php";

  // `passportHost`: "scheme://host[:port]", as the endpoints give it.
  explicit LoginPagePolicy(std::string passportHost);

  // The passport host's page at `path` ("/reg.php"); "/" is its start page.
  std::string pageAddress(std::string_view path) const { return mPassportHost + std::string(path); }

  // Whether the page at `address` may hand over an account name and a
  // password.
  bool isTrustedPage(std::string_view address) const;
  // A navigation to `address`. `requestedByWindow`: the window's own load
  // of a login page (which the engine may still redirect: a redirect is the
  // page's request).
  Decision navigation(std::string_view address, bool mainFrame, bool requestedByWindow) const;
  // A page asked for a new window: an http or https address goes to the
  // browser.
  Decision newWindow(std::string_view address) const;

 private:
  const std::string mPassportHost;
  // Nothing when the passport host is no https host: then no page is trusted.
  const std::optional<std::string> mTrustedOrigin;
};

}  // namespace qv::ui
