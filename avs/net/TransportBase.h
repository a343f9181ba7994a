#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "avs/base/Env.h"
#include "avs/net/Transport.h"

namespace avs {

// The proxy a transport goes through, set before Create: the transport's
// copy of the settings that the transfer layer keeps between opens
// (CTransfer::SetProxy) and hands over at each Open.
struct SProxySettings {
  std::uint16_t musKind = kProxyNone;
  std::string mstrHost;
  std::uint16_t musPort = 1080;
  std::string mstrUser;      // empty: no authentication
  std::string mstrPassword;  // never logged

  // Stores host and port, and user and password when `apUser` is not null.
  // A text longer than its field (257 bytes for the host, 256 for the
  // others) is refused rather than cut: a cut host or password would fail
  // later, further from its cause.
  bool SetServer(const char* apHost, std::uint16_t ausPort, const char* apUser,
                 const char* apPassword);
};

// What the datagram and stream transports share: the reference count, the
// proxy settings taken before Create, and the state flags and error code.
template <typename Interface>
class CTransportBase : public Interface {
 public:
  std::int64_t AddRef() override { return miReferences.fetch_add(1) + 1; }
  std::int64_t Release() override {
    const std::int64_t count = miReferences.fetch_sub(1) - 1;
    if (count == 0) delete this;  // the sockets close as they go
    return count;
  }
  bool SetProxyType(std::uint16_t ausKind) override {
    if (!RefuseWhenCreated()) return false;
    mProxy.musKind = ausKind;
    return true;
  }
  bool SetProxyServer(const char* apHost, std::uint16_t ausPort, const char* apUser,
                      const char* apPassword) override {
    if (!RefuseWhenCreated()) return false;
    if (!mProxy.SetServer(apHost, ausPort, apUser, apPassword)) {
      LogLine(*mEnv.mpLog, "%s::SetProxyServer: a proxy setting is too long", mpName);
      return false;
    }
    return true;
  }
  std::uint16_t GetTimeout() override { return musTimeout; }
  std::uint16_t GetLastError() override { return musLastError.load(); }
  std::uint8_t IsOpen() override { return mbOpened.load() ? 1 : 0; }

 protected:
  // `apName` prefixes the log lines.
  CTransportBase(const SEnv& aEnv, const char* apName) : mEnv(aEnv), mpName(apName) {}
  ~CTransportBase() override = default;

  // False, with error 5, once created.
  bool RefuseWhenCreated() {
    if (!mbCreated) return true;
    musLastError = kTransportCreated;
    return false;
  }
  const SEnv mEnv;
  const char* const mpName;
  // Set up and torn down on the owner's thread.
  std::uint16_t musTimeout = 2000;
  bool mbCreated = false;
  SProxySettings mProxy;
  // Read and written by the traffic threads too.
  std::atomic<bool> mbOpened{false};
  std::atomic<std::uint16_t> musLastError{kTransportOk};

 private:
  std::atomic<std::int64_t> miReferences{1};
};

}  // namespace avs
