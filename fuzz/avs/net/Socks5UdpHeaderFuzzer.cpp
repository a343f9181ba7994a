// Any datagram from a SOCKS5 relay is read without passing its end, and an
// accepted header rebuilds the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "avs/net/Socks5Format.h"

namespace {

void Check(bool abCondition) {
  if (!abCondition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* apData, std::size_t aSize) {
  namespace socks5 = avs::socks5;
  const std::span<const std::uint8_t> datagram(apData, aSize);
  const auto header = socks5::ParseUdpHeader(datagram);
  if (!header) return 0;
  Check(header->muiLength <= aSize);
  const std::span<const std::uint8_t> data = datagram.subspan(header->muiLength);
  std::vector<std::uint8_t> rebuilt;
  if (header->mucAddressType == socks5::kAddressIPv4) {
    rebuilt = socks5::UdpDatagram(header->muiAddress, header->musPort, data);
  } else {
    Check(header->mucAddressType == socks5::kAddressName);
    rebuilt = *socks5::UdpDatagram(header->mstrName, header->musPort, data);
  }
  // The reserved bytes are not examined; everything from FRAG on is.
  Check(rebuilt.size() == aSize);
  Check(std::memcmp(rebuilt.data() + 2, apData + 2, aSize - 2) == 0);
  return 0;
}
