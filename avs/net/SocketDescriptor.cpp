/*
 * Wraps one IPv4 socket descriptor so that several threads can use it while another closes it.
 * Every system call runs inside Use under a shared hold on mLock, while Open and Close take the
 * exclusive hold only to change the stored number. Close shuts the socket down first so that
 * blocked calls return, and then waits for the exclusive hold. Interrupted calls (EINTR) are
 * retried inside the hold. WaitReadable polls in slices against an injected clock, and ReadFully
 * pairs it with ReceiveSome to read a fixed byte count by one deadline.
 */
#include "avs/net/SocketDescriptor.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "avs/net/NetAddress.h"

namespace avs {
namespace {

// Longest single wait inside WaitReadable, so that an injected clock that
// jumps is seen soon.
constexpr std::int64_t kWaitSliceMs = 20;

}  // namespace

bool CSocketDescriptor::Open(int aiType) {
  // Any earlier socket is released first; the new one is created outside the lock and published
  // under the exclusive hold.
  Close();
  // SOCK_CLOEXEC keeps the descriptor from being inherited across exec.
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
  // The port is written back only when both bind and getsockname succeed, so on failure `ausPort`
  // keeps its old value.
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
        // With a requested port of 0, getsockname reports the port the system picked, and that
        // port replaces the 0 in `ausPort`.
        bound = ntohs(actual.sin_port);
        return 0;
      },
      -1);
  // A closed descriptor yields -1 here, the same as a failed bind.
  if (result != 0) return false;
  ausPort = bound;
  return true;
}

bool CSocketDescriptor::ConnectIPv4(std::uint32_t auiAddress, std::uint16_t ausPort) {
  const sockaddr_in address = MakeSocketAddress(auiAddress, ausPort);
  return Use(
             [&](int aiDescriptor) {
               int connected = 0;
               do {
                 connected = ::connect(aiDescriptor, reinterpret_cast<const sockaddr*>(&address),
                                       sizeof(address));
               } while (connected != 0 && errno == EINTR);
               return connected;
             },
             -1) == 0;
}

int CSocketDescriptor::SendDatagram(std::uint32_t auiAddress, std::uint16_t ausPort,
                                    std::span<const std::uint8_t> aData) const {
  const sockaddr_in address = MakeSocketAddress(auiAddress, ausPort);
  return Use(
      [&](int aiDescriptor) {
        ssize_t sent = 0;
        do {
          // MSG_NOSIGNAL keeps a send error from raising SIGPIPE.
          sent = ::sendto(aiDescriptor, aData.data(), aData.size(), MSG_NOSIGNAL,
                          reinterpret_cast<const sockaddr*>(&address), sizeof(address));
        } while (sent < 0 && errno == EINTR);
        return sent < 0 ? -1 : static_cast<int>(sent);
      },
      -1);
}

int CSocketDescriptor::ReceiveDatagram(std::span<std::uint8_t> aBuffer, std::uint32_t* apAddress,
                                       std::uint16_t* apPort) const {
  sockaddr_in source{};
  const int received = Use(
      [&](int aiDescriptor) {
        ssize_t count = 0;
        do {
          socklen_t sourceLength = sizeof(source);
          // MSG_TRUNC: the datagram's real length, so a long one is seen.
          count = ::recvfrom(aiDescriptor, aBuffer.data(), aBuffer.size(), MSG_TRUNC,
                             reinterpret_cast<sockaddr*>(&source), &sourceLength);
        } while (count < 0 && errno == EINTR);
        return static_cast<int>(count);
      },
      -1);
  // The source is stored only for a positive count, so both pointers must be valid then; the
  // address stays in network byte order, and the port is converted to host order.
  if (received > 0) {
    *apAddress = source.sin_addr.s_addr;
    *apPort = ntohs(source.sin_port);
  }
  return received;
}

int CSocketDescriptor::SendAll(std::span<const std::uint8_t> aBytes, int* apError) const {
  std::size_t sent = 0;
  int error = 0;
  // Loops over partial sends. For example, 10 bytes sent as 6 and then 4 give 10 with error 0.
  while (sent < aBytes.size() && error == 0) {
    const int count = Use(
        [&](int aiDescriptor) {
          ssize_t written = 0;
          do {
            // No SIGPIPE when the peer has gone: the failure is reported here.
            written = ::send(aiDescriptor, aBytes.data() + sent, aBytes.size() - sent, MSG_NOSIGNAL);
          } while (written < 0 && errno == EINTR);
          // errno is captured inside the call, while the hold is still taken and before anything
          // else can change it.
          if (written < 0) error = errno;
          return static_cast<int>(written);
        },
        -1);
    if (count > 0) {
      sent += static_cast<std::size_t>(count);
    } else if (error == 0) {
      // A send of 0 bytes is reported as EPIPE, and Use's -1 with no errno recorded (the
      // descriptor was closed) as EBADF; either one ends the loop.
      error = count == 0 ? EPIPE : EBADF;  // nothing went, or no descriptor
    }
  }
  if (apError != nullptr) *apError = error;
  return static_cast<int>(sent);
}

int CSocketDescriptor::ReceiveSome(std::span<std::uint8_t> aBuffer) const {
  // An empty buffer gives 0 without a system call.
  if (aBuffer.empty()) return 0;
  return Use(
      [&](int aiDescriptor) {
        ssize_t count = 0;
        do {
          count = ::recv(aiDescriptor, aBuffer.data(), aBuffer.size(), 0);
        } while (count < 0 && errno == EINTR);
        return static_cast<int>(count);
      },
      -1);
}

CSocketDescriptor::EWait CSocketDescriptor::WaitReadable(const IClock& aClock,
                                                         std::int64_t aiDeadlineMs) const {
  for (;;) {
    // The time left is recomputed from the clock on every pass. For example, a deadline of 1000 at
    // time 990 polls for 10 ms; a poll that then times out returns 0 and loops, and the next pass
    // finds nothing left and returns kTimedOut.
    const std::int64_t left = aiDeadlineMs - aClock.NowMs();
    if (left <= 0) return EWait::kTimedOut;
    const int result = Use(
        [&](int aiDescriptor) {
          pollfd wait{aiDescriptor, POLLIN, 0};
          // The wait is capped at kWaitSliceMs, so the cast to int cannot overflow.
          const int ready = ::poll(&wait, 1, static_cast<int>(std::min(left, kWaitSliceMs)));
          // An interrupted poll counts as "not ready yet" and loops, while other errors and a
          // closed descriptor end as kFailed.
          if (ready < 0) return errno == EINTR ? 0 : -1;
          return ready;
        },
        -1);
    if (result < 0) return EWait::kFailed;
    if (result > 0) return EWait::kReadable;
  }
}

bool CSocketDescriptor::ReadFully(std::span<std::uint8_t> aBuffer, const IClock& aClock,
                                  std::int64_t aiDeadlineMs) const {
  std::size_t read = 0;
  while (read < aBuffer.size()) {
    // Every chunk waits against the same absolute deadline, so the whole read shares one time
    // limit. On failure the bytes read so far remain in the buffer.
    if (WaitReadable(aClock, aiDeadlineMs) != EWait::kReadable) return false;
    const int count = ReceiveSome(aBuffer.subspan(read));
    if (count <= 0) return false;
    read += static_cast<std::size_t>(count);
  }
  return true;
}

void CSocketDescriptor::Shutdown() {
  // Without a descriptor this does nothing, and the result of shutdown is ignored.
  Use([](int aiDescriptor) { return ::shutdown(aiDescriptor, SHUT_RDWR); }, 0);
}

void CSocketDescriptor::Close() {
  // Wake whoever waits inside the descriptor first; the exclusive hold
  // below is granted once they have returned.
  Shutdown();
  std::unique_lock<std::shared_mutex> hold(mLock);
  // A second Close finds -1 and returns, so closing twice is harmless.
  if (miDescriptor < 0) return;
  ::close(miDescriptor);
  miDescriptor = -1;
}

}  // namespace avs
