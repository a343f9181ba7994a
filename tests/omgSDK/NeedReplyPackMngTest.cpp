#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "omgSDK/RoomKernel/base/pack/CRecvPack.h"
#include "omgSDK/RoomKernel/base/pack/CSendPack.h"
#include "omgSDK/RoomKernel/base/pack/cneedreplypackmng.h"
#include "tests/omgSDK/TransportFakes.h"

namespace {

using std::chrono::milliseconds;
using ::testing::ElementsAre;

constexpr std::uint16_t kIntervalSeconds = 5;

// Records what the manager sends, and can hold a send until released.
class CRecordingSender final : public IOPackSender {
 public:
  void SendPack(CSendPack* apPack) override {
    std::unique_lock<std::mutex> lock(mLock);
    mSent.push_back(std::string(apPack->GetBody(), apPack->GetBodyLength()));
    mSeqs.push_back(apPack->GetSeq());
    mChanged.notify_all();
    mChanged.wait(lock, [this] { return !mbHold; });
  }
  bool WaitForSends(std::size_t auiCount, milliseconds aTimeout = std::chrono::seconds(5)) {
    std::unique_lock<std::mutex> lock(mLock);
    return mChanged.wait_for(lock, aTimeout, [&] { return mSent.size() >= auiCount; });
  }
  std::vector<std::string> Sent() {
    std::lock_guard<std::mutex> lock(mLock);
    return mSent;
  }
  std::vector<std::uint16_t> Seqs() {
    std::lock_guard<std::mutex> lock(mLock);
    return mSeqs;
  }
  void Hold(bool abHold) {
    {
      std::lock_guard<std::mutex> lock(mLock);
      mbHold = abHold;
    }
    mChanged.notify_all();
  }

 private:
  std::mutex mLock;
  std::condition_variable mChanged;
  std::vector<std::string> mSent;
  std::vector<std::uint16_t> mSeqs;
  bool mbHold = false;
};

CSendPack MakePack(std::uint16_t ausSeq, std::uint8_t aucRetries, const std::string& astrBody) {
  CSendPack pack("acs1.quaver.example", 8007, astrBody.data(),
                 static_cast<std::uint16_t>(astrBody.size()), ausSeq, 0, aucRetries, true, 42,
                 "0123456789abcdef0123456789abcdef", 102);
  pack.SetResendInterval(kIntervalSeconds);
  return pack;
}

class NeedReplyPackMngTest : public ::testing::Test {
 protected:
  // One pass of each thread, as the threads would run it at the fake time.
  void PassAt(std::int64_t aiMsSinceStart) {
    mClock.SetSinceStart(aiMsSinceStart);
    mManager.CheckPending();
    while (mManager.ResendOne()) {
    }
  }

  CFakeClock mClock;
  CRecordingSender mSender;
  // Not started: the tests run the threads' passes themselves.
  CNeedReplyPackMng mManager{&mSender, &mClock};
};

TEST_F(NeedReplyPackMngTest, TwoRetriesAreSentSixSecondsApartThenGivenUp) {
  const CSendPack pack = MakePack(7, 2, "login");
  mManager.AddNeedReplyPack(pack);  // the first send went out with it

  const struct {
    std::int64_t miAtMs;
    std::size_t muiResends;
    std::size_t muiPending;
  } steps[] = {
      {5999, 0, 1},                                 // five whole seconds have passed, not more
      {6000, 1, 1},                                 // the seconds clock moved on by 6
      {11999, 1, 1},                                // the next interval counts from the resend
      {12000, 2, 1}, {17999, 2, 1}, {18000, 2, 0},  // no retry left: given up, nothing is sent
      {60000, 2, 0},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.miAtMs);
    PassAt(step.miAtMs);
    EXPECT_EQ(mSender.Sent().size(), step.muiResends);
    EXPECT_EQ(mManager.PendingCount(), step.muiPending);
  }
  EXPECT_THAT(mSender.Seqs(), ElementsAre(7, 7));
}

// The interval is counted in whole seconds of the monotonic clock, so where
// in its second a request went out decides when it is first resent.
TEST_F(NeedReplyPackMngTest, FirstResendFallsOnTheSixthSecondBoundary) {
  const struct {
    std::int64_t miAddedAtMs;
    std::int64_t miFirstResendAtMs;
  } cases[] = {{0, 6000}, {500, 6000}, {999, 6000}, {1000, 7000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.miAddedAtMs);
    CFakeClock clock;
    CRecordingSender sender;
    CNeedReplyPackMng manager(&sender, &clock);
    clock.SetSinceStart(c.miAddedAtMs);
    manager.AddNeedReplyPack(MakePack(1, 1, "x"));

    clock.SetSinceStart(c.miFirstResendAtMs - 1);
    manager.CheckPending();
    EXPECT_EQ(manager.QueuedCount(), 0u);
    clock.SetSinceStart(c.miFirstResendAtMs);
    manager.CheckPending();
    EXPECT_EQ(manager.QueuedCount(), 1u);
  }
}

TEST_F(NeedReplyPackMngTest, ANewerCopyWithTheSameSequenceReplacesTheOlder) {
  mManager.AddNeedReplyPack(MakePack(65535, 2, "older"));
  mManager.AddNeedReplyPack(MakePack(65535, 2, "newer"));
  EXPECT_EQ(mManager.PendingCount(), 1u);
  PassAt(6000);
  EXPECT_THAT(mSender.Sent(), ElementsAre("newer"));
}

TEST_F(NeedReplyPackMngTest, RemovedRequestIsNeverResent) {
  mManager.AddNeedReplyPack(MakePack(3, 2, "three"));
  mManager.AddNeedReplyPack(MakePack(4, 2, "four"));
  mManager.RemovePack(3);
  mManager.RemovePack(99);  // nothing pending under it: no effect
  PassAt(6000);
  EXPECT_THAT(mSender.Sent(), ElementsAre("four"));
}

TEST_F(NeedReplyPackMngTest, AnswersAndAcknowledgementsEndARequestOtherRepliesDoNot) {
  const struct {
    std::uint8_t mucReplyType;
    bool mbEnds;
  } cases[] = {{0, false}, {1, true}, {2, true}, {3, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mucReplyType));
    mManager.ClearAll();
    mManager.AddNeedReplyPack(MakePack(500, 2, "request"));

    const std::vector<char> frame = PlainFrame(std::string("\xF5\x01", 2), 500, c.mucReplyType, 42);
    CRecvPack reply("127.0.0.1", 8007);
    ASSERT_EQ(
        reply.UnpackFrame(frame.data(), static_cast<std::uint16_t>(frame.size()), nullptr, false),
        1);
    EXPECT_EQ(mManager.OnRecvPack(reply), c.mucReplyType == 2)
        << "only a bare acknowledgement ends there";
    EXPECT_EQ(mManager.PendingCount(), c.mbEnds ? 0u : 1u);
  }
}

TEST_F(NeedReplyPackMngTest, StopDropsEveryPendingAndQueuedCopy) {
  mManager.Start();
  mSender.Hold(true);  // keep the resend thread out of the way while the copies are queued
  for (std::uint16_t seq = 1; seq <= 3; ++seq) {
    mManager.AddNeedReplyPack(MakePack(seq, 3, std::string("r").append(std::to_string(seq))));
  }
  mClock.SetSinceStart(6000);
  ASSERT_TRUE(mSender.WaitForSends(1));  // the resend thread holds the first copy
  ASSERT_TRUE(WaitUntil([&] { return mManager.QueuedCount() == 2; }));

  auto stopped = std::async(std::launch::async, [&] { return mManager.Stop(); });
  // The copy being sent must be out before Stop returns.
  EXPECT_EQ(stopped.wait_for(milliseconds(50)), std::future_status::timeout);
  mSender.Hold(false);
  EXPECT_TRUE(stopped.get());

  EXPECT_EQ(mManager.PendingCount(), 0u);
  EXPECT_EQ(mManager.QueuedCount(), 0u);
  mClock.SetSinceStart(60000);
  mManager.CheckPending();
  EXPECT_FALSE(mManager.ResendOne());
  EXPECT_EQ(mSender.Sent().size(), 1u);
}

TEST_F(NeedReplyPackMngTest, ThreadsResendWhileStarted) {
  mManager.Start();
  mManager.AddNeedReplyPack(MakePack(9, 2, "heartbeat"));
  mClock.SetSinceStart(6000);
  ASSERT_TRUE(mSender.WaitForSends(1));
  mClock.SetSinceStart(12000);
  ASSERT_TRUE(mSender.WaitForSends(2));
  mClock.SetSinceStart(18000);
  ASSERT_TRUE(WaitUntil([&] { return mManager.PendingCount() == 0; }));
  EXPECT_THAT(mSender.Sent(), ElementsAre("heartbeat", "heartbeat"));

  // A second start after a stop works the same way.
  mManager.Stop();
  mManager.Start();
  mManager.AddNeedReplyPack(MakePack(10, 1, "again"));
  mClock.SetSinceStart(24000);
  ASSERT_TRUE(mSender.WaitForSends(3));
  EXPECT_EQ(mSender.Sent().back(), "again");
}

TEST(NeedReplyPackMngLifetimeTest, DestroyingAStartedManagerWithWorkEndsBothThreads) {
  CFakeClock clock;
  CRecordingSender sender;
  {
    CNeedReplyPackMng manager(&sender, &clock);
    manager.Start();
    manager.AddNeedReplyPack(MakePack(1, 5, "pending"));
    clock.SetSinceStart(6000);
    ASSERT_TRUE(sender.WaitForSends(1));
  }
  // The test ends (rather than hangs) only when both threads were woken and
  // joined.
}

}  // namespace
