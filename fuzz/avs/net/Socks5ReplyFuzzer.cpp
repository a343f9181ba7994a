// Any reply a proxy sends is judged from its head, and a successful one's
// address is read to exactly the length its type and first byte give.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>

#include "avs/net/Socks5Format.h"

namespace {

void Check(bool abCondition) {
  if (!abCondition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* apData, std::size_t aSize) {
  namespace socks5 = avs::socks5;
  const std::span<const std::uint8_t> reply(apData, aSize);
  // Read as the client reads: the head, then the first address byte, then
  // the rest of the address and the port.
  const std::size_t head = std::min(aSize, socks5::kReplyHeadLength);
  const int error = socks5::ReplyError(reply.first(head));
  Check(error == 0 || error == socks5::kErrorReply || error == socks5::kErrorUnreachable ||
        error == socks5::kErrorNotAllowed);
  if (error != 0 || aSize <= socks5::kReplyHeadLength) return 0;
  const std::optional<std::size_t> length =
      socks5::ReplyAddressLength(reply[3], reply[socks5::kReplyHeadLength]);
  if (!length) return 0;
  Check(*length >= 3 && *length <= 1 + 255 + 2);
  const std::span<const std::uint8_t> rest = reply.subspan(socks5::kReplyHeadLength);
  if (rest.size() < *length) return 0;
  volatile std::uint16_t port = socks5::ReplyPort(rest.first(*length));
  (void)port;
  return 0;
}
