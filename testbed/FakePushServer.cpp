#include "testbed/FakePushServer.h"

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

namespace testbed {
namespace {

constexpr int kWriteTimeoutMs = 5000;

[[noreturn]] void Fail(const char* apWhat) {
  throw std::runtime_error(std::string("FakePushServer: ") + apWhat + ": " + std::strerror(errno));
}

}  // namespace

FakePushServer::FakePushServer(const char* apAddress) : mstrAddress(apAddress) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  if (::inet_pton(AF_INET, apAddress, &address.sin_addr) != 1 ||
      (ntohl(address.sin_addr.s_addr) >> 24) != 127) {
    throw std::invalid_argument("FakePushServer binds loopback addresses only");
  }
  miListenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (miListenFd < 0) Fail("socket");
  const int on = 1;
  ::setsockopt(miListenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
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

FakePushServer::~FakePushServer() {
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

void FakePushServer::Wake() {
  const std::uint64_t one = 1;
  (void)!::write(miWakeFd, &one, sizeof(one));
}

void FakePushServer::Run() {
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
        // A hung-up socket would wake the poll for ever.
        if (connection->miFd < 0 || connection->mbPeerClosed) continue;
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
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        auto connection = std::make_unique<Connection>();
        connection->miFd = fd;
        mConnections.push_back(std::move(connection));
      }
    }
    for (std::size_t i = 0; i < polled.size(); ++i) {
      // Reset meanwhile by the test: the descriptor is gone.
      if (fds[i + 2].revents != 0 && polled[i]->miFd >= 0) ReadFrom(*polled[i]);
    }
    mChanged.notify_all();
  }
}

void FakePushServer::ReadFrom(Connection& aConnection) {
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
  aConnection.mRaw.insert(aConnection.mRaw.end(), buffer, buffer + received);
  if (!aConnection.mstrDecodeError.empty()) return;
  aConnection.mPending.insert(aConnection.mPending.end(), buffer, buffer + received);
  std::size_t offset = 0;
  for (;;) {
    Bytes payload;
    std::size_t frameLength = 0;
    const PushParse parse =
        ParsePushFrame(std::span<const std::uint8_t>(aConnection.mPending).subspan(offset),
                       &payload, &frameLength, &aConnection.mstrDecodeError);
    if (parse != PushParse::kFrame) break;
    offset += frameLength;
    aConnection.mPayloads.push_back(
        ReceivedPush{std::move(payload), std::chrono::steady_clock::now()});
  }
  aConnection.mPending.erase(aConnection.mPending.begin(),
                             aConnection.mPending.begin() + static_cast<std::ptrdiff_t>(offset));
}

FakePushServer::Connection* FakePushServer::Current() {
  return muiTaken == 0 ? nullptr : mConnections[muiTaken - 1].get();
}

bool FakePushServer::Accept(std::chrono::milliseconds aTimeout) {
  std::unique_lock<std::mutex> lock(mMutex);
  if (!mChanged.wait_for(lock, aTimeout, [&] { return mConnections.size() > muiTaken; })) {
    return false;
  }
  ++muiTaken;
  return true;
}

std::optional<ReceivedPush> FakePushServer::Receive(std::chrono::milliseconds aTimeout) {
  std::unique_lock<std::mutex> lock(mMutex);
  Connection* connection = Current();
  if (connection == nullptr) return std::nullopt;
  if (!mChanged.wait_for(lock, aTimeout, [&] { return !connection->mPayloads.empty(); })) {
    return std::nullopt;
  }
  ReceivedPush payload = std::move(connection->mPayloads.front());
  connection->mPayloads.pop_front();
  return payload;
}

bool FakePushServer::WaitForPeerClose(std::chrono::milliseconds aTimeout) {
  std::unique_lock<std::mutex> lock(mMutex);
  Connection* connection = Current();
  if (connection == nullptr) return false;
  return mChanged.wait_for(lock, aTimeout, [&] { return connection->mbPeerClosed; });
}

bool FakePushServer::SendPayload(std::span<const std::uint8_t> aPayload) {
  return Write(BuildPushFrame(aPayload));
}

bool FakePushServer::SendLoginAck(std::uint16_t ausResult, std::span<const std::uint8_t> aPayload) {
  return SendPayload(BuildLoginAck(ausResult, aPayload));
}

bool FakePushServer::SendPushMessage(std::uint8_t aucEncoding, std::string_view aText) {
  return SendPayload(BuildPushMessage(aucEncoding, aText));
}

bool FakePushServer::SendFaultyFrame(Fault aFault) {
  Bytes frame = BuildPushFrame(BuildPushMessage(0, "lost"));
  switch (aFault) {
    case Fault::kBadHead:
      frame[0] = 0x02;
      break;
    case Fault::kBadTail:
      frame.back() = 0x06;
      break;
    case Fault::kShortTotal:
      frame[1] = 0x00;
      frame[2] = 0x05;
      break;
    case Fault::kOversizeTotal:
      // 65535 announced, a handful of bytes sent: a client that waited for
      // the rest would wait for ever or read past its cache.
      frame[1] = 0xFF;
      frame[2] = 0xFF;
      break;
  }
  return Write(frame);
}

bool FakePushServer::SendRaw(std::span<const std::uint8_t> aBytes) { return Write(aBytes); }

bool FakePushServer::Write(std::span<const std::uint8_t> aBytes) {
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

void FakePushServer::Close() {
  std::lock_guard<std::mutex> lock(mMutex);
  if (Connection* connection = Current(); connection != nullptr && connection->miFd >= 0) {
    ::shutdown(connection->miFd, SHUT_WR);
  }
}

void FakePushServer::Reset() {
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

std::size_t FakePushServer::AcceptedCount() {
  std::lock_guard<std::mutex> lock(mMutex);
  return mConnections.size();
}

Bytes FakePushServer::RawReceived() {
  std::lock_guard<std::mutex> lock(mMutex);
  Connection* connection = Current();
  return connection == nullptr ? Bytes() : connection->mRaw;
}

std::string FakePushServer::DecodeError() {
  std::lock_guard<std::mutex> lock(mMutex);
  Connection* connection = Current();
  return connection == nullptr ? std::string() : connection->mstrDecodeError;
}

}  // namespace testbed
