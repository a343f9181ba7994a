#pragma once

#include <cstdint>
#include <string>

#include "omgSDK/RoomKernel/ONetSocket.h"

class CSendPack;
class COCriticalSection;
class IClock;
class IORandom;

// A server entry: type 2 is the account server.
struct STRU_USERADDR_INFO {
  int miType = 0;
  std::string mstrHost;
  std::uint16_t musPort = 0;
};

// The account servers' host names: the primary and two alternates. Each fits
// a pack's 30-character host field.
struct STRU_OSERVER_HOSTS {
  std::string mstrPrimary;
  std::string mstrFirstAlternate;
  std::string mstrSecondAlternate;
};

// Where the kernel's datagrams go: the account-server entry, the address a
// host name or a redirect resolved to, and the failover that moves a login
// which gets no answer from one host to the next every 5 seconds.
//
// Its fields are shared by the request threads, the network and resend
// threads and the main thread. They are guarded by the kernel's state lock,
// which the kernel also holds for its session fields: one lock for both, and
// nothing but the clock and the random source is called while this object
// holds it.
class COServerChoice final : public IONetSocketOwner {
 public:
  // A login's window without an answer before the next datagram switches host.
  static constexpr std::int64_t kFailoverWindowMs = 5000;
  static constexpr int kAccountServerType = 2;

  // `apStateLock`, `apClock` and `apRandom` must outlive this object.
  // The account-server entry starts as {2, primary host, `ausPort`}.
  COServerChoice(COCriticalSection* apStateLock, const IClock* apClock, IORandom* apRandom,
                 STRU_OSERVER_HOSTS aHosts, std::uint16_t ausPort);

  // A login starts: failover is on and its window starts now. The hosts'
  // tried marks are cleared, so each login may try every host again.
  void BeginFailover();
  // The login was answered (or the user logged out): datagrams stay where
  // they are sent.
  void EndFailover();
  bool IsFailoverActive() const;

  // Destination of a new datagram: the resolved address when there is one,
  // else the entry's host; the entry's port.
  void GetDestination(std::string* apHost, std::uint16_t* apPort) const;
  // Runs for every datagram, new or resent, just before it is queued: while
  // a login waits longer than the window, moves the pack (and the entry) to
  // the next host. Always 0.
  int ChooseServer(CSendPack* apPack);
  // A redirect during a login: datagrams go to `auiAddress` (host order) and
  // `ausPort` from now on. The caller logs in again afterwards.
  void ApplyRedirect(std::uint32_t auiAddress, std::uint16_t ausPort);

  std::string GetResolvedAddress() const;
  void SetResolvedAddress(const std::string& astrDottedAddress);
  STRU_USERADDR_INFO GetServerEntry() const;

  // The socket looked a host name up: later datagrams go to that address.
  void OnHostResolved(const char* apHost, const char* apDottedAddress) override;

 private:
  enum EHost { kPrimary = 0, kFirstAlternate = 1, kSecondAlternate = 2, kOther = 3 };

  EHost Classify(const std::string& astrHost) const;
  const std::string& HostName(EHost aeHost) const;
  // The host after `aeCurrent`, by the tried marks; a tie is drawn at random.
  // Needs the state lock.
  EHost NextHostLocked(EHost aeCurrent);

  // Constant after construction.
  COCriticalSection* const mpLock;
  const IClock* const mpClock;
  IORandom* const mpRandom;
  const STRU_OSERVER_HOSTS mHosts;

  // Guarded by *mpLock.
  STRU_USERADDR_INFO mServerEntry;
  std::string mstrResolvedAddress;  // dotted IPv4 text, or empty
  bool mbFailover = false;
  std::int64_t miWindowStartMs = 0;
  bool mbTried[3] = {false, false, false};
  std::string mstrLastHost;
};
