/*
 * Wraps one IPv4 datagram descriptor with an outgoing and an incoming queue. Any thread queues
 * datagrams with PushSend, which reopens a closed descriptor. FlushSend later drains that queue
 * through SendTo, which turns the host text into an address outside every lock and sends under the
 * descriptor lock. RecvFrom copies one waiting datagram into the receive queue, and RecvData hands
 * queued ones out. The generation changes on every open and close, and the drop count on every
 * Close(2), so work begun on an old descriptor or queue can tell that it is stale.
 */
#include "omgSDK/RoomKernel/ONetSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "RoomKernel/base/Common.h"
#include "RoomKernel/base/Diagnostics.h"
#include "omgSDK/RoomKernel/ONameResolver.h"

namespace {

// A host text made of digits and dots only is taken as an address, never
// looked up.
bool IsDottedText(const char* apHost) {
  // An empty text passes this test too, so it goes to ParseIPv4 and not to the resolver.
  for (const char* p = apHost; *p != '\0'; ++p) {
    if ((*p < '0' || *p > '9') && *p != '.') {
      return false;
    }
  }
  return true;
}

}  // namespace

CONetSocket::CONetSocket(IONameResolver* apResolver, IONetSocketOwner* apOwner)
    : mpResolver(apResolver), mpOwner(apOwner) {
  assert(apResolver != nullptr && "the socket needs a resolver for host names");
}

CONetSocket::~CONetSocket() { Close(2); }

void CONetSocket::SetCreatedHook(std::function<void()> aHook) {
  std::lock_guard<std::mutex> lock(mDescriptorLock);
  mCreatedHook = std::move(aHook);
}

bool CONetSocket::Create() {
  std::lock_guard<std::mutex> lock(mDescriptorLock);
  return CreateLocked();
}

bool CONetSocket::CreateLocked() {
  CloseDescriptorLocked(1);
  miDescriptor = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // Bumped whether or not socket() succeeded, so a generation read before this call never matches
  // again.
  ++muiGeneration;
  if (miDescriptor == -1) {
    roomkernel::PrintDiagnostic(stderr, "ONetSocket: no datagram socket: %s\n", std::strerror(errno));
    return false;
  }
  if (mCreatedHook) {
    mCreatedHook();
  }
  return true;
}

bool CONetSocket::SetOptions() {
  std::lock_guard<std::mutex> lock(mDescriptorLock);
  return SetOptionsLocked();
}

bool CONetSocket::SetOptionsLocked() {
  if (miDescriptor == -1) {
    return false;
  }
  const int size = kSystemBufferSize;
  const bool bReceive = setsockopt(miDescriptor, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size)) == 0;
  const bool bSend = setsockopt(miDescriptor, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size)) == 0;
  // Linux has no per-socket broken-pipe option; every send passes
  // MSG_NOSIGNAL instead.
  return bReceive && bSend;
}

int CONetSocket::Close(int aiHow) {
  // Each lock is taken and released in turn, which keeps the rule that no two of the socket's
  // locks are held together.
  if (aiHow == 2) {
    {
      std::lock_guard<std::mutex> lock(mSendLock);
      mSendQueue.Clear();
      ++muiSendQueueDrops;
    }
    std::lock_guard<std::mutex> lock(mRecvLock);
    mRecvQueue.Clear();
  }
  std::lock_guard<std::mutex> lock(mDescriptorLock);
  CloseDescriptorLocked(aiHow);
  return 1;
}

void CONetSocket::CloseDescriptorLocked(int aiHow) {
  if (miDescriptor == -1) {
    return;
  }
  // An unconnected datagram socket reports ENOTCONN here; the close is what
  // counts.
  shutdown(miDescriptor, aiHow);
  close(miDescriptor);
  miDescriptor = -1;
  // The bump lets CloseAfterError and the select manager tell that the descriptor they saw is
  // gone.
  ++muiGeneration;
}

bool CONetSocket::IsOpen() const {
  std::lock_guard<std::mutex> lock(mDescriptorLock);
  return miDescriptor != -1;
}

int CONetSocket::GetDescriptor(std::uint64_t* apGeneration) const {
  std::lock_guard<std::mutex> lock(mDescriptorLock);
  if (apGeneration != nullptr) {
    *apGeneration = muiGeneration;
  }
  return miDescriptor;
}

void CONetSocket::CloseAfterError(std::uint64_t auiGeneration) {
  std::lock_guard<std::mutex> lock(mDescriptorLock);
  // A stale generation means the failing descriptor was already closed or replaced; closing now
  // would hit its successor.
  if (auiGeneration == muiGeneration) {
    CloseDescriptorLocked(1);
  }
}

int CONetSocket::PushSend(const char* apHost, std::uint16_t ausPort, const char* apBytes,
                          int aiLength) {
  if (apBytes == nullptr || aiLength <= 0) {
    return -1;
  }
  {
    std::lock_guard<std::mutex> lock(mDescriptorLock);
    // Opening and the check share one lock hold, so two threads pushing at once make only one
    // descriptor. A failed open or failed options still leave the datagram queued.
    if (miDescriptor == -1 && CreateLocked()) {
      SetOptionsLocked();
    }
  }
  STRU_ONET_DATA_INFO item;
  item.mData.assign(apBytes, apBytes + aiLength);
  // A null host is kept as empty text and meets the dotted-address path at send time.
  item.mstrHost = apHost != nullptr ? apHost : "";
  item.musPort = ausPort;
  std::lock_guard<std::mutex> lock(mSendLock);
  mSendQueue.PushBack(std::move(item));
  return 1;
}

int CONetSocket::FlushSend() {
  std::size_t uiDue = 0;
  {
    std::lock_guard<std::mutex> lock(mSendLock);
    // The count is read once; items queued after this point wait for the next flush.
    uiDue = mSendQueue.Size();
  }
  if (uiDue == 0) {
    return 2;
  }
  // The queue is left untouched here, so everything stays queued for the next descriptor.
  if (!IsOpen()) {
    return -2;
  }
  int iResult = 2;
  // Only what was queued when the flush began: a thread that keeps queueing
  // cannot hold the network thread here.
  for (; uiDue > 0; --uiDue) {
    STRU_ONET_DATA_INFO item;
    std::uint64_t uiDrops = 0;
    {
      std::lock_guard<std::mutex> lock(mSendLock);
      if (!mSendQueue.PopFront(&item)) {
        break;
      }
      // The drop count is read under the same lock as the pop. Example: it is 3 when the item is
      // taken, a Close(2) makes it 4 during SendTo, and the item is then not put back.
      uiDrops = muiSendQueueDrops;
    }
    iResult = SendTo(item.mstrHost.c_str(), item.musPort, item.mData.data(),
                     static_cast<int>(item.mData.size()));
    if (iResult == -2) {
      // Closed meanwhile: the datagram waits, with the rest, for a new
      // socket, unless the close dropped the rest (it belongs to a session
      // that is gone).
      std::lock_guard<std::mutex> lock(mSendLock);
      if (uiDrops == muiSendQueueDrops) {
        mSendQueue.PushFront(std::move(item));
      }
      break;
    }
    // A datagram that failed otherwise is not put back: UDP may lose it
    // anyway, and the need-reply manager resends what needs an answer.
  }
  // Only the last send's result is returned. If the first of three sends gives -1 and the last
  // sends 40 bytes, the caller sees 40.
  return iResult;
}

int CONetSocket::SendTo(const char* apHost, std::uint16_t ausPort, const char* apBytes,
                        int aiLength) {
  // This early check only spares a lookup on a closed socket; the descriptor is checked again
  // under its lock before sending.
  if (!IsOpen()) {
    return -2;
  }
  if (apHost == nullptr || apBytes == nullptr || aiLength <= 0) {
    return -1;
  }
  std::uint32_t uiAddress = 0;
  if (IsDottedText(apHost)) {
    if (!CCommon::ParseIPv4(apHost, &uiAddress)) {
      roomkernel::PrintDiagnostic(stderr, "ONetSocket: dropped a datagram for \"%s\": not an IPv4 address\n",
                                  apHost);
      return -1;
    }
  } else {
    // Looked up outside every lock: a slow lookup must not hold up the
    // threads that queue datagrams meanwhile.
    if (!mpResolver->ResolveIPv4(apHost, &uiAddress)) {
      roomkernel::PrintDiagnostic(stderr, "ONetSocket: dropped a datagram for \"%s\": host not found\n",
                                  apHost);
      return -1;
    }
    if (mpOwner != nullptr) {
      // No lock is held here, so the owner may call back into the socket.
      mpOwner->OnHostResolved(apHost, CCommon::FormatIPv4(uiAddress).c_str());
    }
  }
  sockaddr_in to;
  CCommon::MakeSockAddr(uiAddress, ausPort, &to);

  std::lock_guard<std::mutex> lock(mDescriptorLock);
  // The socket may have closed while the name was looked up.
  if (miDescriptor == -1) {
    return -2;
  }
  const ssize_t n = sendto(miDescriptor, apBytes, static_cast<std::size_t>(aiLength), MSG_NOSIGNAL,
                           reinterpret_cast<const sockaddr*>(&to), sizeof(to));
  if (n > 0) {
    return static_cast<int>(n);
  }
  // FlushSend puts back only -2 results, so a datagram that gets 0 here leaves the queue.
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
    return 0;
  }
  roomkernel::PrintDiagnostic(stderr, "ONetSocket: sending %d bytes to %s:%u failed: %s\n", aiLength, apHost,
                              static_cast<unsigned>(ausPort), n < 0 ? std::strerror(errno) : "nothing sent");
  return -1;
}

CONetSocket::Read CONetSocket::RecvFrom() {
  std::array<char, kMaxDatagramSize> buffer;
  sockaddr_in from{};
  ssize_t n = -1;
  {
    std::lock_guard<std::mutex> lock(mDescriptorLock);
    if (miDescriptor == -1) {
      return Read::kNothing;
    }
    socklen_t fromLength = sizeof(from);
    // MSG_TRUNC makes the call report a datagram's real length, so one that
    // did not fit is recognised and dropped rather than queued cut short.
    // MSG_DONTWAIT: readiness can be stale (a datagram with a bad checksum
    // is discarded between the wait and the read).
    n = recvfrom(miDescriptor, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC,
                 reinterpret_cast<sockaddr*>(&from), &fromLength);
    // The source is checked under the lock because recvfrom fills it; a datagram rejected here has
    // already left the socket.
    if (n >= 0 && (fromLength < sizeof(from) || from.sin_family != AF_INET)) {
      return Read::kDropped;
    }
  }
  // A failed read, including no datagram waiting (EAGAIN), counts as nothing.
  if (n < 0) {
    return Read::kNothing;
  }
  if (n == 0) {
    return Read::kDropped;
  }
  const std::uint32_t uiAddress = ntohl(from.sin_addr.s_addr);
  const std::uint16_t usPort = ntohs(from.sin_port);
  // MSG_TRUNC makes n the real length. Example: a 12000-byte datagram gives n = 12000, which
  // exceeds the 10240-byte buffer, so it is dropped.
  if (static_cast<std::size_t>(n) > buffer.size()) {
    // Count gives nonzero only when this drop is due a log line, and that total is printed.
    if (const std::uint64_t uiDrops = mTooLong.Count()) {
      roomkernel::PrintDiagnostic(stderr,
                                  "ONetSocket: dropped a datagram of %zd bytes from %s:%u: larger than the "
                                  "%zu-byte receive buffer (%llu too long so far)\n",
                                  n, CCommon::FormatIPv4(uiAddress).c_str(), static_cast<unsigned>(usPort),
                                  buffer.size(), static_cast<unsigned long long>(uiDrops));
    }
    return Read::kDropped;
  }
  STRU_ONET_DATA_INFO item;
  item.mData.assign(buffer.data(), buffer.data() + n);
  item.muiAddress = uiAddress;
  item.musPort = usPort;
  std::lock_guard<std::mutex> lock(mRecvLock);
  mRecvQueue.PushBack(std::move(item));
  return Read::kQueued;
}

bool CONetSocket::RecvData(char* apBuffer, int aiCapacity, int* apLength, std::uint32_t* apAddress,
                           std::uint16_t* apPort) {
  assert(apBuffer != nullptr && apLength != nullptr && "RecvData needs a buffer and a length");
  if (apBuffer == nullptr || apLength == nullptr) {
    return false;
  }
  std::lock_guard<std::mutex> lock(mRecvLock);
  STRU_ONET_DATA_INFO item;
  while (mRecvQueue.PopFront(&item)) {
    // A negative capacity drops every queued datagram. Example: with capacity 512 and a queue of
    // 600 then 100 bytes, the 600-byte one is dropped and the 100-byte one is returned.
    if (aiCapacity < 0 || item.mData.size() > static_cast<std::size_t>(aiCapacity)) {
      if (const std::uint64_t uiDrops = mTooLong.Count()) {
        roomkernel::PrintDiagnostic(stderr,
                                    "ONetSocket: dropped a datagram of %zu bytes from %s:%u: larger than the "
                                    "%d-byte buffer (%llu too long so far)\n",
                                    item.mData.size(), CCommon::FormatIPv4(item.muiAddress).c_str(),
                                    static_cast<unsigned>(item.musPort), aiCapacity,
                                    static_cast<unsigned long long>(uiDrops));
      }
      continue;
    }
    // The size check above keeps this copy within aiCapacity.
    std::memcpy(apBuffer, item.mData.data(), item.mData.size());
    *apLength = static_cast<int>(item.mData.size());
    if (apAddress != nullptr) {
      *apAddress = item.muiAddress;
    }
    if (apPort != nullptr) {
      *apPort = item.musPort;
    }
    return true;
  }
  // Reached when the queue is empty, or when every remaining datagram was too long and dropped.
  return false;
}
