#include "testbed/FakeRoomServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "testbed/RoomRecords.h"

namespace testbed {
namespace {

constexpr int kWriteTimeoutMs = 5000;

[[noreturn]] void Fail(const char* apWhat) {
  throw std::runtime_error(std::string("FakeRoomServer: ") + apWhat + ": " + std::strerror(errno));
}

}  // namespace

FakeRoomServer::FakeRoomServer() : FakeRoomServer(Options{}) {}

FakeRoomServer::FakeRoomServer(const Options& aOptions) {
  miListenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (miListenFd < 0) Fail("socket");
  const int on = 1;
  ::setsockopt(miListenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  if (aOptions.miRecvBufferBytes > 0) {
    // Set before listen so that accepted connections start with it and
    // advertise a small window from their first segment.
    ::setsockopt(miListenFd, SOL_SOCKET, SO_RCVBUF, &aOptions.miRecvBufferBytes,
                 sizeof(aOptions.miRecvBufferBytes));
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(miListenFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    Fail("bind");
  }
  if (::listen(miListenFd, 128) != 0) Fail("listen");
  socklen_t length = sizeof(address);
  if (::getsockname(miListenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    Fail("getsockname");
  }
  musPort = ntohs(address.sin_port);
  miWakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (miWakeFd < 0) Fail("eventfd");
  mThread = std::thread([this] { Run(); });
}

FakeRoomServer::~FakeRoomServer() {
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mbStop = true;
  }
  Wake();
  mThread.join();
  for (auto& connection : mConnections) {
    if (connection->miFd >= 0) ::close(connection->miFd);
  }
  ::close(miListenFd);
  ::close(miWakeFd);
}

void FakeRoomServer::Wake() {
  const std::uint64_t one = 1;
  (void)!::write(miWakeFd, &one, sizeof(one));
}

void FakeRoomServer::Run() {
  std::vector<pollfd> fds;
  std::vector<Connection*> polled;
  for (;;) {
    fds.clear();
    polled.clear();
    fds.push_back({miWakeFd, POLLIN, 0});
    fds.push_back({miListenFd, POLLIN, 0});
    {
      std::lock_guard<std::mutex> lock(mMutex);
      if (mbStop) return;
      for (auto& connection : mConnections) {
        // Connections that ended, and all of them while reading is stopped,
        // stay out of the poll set: a hung-up socket would wake it for ever.
        if (connection->miFd < 0 || connection->mbPeerClosed || !mbReading) continue;
        fds.push_back({connection->miFd, POLLIN, 0});
        polled.push_back(connection.get());
      }
    }
    if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;
    if (fds[0].revents != 0) {
      std::uint64_t count = 0;
      (void)!::read(miWakeFd, &count, sizeof(count));
    }
    std::lock_guard<std::mutex> lock(mMutex);
    if (fds[1].revents & POLLIN) {
      const int fd = ::accept4(miListenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        // Each write goes out as its own segment, so a frame written byte by
        // byte really arrives in pieces.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        auto connection = std::make_unique<Connection>();
        connection->miFd = fd;
        mConnections.push_back(std::move(connection));
      }
    }
    for (std::size_t i = 0; i < polled.size(); ++i) {
      // Reset meanwhile by the test: the descriptor is gone.
      if (fds[i + 2].revents != 0 && polled[i]->miFd >= 0 && mbReading) ReadFrom(*polled[i]);
    }
    mChanged.notify_all();
  }
}

void FakeRoomServer::ReadFrom(Connection& aConnection) {
  std::uint8_t buffer[16384];
  const ssize_t received = ::recv(aConnection.miFd, buffer, sizeof(buffer), MSG_DONTWAIT);
  if (received < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
    aConnection.mbPeerClosed = true;
    return;
  }
  if (received == 0) {
    aConnection.mbPeerClosed = true;
    return;
  }
  aConnection.muiBytes += static_cast<std::size_t>(received);
  if (!aConnection.mstrDecodeError.empty()) return;
  aConnection.mPending.insert(aConnection.mPending.end(), buffer, buffer + received);
  std::size_t offset = 0;
  for (;;) {
    RoomFrame frame;
    const auto parse =
        mCodec.ParseFrame(std::span<const std::uint8_t>(aConnection.mPending).subspan(offset),
                          &frame, &aConnection.mstrDecodeError);
    if (parse != RoomFrameCodec::Parse::kFrame) break;
    offset += frame.muiFrameLength;
    aConnection.mFrames.push_back(ReceivedFrame{frame.mucFlag, frame.musSequence,
                                                std::move(frame.mBody),
                                                std::chrono::steady_clock::now()});
  }
  aConnection.mPending.erase(aConnection.mPending.begin(),
                             aConnection.mPending.begin() + static_cast<std::ptrdiff_t>(offset));
}

FakeRoomServer::Connection* FakeRoomServer::Current() {
  return muiTaken == 0 ? nullptr : mConnections[muiTaken - 1].get();
}

bool FakeRoomServer::Accept(std::chrono::milliseconds aTimeout) {
  std::unique_lock<std::mutex> lock(mMutex);
  if (!mChanged.wait_for(lock, aTimeout, [&] { return mConnections.size() > muiTaken; })) {
    return false;
  }
  ++muiTaken;
  return true;
}

std::optional<ReceivedFrame> FakeRoomServer::Receive(std::chrono::milliseconds aTimeout) {
  std::unique_lock<std::mutex> lock(mMutex);
  Connection* connection = Current();
  if (connection == nullptr) return std::nullopt;
  if (!mChanged.wait_for(lock, aTimeout, [&] { return !connection->mFrames.empty(); })) {
    return std::nullopt;
  }
  ReceivedFrame frame = std::move(connection->mFrames.front());
  connection->mFrames.pop_front();
  return frame;
}

bool FakeRoomServer::WaitForPeerClose(std::chrono::milliseconds aTimeout) {
  std::unique_lock<std::mutex> lock(mMutex);
  Connection* connection = Current();
  if (connection == nullptr) return false;
  return mChanged.wait_for(lock, aTimeout, [&] { return connection->mbPeerClosed; });
}

bool FakeRoomServer::WaitForReceivedBytes(std::size_t auiCount,
                                          std::chrono::milliseconds aTimeout) {
  std::unique_lock<std::mutex> lock(mMutex);
  Connection* connection = Current();
  if (connection == nullptr) return false;
  return mChanged.wait_for(lock, aTimeout, [&] { return connection->muiBytes >= auiCount; });
}

Bytes FakeRoomServer::BuildFrame(std::span<const std::uint8_t> aBody) {
  return mCodec.BuildFrame(aBody, musSendSequence++);
}

bool FakeRoomServer::SendFrame(std::span<const std::uint8_t> aBody) {
  return Write(BuildFrame(aBody));
}

bool FakeRoomServer::SendFrameByteByByte(std::span<const std::uint8_t> aBody) {
  const Bytes frame = BuildFrame(aBody);
  for (std::uint8_t byte : frame) {
    if (!Write(std::span<const std::uint8_t>(&byte, 1))) return false;
  }
  return true;
}

bool FakeRoomServer::SendFramesCoalesced(const std::vector<Bytes>& aBodies) {
  Bytes all;
  for (const Bytes& body : aBodies) {
    const Bytes frame = BuildFrame(body);
    all.insert(all.end(), frame.begin(), frame.end());
  }
  return Write(all);
}

bool FakeRoomServer::SendFrameSplit(std::span<const std::uint8_t> aBody, std::size_t auiSplitAt) {
  const Bytes frame = BuildFrame(aBody);
  const std::span<const std::uint8_t> bytes(frame);
  return Write(bytes.first(auiSplitAt)) && Write(bytes.subspan(auiSplitAt));
}

bool FakeRoomServer::SendFaultyFrame(Fault aFault) {
  const std::uint8_t body[] = {0x2A, 0x15, 'h', 'i'};
  Bytes frame = BuildFrame(body);
  const std::size_t n = GetLe16(&frame[3]);
  switch (aFault) {
    case Fault::kBadHead:
      frame[0] = 0x00;
      break;
    case Fault::kBadTail:
      frame[8 + n + 2] = 0x07;
      break;
    case Fault::kBadLength:
      frame[11 + n] ^= 0x08;
      break;
    case Fault::kOversizeLength:
      // Announces 65528 cipher bytes and sends only the head and one block:
      // a client that waited for the rest would wait for ever or read past
      // its cache.
      frame.resize(16);
      frame[3] = 0xF8;
      frame[4] = 0xFF;
      break;
  }
  return Write(frame);
}

bool FakeRoomServer::SendRaw(std::span<const std::uint8_t> aBytes) { return Write(aBytes); }

bool FakeRoomServer::Reply(std::span<const std::uint8_t> aInnerBody) {
  return SendFrame(BuildEnvelope(aInnerBody));
}

bool FakeRoomServer::Write(std::span<const std::uint8_t> aBytes) {
  int fd = -1;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    if (Connection* connection = Current()) fd = connection->miFd;
  }
  // Descriptors are closed only by `Reset` and the destructor, both on the
  // test's thread, so `fd` stays valid while this writes.
  if (fd < 0) return false;
  std::size_t sent = 0;
  while (sent < aBytes.size()) {
    const ssize_t n =
        ::send(fd, aBytes.data() + sent, aBytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd writable{fd, POLLOUT, 0};
      if (::poll(&writable, 1, kWriteTimeoutMs) <= 0) return false;
      continue;
    }
    return false;
  }
  return true;
}

void FakeRoomServer::StopReading() {
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mbReading = false;
  }
  Wake();
}

void FakeRoomServer::ResumeReading() {
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mbReading = true;
  }
  Wake();
}

void FakeRoomServer::Close() {
  std::lock_guard<std::mutex> lock(mMutex);
  if (Connection* connection = Current(); connection != nullptr && connection->miFd >= 0) {
    ::shutdown(connection->miFd, SHUT_WR);
  }
}

void FakeRoomServer::Reset() {
  {
    std::lock_guard<std::mutex> lock(mMutex);
    Connection* connection = Current();
    if (connection == nullptr || connection->miFd < 0) return;
    const linger abort{1, 0};
    ::setsockopt(connection->miFd, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
    ::close(connection->miFd);
    connection->miFd = -1;
  }
  Wake();
}

std::size_t FakeRoomServer::AcceptedCount() {
  std::lock_guard<std::mutex> lock(mMutex);
  return mConnections.size();
}

std::size_t FakeRoomServer::ReceivedByteCount() {
  std::lock_guard<std::mutex> lock(mMutex);
  Connection* connection = Current();
  return connection == nullptr ? 0 : connection->muiBytes;
}

std::string FakeRoomServer::DecodeError() {
  std::lock_guard<std::mutex> lock(mMutex);
  Connection* connection = Current();
  return connection == nullptr ? std::string() : connection->mstrDecodeError;
}

}  // namespace testbed
