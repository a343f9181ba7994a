/*
 * Checks and stores the proxy host, port and credentials a transport keeps before Create, refusing
 * any text over its limit before any field is changed.
 */
#include "avs/net/TransportBase.h"

#include <cstring>

namespace avs {
namespace {

constexpr std::size_t kMaxHostLength = 257;
constexpr std::size_t kMaxCredentialLength = 256;

bool Fits(const char* apText, std::size_t auiMax) {
  // A null text counts as fitting, and the limit is inclusive: a 257-byte host passes, a 258-byte
  // one fails.
  return apText == nullptr || std::strlen(apText) <= auiMax;
}

}  // namespace

bool SProxySettings::SetServer(const char* apHost, std::uint16_t ausPort, const char* apUser,
                               const char* apPassword) {
  if (!Fits(apHost, kMaxHostLength) || !Fits(apUser, kMaxCredentialLength) ||
      !Fits(apPassword, kMaxCredentialLength)) {
    return false;
  }
  mstrHost = apHost != nullptr ? apHost : "";
  musPort = ausPort;
  // A null user leaves the stored user and password as they were.
  if (apUser != nullptr) {
    mstrUser = apUser;
    mstrPassword = apPassword != nullptr ? apPassword : "";
  }
  return true;
}

}  // namespace avs
