#include "RoomKernel/NetSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "RoomKernel/base/Diagnostics.h"
#include "RoomKernel/base/pack/NetPack.h"

namespace {

constexpr int kSocketBufferBytes = 10240;

void Log(const char* apFormat, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* apFormat, ...) {
  char line[256];
  va_list args;
  va_start(args, apFormat);
  std::vsnprintf(line, sizeof(line), apFormat, args);
  va_end(args);
  roomkernel::PrintDiagnostic(stderr, "RoomKernel: %s\n", line);
}

const char* DescribeReceiveFailure(CFrameReceiver::EResult aResult) {
  return aResult == CFrameReceiver::EResult::kFrameTooLarge ? "frame longer than the receive cache"
                                                            : "undecodable frame";
}

}  // namespace

// ---------------------------------------------------------------------------
// CNetSocket

CNetSocket::CNetSocket(CNetPack* apPack)
    : mpPack(apPack), mReceiver(apPack), mSendCache(kSendCacheSize) {
  assert(apPack != nullptr && "a socket needs a frame codec");
}

CNetSocket::~CNetSocket() { CloseSocket(); }

bool CNetSocket::Create() {
  if (miDescriptor >= 0) CloseSocket();
  miDescriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  ++muiGeneration;
  mState = ESocketState::kIdle;
  if (miDescriptor < 0) {
    Log("socket: %s", std::strerror(errno));
    return false;
  }
  return true;
}

bool CNetSocket::SetSocketOptions() {
  if (miDescriptor < 0) return false;
  const int bufferBytes = kSocketBufferBytes;
  if (::setsockopt(miDescriptor, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof(bufferBytes)) != 0 ||
      ::setsockopt(miDescriptor, SOL_SOCKET, SO_SNDBUF, &bufferBytes, sizeof(bufferBytes)) != 0) {
    Log("socket buffers: %s", std::strerror(errno));
    return false;
  }
  // Keep-alive only helps to notice a dead peer sooner; the connection works
  // without it.
  const int on = 1;
  (void)::setsockopt(miDescriptor, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on));
  // Frames are small and each is a whole request: a chat line held back
  // until the server acknowledges the previous frame waits for its delayed
  // acknowledgement, tens of milliseconds.
  (void)::setsockopt(miDescriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
  return true;
}

bool CNetSocket::Connect(const char* apIp, std::uint16_t ausPort) {
  if (miDescriptor < 0) {
    MarkBroken("connect without a descriptor");
    return false;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(ausPort);
  if (::inet_pton(AF_INET, apIp != nullptr ? apIp : "0.0.0.0", &address.sin_addr) != 1) {
    MarkBroken("connect: not a dotted IPv4 address");
    return false;
  }
  const int rc =
      ::connect(miDescriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  // A connect that completes at once is still reported through the select
  // manager once the socket is writable, so every connection starts its
  // session from the same callback. EINTR leaves a non-blocking connect
  // running in the background, like EINPROGRESS.
  if (rc != 0 && errno != EINPROGRESS && errno != EINTR) {
    Log("connect: %s", std::strerror(errno));
    MarkBroken(nullptr);
    return false;
  }
  mState = ESocketState::kConnecting;
  COAutoLock guard(&mSendLock);
  mbSendOpen = true;
  return true;
}

bool CNetSocket::FinishConnect() {
  int error = 0;
  socklen_t length = sizeof(error);
  if (::getsockopt(miDescriptor, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
  if (error != 0) {
    Log("connect: %s", std::strerror(error));
    return false;
  }
  mState = ESocketState::kConnected;
  return true;
}

bool CNetSocket::CloseSocket() {
  {
    COAutoLock guard(&mSendLock);
    mbSendOpen = false;
    miSendCacheLength = 0;
    mSendList.clear();
    muiSendListBytes = 0;
  }
  mReceiver.Clear();
  if (miDescriptor >= 0) {
    ::shutdown(miDescriptor, SHUT_RDWR);
    ::close(miDescriptor);
    miDescriptor = -1;
  }
  mState = ESocketState::kIdle;
  ++muiGeneration;
  mbBroken.store(false, std::memory_order_release);
  return true;
}

bool CNetSocket::SendData(const char* apBody, std::uint16_t ausLength) {
  bool wake = false;
  {
    COAutoLock guard(&mSendLock);
    if (!mbSendOpen || IsBroken()) return false;
    // Framed under the send lock so that the stream carries the frames in the
    // order of their sequence numbers, whichever threads send.
    char frame[kMaxFrameLength];
    int frameLength = kMaxFrameLength;
    const int packed = mpPack->Pack(apBody, ausLength, frame, &frameLength);
    if (packed <= 0) {
      Log("send: body of %u bytes refused by the frame codec (%d)", ausLength, packed);
      return false;
    }
    wake = miSendCacheLength == 0 && mSendList.empty();
    if (mSendList.empty() && miSendCacheLength + packed <= kSendCacheSize) {
      std::memcpy(mSendCache.data() + miSendCacheLength, frame, static_cast<std::size_t>(packed));
      miSendCacheLength += packed;
    } else if (muiSendListBytes + static_cast<std::size_t>(packed) > kMaxSendListBytes) {
      Log("send: %zu bytes wait unsent; the peer stopped reading", muiSendListBytes);
      mbBroken.store(true, std::memory_order_release);
      wake = true;
    } else {
      // Once anything waits in the list, every later frame queues behind it,
      // or the stream would be reordered.
      mSendList.emplace_back(frame, frame + packed);
      muiSendListBytes += static_cast<std::size_t>(packed);
    }
  }
  if (wake) Wake();
  return !IsBroken();
}

bool CNetSocket::HasQueuedData() {
  COAutoLock guard(&mSendLock);
  return miSendCacheLength > 0 || !mSendList.empty();
}

int CNetSocket::SendCacheData() {
  if (miSendCacheLength == 0) return 0;
  const ssize_t sent = ::send(miDescriptor, mSendCache.data(),
                              static_cast<std::size_t>(miSendCacheLength), MSG_NOSIGNAL);
  if (sent < 0) {
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) return 1;
    Log("send: %s", std::strerror(errno));
    return -1;
  }
  if (sent == 0) {
    Log("send: the connection took nothing");
    return -1;
  }
  if (sent < miSendCacheLength) {
    std::memmove(mSendCache.data(), mSendCache.data() + sent,
                 static_cast<std::size_t>(miSendCacheLength - sent));
    miSendCacheLength -= static_cast<int>(sent);
    return 1;
  }
  miSendCacheLength = 0;
  return 0;
}

int CNetSocket::FlushSendData() {
  COAutoLock guard(&mSendLock);
  if (miSendCacheLength == 0 && mSendList.empty()) return 2;
  for (;;) {
    const int result = SendCacheData();
    if (result != 0 || mSendList.empty()) return result;
    // The cache is empty now; refill it with whole frames, in order.
    while (!mSendList.empty() &&
           miSendCacheLength + static_cast<int>(mSendList.front().size()) <= kSendCacheSize) {
      const std::vector<char>& block = mSendList.front();
      std::memcpy(mSendCache.data() + miSendCacheLength, block.data(), block.size());
      miSendCacheLength += static_cast<int>(block.size());
      muiSendListBytes -= block.size();
      mSendList.pop_front();
    }
  }
}

bool CNetSocket::RecvData() {
  if (mState != ESocketState::kConnected) return false;
  for (;;) {
    const int room =
        mReceiver.FreeSpace() < kRecvChunkSize ? mReceiver.FreeSpace() : kRecvChunkSize;
    // Never read more than the cache can take; a full cache was refused
    // when it filled, so there is always room here.
    assert(room > 0);
    const ssize_t received =
        ::recv(miDescriptor, mReceiver.WritePointer(), static_cast<std::size_t>(room), 0);
    if (received > 0) {
      const CFrameReceiver::EResult result = mReceiver.Commit(static_cast<int>(received));
      if (result != CFrameReceiver::EResult::kOk) {
        Log("receive: %s (codec result %d); closing the connection", DescribeReceiveFailure(result),
            mReceiver.LastCodecResult());
        return false;
      }
      // A receive that filled the request may have left more behind.
      if (received == room) continue;
      return true;
    }
    if (received == 0) {
      Log("receive: the peer closed the connection");
      return false;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
    Log("receive: %s", std::strerror(errno));
    return false;
  }
}

bool CNetSocket::GetRecvData(std::vector<char>* apBody) { return mReceiver.PopBody(apBody); }

void CNetSocket::MarkBroken(const char* apWhy) {
  if (apWhy != nullptr) Log("%s", apWhy);
  mbBroken.store(true, std::memory_order_release);
  Wake();
}

void CNetSocket::Wake() {
  if (CSelectManager* manager = mpManager.load(std::memory_order_acquire)) manager->Wake();
}

// ---------------------------------------------------------------------------
// CSelectManager

CSelectManager::CSelectManager(ISelectSink* apSink) : mpSink(apSink) {
  assert(apSink != nullptr && "the select manager reports to a sink");
  miWakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (miWakeFd < 0) Log("eventfd: %s; wake-ups wait for the poll time-out", std::strerror(errno));
}

CSelectManager::~CSelectManager() {
  COAutoLock guard(&mLock);
  for (CNetSocket*& slot : mSlots) {
    if (slot != nullptr) slot->mpManager.store(nullptr, std::memory_order_release);
    slot = nullptr;
  }
  if (miWakeFd >= 0) ::close(miWakeFd);
}

bool CSelectManager::AddSocket(CNetSocket* apSocket) {
  if (apSocket == nullptr) return false;
  {
    COAutoLock guard(&mLock);
    CNetSocket** freeSlot = nullptr;
    for (CNetSocket*& slot : mSlots) {
      if (slot == apSocket) return false;
      if (slot == nullptr && freeSlot == nullptr) freeSlot = &slot;
    }
    if (freeSlot == nullptr) return false;
    *freeSlot = apSocket;
    apSocket->mpManager.store(this, std::memory_order_release);
  }
  Wake();
  return true;
}

bool CSelectManager::RemoveSocket(CNetSocket* apSocket) {
  if (apSocket == nullptr) return false;
  COAutoLock guard(&mLock);
  for (CNetSocket*& slot : mSlots) {
    if (slot == apSocket) {
      slot = nullptr;
      apSocket->mpManager.store(nullptr, std::memory_order_release);
      return true;
    }
  }
  return false;
}

int CSelectManager::GetSocketCount() {
  COAutoLock guard(&mLock);
  int count = 0;
  for (CNetSocket* slot : mSlots) count += slot != nullptr ? 1 : 0;
  return count;
}

void CSelectManager::Wake() {
  if (miWakeFd < 0) return;
  const std::uint64_t one = 1;
  // Fails only when the counter is saturated, and then a wake-up is pending.
  (void)!::write(miWakeFd, &one, sizeof(one));
}

int CSelectManager::Select(int aiTimeoutMs, bool abSleepWhileIdle) {
  mWatches.clear();
  mPollFds.clear();
  mPollFds.push_back(pollfd{miWakeFd, POLLIN, 0});
  int broken = 0;
  {
    COAutoLock guard(&mLock);
    for (CNetSocket* socket : mSlots) {
      if (socket == nullptr) continue;
      if (socket->IsBroken()) {
        mWatches.push_back(SWatch{socket, socket->GetGeneration(), -1, 0});
        ++broken;
        continue;
      }
      if (socket->GetDescriptor() < 0) continue;
      short events = 0;
      if (socket->GetState() == ESocketState::kConnecting) {
        events = POLLOUT;
      } else if (socket->GetState() == ESocketState::kConnected) {
        // Writability is watched only while frames wait, or the poll would
        // return at once on every pass.
        events = static_cast<short>(POLLIN | (socket->HasQueuedData() ? POLLOUT : 0));
      } else {
        continue;
      }
      mWatches.push_back(
          SWatch{socket, socket->GetGeneration(), static_cast<int>(mPollFds.size()), 0});
      mPollFds.push_back(pollfd{socket->GetDescriptor(), events, 0});
    }
  }

  // Decided after the look at the sockets: one registered meanwhile has
  // woken this call, so an idle wait never hides it.
  int timeoutMs = aiTimeoutMs;
  if (broken > 0) {
    timeoutMs = 0;
  } else if (mWatches.empty() && abSleepWhileIdle && miWakeFd >= 0) {
    timeoutMs = -1;
  }
  const int ready = ::poll(mPollFds.data(), mPollFds.size(), timeoutMs);
  // Drained only once the poll has seen it: a wake-up given at any time
  // before (even before this call, while the caller was still looking at its
  // stop flag) ends the poll at once, and the caller looks again after it.
  // Draining first would swallow such a wake-up and sleep without end.
  if (ready > 0 && miWakeFd >= 0 && (mPollFds[0].revents & POLLIN) != 0) {
    std::uint64_t count = 0;
    (void)!::read(miWakeFd, &count, sizeof(count));
  }
  if (ready < 0) {
    if (errno != EINTR) Log("poll: %s", std::strerror(errno));
    mWatches.clear();
    return 0;
  }
  for (SWatch& watch : mWatches) {
    watch.msReady = watch.miPollIndex < 0
                        ? POLLERR
                        : mPollFds[static_cast<std::size_t>(watch.miPollIndex)].revents;
  }
  return ready + broken;
}

int CSelectManager::Dispatch() {
  COAutoLock guard(&mLock);
  int connected = 0;
  for (const SWatch& watch : mWatches) {
    CNetSocket* const socket = watch.mpSocket;
    // The socket may have been closed, reopened or dropped since the poll;
    // what the poll saw then says nothing about it now.
    const auto current = [&] {
      for (CNetSocket* slot : mSlots) {
        if (slot == socket) return socket->GetGeneration() == watch.muiGeneration;
      }
      return false;
    };
    if (!current()) continue;
    if (socket->IsBroken()) {
      ReportError(socket);
      continue;
    }
    const short ready = watch.msReady;
    if (ready == 0) continue;

    if (socket->GetState() == ESocketState::kConnecting) {
      if ((ready & (POLLOUT | POLLERR | POLLHUP)) == 0) continue;
      const bool hungUp = (ready & POLLHUP) != 0 && (ready & POLLERR) == 0;
      if (!socket->FinishConnect() || hungUp) {
        if (hungUp) Log("connect: the peer hung up");
        ReportError(socket);
        continue;
      }
      connected = 1;
      mpSink->OnSocketConnected(socket);
      // Frames queued while connecting (the login, say) go out at once.
      if (!current()) continue;
      if (socket->FlushSendData() < 0) ReportError(socket);
      continue;
    }

    if (ready & (POLLIN | POLLERR | POLLHUP)) {
      const bool ok = socket->RecvData();
      // Frames that arrived whole before a failure are still delivered.
      DeliverBodies(socket);
      if (!current()) continue;
      if (!ok) {
        ReportError(socket);
        continue;
      }
    }
    if (ready & POLLOUT) {
      if (socket->FlushSendData() < 0) ReportError(socket);
    }
  }
  mWatches.clear();
  return connected;
}

void CSelectManager::ReportError(CNetSocket* apSocket) {
  // Unregistered before the report, so a failure is reported once even when
  // the sink leaves the socket open.
  RemoveSocket(apSocket);
  mpSink->OnSocketError(apSocket);
}

void CSelectManager::DeliverBodies(CNetSocket* apSocket) {
  std::vector<char> body;
  const std::uint64_t generation = apSocket->GetGeneration();
  while (apSocket->GetGeneration() == generation && apSocket->GetRecvData(&body)) {
    mpSink->OnSocketData(apSocket, body.data(), static_cast<std::uint16_t>(body.size()));
  }
}
