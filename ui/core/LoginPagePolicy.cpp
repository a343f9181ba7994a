/*
 * Judges login-panel addresses by their web origin against the passport host's https origin, which
 * is worked out once at construction. Navigations the window requested, or those in subframes, are
 * allowed unchecked. Other main-frame loads stay only within that origin; otherwise they go to the
 * browser or are refused.
 */
#include "ui/core/LoginPagePolicy.h"

#include "client/platform/Log.h"
#include "ui/core/WebAddress.h"

namespace qv::ui {

namespace {

std::optional<std::string> httpsOrigin(const std::string& host) {
  std::optional<std::string> origin = webOrigin(host);
  if (origin && origin->starts_with("https://")) return origin;
  Log("web login: the passport host %s is no https host: its pages cannot sign anyone in", host.c_str());
  return std::nullopt;
}

}  // namespace

LoginPagePolicy::LoginPagePolicy(std::string passportHost)
    : mPassportHost(std::move(passportHost)), mTrustedOrigin(httpsOrigin(mPassportHost)) {}

bool LoginPagePolicy::isTrustedPage(std::string_view address) const {
  return mTrustedOrigin && webOrigin(address) == mTrustedOrigin;
}

LoginPagePolicy::Decision LoginPagePolicy::navigation(std::string_view address, bool mainFrame,
                                                      bool requestedByWindow) const {
  // A main-frame address outside the trusted origin gets the same answer a new-window request
  // would.
  if (requestedByWindow || !mainFrame || isTrustedPage(address)) return Decision::kAllow;
  return newWindow(address);
}

LoginPagePolicy::Decision LoginPagePolicy::newWindow(std::string_view address) const {
  return isBrowsableAddress(address) ? Decision::kOpenInBrowser : Decision::kRefuse;
}

}  // namespace qv::ui
