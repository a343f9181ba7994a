#pragma once

#include <cstdint>
#include <shared_mutex>
#include <span>

#include "avs/base/Env.h"

namespace avs {

// One socket descriptor that several threads use at once: a receive thread
// blocked in it, senders, and the owner that closes it. Calls run under a
// shared hold, so the descriptor cannot be closed (and its number reused by
// another socket) while a call is inside it. Closing first shuts the socket
// down, which wakes a blocked receive, accept or connect; the descriptor is
// released once they have left.
class CSocketDescriptor {
 public:
  CSocketDescriptor() = default;
  ~CSocketDescriptor() { Close(); }
  CSocketDescriptor(const CSocketDescriptor&) = delete;
  CSocketDescriptor& operator=(const CSocketDescriptor&) = delete;

  // A new IPv4 socket of `aiType` (SOCK_DGRAM, SOCK_STREAM), closing any
  // previous one. False when the system refuses.
  bool Open(int aiType);
  bool IsOpen() const;
  // The number, or -1; for diagnostics and options only.
  int Get() const;

  // `aCall(descriptor)` with the descriptor held open; `aiClosed` without
  // one.
  template <typename Call>
  int Use(Call&& aCall, int aiClosed) const {
    std::shared_lock<std::shared_mutex> hold(mLock);
    return miDescriptor < 0 ? aiClosed : aCall(miDescriptor);
  }

  // Binds to an IPv4 address (network byte order) and a port; a port of 0
  // is replaced by the one the system chose.
  bool BindIPv4(std::uint32_t auiAddress, std::uint16_t& ausPort);

  // Connects to an IPv4 address (network byte order) and a port; blocks
  // until the system gives up.
  bool ConnectIPv4(std::uint32_t auiAddress, std::uint16_t ausPort);
  // One datagram to an IPv4 address (network byte order) and port: the
  // bytes sent, or -1 when the system refuses.
  int SendDatagram(std::uint32_t auiAddress, std::uint16_t ausPort,
                   std::span<const std::uint8_t> aData) const;
  // Waits for one datagram and returns its whole length, which may exceed
  // the buffer (then only the buffer's worth was kept), with its source;
  // 0 or less when the read fails or the socket was shut down.
  int ReceiveDatagram(std::span<std::uint8_t> aBuffer, std::uint32_t* apAddress,
                      std::uint16_t* apPort) const;
  // Sends stream bytes in order until all went or the system refused: the
  // count sent, and in `*apError` the refusal's errno (0 when all went).
  int SendAll(std::span<const std::uint8_t> aBytes, int* apError) const;
  // One read: the count, 0 at the end of the stream, -1 on failure.
  int ReceiveSome(std::span<std::uint8_t> aBuffer) const;

  // Outcome of waiting for bytes to read.
  enum class EWait { kReadable, kTimedOut, kFailed };
  // Waits until the socket has something to read (bytes, the end of the
  // stream or an error) or `aClock` reaches `aiDeadlineMs`. The clock is
  // read at least every 20 ms, so a clock that jumps is noticed soon.
  EWait WaitReadable(const IClock& aClock, std::int64_t aiDeadlineMs) const;
  // Reads exactly `aBuffer.size()` bytes by the deadline; false on time-out,
  // at the end of the stream or on failure.
  bool ReadFully(std::span<std::uint8_t> aBuffer, const IClock& aClock,
                 std::int64_t aiDeadlineMs) const;

  // Shuts the socket down both ways: blocked calls return, later ones fail
  // at once. The descriptor stays allocated until Close.
  void Shutdown();
  void Close();

 private:
  mutable std::shared_mutex mLock;
  int miDescriptor = -1;  // written under the exclusive hold
};

// What the plain sockets share: their environment (name lookup, log) and
// one descriptor.
class CSocketBase {
 public:
  CSocketBase(const CSocketBase&) = delete;
  CSocketBase& operator=(const CSocketBase&) = delete;

  // Wakes a thread blocked in the socket; it takes no more traffic.
  void Shutdown() { mDescriptor.Shutdown(); }
  // -1 when there is none.
  int Descriptor() const { return mDescriptor.Get(); }
  // Runs a call on the descriptor held open (for socket options); -1
  // without a descriptor.
  template <typename Call>
  int UseDescriptor(Call&& aCall) const {
    return mDescriptor.Use(static_cast<Call&&>(aCall), -1);
  }

 protected:
  // `aEnv`'s objects must outlive the socket.
  explicit CSocketBase(const SEnv& aEnv) : mEnv(aEnv) {}
  ~CSocketBase() = default;

  const SEnv mEnv;
  CSocketDescriptor mDescriptor;
};

}  // namespace avs
