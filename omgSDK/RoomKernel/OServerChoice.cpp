#include "omgSDK/RoomKernel/OServerChoice.h"

#include <cassert>
#include <utility>

#include "RoomKernel/base/Clock.h"
#include "RoomKernel/base/Common.h"
#include "RoomKernel/base/Lock.h"
#include "omgSDK/RoomKernel/base/ORandom.h"
#include "omgSDK/RoomKernel/base/pack/CSendPack.h"

COServerChoice::COServerChoice(COCriticalSection* apStateLock, const IClock* apClock,
                               IORandom* apRandom, STRU_OSERVER_HOSTS aHosts, std::uint16_t ausPort)
    : mpLock(apStateLock), mpClock(apClock), mpRandom(apRandom), mHosts(std::move(aHosts)) {
  assert(apStateLock != nullptr && apClock != nullptr && apRandom != nullptr);
  mServerEntry = STRU_USERADDR_INFO{kAccountServerType, mHosts.mstrPrimary, ausPort};
  miWindowStartMs = mpClock->NowMs();
}

void COServerChoice::BeginFailover() {
  COAutoLock lock(mpLock);
  mbFailover = true;
  miWindowStartMs = mpClock->NowMs();
  for (bool& bTried : mbTried) {
    bTried = false;
  }
}

void COServerChoice::EndFailover() {
  COAutoLock lock(mpLock);
  mbFailover = false;
}

bool COServerChoice::IsFailoverActive() const {
  COAutoLock lock(mpLock);
  return mbFailover;
}

void COServerChoice::GetDestination(std::string* apHost, std::uint16_t* apPort) const {
  COAutoLock lock(mpLock);
  *apHost = mstrResolvedAddress.empty() ? mServerEntry.mstrHost : mstrResolvedAddress;
  *apPort = mServerEntry.musPort;
}

COServerChoice::EHost COServerChoice::Classify(const std::string& astrHost) const {
  // In this order: should two names be equal, the alternates win.
  if (astrHost == mHosts.mstrFirstAlternate) return kFirstAlternate;
  if (astrHost == mHosts.mstrSecondAlternate) return kSecondAlternate;
  if (astrHost == mHosts.mstrPrimary) return kPrimary;
  return kOther;
}

const std::string& COServerChoice::HostName(EHost aeHost) const {
  switch (aeHost) {
    case kFirstAlternate:
      return mHosts.mstrFirstAlternate;
    case kSecondAlternate:
      return mHosts.mstrSecondAlternate;
    default:
      return mHosts.mstrPrimary;
  }
}

COServerChoice::EHost COServerChoice::NextHostLocked(EHost aeCurrent) {
  if (aeCurrent == kOther) {
    // A dotted address (a redirect's) is left for the primary.
    return kPrimary;
  }
  // The two other hosts, in the order the draw names them.
  static constexpr EHost kOthers[3][2] = {
      {kFirstAlternate, kSecondAlternate},  // from the primary
      {kSecondAlternate, kPrimary},         // from the first alternate
      {kFirstAlternate, kPrimary},          // from the second alternate
  };
  const EHost eFirst = kOthers[aeCurrent][0];
  const EHost eSecond = kOthers[aeCurrent][1];
  if (mbTried[eSecond] && !mbTried[eFirst]) return eFirst;
  if (mbTried[eFirst] && !mbTried[eSecond]) return eSecond;
  // rand() + 1: even picks the first named host, odd the second.
  const long lDraw = static_cast<long>(mpRandom->Rand()) + 1;
  return lDraw % 2 == 0 ? eFirst : eSecond;
}

int COServerChoice::ChooseServer(CSendPack* apPack) {
  assert(apPack != nullptr);
  COAutoLock lock(mpLock);
  const std::int64_t iNowMs = mpClock->NowMs();
  if (mbFailover && iNowMs - miWindowStartMs > kFailoverWindowMs) {
    // The window passed without an answer: leave the host the login was
    // last sent to.
    if (mstrLastHost.empty()) {
      mstrLastHost = apPack->GetHost();
    } else {
      apPack->SetHost(mstrLastHost.c_str());
    }
    const EHost eCurrent = Classify(apPack->GetHost());
    if (eCurrent != kOther) {
      mbTried[eCurrent] = true;
    }
    if (mbTried[kPrimary] && mbTried[kFirstAlternate] && mbTried[kSecondAlternate]) {
      apPack->SetHost(mHosts.mstrPrimary.c_str());
    } else {
      apPack->SetHost(HostName(NextHostLocked(eCurrent)).c_str());
    }
    // The old host's address no longer applies; the new host is looked up
    // afresh when the socket sends.
    mstrResolvedAddress.clear();
    mstrLastHost = apPack->GetHost();
    miWindowStartMs = iNowMs;
  }
  if (mbFailover && !mstrLastHost.empty() && mstrResolvedAddress.empty()) {
    apPack->SetHost(mstrLastHost.c_str());
    mServerEntry.mstrHost = mstrLastHost;
  }
  return 0;
}

void COServerChoice::ApplyRedirect(std::uint32_t auiAddress, std::uint16_t ausPort) {
  COAutoLock lock(mpLock);
  mstrResolvedAddress = CCommon::FormatIPv4(auiAddress);
  mServerEntry = STRU_USERADDR_INFO{kAccountServerType, std::string(), ausPort};
}

std::string COServerChoice::GetResolvedAddress() const {
  COAutoLock lock(mpLock);
  return mstrResolvedAddress;
}

void COServerChoice::SetResolvedAddress(const std::string& astrDottedAddress) {
  COAutoLock lock(mpLock);
  mstrResolvedAddress = astrDottedAddress;
}

STRU_USERADDR_INFO COServerChoice::GetServerEntry() const {
  COAutoLock lock(mpLock);
  return mServerEntry;
}

void COServerChoice::OnHostResolved(const char* /*apHost*/, const char* apDottedAddress) {
  SetResolvedAddress(apDottedAddress != nullptr ? apDottedAddress : "");
}
