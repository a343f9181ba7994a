// The media-server connection on a fake clock, against an endpoint that
// records what is sent through it and hands in the server's answers. The
// sent packets are read with the fake media server's own code.
#include "avs/server/RtpCommunication.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "avs/HostRecords.h"
#include "testbed/AvsFakes.h"
#include "testbed/Harness.h"
#include "testbed/NullEndPoint.h"
#include "testbed/media/MediaWire.h"
#include "tests/avs/server/ConnectionTestSupport.h"

namespace {

using namespace servertest;
using namespace testbed::media;
using std::chrono::milliseconds;

constexpr char kServer[] = "10.0.0.1";
constexpr std::uint16_t kServerPort = 6000;
constexpr char kOtherServer[] = "10.0.0.2";
constexpr std::uint16_t kOtherPort = 6001;
constexpr std::uint64_t kUser = 5;
constexpr std::uint64_t kRoom = 77;
constexpr std::uint32_t kToken = 0x11223344;

// An endpoint that records control sends and the room session, and hands
// the test's packets to the registered control receive callback.
class CRecordingEndPoint final : public testbed::NullEndPoint {
 public:
  struct SSent {
    std::string mstrAddress;
    std::uint16_t musPort = 0;
    std::int32_t miCopies = 0;
    std::int32_t miAttempts = 0;
    Bytes mPayload;
    std::uint16_t Type() const { return Le16At(mPayload, 0).value_or(0); }
  };

  bool Open(std::uint16_t ausPort) override {
    std::lock_guard<std::mutex> lock(mLock);
    mOpenTries.push_back(ausPort);
    if (static_cast<int>(mOpenTries.size()) <= miOpenFailures) return false;
    mbOpen = true;
    return true;
  }
  bool IsOpen() override {
    std::lock_guard<std::mutex> lock(mLock);
    return mbOpen;
  }
  bool AddSession(std::uint64_t aui64RoomId) override {
    std::lock_guard<std::mutex> lock(mLock);
    mSessions.push_back(aui64RoomId);
    return true;
  }
  bool SetSessionAddress(std::uint64_t, const char* apAddress, std::uint16_t ausPort,
                         std::uint8_t) override {
    std::lock_guard<std::mutex> lock(mLock);
    mSessionAddress = std::string(apAddress) + ":" + std::to_string(ausPort);
    return true;
  }
  bool SendControlPacket(const char* apAddress, std::uint16_t ausPort, std::uint8_t,
                         std::span<const std::uint8_t> aData, std::int32_t aiCopies,
                         std::int32_t aiAttempts) override {
    std::lock_guard<std::mutex> lock(mLock);
    mSent.push_back({apAddress, ausPort, aiCopies, aiAttempts, Bytes(aData.begin(), aData.end())});
    return mbSendsSucceed;
  }
  void SetControlRecvCallBack(avs::ControlRecvCallBack apCallback, void* apUser) override {
    std::lock_guard<std::mutex> lock(mLock);
    mpCallback = apCallback;
    mpUser = apUser;
  }

  // A control packet (payload type 104) or mic notice (106) from a server.
  void Deliver(const Bytes& aPayload, const char* apFrom = kServer,
               std::uint16_t ausFromPort = kServerPort, std::uint8_t aucPayloadType = kPtControl,
               std::uint16_t ausSequence = 0) {
    avs::ControlRecvCallBack callback = nullptr;
    void* user = nullptr;
    {
      std::lock_guard<std::mutex> lock(mLock);
      callback = mpCallback;
      user = mpUser;
    }
    ASSERT_NE(callback, nullptr);
    callback(user, aPayload.data(), static_cast<std::int32_t>(aPayload.size()), ausSequence, apFrom,
             ausFromPort, 0, aucPayloadType);
  }

  std::vector<SSent> Sent() {
    std::lock_guard<std::mutex> lock(mLock);
    return mSent;
  }
  std::vector<SSent> SentOfType(std::uint16_t ausType) {
    std::vector<SSent> picked;
    for (const SSent& sent : Sent()) {
      if (sent.Type() == ausType) picked.push_back(sent);
    }
    return picked;
  }
  void ClearSent() {
    std::lock_guard<std::mutex> lock(mLock);
    mSent.clear();
  }
  void SetOpen(bool abOpen) {
    std::lock_guard<std::mutex> lock(mLock);
    mbOpen = abOpen;
  }
  void SetSendsSucceed(bool abSucceed) {
    std::lock_guard<std::mutex> lock(mLock);
    mbSendsSucceed = abSucceed;
  }
  void SetOpenFailures(int aiFailures) {
    std::lock_guard<std::mutex> lock(mLock);
    miOpenFailures = aiFailures;
  }
  std::vector<std::uint16_t> OpenTries() {
    std::lock_guard<std::mutex> lock(mLock);
    return mOpenTries;
  }
  std::vector<std::uint64_t> Sessions() {
    std::lock_guard<std::mutex> lock(mLock);
    return mSessions;
  }
  std::string SessionAddress() {
    std::lock_guard<std::mutex> lock(mLock);
    return mSessionAddress;
  }
  bool HasCallback() {
    std::lock_guard<std::mutex> lock(mLock);
    return mpCallback != nullptr;
  }

 private:
  std::mutex mLock;
  bool mbOpen = true;
  bool mbSendsSucceed = true;
  int miOpenFailures = 0;
  std::vector<std::uint16_t> mOpenTries;
  std::vector<std::uint64_t> mSessions;
  std::string mSessionAddress;
  std::vector<SSent> mSent;
  avs::ControlRecvCallBack mpCallback = nullptr;
  void* mpUser = nullptr;
};

class RtpCommunicationTest : public ::testing::Test {
 protected:
  RtpCommunicationTest() { mConnection.SetEventCallBack(&CEvents::OnEvent, &mEvents); }

  // Moves the clock by `aiMs` in passes of 50 ms, each done when it returns.
  void Pass(std::int64_t aiMs) {
    for (std::int64_t done = 0; done < aiMs; done += avs::CRtpCommunication::kAlivePassMs) {
      mClock.Advance(avs::CRtpCommunication::kAlivePassMs);
      mConnection.AliveTick();
    }
  }
  // The first join, with the token set.
  void StartJoin() {
    mConnection.SetToken(kToken);
    ASSERT_TRUE(mConnection.Join(&mEndPoint, kUser, kServer, kServerPort, nullptr, kRoom));
  }
  // The first join, accepted by the server.
  void Joined() {
    StartJoin();
    mEndPoint.Deliver(JoinAnswer(kUser, 1, kToken));
    ASSERT_TRUE(mConnection.IsAttached());
    mEvents.Clear();
    mEndPoint.ClearSent();
  }

  testbed::FakeClock mClock;
  testbed::RecordingLogSink mLog;
  avs::SEnv mEnv{.mpClock = &mClock, .mpLog = &mLog};
  CEvents mEvents;
  CRecordingEndPoint mEndPoint;
  // Last, so that it goes first and stops its thread while the rest lives.
  avs::CRtpCommunication mConnection{mEnv};
};

// ---------------------------------------------------------------------
// Joining

TEST_F(RtpCommunicationTest, AnUnansweredFirstJoinRepeatsEvery50MsAndFailsAfter3s) {
  StartJoin();
  EXPECT_EQ(mEndPoint.Sessions(), (std::vector<std::uint64_t>{kRoom}));
  EXPECT_EQ(mEndPoint.SessionAddress(), "10.0.0.1:6000");
  std::vector<CRecordingEndPoint::SSent> joins = mEndPoint.SentOfType(kCtlJoin);
  ASSERT_EQ(joins.size(), 1u);
  // Every field as written: user id, the constant, the token.
  EXPECT_EQ(joins[0].mPayload, (Bytes{0x0B, 0x00, 0x05, 0, 0, 0, 0, 0, 0, 0, 0xDE, 0x02, 0x44, 0x33,
                                      0x22, 0x11}));
  EXPECT_EQ(joins[0].mstrAddress, kServer);
  EXPECT_EQ(joins[0].musPort, kServerPort);
  EXPECT_EQ(joins[0].miCopies, 1);
  EXPECT_EQ(joins[0].miAttempts, 3);

  Pass(2950);
  EXPECT_EQ(mEndPoint.SentOfType(kCtlJoin).size(), 60u);
  EXPECT_TRUE(mEvents.All().empty());
  Pass(50);
  EXPECT_EQ(mEvents.Values(kAvsEventJoinState), (std::vector<std::uint16_t>{0}));
  EXPECT_FALSE(mConnection.IsAttached());

  // The join is not repeated; alives of kind 1 go on every 10 s from the
  // start of the thread.
  Pass(7000 - 50);
  EXPECT_EQ(mEndPoint.SentOfType(kCtlJoin).size(), 60u);
  EXPECT_TRUE(mEndPoint.SentOfType(kCtlAlive).empty());
  Pass(50);
  Pass(10000);
  const std::vector<CRecordingEndPoint::SSent> alives = mEndPoint.SentOfType(kCtlAlive);
  ASSERT_EQ(alives.size(), 2u);
  EXPECT_EQ(Le16At(alives[0].mPayload, 10), 1);
  EXPECT_EQ(Le32At(alives[0].mPayload, 12), kToken);
  EXPECT_EQ(alives[0].miAttempts, 1);
  EXPECT_EQ(alives[0].mstrAddress, kServer);
  EXPECT_EQ(mEvents.All().size(), 1u);

  // A late acceptance sets the join state but does not turn the failure
  // into a join.
  mEndPoint.Deliver(JoinAnswer(kUser, 1, kToken));
  EXPECT_EQ(mConnection.JoinState(), 1);
  EXPECT_FALSE(mConnection.IsAttached());
  EXPECT_EQ(mEvents.All().size(), 1u);
}

// The alive thread sleeps until its next pass on the 50 ms grid rather than
// looking every few milliseconds; after passes it fell behind on, it waits
// for the next one on the grid, and a clock that went back cannot stall it.
TEST_F(RtpCommunicationTest, TheAliveThreadSleepsUntilItsNextPass) {
  StartJoin();
  struct {
    const char* mpCase;
    std::int64_t miAdvanceMs;
    bool mbTick;
    std::int64_t miSleepMs;
  } const steps[] = {
      {"just started", 0, false, 50},
      {"part of the way", 20, false, 30},
      {"a pass done on time", 30, true, 50},
      {"passes done late", 130, true, 20},
      {"the clock went back", -1000, false, 50},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.mpCase);
    mClock.Advance(step.miAdvanceMs);
    if (step.mbTick) mConnection.AliveTick();
    EXPECT_EQ(mConnection.AliveSleepMs(), step.miSleepMs);
  }
  EXPECT_EQ(mEndPoint.SentOfType(kCtlJoin).size(), 4u) << "the join, then one per pass at 50, 100 and 150";
}

TEST_F(RtpCommunicationTest, AnAcceptedJoinRaisesItsStateOnceAndStopsRepeating) {
  StartJoin();
  Pass(100);
  // State 0 changes nothing; a join state notice (20) sets the state
  // without an event; then the acceptance at 120 ms.
  mEndPoint.Deliver(JoinAnswer(kUser, 0, kToken));
  mClock.Advance(20);
  mEndPoint.Deliver(JoinAnswer(kUser, 1, kToken));
  EXPECT_EQ(mEvents.Values(kAvsEventJoinState), (std::vector<std::uint16_t>{1}));
  EXPECT_TRUE(mConnection.IsAttached());
  const std::size_t joins = mEndPoint.SentOfType(kCtlJoin).size();
  EXPECT_EQ(joins, 3u);
  Pass(5000);
  EXPECT_EQ(mEndPoint.SentOfType(kCtlJoin).size(), joins);
  // The same state again raises nothing.
  mEndPoint.Deliver(JoinAnswer(kUser, 1, kToken));
  mEndPoint.Deliver(JoinStateNotice(kUser, 4));
  EXPECT_EQ(mConnection.JoinState(), 4);
  EXPECT_EQ(mEvents.All().size(), 1u);
}

TEST_F(RtpCommunicationTest, AJoinStateNoticeWhileJoiningEndsTheRepetitionSilently) {
  StartJoin();
  mEndPoint.Deliver(JoinStateNotice(kUser + 1, 1));  // another user
  Pass(100);
  EXPECT_EQ(mEndPoint.SentOfType(kCtlJoin).size(), 3u);
  mEndPoint.Deliver(JoinStateNotice(kUser, 2));
  Pass(5000);
  EXPECT_EQ(mEndPoint.SentOfType(kCtlJoin).size(), 3u);
  EXPECT_TRUE(mEvents.All().empty());
}

TEST_F(RtpCommunicationTest, AnAcceptanceWithAnotherTokenRaisesTheMismatchAndTheJoinGoesOn) {
  StartJoin();
  mEndPoint.Deliver(JoinAnswer(kUser, 1, kToken + 1));
  EXPECT_EQ(mEvents.Values(kAvsEventTokenMismatch), (std::vector<std::uint16_t>{1}));
  EXPECT_EQ(mConnection.JoinState(), 0);
  EXPECT_FALSE(mConnection.IsAttached());
  // A refusal is not checked for its token.
  Pass(3000);
  EXPECT_EQ(mEndPoint.SentOfType(kCtlJoin).size(), 60u);
  EXPECT_EQ(mEvents.Values(kAvsEventJoinState), (std::vector<std::uint16_t>{0}));
}

TEST_F(RtpCommunicationTest, ARefusalIsRaisedWithItsStateAndEndsTheJoin) {
  StartJoin();
  mEndPoint.Deliver(JoinAnswer(kUser, 3, kToken + 1));
  EXPECT_EQ(mEvents.Values(kAvsEventJoinState), (std::vector<std::uint16_t>{3}));
  EXPECT_TRUE(mEvents.OfKind(kAvsEventTokenMismatch).empty());
  EXPECT_FALSE(mConnection.IsAttached());
  Pass(3000);
  EXPECT_EQ(mEndPoint.SentOfType(kCtlJoin).size(), 1u);
}

TEST_F(RtpCommunicationTest, AnswersForOthersOrFromOthersAndBrokenPacketsAreIgnored) {
  StartJoin();
  const std::vector<Bytes> junk = {
      {},
      {0x15},
      {0x15, 0x00, 0x05, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00},  // join answer without its token
      {0x47, 0x00, 0x05, 0, 0},                              // truncated token notice
      {0x65, 0x00, 1, 2, 3},                                 // truncated receive-state answer
      {0x46, 0x00},                                          // alive answer of two bytes
      {0x14, 0x00, 0x05},                                    // truncated join state
      {0xFF, 0xFF, 1, 2, 3, 4},                              // unknown type
  };
  for (const Bytes& packet : junk) mEndPoint.Deliver(packet);
  mEndPoint.Deliver(JoinAnswer(kUser + 1, 1, kToken));
  EXPECT_TRUE(mEvents.All().empty());
  EXPECT_EQ(mConnection.JoinState(), 0);
  EXPECT_GE(mLog.CountContaining("dropped"), 5u);
  // Still joining.
  mEndPoint.Deliver(JoinAnswer(kUser, 1, kToken));
  EXPECT_TRUE(mConnection.IsAttached());
}

// A join with a name sends 103 and reads the answer as 102 whatever its
// type says; the token is not checked.
TEST_F(RtpCommunicationTest, AJoinWithANameReadsItsAnswerInTheNameLayout) {
  mConnection.SetLoginName(kToken, "Ann", 0xABCD);
  ASSERT_TRUE(mConnection.Join(&mEndPoint, kUser, kServer, kServerPort, nullptr, kRoom));
  const std::vector<CRecordingEndPoint::SSent> joins = mEndPoint.SentOfType(kCtlJoinName);
  ASSERT_EQ(joins.size(), 1u);
  const Bytes& payload = joins[0].mPayload;
  ASSERT_EQ(payload.size(), 84u);
  EXPECT_EQ(Le64At(payload, 2), kUser);
  EXPECT_EQ(Le16At(payload, 10), 734);
  EXPECT_EQ(Le32At(payload, 12), kToken);
  EXPECT_EQ(std::string(payload.begin() + 16, payload.begin() + 20), std::string("Ann\0", 4));
  EXPECT_EQ(Bytes(payload.begin() + 19, payload.begin() + 80), Bytes(61, 0));
  EXPECT_EQ(Le32At(payload, 80), 0xABCDu);
  EXPECT_EQ(mConnection.GetToken(), kToken);

  // A plain 16-byte answer is too short for the name layout.
  mEndPoint.Deliver(JoinAnswer(kUser, 1, kToken));
  EXPECT_TRUE(mEvents.All().empty());
  // Type 21 in the name layout, another token, state in the low half of the
  // last field.
  Bytes answer = JoinNameAnswer(kUser, kToken + 9, "Ann", 0x00070001);
  answer[0] = 21;
  mEndPoint.Deliver(answer);
  EXPECT_EQ(mEvents.Values(kAvsEventJoinState), (std::vector<std::uint16_t>{1}));
  EXPECT_TRUE(mConnection.IsAttached());

  // A name of 64 characters or more keeps 63 and its terminator.
  mConnection.SetLoginName(kToken, std::string(80, 'n').c_str(), 0);
  EXPECT_TRUE(mConnection.SendJoinRq(kServer, kServerPort));
  const Bytes named = mEndPoint.SentOfType(kCtlJoinName).back().mPayload;
  EXPECT_EQ(named[16 + 62], 'n');
  EXPECT_EQ(named[16 + 63], 0);

  // The join check is plain whatever the mode; a failed named join says so.
  EXPECT_TRUE(mConnection.SendJoinCheck());
  EXPECT_EQ(mEndPoint.Sent().back().Type(), kCtlJoin);
  mEndPoint.SetSendsSucceed(false);
  EXPECT_FALSE(mConnection.SendJoinRq(kServer, kServerPort));
  EXPECT_EQ(mLog.CountContaining("CRtpCommunication::SendJoinRq700 发送数据包失败!"), 1u);
  // SetToken leaves the name mode.
  mConnection.SetToken(3);
  mEndPoint.SetSendsSucceed(true);
  EXPECT_TRUE(mConnection.SendJoinRq(kServer, kServerPort));
  EXPECT_EQ(mEndPoint.Sent().back().Type(), kCtlJoin);
}

TEST_F(RtpCommunicationTest, AJoinWhileAttachedSwitchesToATargetAndLeavesTheCurrentServer) {
  Joined();
  ASSERT_TRUE(mConnection.Join(&mEndPoint, kUser + 100, kOtherServer, kOtherPort, nullptr, kRoom + 1));
  // The user id and the room session stay those of the first join.
  EXPECT_EQ(mEndPoint.Sessions(), (std::vector<std::uint64_t>{kRoom}));
  Pass(100);
  const std::vector<CRecordingEndPoint::SSent> joins = mEndPoint.SentOfType(kCtlJoin);
  ASSERT_EQ(joins.size(), 3u);
  for (const auto& join : joins) {
    EXPECT_EQ(join.mstrAddress, kOtherServer);
    EXPECT_EQ(join.musPort, kOtherPort);
    EXPECT_EQ(Le64At(join.mPayload, 2), kUser);
  }
  // The switch window is far longer than the first join's.
  Pass(10000);
  EXPECT_TRUE(mEvents.All().empty());
  mEndPoint.Deliver(JoinAnswer(kUser, 1, kToken), kOtherServer, kOtherPort);
  EXPECT_EQ(mEvents.Values(kAvsEventJoinState), (std::vector<std::uint16_t>{1}));
  const std::vector<CRecordingEndPoint::SSent> leaves = mEndPoint.SentOfType(kCtlLeave);
  ASSERT_EQ(leaves.size(), 1u);
  EXPECT_EQ(leaves[0].mstrAddress, kServer);
  EXPECT_EQ(leaves[0].miAttempts, 3);
  // Alives still go to the current server.
  mEndPoint.ClearSent();
  Pass(10000);
  const std::vector<CRecordingEndPoint::SSent> alives = mEndPoint.SentOfType(kCtlAlive);
  ASSERT_FALSE(alives.empty());
  EXPECT_EQ(alives[0].mstrAddress, kServer);
}

TEST_F(RtpCommunicationTest, ABadServerTextOrEndpointChangesNothing) {
  mConnection.SetToken(kToken);
  EXPECT_FALSE(mConnection.Join(&mEndPoint, kUser, nullptr, kServerPort, nullptr, kRoom));
  EXPECT_FALSE(mConnection.Join(&mEndPoint, kUser, "123456789.1234567890", kServerPort, nullptr, kRoom));
  EXPECT_FALSE(mConnection.Join(nullptr, kUser, kServer, kServerPort, nullptr, kRoom));
  EXPECT_FALSE(mConnection.OpenAndJoin(&mEndPoint, kUser, kRoom, "123456789.1234567890", 1, nullptr));
  EXPECT_FALSE(mConnection.Attach(&mEndPoint, kUser, kRoom, nullptr, 1));
  EXPECT_TRUE(mEndPoint.Sent().empty());
  EXPECT_TRUE(mEndPoint.Sessions().empty());
  // Nineteen characters are a server.
  EXPECT_TRUE(mConnection.Join(&mEndPoint, kUser, "123.123.123.123.123", kServerPort, nullptr, kRoom));
  // Without an endpoint, the single sends fail.
  avs::CRtpCommunication idle(mEnv);
  EXPECT_FALSE(idle.SendAlive(1));
  EXPECT_FALSE(idle.SendLeave());
  EXPECT_FALSE(idle.SendJoinCheck());
  EXPECT_TRUE(idle.Disconnect());
}

// ---------------------------------------------------------------------
// Token notices

TEST_F(RtpCommunicationTest, ATokenNoticeReplacesTheTokenAndCountsAsAJoinAnswer) {
  StartJoin();
  mEndPoint.Deliver(TokenNotice(kUser, 1, 0x99));
  EXPECT_EQ(mConnection.GetToken(), 0x99u);
  EXPECT_EQ(mEvents.Values(kAvsEventJoinState), (std::vector<std::uint16_t>{1}));
  EXPECT_TRUE(mEvents.OfKind(kAvsEventTokenMismatch).empty());
  EXPECT_TRUE(mConnection.IsAttached());
  // The new token goes out from now on.
  EXPECT_TRUE(mConnection.SendAlive(1));
  EXPECT_EQ(Le32At(mEndPoint.Sent().back().mPayload, 12), 0x99u);
}

// Only the server this connection joined may change this user's token.
TEST_F(RtpCommunicationTest, ATokenNoticeForAnotherUserOrFromAnotherServerIsRefused) {
  Joined();
  mEndPoint.Deliver(TokenNotice(kUser + 1, 1, 0x55));
  mEndPoint.Deliver(TokenNotice(kUser, 1, 0x66), "10.9.9.9", kServerPort);
  mEndPoint.Deliver(TokenNotice(kUser, 1, 0x77), kServer, kServerPort + 1);
  EXPECT_EQ(mConnection.GetToken(), kToken);
  EXPECT_EQ(mLog.CountContaining("ignored a token notice"), 3u);
  EXPECT_TRUE(mEvents.All().empty());
  // Not counted as a notice either: the silent-link watch does not report.
  for (int report = 0; report < 3; ++report) {
    mConnection.OnFewPackets();
    Pass(1000);
  }
  EXPECT_TRUE(mEvents.OfKind(kAvsEventLinkLost).empty());
}

// ---------------------------------------------------------------------
// Alive and the silent-link watch

TEST_F(RtpCommunicationTest, ThreeSilentWatchesAfterATokenNoticeReportALostLink) {
  Joined();
  mEndPoint.Deliver(TokenNotice(kUser, 1, kToken));
  for (int report = 0; report < 3; ++report) {
    SCOPED_TRACE(report);
    mEndPoint.ClearSent();
    EXPECT_EQ(mConnection.OnFewPackets(), 0);
    Pass(950);
    // Alives of kind 100 with 900, 600 and 300 ms left.
    const std::vector<CRecordingEndPoint::SSent> alives = mEndPoint.SentOfType(kCtlAlive);
    ASSERT_EQ(alives.size(), 3u);
    for (const auto& alive : alives) {
      EXPECT_EQ(Le16At(alive.mPayload, 10), 100);
      EXPECT_EQ(alive.miAttempts, 1);
    }
    EXPECT_TRUE(mEvents.OfKind(kAvsEventLinkLost).empty());
    Pass(50);
    Pass(4000);
  }
  EXPECT_EQ(mEvents.Values(kAvsEventLinkLost), (std::vector<std::uint16_t>{0}));
  // The count starts again.
  mConnection.OnFewPackets();
  Pass(1000);
  EXPECT_EQ(mEvents.OfKind(kAvsEventLinkLost).size(), 1u);
}

TEST_F(RtpCommunicationTest, WithoutATokenNoticeSilentWatchesReportNothing) {
  Joined();
  for (int report = 0; report < 4; ++report) {
    mConnection.OnFewPackets();
    Pass(5000);
  }
  EXPECT_TRUE(mEvents.All().empty());
  EXPECT_EQ(mEndPoint.SentOfType(kCtlAlive).size(), 4u * 3 + 2);
}

TEST_F(RtpCommunicationTest, AnAliveAnswerEndsAWatchAndClearsTheReports) {
  Joined();
  mEndPoint.Deliver(TokenNotice(kUser, 1, kToken));
  mConnection.OnFewPackets();
  Pass(1000);
  mConnection.OnFewPackets();
  Pass(1000);
  mConnection.OnFewPackets();
  Pass(350);
  mEndPoint.ClearSent();
  mEndPoint.Deliver(AliveAnswer(kUser));
  Pass(1000);
  EXPECT_TRUE(mEndPoint.SentOfType(kCtlAlive).empty());
  EXPECT_TRUE(mEvents.OfKind(kAvsEventLinkLost).empty());
  // The count starts from 0: two more watches report nothing, a third does.
  for (int report = 0; report < 2; ++report) {
    mConnection.OnFewPackets();
    Pass(1000);
  }
  EXPECT_TRUE(mEvents.OfKind(kAvsEventLinkLost).empty());
  // Outside a watch an alive answer does nothing.
  mEndPoint.Deliver(AliveAnswer(kUser));
  mConnection.OnFewPackets();
  Pass(1000);
  EXPECT_EQ(mEvents.OfKind(kAvsEventLinkLost).size(), 1u);
}

// ---------------------------------------------------------------------
// Receive states and mic notices

TEST_F(RtpCommunicationTest, ReceiveStateChangesAreNumberedPerMicAndKindAndOnlyTheLatestAnswerCounts) {
  Joined();
  for (const auto& [mic, kind] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
           {0, 1}, {4, 1}, {1, 0}, {1, 3}}) {
    EXPECT_FALSE(mConnection.ChangeUserRecvState(mic, 1, kind, 1));
  }
  EXPECT_EQ(mLog.CountContaining("CRtpCommunication::ChangeUserRecvState 修改音视频状态失败！"), 4u);
  EXPECT_TRUE(mEndPoint.Sent().empty());

  EXPECT_TRUE(mConnection.ChangeUserRecvState(2, 0x500, 2, 1));
  EXPECT_TRUE(mConnection.ChangeUserRecvState(2, 0x500, 2, 0));
  EXPECT_TRUE(mConnection.ChangeUserRecvState(1, 0x400, 1, 1));
  const std::vector<CRecordingEndPoint::SSent> changes = mEndPoint.SentOfType(kCtlRecvState);
  ASSERT_EQ(changes.size(), 3u);
  const std::optional<SRecvState> second = ReadRecvState(changes[1].mPayload);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->mui64UserId, kUser);
  EXPECT_EQ(second->muiMic, 2u);
  EXPECT_EQ(second->muiChannelId, 0x500u);
  EXPECT_EQ(second->muiMediaKind, 2u);
  EXPECT_EQ(second->muiState, 0u);
  EXPECT_EQ(second->muiCounter, 2u);
  EXPECT_EQ(ReadRecvState(changes[2].mPayload)->muiCounter, 1u);  // its own count
  EXPECT_EQ(changes[0].miCopies, 10);
  EXPECT_EQ(changes[0].miAttempts, 3);
  EXPECT_EQ(changes[0].mstrAddress, kServer);

  // The stale answer, one for another user and one for an unknown pair
  // raise nothing; the latest does.
  SRecvState answer = *ReadRecvState(changes[0].mPayload);
  mEndPoint.Deliver(RecvStateAnswer(answer));
  answer = *second;
  answer.mui64UserId = kUser + 1;
  mEndPoint.Deliver(RecvStateAnswer(answer));
  answer = *second;
  answer.muiMic = 9;  // a pair never changed counts 0
  answer.muiCounter = 1;
  mEndPoint.Deliver(RecvStateAnswer(answer));
  EXPECT_TRUE(mEvents.All().empty());
  mEndPoint.Deliver(RecvStateAnswer(*second));
  const std::vector<CEvents::SEvent> events = mEvents.OfKind(kAvsEventRecvState);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].mState.mui64UserId, kUser);
  EXPECT_EQ(events[0].mState.muiMic, 2u);
  EXPECT_EQ(events[0].mState.muiChannelId, 0x500u);
  EXPECT_EQ(events[0].mState.muiMediaKind, 2u);
  EXPECT_EQ(events[0].mState.muiState, 0u);

  // The counts start again after a disconnect.
  ASSERT_TRUE(mConnection.Disconnect());
  EXPECT_FALSE(mConnection.ChangeUserRecvState(2, 0x500, 2, 1));  // no endpoint
  Joined();
  EXPECT_TRUE(mConnection.ChangeUserRecvState(2, 0x500, 2, 1));
  EXPECT_EQ(ReadRecvState(mEndPoint.SentOfType(kCtlRecvState).back().mPayload)->muiCounter, 2u);
}

TEST_F(RtpCommunicationTest, MicNoticesRaiseOnlyNewerOnesAndAllAreAcknowledged) {
  Joined();
  const std::vector<std::uint16_t> sequences = {5, 5, 4, 6, 0};
  for (const std::uint16_t sequence : sequences) {
    const Bytes payload = {0xA0, static_cast<std::uint8_t>(sequence)};
    mEndPoint.Deliver(payload, kServer, kServerPort, kPtMicNotice, sequence);
  }
  const std::vector<CEvents::SEvent> events = mEvents.OfKind(kAvsEventMicNotice);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].musNoticeSequence, 5);
  EXPECT_EQ(events[0].mNotice, (Bytes{0xA0, 5}));
  EXPECT_EQ(events[1].musNoticeSequence, 6);
  const std::vector<CRecordingEndPoint::SSent> acks = mEndPoint.SentOfType(kCtlMicNoticeAck);
  ASSERT_EQ(acks.size(), sequences.size());
  for (std::size_t i = 0; i < acks.size(); ++i) {
    EXPECT_EQ(acks[i].mPayload.size(), 14u);
    EXPECT_EQ(Le64At(acks[i].mPayload, 2), kUser);
    EXPECT_EQ(Le32At(acks[i].mPayload, 10), sequences[i]);
    EXPECT_EQ(acks[i].miCopies, 1);
    EXPECT_EQ(acks[i].miAttempts, 0);
    EXPECT_EQ(acks[i].mstrAddress, kServer);
  }
  // Numbers go round: after 60000, 2 is newer and 65535 older.
  for (const std::uint16_t sequence : {30000, 60000, 2}) {
    mEndPoint.Deliver({1}, kServer, kServerPort, kPtMicNotice, sequence);
  }
  mEndPoint.Deliver({1}, kServer, kServerPort, kPtMicNotice, 65535);
  EXPECT_EQ(mEvents.OfKind(kAvsEventMicNotice).size(), 5u);
  // An empty notice is still a notice; a failed acknowledgement says so.
  mEndPoint.SetSendsSucceed(false);
  mEndPoint.Deliver({}, kServer, kServerPort, kPtMicNotice, 3);
  EXPECT_EQ(mEvents.OfKind(kAvsEventMicNotice).size(), 6u);
  EXPECT_EQ(mLog.CountContaining("CRtpCommunication::SendMicNotifyRS 发送数据包失败!"), 1u);
}

// ---------------------------------------------------------------------
// Leaving, open-and-join, attach

TEST_F(RtpCommunicationTest, DisconnectLeavesOnlyWhileTheEndpointIsOpenAndStopsEverything) {
  Joined();
  ASSERT_TRUE(mConnection.Disconnect());
  std::vector<CRecordingEndPoint::SSent> leaves = mEndPoint.SentOfType(kCtlLeave);
  ASSERT_EQ(leaves.size(), 1u);
  EXPECT_EQ(leaves[0].mPayload, (Bytes{0x1E, 0x00, 0x05, 0, 0, 0, 0, 0, 0, 0, 0x44, 0x33, 0x22, 0x11}));
  EXPECT_EQ(leaves[0].mstrAddress, kServer);
  EXPECT_FALSE(mEndPoint.HasCallback());
  EXPECT_FALSE(mConnection.IsAttached());
  EXPECT_EQ(mConnection.GetToken(), 0u);
  mEndPoint.ClearSent();
  Pass(20000);
  EXPECT_TRUE(mEndPoint.Sent().empty());

  // The endpoint stopped first: no leave.
  Joined();
  mEndPoint.SetOpen(false);
  ASSERT_TRUE(mConnection.Disconnect());
  EXPECT_TRUE(mEndPoint.SentOfType(kCtlLeave).empty());
}

TEST_F(RtpCommunicationTest, OpenAndJoinOpensAPortWaitsForTheJoinAndStartsTheAliveThread) {
  mEndPoint.SetOpen(false);
  mEndPoint.SetOpenFailures(3);
  mConnection.SetToken(kToken);
  auto joined = std::async(std::launch::async, [&] {
    return mConnection.OpenAndJoin(&mEndPoint, kUser, kRoom, kServer, kServerPort, nullptr);
  });
  // The first join check goes out at once.
  ASSERT_TRUE(WaitUntil([&] { return !mEndPoint.SentOfType(kCtlJoin).empty(); },
                                 milliseconds(10000)));
  const std::vector<std::uint16_t> tries = mEndPoint.OpenTries();
  ASSERT_EQ(tries.size(), 4u);
  for (const std::uint16_t port : tries) {
    EXPECT_GE(port, 5000);
    EXPECT_LT(port, 5500);
  }
  EXPECT_EQ(mEndPoint.SessionAddress(), "10.0.0.1:6000");
  // Checks again every 400 ms of the engine's clock.
  mClock.Advance(10);
  ASSERT_TRUE(WaitUntil([&] { return mEndPoint.SentOfType(kCtlJoin).size() == 2; },
                                 milliseconds(10000)));
  mClock.Advance(400);
  ASSERT_TRUE(WaitUntil([&] { return mEndPoint.SentOfType(kCtlJoin).size() == 3; },
                                 milliseconds(10000)));
  mEndPoint.Deliver(JoinAnswer(kUser, 1, kToken));
  ASSERT_EQ(joined.wait_for(milliseconds(10000)), std::future_status::ready);
  EXPECT_TRUE(joined.get());
  EXPECT_TRUE(mConnection.IsAttached());
  // An answer raises no join event here: the caller has the result.
  EXPECT_TRUE(mEvents.All().empty());
  mEndPoint.ClearSent();
  Pass(10000);
  EXPECT_EQ(mEndPoint.SentOfType(kCtlAlive).size(), 1u);
  // Attached already.
  EXPECT_FALSE(mConnection.OpenAndJoin(&mEndPoint, kUser, kRoom, kServer, kServerPort, nullptr));
}

TEST_F(RtpCommunicationTest, OpenAndJoinUndoesEverythingWhenTheServerStaysSilent) {
  auto joined = std::async(std::launch::async, [&] {
    return mConnection.OpenAndJoin(&mEndPoint, kUser, kRoom, kServer, kServerPort, nullptr);
  });
  ASSERT_TRUE(WaitUntil([&] { return !mEndPoint.SentOfType(kCtlJoin).empty(); },
                                 milliseconds(10000)));
  mClock.Advance(3000);
  ASSERT_EQ(joined.wait_for(milliseconds(10000)), std::future_status::ready);
  EXPECT_FALSE(joined.get());
  EXPECT_FALSE(mConnection.IsAttached());
  EXPECT_EQ(mEndPoint.SentOfType(kCtlLeave).size(), 1u);
  EXPECT_FALSE(mEndPoint.HasCallback());

  // No port can be opened: false at once.
  CRecordingEndPoint closed;
  closed.SetOpen(false);
  closed.SetOpenFailures(1000);
  EXPECT_FALSE(mConnection.OpenAndJoin(&closed, kUser, kRoom, kServer, kServerPort, nullptr));
  EXPECT_EQ(closed.OpenTries().size(), 100u);
  EXPECT_TRUE(closed.Sent().empty());
}

TEST_F(RtpCommunicationTest, AttachNeedsNoJoinAndStartsNoThread) {
  ASSERT_TRUE(mConnection.Attach(&mEndPoint, kUser, kRoom, kServer, kServerPort));
  EXPECT_EQ(mEndPoint.SessionAddress(), "10.0.0.1:6000");
  Pass(20000);
  EXPECT_TRUE(mEndPoint.Sent().empty());
  EXPECT_TRUE(mConnection.SendAlive(1));
  EXPECT_EQ(mEndPoint.Sent().back().mstrAddress, kServer);
}

}  // namespace
