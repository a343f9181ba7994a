#pragma once

// What the proxy and relay tests share: transports released at the end of
// a scope, a scratch relay settings file, a TCP echo peer and a receive
// helper.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "avs/net/Transport.h"
#include "testbed/AvsFakes.h"
#include "testbed/Harness.h"
#include "testbed/proxy/ThreadedTcpServer.h"

namespace proxytest {

using Bytes = std::vector<std::uint8_t>;
using std::chrono::milliseconds;
inline constexpr milliseconds kPatience(10000);

inline Bytes Text(const std::string& astrText) { return Bytes(astrText.begin(), astrText.end()); }

inline std::string MachineName() {
  char name[HOST_NAME_MAX + 1] = {};
  gethostname(name, sizeof(name) - 1);
  return name;
}

struct SReleaser {
  void operator()(avs::IUDP* apTransport) const { apTransport->Release(); }
  void operator()(avs::ITCP* apTransport) const { apTransport->Release(); }
};
using UdpPtr = std::unique_ptr<avs::IUDP, SReleaser>;
using TcpPtr = std::unique_ptr<avs::ITCP, SReleaser>;

// One datagram received through a transport.
struct SReceived {
  bool mbOk = false;
  Bytes mData;
  std::string mstrAddress;
  std::uint16_t musPort = 0;
  std::uint8_t mucDirect = 0xFF;
};

inline SReceived Receive(avs::IUDP& aTransport, int aiCapacity = 2048) {
  SReceived received;
  received.mData.resize(static_cast<std::size_t>(aiCapacity));
  int size = aiCapacity;
  received.mbOk = aTransport.RecvFrom(received.mData.data(), &size, &received.mstrAddress,
                                      &received.musPort, &received.mucDirect);
  received.mData.resize(static_cast<std::size_t>(size));
  return received;
}

// Reads exactly `auiCount` bytes of a stream transport.
inline Bytes ReceiveStream(avs::ITCP& aTransport, std::size_t auiCount) {
  Bytes bytes;
  std::uint8_t chunk[4096];
  while (bytes.size() < auiCount) {
    const int count = aTransport.Recv(chunk, static_cast<int>(std::min(sizeof(chunk), auiCount - bytes.size())));
    if (count <= 0) break;
    bytes.insert(bytes.end(), chunk, chunk + count);
  }
  return bytes;
}

// With a wait on `aClock` begun inside `aFuture`: the wait holds while
// `aiLimitMs` less 1 ms have passed and fails once `aiLimitMs` have.
inline void ExpectFailsAfter(testbed::FakeClock& aClock, std::future<bool>& aFuture,
                             std::int64_t aiLimitMs) {
  aClock.Advance(aiLimitMs - 1);
  // Two readings after the move: the first may have begun before it.
  ASSERT_TRUE(aClock.WaitForReadsAbove(aClock.Reads() + 1, kPatience));
  EXPECT_EQ(aFuture.wait_for(milliseconds(0)), std::future_status::timeout) << "still waiting";
  aClock.Advance(1);
  ASSERT_EQ(aFuture.wait_for(kPatience), std::future_status::ready);
  EXPECT_FALSE(aFuture.get());
}

// Echoes every byte back; says "hello\n" first when asked to.
class CEchoServer final : public testbed::CThreadedTcpServer {
 public:
  explicit CEchoServer(bool abGreets = false) : CThreadedTcpServer("CEchoServer"), mbGreets(abGreets) {
    Start();
  }
  ~CEchoServer() override { Stop(); }

 protected:
  void Serve(int aiFd, std::size_t) override {
    if (mbGreets && !testbed::WriteText(aiFd, "hello\n")) return;
    std::uint8_t buffer[4096];
    for (ssize_t n; (n = ::recv(aiFd, buffer, sizeof(buffer), 0)) > 0;) {
      if (!testbed::WriteAll(aiFd, {buffer, static_cast<std::size_t>(n)})) return;
    }
  }

 private:
  const bool mbGreets;
};

// A test environment whose relay settings file lives in a scratch folder.
class CProxyFixture : public ::testing::Test {
 protected:
  CProxyFixture() {
    char folder[] = "/tmp/proxy-test-XXXXXX";
    mFolder = ::mkdtemp(folder);
    mEnv.mpLog = &mLog;
    mEnv.mpResolver = &mResolver;
    mEnv.mstrRelaySettingsFile = (mFolder / "ZellSocket.ini").string();
    mResolver.Add(MachineName(), {"127.0.0.1"});
    mResolver.Add("media.example", {"127.0.0.1"});
  }
  ~CProxyFixture() override { std::filesystem::remove_all(mFolder); }

  void WriteSettings(const std::string& astrText) {
    std::ofstream(mEnv.mstrRelaySettingsFile) << astrText;
  }
  void NameRelay(const std::string& astrHost, std::uint16_t ausPort) {
    WriteSettings("[Server]\nIP=" + astrHost + "\nPort=" + std::to_string(ausPort) + "\n");
  }
  // A datagram transport of `ausKind`, created.
  UdpPtr MakeUdp(std::uint16_t ausKind, const std::string& astrProxyHost, std::uint16_t ausProxyPort,
                 const char* apUser = nullptr, const char* apPassword = nullptr) {
    avs::IUDP* transport = nullptr;
    EXPECT_TRUE(avs::CreateTransport("UDP", &transport, mEnv));
    UdpPtr owned(transport);
    EXPECT_TRUE(owned->SetProxyType(ausKind));
    EXPECT_TRUE(owned->SetProxyServer(astrProxyHost.c_str(), ausProxyPort, apUser, apPassword));
    EXPECT_TRUE(owned->Create());
    return owned;
  }
  TcpPtr MakeTcp(std::uint16_t ausKind, const std::string& astrProxyHost, std::uint16_t ausProxyPort,
                 const char* apUser = nullptr, const char* apPassword = nullptr) {
    avs::ITCP* transport = nullptr;
    EXPECT_TRUE(avs::CreateTransport("TCP", &transport, mEnv));
    TcpPtr owned(transport);
    EXPECT_TRUE(owned->Create(ausKind, astrProxyHost.c_str(), ausProxyPort, apUser, apPassword));
    return owned;
  }

  std::filesystem::path mFolder;
  testbed::RecordingLogSink mLog;
  testbed::TableNameResolver mResolver;
  avs::SEnv mEnv;
};

}  // namespace proxytest
