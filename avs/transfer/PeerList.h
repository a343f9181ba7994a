#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "avs/base/Env.h"

namespace avs {

// One peer of the transfer layer: a room session's media server.
struct STRU_EndpointInfo {
  std::uint64_t mui64PeerId = 0;  // the room-session id
  std::string mstrAddress;        // as given: a dotted IPv4 text
  std::uint16_t musPort = 0;      // 0 until the address is set
  std::uint8_t mucDirect = 0;     // 1: straight to the peer, past a SOCKS5 relay
  std::uint32_t muiAddress = 0;   // mstrAddress as an IPv4 address, network order; 0: none
};

// The peers, at most one per id, in the order they were added.
// Thread-safe.
class CPeerList {
 public:
  // Longest address text kept (the record's field holds 20 bytes with the
  // terminator). A longer one is refused rather than cut to another
  // address.
  static constexpr std::size_t kMaxAddressLength = 19;

  // `aEnv.mpResolver` turns an address given by name into its number; it
  // must outlive the list.
  explicit CPeerList(const SEnv& aEnv) : mEnv(aEnv) {}
  CPeerList(const CPeerList&) = delete;
  CPeerList& operator=(const CPeerList&) = delete;

  // False when a peer with the id exists.
  bool Add(std::uint64_t aui64Id);
  void Remove(std::uint64_t aui64Id);
  // False when there is no such peer or the text is null or too long.
  bool SetAddress(std::uint64_t aui64Id, const char* apAddress, std::uint16_t ausPort,
                  std::uint8_t aucDirect);
  std::optional<STRU_EndpointInfo> Get(std::uint64_t aui64Id);
  // The first peer whose address and port are these (address in network
  // order); none for port 0.
  std::optional<STRU_EndpointInfo> FindBySource(std::uint32_t auiAddress, std::uint16_t ausPort);
  bool HasSource(std::uint32_t auiAddress, std::uint16_t ausPort) {
    return FindBySource(auiAddress, ausPort).has_value();
  }
  // Whether a peer with a port set has this address (network order), on
  // whatever port.
  bool HasAddress(std::uint32_t auiAddress);
  void Clear();

 private:
  const SEnv mEnv;
  std::mutex mLock;
  std::vector<STRU_EndpointInfo> mPeers;  // guarded by mLock
};

}  // namespace avs
