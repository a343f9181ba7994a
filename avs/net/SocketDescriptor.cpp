#include "avs/net/SocketDescriptor.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>

#include "avs/net/NetAddress.h"

namespace avs {

bool CSocketDescriptor::Open(int aiType) {
  Close();
  const int descriptor = ::socket(AF_INET, aiType | SOCK_CLOEXEC, 0);
  if (descriptor < 0) return false;
  std::unique_lock<std::shared_mutex> hold(mLock);
  miDescriptor = descriptor;
  return true;
}

bool CSocketDescriptor::IsOpen() const { return Get() >= 0; }

int CSocketDescriptor::Get() const {
  std::shared_lock<std::shared_mutex> hold(mLock);
  return miDescriptor;
}

bool CSocketDescriptor::BindIPv4(std::uint32_t auiAddress, std::uint16_t& ausPort) {
  const sockaddr_in address = MakeSocketAddress(auiAddress, ausPort);
  std::uint16_t bound = 0;
  const int result = Use(
      [&](int aiDescriptor) {
        if (::bind(aiDescriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
          return -1;
        }
        sockaddr_in actual{};
        socklen_t length = sizeof(actual);
        if (::getsockname(aiDescriptor, reinterpret_cast<sockaddr*>(&actual), &length) != 0) {
          return -1;
        }
        bound = ntohs(actual.sin_port);
        return 0;
      },
      -1);
  if (result != 0) return false;
  ausPort = bound;
  return true;
}

void CSocketDescriptor::Shutdown() {
  Use([](int aiDescriptor) { return ::shutdown(aiDescriptor, SHUT_RDWR); }, 0);
}

void CSocketDescriptor::Close() {
  // Wake whoever waits inside the descriptor first; the exclusive hold
  // below is granted once they have returned.
  Shutdown();
  std::unique_lock<std::shared_mutex> hold(mLock);
  if (miDescriptor < 0) return;
  ::close(miDescriptor);
  miDescriptor = -1;
}

}  // namespace avs
