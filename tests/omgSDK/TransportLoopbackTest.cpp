// The account transport put together the way the kernel does (server choice,
// need-reply manager, socket and select manager on a network thread) against
// three account servers on 127.0.0.1, 127.0.0.2 and 127.0.0.3.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RoomKernel/base/Lock.h"
#include "omgSDK/RoomKernel/ONetSocket.h"
#include "omgSDK/RoomKernel/OSelectManager.h"
#include "omgSDK/RoomKernel/OServerChoice.h"
#include "omgSDK/RoomKernel/base/OEvent.h"
#include "omgSDK/RoomKernel/base/pack/CSendPack.h"
#include "omgSDK/RoomKernel/base/pack/cneedreplypackmng.h"
#include "testbed/UdpPeer.h"
#include "tests/omgSDK/TransportFakes.h"

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kTimeout{5000};
const std::string kPrimary = "acs1.quaver.example";
const std::string kFirst = "acs2.quaver.example";
const std::string kSecond = "acs3.quaver.example";

class TransportLoopbackTest : public ::testing::Test, public IOPackSender {
 protected:
  void SetUp() override {
    // One port on three addresses, as the servers share the entry's port.
    for (int attempt = 0; attempt < 20 && mServers.empty(); ++attempt) {
      auto primary = std::make_unique<CUdpPeer>("127.0.0.1");
      ASSERT_TRUE(primary->IsBound());
      auto first = std::make_unique<CUdpPeer>("127.0.0.2", primary->Port());
      auto second = std::make_unique<CUdpPeer>("127.0.0.3", primary->Port());
      if (first->IsBound() && second->IsBound()) {
        mServers.push_back(std::move(primary));
        mServers.push_back(std::move(first));
        mServers.push_back(std::move(second));
      }
    }
    ASSERT_EQ(mServers.size(), 3u) << "no port free on all three loopback addresses";
    mResolver.Add(kPrimary, 0x7F000001);
    mResolver.Add(kFirst, 0x7F000002);
    mResolver.Add(kSecond, 0x7F000003);

    mChoice = std::make_unique<COServerChoice>(&mStateLock, &mClock, &mRandom,
                                               STRU_OSERVER_HOSTS{kPrimary, kFirst, kSecond},
                                               mServers[0]->Port());
    mSocket = std::make_unique<CONetSocket>(&mResolver, mChoice.get());
    ASSERT_TRUE(mSocket->Create());
    mSocket->SetOptions();
    mSelect.RegisterSocket(mSocket.get());
    mManager = std::make_unique<CNeedReplyPackMng>(this, &mClock);
    mManager->Start();

    mStop.Create(true, false);
    mNetworkThread = std::thread([this] {
      // The kernel's pass, paced more briskly than its 50 ms.
      do {
        mSelect.Dispatch(mSelect.Select(0));
      } while (mStop.Wait(2) != 0);
    });
  }

  void TearDown() override {
    mStop.Set();
    mSelect.Wake();
    if (mNetworkThread.joinable()) mNetworkThread.join();
    mManager.reset();
  }

  // The kernel's SendPack: frame, choose the server, queue on the socket.
  void SendPack(CSendPack* apPack) override {
    char datagram[1025];
    std::uint16_t length = 0;
    ASSERT_EQ(apPack->PackDatagram(datagram, &length, sizeof(datagram)), 1);
    mChoice->ChooseServer(apPack);
    mSocket->PushSend(apPack->GetHost(), apPack->GetPort(), datagram, length);
  }

  // The kernel's SendData for a request that needs an answer.
  void SendRequest(std::uint16_t ausSeq, std::uint8_t aucRetries) {
    std::string host;
    std::uint16_t port = 0;
    mChoice->GetDestination(&host, &port);
    const char body[] = "\x66\x00login";
    CSendPack pack(host.c_str(), port, body, sizeof(body) - 1, ausSeq, 0, aucRetries, true, 0,
                   "7b1e93a0d4c68f25e0a1b97c3d56f804", 102);
    pack.SetResendInterval(5);
    mManager->AddNeedReplyPack(pack);
    SendPack(&pack);
  }

  // Which server (0, 1, 2) the next datagram reaches, and its bytes.
  std::pair<int, std::vector<std::uint8_t>> NextArrival() {
    const auto deadline = std::chrono::steady_clock::now() + kTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
      for (int i = 0; i < 3; ++i) {
        if (auto datagram = mServers[i]->Receive(milliseconds(1))) {
          return {i, datagram->mBytes};
        }
      }
    }
    return {-1, {}};
  }
  std::size_t TotalReceived() {
    std::size_t total = 0;
    for (auto& server : mServers) total += server->ReceivedCount();
    return total;
  }

  std::vector<std::unique_ptr<CUdpPeer>> mServers;
  CStubResolver mResolver;
  CFakeClock mClock;
  CScriptedRandom mRandom;
  COCriticalSection mStateLock;
  std::unique_ptr<COServerChoice> mChoice;
  std::unique_ptr<CONetSocket> mSocket;
  COSelectManager mSelect;
  std::unique_ptr<CNeedReplyPackMng> mManager;
  COEvent mStop;
  std::thread mNetworkThread;
};

TEST_F(TransportLoopbackTest, AnUnansweredLoginMovesFromServerToServerThenGivesUp) {
  mChoice->BeginFailover();
  SendRequest(1, 2);
  const auto first = NextArrival();
  ASSERT_EQ(first.first, 0) << "the primary";
  EXPECT_EQ(mChoice->GetResolvedAddress(), "127.0.0.1");

  mRandom.Script({1});  // rand() + 1 even: the first alternate
  mClock.Advance(6000);
  const auto second = NextArrival();
  EXPECT_EQ(second.first, 1);
  EXPECT_EQ(second.second, first.second) << "the same datagram, framed anew";

  mClock.Advance(6000);
  const auto third = NextArrival();
  EXPECT_EQ(third.first, 2) << "primary tried, second alternate not";
  EXPECT_EQ(third.second, first.second);

  mClock.Advance(6000);
  ASSERT_TRUE(WaitUntil([&] { return mManager->PendingCount() == 0; }));
  EXPECT_EQ(TotalReceived(), 3u);

  // Once the login is over, new requests stay with the last switch.
  mChoice->EndFailover();
  mManager->Stop();
  mManager->Start();
  SendRequest(2, 0);
  EXPECT_EQ(NextArrival().first, 2);
}

TEST_F(TransportLoopbackTest, AnAnsweredRequestIsNotResent) {
  mChoice->BeginFailover();
  SendRequest(7, 2);
  auto arrival = mServers[0]->Receive(kTimeout);
  ASSERT_TRUE(arrival.has_value());
  mManager->RemovePack(7);  // its answer arrived
  mChoice->EndFailover();

  // A later request goes out; had the first been resent, it would arrive
  // before this one.
  mClock.Advance(60'000);
  SendRequest(8, 0);
  arrival = mServers[0]->Receive(kTimeout);
  ASSERT_TRUE(arrival.has_value());
  EXPECT_EQ(mManager->PendingCount(), 1u);
  mClock.Advance(6000);
  ASSERT_TRUE(WaitUntil([&] { return mManager->PendingCount() == 0; }));
  EXPECT_EQ(TotalReceived(), 2u);
}

}  // namespace
