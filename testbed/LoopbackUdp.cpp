#include "testbed/LoopbackUdp.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace testbed {

bool ToLoopbackAddress(const std::string& astrAddress, std::uint16_t ausPort, sockaddr_in* apOut) {
  std::memset(apOut, 0, sizeof(*apOut));
  apOut->sin_family = AF_INET;
  apOut->sin_port = htons(ausPort);
  if (inet_pton(AF_INET, astrAddress.c_str(), &apOut->sin_addr) != 1) {
    return false;
  }
  return (ntohl(apOut->sin_addr.s_addr) >> 24) == 127;
}

int BindLoopbackUdp(const std::string& astrAddress, std::uint16_t ausPort,
                    std::uint16_t* apBoundPort) {
  sockaddr_in address;
  if (!ToLoopbackAddress(astrAddress, ausPort, &address)) {
    return -1;
  }
  const int iSocket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (iSocket == -1) {
    return -1;
  }
  // This asks for 1048576 bytes. The system may grant less, and a refused setting is ignored.
  const int iBufferSize = 1 << 20;
  setsockopt(iSocket, SOL_SOCKET, SO_RCVBUF, &iBufferSize, sizeof(iBufferSize));
  if (bind(iSocket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    close(iSocket);
    return -1;
  }
  socklen_t length = sizeof(address);
  getsockname(iSocket, reinterpret_cast<sockaddr*>(&address), &length);
  *apBoundPort = ntohs(address.sin_port);
  return iSocket;
}

}  // namespace testbed
