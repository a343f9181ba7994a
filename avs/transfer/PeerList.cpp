/*
 * Keeps the peers in one vector under one mutex. Each operation scans it linearly, by id or by
 * address and port. Lookups hand back copies, so no caller holds a reference into the vector once
 * the lock is released.
 */
#include "avs/transfer/PeerList.h"

#include <algorithm>
#include <cstring>

#include "avs/net/NetAddress.h"

namespace avs {

bool CPeerList::Add(std::uint64_t aui64Id) {
  std::lock_guard<std::mutex> lock(mLock);
  const bool known = std::any_of(mPeers.begin(), mPeers.end(), [&](const STRU_EndpointInfo& aPeer) {
    return aPeer.mui64PeerId == aui64Id;
  });
  // Ids stay unique, so Remove and SetAddress act on at most one peer.
  if (known) return false;
  STRU_EndpointInfo peer;
  peer.mui64PeerId = aui64Id;
  mPeers.push_back(std::move(peer));
  return true;
}

void CPeerList::Remove(std::uint64_t aui64Id) {
  std::lock_guard<std::mutex> lock(mLock);
  std::erase_if(mPeers, [&](const STRU_EndpointInfo& aPeer) { return aPeer.mui64PeerId == aui64Id; });
}

bool CPeerList::SetAddress(std::uint64_t aui64Id, const char* apAddress, std::uint16_t ausPort,
                           std::uint8_t aucDirect) {
  // Nineteen characters pass; a twenty-character text is refused before anything changes.
  if (apAddress == nullptr || std::strlen(apAddress) > kMaxAddressLength) return false;
  // Looked up outside the lock: a name may take a while to resolve. One
  // without an address is kept, but no datagram can match it.
  std::uint32_t address = 0;
  if (!ResolveIPv4(*mEnv.mpResolver, apAddress, &address)) address = 0;
  std::lock_guard<std::mutex> lock(mLock);
  for (STRU_EndpointInfo& peer : mPeers) {
    if (peer.mui64PeerId != aui64Id) continue;
    // All four fields change under one lock, so a lookup never sees the new address with the old
    // port; a peer removed while the name resolved makes this return false.
    peer.mstrAddress = apAddress;
    peer.musPort = ausPort;
    peer.mucDirect = aucDirect;
    peer.muiAddress = address;
    return true;
  }
  return false;
}

std::optional<STRU_EndpointInfo> CPeerList::Get(std::uint64_t aui64Id) {
  std::lock_guard<std::mutex> lock(mLock);
  for (const STRU_EndpointInfo& peer : mPeers) {
    if (peer.mui64PeerId == aui64Id) return peer;
  }
  return std::nullopt;
}

std::optional<STRU_EndpointInfo> CPeerList::FindBySource(std::uint32_t auiAddress,
                                                         std::uint16_t ausPort) {
  // A peer whose address was never set has address and port 0, so these values are refused before
  // the scan rather than matching every such peer.
  if (ausPort == 0 || auiAddress == 0) return std::nullopt;
  std::lock_guard<std::mutex> lock(mLock);
  for (const STRU_EndpointInfo& peer : mPeers) {
    if (peer.muiAddress == auiAddress && peer.musPort == ausPort) return peer;
  }
  return std::nullopt;
}

bool CPeerList::HasAddress(std::uint32_t auiAddress) {
  if (auiAddress == 0) return false;
  std::lock_guard<std::mutex> lock(mLock);
  for (const STRU_EndpointInfo& peer : mPeers) {
    // A peer given port 0 does not count here, even when it has an address.
    if (peer.muiAddress == auiAddress && peer.musPort != 0) return true;
  }
  return false;
}

void CPeerList::Clear() {
  std::lock_guard<std::mutex> lock(mLock);
  mPeers.clear();
}

}  // namespace avs
