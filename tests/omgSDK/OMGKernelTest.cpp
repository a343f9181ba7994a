// The account kernel end to end: COMGKernel on a fake clock against fake
// account servers on loopback, with the test thread as the client's main
// thread.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/md5.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "RoomKernel/base/Endpoints.h"
#include "omgSDK/RoomKernel/IOMGKernel.h"
#include "omgSDK/RoomKernel/OMGKernel.h"
#include "testbed/omg/FakeAccountServer.h"
#include "testbed/omg/OmgHarness.h"
#include "testbed/UdpPeer.h"
#include "testbed/omg/OmgWire.h"
#include "tests/omgSDK/TransportFakes.h"

namespace {

using std::chrono::milliseconds;
using testbed::FakeAccountServer;
using testbed::OmgBody;
using testbed::OmgBodyReader;
using testbed::OmgRequest;
using ::testing::ElementsAre;

// Bound for anything expected to arrive; only a failing test waits it out.
constexpr milliseconds kWait{5000};
// How long a check that nothing arrives waits: several passes of every
// kernel thread.
constexpr milliseconds kQuiet{300};
// How long an answer sent to the kernel may take to be handed over before
// it counts as lost.
constexpr milliseconds kAnswerWait{2000};

const std::string kPrimary = "primary.account.test";
const std::string kFirstAlternate = "first.account.test";
const std::string kSecondAlternate = "second.account.test";

// Message ids as the frames carry them in musClearMsgId; the bodies read below begin with a 16-bit
// field that every reader skips with U16().
constexpr std::uint16_t kLogin = 102;
constexpr std::uint16_t kHeartbeat = 500;
constexpr std::uint16_t kUserInfo = 605;
constexpr std::uint16_t kProfileChange = 903;
constexpr std::uint16_t kSavedRooms = 801;
constexpr std::uint16_t kUserValues = 603;
constexpr std::uint16_t kSavedRoomChange = 901;
constexpr std::uint16_t kStatus = 401;

// The user id and session the fake login answers hand out; requests after the login must carry
// both back.
constexpr std::int64_t kUserId = 5001;
constexpr std::uint32_t kSession = 777;
// kServerKey is the key the fake servers set before answering, which the kernel adopts from an
// answer it acts on. kDefaultKey is the key the kernel's frames carry before any such answer and
// again after Logout.
const std::string kServerKey = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
const std::string kDefaultKey = "7b1e93a0d4c68f25e0a1b97c3d56f804";

// Builds the expected password field with OpenSSL, apart from the kernel's own MD5 code, as
// lower-case hex with the high nibble first.
std::string Md5Hex(const std::string& astrText) {
  unsigned char digest[MD5_DIGEST_LENGTH];
  MD5(reinterpret_cast<const unsigned char*>(astrText.data()), astrText.size(), digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char byte : digest) {
    hex += kHex[byte >> 4];
    hex += kHex[byte & 15];
  }
  return hex;
}

// The login record as the server reads it.
struct LoginFields {
  std::string mstrUser;
  std::uint8_t mucProtocol = 0;
  std::string mstrPassword;
  std::string mstrDeviceId;
  std::string mstrVersion;
  std::string mstrReserved;
  std::string mstrChannel;
  std::uint8_t mucGuest = 0;
  std::int32_t miProductId = 0;
  // Five further texts, each expected to carry the device id again.
  std::vector<std::string> mDeviceIdCopies;
  bool mbWhole = false;  // read to its last byte, nothing left
};

// Reads the fields in wire order, so a change to the login record's layout must change this
// sequence; the leading 16-bit field is skipped. A read past the end, or bytes left over, make
// mbWhole false, so an extra or missing field fails the tests that check it.
LoginFields ReadLogin(const OmgRequest& aRequest) {
  OmgBodyReader r(aRequest.mFrame.mBody);
  LoginFields f;
  r.U16();
  f.mstrUser = r.Text();
  f.mucProtocol = r.U8();
  f.mstrPassword = r.Text();
  f.mstrDeviceId = r.Text();
  f.mstrVersion = r.Text();
  f.mstrReserved = r.Text();
  f.mstrChannel = r.Text();
  f.mucGuest = r.U8();
  f.miProductId = r.I32();
  for (int i = 0; i < 5; ++i) f.mDeviceIdCopies.push_back(r.Text());
  f.mbWhole = r.Ok() && r.Left() == 0;
  return f;
}

// Each test gets three fake account servers, a kernel on the fake clock with a stub resolver and
// scripted random numbers, and a pump that runs the kernel's queued tasks on the test thread. The
// test thread thus plays the client's main thread, and every callback lands in mProcess.
class OMGKernelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One port common to all three addresses, because the kernel is given a single port for its
    // three hosts.
    mServers = FakeAccountServer::StartOnCommonPort({"127.0.0.1", "127.0.0.2", "127.0.0.3"});
    ASSERT_EQ(mServers.size(), 3u) << "no port free on all three loopback addresses";
    mResolver.Add(kPrimary, 0x7F000001);
    mResolver.Add(kFirstAlternate, 0x7F000002);
    mResolver.Add(kSecondAlternate, 0x7F000003);
    mKernel = std::make_unique<COMGKernel>(
        mClock, mResolver, mRandom, STRU_OSERVER_HOSTS{kPrimary, kFirstAlternate, kSecondAlternate},
        Primary().Port());
    // Set before any request, so every callback and notification reaches the recording process.
    mKernel->SetProcess(&mProcess);
    void* pBase = nullptr;
    ASSERT_TRUE(mKernel->QueryKernel(IOMGKernel::kBaseId, &pBase));
    mBase = static_cast<IOBaseKernel*>(pBase);
    // The pump needs both the kernel and mProcess: it runs the kernel's tasks as notifications
    // arrive.
    mPump = std::make_unique<testbed::OmgPump>(*mKernel, mProcess);
  }

  FakeAccountServer& Primary() { return *mServers[0]; }
  FakeAccountServer& Server(int aiIndex) { return *mServers[static_cast<std::size_t>(aiIndex)]; }

  void StartLogin(const char* apUser = "alice", const char* apPassword = "secret") {
    // Arguments in order: user, password, version, device id, channel, product id, matching the
    // record ReadLogin reads.
    mBase->Login(apUser, apPassword, "1.0.3", "device-1", "store", 7);
  }

  // Runs the tasks of the next `auiCount` datagrams the kernel hands over.
  ::testing::AssertionResult Deliver(std::uint64_t auiCount) {
    // Counts only notifications after mNotifySeen. MarkNotify must therefore come before the
    // server sends, or a fast answer is missed or an old one counted.
    return mPump->RunNotified(mNotifySeen, auiCount, kWait);
  }
  // Call before the server sends what Deliver then waits for.
  void MarkNotify() { mNotifySeen = mProcess.NotifyCount(); }

  template <typename E>
  ::testing::AssertionResult RunUntilCount(std::size_t auiCount, const char* apWhat) {
    // Runs the kernel's tasks until at least auiCount callbacks of type E are recorded, or fails
    // with apWhat after kWait.
    return mPump->RunUntil([&] { return mProcess.Count<E>() >= auiCount; }, kWait, apWhat);
  }

  // Logs in and lets the primary accept it with kServerKey; returns the
  // login request.
  OmgRequest LogIn(const char* apUser = "alice", const char* apPassword = "secret") {
    StartLogin(apUser, apPassword);
    std::optional<OmgRequest> login = Primary().ReceiveMsg(kLogin, kWait);
    EXPECT_TRUE(login.has_value()) << "no login request";
    // Without a login there is nothing to answer; the failure is recorded above and an empty
    // request is returned so the caller's own checks fail next.
    if (!login) return {};
    // Set before Reply so the answer is sealed with kServerKey, which the kernel then adopts for
    // later frames.
    Primary().SetSessionKey(kServerKey);
    const std::size_t before = mProcess.Count<testbed::OmgLoginRet>();
    // Waited for by its notification, not by its callback alone: the
    // callback can run before the network thread notifies, and a late
    // notification would count for the next Deliver.
    MarkNotify();
    Primary().Reply(*login, testbed::OmgLoginAnswer(1, kUserId, kSession, "", 0));
    EXPECT_TRUE(Deliver(1));
    EXPECT_EQ(mProcess.Count<testbed::OmgLoginRet>(), before + 1) << "the login answer";
    return *login;
  }

  // Answers each copy of the request `ausMsgId` that the primary gets with
  // `aAnswer` until the kernel hands an answer over: the request's first
  // send and its two resends are all the time an answer has.
  ::testing::AssertionResult AnsweredWithinResends(std::uint16_t ausMsgId, const OmgBody& aAnswer) {
    for (int copy = 0; copy < 3; ++copy) {
      // Each pass waits for a fresh copy: the first send, then each resend the clock advance below
      // makes due.
      const std::optional<OmgRequest> request = Primary().ReceiveMsg(ausMsgId, kWait);
      if (!request) {
        return ::testing::AssertionFailure()
               << "copy " << copy << " of message " << ausMsgId << " never came";
      }
      MarkNotify();
      Primary().Reply(*request, aAnswer);
      // The shorter kAnswerWait: an answer not handed over in that time counts as lost, and the
      // next copy gets the same answer.
      if (mPump->RunNotified(mNotifySeen, 1, kAnswerWait)) {
        return ::testing::AssertionSuccess();
      }
      // 6000 ms is the resend interval pinned down by the resend test.
      mClock.Advance(6000);  // the next resend falls due
    }
    return ::testing::AssertionFailure() << "no answer to message " << ausMsgId << " was read";
  }

  // Declared before mKernel, so they are destroyed after it: the kernel is built from the clock,
  // resolver and random source.
  CFakeClock mClock;
  CStubResolver mResolver;
  CScriptedRandom mRandom;
  std::vector<std::unique_ptr<FakeAccountServer>> mServers;
  // Also declared before mKernel, so it outlives the kernel's network thread, which notifies it
  // until the kernel is gone.
  testbed::OmgRecordingProcess mProcess;
  std::unique_ptr<COMGKernel> mKernel;
  IOBaseKernel* mBase = nullptr;
  std::unique_ptr<testbed::OmgPump> mPump;
  // The notification count MarkNotify last took; Deliver counts from here.
  std::uint64_t mNotifySeen = 0;
};

// pOut starts non-null so the test sees a refused query set it to null.
TEST_F(OMGKernelTest, QueryKernelHandsOutTheRequestsForId100Only) {
  void* pOut = this;
  EXPECT_FALSE(mKernel->QueryKernel(200, &pOut));
  EXPECT_EQ(pOut, nullptr);
  EXPECT_TRUE(mKernel->QueryKernel(100, &pOut));
  // Id 100 hands out the same pointer SetUp got through kBaseId.
  EXPECT_EQ(pOut, static_cast<void*>(mBase));
}

TEST_F(OMGKernelTest, LoginSendsTheDigestAndTheNextRequestCarriesTheNewKeyAndSession) {
  StartLogin();
  std::optional<OmgRequest> login = Primary().ReceiveMsg(kLogin, kWait);
  ASSERT_TRUE(login);
  const LoginFields fields = ReadLogin(*login);
  EXPECT_TRUE(fields.mbWhole);
  EXPECT_EQ(fields.mstrUser, "alice");
  // The protocol byte is fixed at 33.
  EXPECT_EQ(fields.mucProtocol, 33);
  // The password goes out only as the MD5 hex of its text.
  EXPECT_EQ(fields.mstrPassword, Md5Hex("secret"));
  EXPECT_EQ(fields.mstrDeviceId, "device-1");
  EXPECT_EQ(fields.mstrVersion, "1.0.3");
  EXPECT_EQ(fields.mstrReserved, "");
  EXPECT_EQ(fields.mstrChannel, "store");
  EXPECT_EQ(fields.mucGuest, 0);
  EXPECT_EQ(fields.miProductId, 7);
  // The device id also fills all five trailing copies.
  EXPECT_THAT(fields.mDeviceIdCopies, ::testing::Each(std::string("device-1")));
  EXPECT_EQ(login->mFrame.musClearMsgId, kLogin);
  EXPECT_EQ(login->mFrame.mucReplyType, 0);
  EXPECT_EQ(login->mFrame.mucNeedReply, 1);
  EXPECT_EQ(login->mFrame.muiUserId, 0u);  // "alice" is no number
  // Before any answer the frame is sealed with the default key.
  EXPECT_EQ(login->mFrame.mstrSessionKey, kDefaultKey);
  EXPECT_EQ(login->mFrame.muiTrailer, testbed::kOmgTrailer);
  // The state stays kLoginRequested until an answer is acted on, and the digest is kept for a
  // later re-login.
  EXPECT_EQ(mKernel->GetSessionSnapshot().mucLoginState, STRU_OUSER_INFO::kLoginRequested);
  EXPECT_TRUE(mKernel->HasPasswordDigest());

  Primary().SetSessionKey(kServerKey);
  // Result 1 accepts the login; the reason text and the new-user flag reach the callback as they
  // arrive.
  Primary().Reply(*login, testbed::OmgLoginAnswer(1, kUserId, kSession, "welcome", 1));
  ASSERT_TRUE(RunUntilCount<testbed::OmgLoginRet>(1, "the login answer"));
  const testbed::OmgLoginRet ret = mProcess.All<testbed::OmgLoginRet>()[0];
  EXPECT_EQ(ret.mucResult, 1);
  EXPECT_EQ(ret.miUserId, kUserId);
  EXPECT_EQ(ret.mstrReason, "welcome");
  EXPECT_EQ(ret.mucIsNew, 1);
  // Every callback ran on the test thread, the one running the pump, and none on the kernel's
  // network thread.
  EXPECT_THAT(mProcess.CallbackThreads(), ElementsAre(std::this_thread::get_id()));

  mBase->GetUserInfo(42);
  std::optional<OmgRequest> info = Primary().ReceiveMsg(kUserInfo, kWait);
  ASSERT_TRUE(info);
  // After the answer, requests carry the server's key and the user id it assigned.
  EXPECT_EQ(info->mFrame.mstrSessionKey, kServerKey);
  EXPECT_EQ(info->mFrame.muiUserId, static_cast<std::uint64_t>(kUserId));
  EXPECT_EQ(info->mFrame.musClearMsgId, kUserInfo);
  // The sequence number goes up by one per request, so this is the login's plus one.
  EXPECT_EQ(info->mFrame.musSeq, static_cast<std::uint16_t>(login->mFrame.musSeq + 1));
  OmgBodyReader r(info->mFrame.mBody);
  r.U16();
  // The user-info body holds the user id asked about and the session, with nothing after.
  EXPECT_EQ(r.I64(), 42);
  EXPECT_EQ(r.U32(), kSession);
  EXPECT_EQ(r.Left(), 0u);
}

TEST_F(OMGKernelTest, RefusedLoginIsReportedAndItsCredentialsAreNeverSentAgain) {
  StartLogin();
  std::optional<OmgRequest> login = Primary().ReceiveMsg(kLogin, kWait);
  ASSERT_TRUE(login);
  // Result 3 with a reason: a refusal.
  Primary().Reply(*login, testbed::OmgLoginAnswer(3, 0, 0, "wrong password", 1));
  ASSERT_TRUE(RunUntilCount<testbed::OmgLoginRet>(1, "the refusal"));
  const testbed::OmgLoginRet ret = mProcess.All<testbed::OmgLoginRet>()[0];
  EXPECT_EQ(ret.mucResult, 3);
  EXPECT_EQ(ret.mstrReason, "wrong password");
  EXPECT_EQ(ret.mucIsNew, 0);  // whatever the record held
  const STRU_OUSER_INFO session = mKernel->GetSessionSnapshot();
  EXPECT_EQ(session.mucLoginState, STRU_OUSER_INFO::kNotLoggedIn);
  // The refusal drops the saved digest, so no silence can bring a login with these credentials.
  EXPECT_FALSE(mKernel->HasPasswordDigest());

  // Neither a request nor the silence of an established session applies.
  mBase->GetUserInfo(42);
  // Past the silence limit, which would make an established session log in again.
  mClock.Advance(COMGKernel::kReloginSilenceMs + 1);
  EXPECT_FALSE(Primary().ReceiveMsg(kUserInfo, kQuiet));
  EXPECT_FALSE(Primary().ReceiveMsg(kLogin, kQuiet));
}

TEST_F(OMGKernelTest, GuestLoginSendsTheDigestOfTheEmptyPassword) {
  // An empty user and password make a guest login.
  StartLogin("", "");
  std::optional<OmgRequest> login = Primary().ReceiveMsg(kLogin, kWait);
  ASSERT_TRUE(login);
  const LoginFields fields = ReadLogin(*login);
  EXPECT_EQ(fields.mstrUser, "");
  // The password field is still a digest, that of the empty text, not an empty field.
  EXPECT_EQ(fields.mstrPassword, Md5Hex(""));
  // The guest flag becomes 1 both in the record and in the session.
  EXPECT_EQ(fields.mucGuest, 1);
  EXPECT_EQ(mKernel->GetSessionSnapshot().mucGuest, 1);
}

// Only a whole decimal number that fits a signed 64-bit value becomes the frame's user id; any
// other name leaves the id 0 and still goes out as the user text.
TEST_F(OMGKernelTest, NumericLoginNamesAreTheUserId) {
  const struct {
    const char* mpUser;
    std::uint64_t muiUserId;
  } cases[] = {
      {"12345", 12345},
      {"abc", 0},
      {"12a", 0},
      {"9223372036854775807", 9223372036854775807ull},
      {"9223372036854775808", 0},  // overflows: a name like any other
      {"99999999999999999999999", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mpUser);
    // Each pass starts a new login without answering the last; the clock does not move, so no
    // resend of an older one arrives in between.
    StartLogin(c.mpUser, "pw");
    std::optional<OmgRequest> login = Primary().ReceiveMsg(kLogin, kWait);
    ASSERT_TRUE(login);
    EXPECT_EQ(login->mFrame.muiUserId, c.muiUserId);
    EXPECT_EQ(ReadLogin(*login).mstrUser, c.mpUser);
  }
}

TEST_F(OMGKernelTest, LongTextsAreCutToTheirFieldsOnCharacterBoundaries) {
  const std::string kTwoByte = "\xD6\xD0";  // one GB18030 character
  std::string user;
  for (int i = 0; i < 30; ++i) user += kTwoByte;  // 60 bytes
  // 25 single-byte characters each, cut to the 20-byte version and channel fields.
  const std::string version(25, 'v');
  const std::string channel(25, 'c');
  mBase->Login(("x" + user).c_str(), "pw", version.c_str(), "device-1", channel.c_str(), 7);
  std::optional<OmgRequest> login = Primary().ReceiveMsg(kLogin, kWait);
  ASSERT_TRUE(login);
  const LoginFields fields = ReadLogin(*login);
  // The cut fields keep the record's layout, with nothing left over.
  EXPECT_TRUE(fields.mbWhole);
  // 50 bytes hold "x" and 24 whole characters; the 25th would be cut in two.
  EXPECT_EQ(fields.mstrUser, "x" + user.substr(0, 48));
  EXPECT_EQ(fields.mstrVersion, version.substr(0, 20));
  EXPECT_EQ(fields.mstrChannel, channel.substr(0, 20));
}

// Each of these is refused while no login exists, and the kernel stays closed.
TEST_F(OMGKernelTest, RequestsAreRefusedUntilLoggedIn) {
  mBase->GetUserInfo(1);
  mBase->DownHallRoom();
  mBase->GetUserValueInfo(1);
  mBase->StoreRoomId(1, 2, "room");
  mBase->ChgStatus(0, 1);
  EXPECT_FALSE(mKernel->IsOpen());

  // A numeric name gives a user id at once; still nothing goes out before the
  // answer.
  StartLogin("12345", "pw");
  ASSERT_TRUE(Primary().ReceiveMsg(kLogin, kWait));
  mBase->GetUserInfo(1);
  mBase->DownHallRoom();
  // Any message at all, not only these ids.
  EXPECT_FALSE(Primary().Receive(kQuiet));
}

TEST_F(OMGKernelTest, UnansweredRequestIsResentEverySixSecondsTwiceThenGivenUp) {
  LogIn();
  mBase->GetUserInfo(42);
  std::optional<OmgRequest> first = Primary().ReceiveMsg(kUserInfo, kWait);
  ASSERT_TRUE(first);
  for (int resend = 1; resend <= 2; ++resend) {
    SCOPED_TRACE(resend);
    mClock.Advance(5999);  // whole seconds since the last send: 5
    EXPECT_FALSE(Primary().ReceiveMsg(kUserInfo, kQuiet));
    mClock.Advance(1);  // 6
    std::optional<OmgRequest> again = Primary().ReceiveMsg(kUserInfo, kWait);
    ASSERT_TRUE(again);
    // A resend is the same request, with the same sequence number and body, so an answer to any
    // copy matches it.
    EXPECT_EQ(again->mFrame.musSeq, first->mFrame.musSeq);
    EXPECT_EQ(again->mFrame.mBody, first->mFrame.mBody);
  }
  // After the second resend, further six-second steps bring nothing: the request is given up.
  mClock.Advance(6000);
  EXPECT_FALSE(Primary().ReceiveMsg(kUserInfo, kQuiet));
  mClock.Advance(6000);
  EXPECT_FALSE(Primary().ReceiveMsg(kUserInfo, kQuiet));
  // A given-up request makes no callback.
  EXPECT_EQ(mProcess.Count<testbed::OmgUserInfo>(), 0u);
}

TEST_F(OMGKernelTest, TwoCopiesOfAnAnswerGiveOneCallbackAndStopTheResends) {
  LogIn();
  mBase->GetUserInfo(42);
  std::optional<OmgRequest> request = Primary().ReceiveMsg(kUserInfo, kWait);
  ASSERT_TRUE(request);
  testbed::OmgUserInfoFields info;
  info.miUserId = 42;
  info.mstrName = "bob";
  MarkNotify();
  // Reply returns the encoded datagram so SendRaw can send an exact second copy.
  const std::vector<std::uint8_t> answer =
      Primary().Reply(*request, testbed::OmgUserInfoAnswer(info));
  Primary().SendRaw(answer);
  // Both copies are handed over; the second matches no waiting request and makes no callback.
  ASSERT_TRUE(Deliver(2));
  EXPECT_EQ(mProcess.Count<testbed::OmgUserInfo>(), 1u);

  mClock.Advance(6000);
  // The first answer removed the request, so no resend follows.
  EXPECT_FALSE(Primary().ReceiveMsg(kUserInfo, kQuiet));
}

TEST_F(OMGKernelTest, BareAcknowledgementStopsResendsSilently) {
  LogIn();
  mBase->DownHallRoom();
  std::optional<OmgRequest> request = Primary().ReceiveMsg(kSavedRooms, kWait);
  ASSERT_TRUE(request);
  MarkNotify();
  // An acknowledgement without a body counts as the answer.
  Primary().Ack(*request);
  ASSERT_TRUE(Deliver(1));
  EXPECT_EQ(mProcess.EventCount(), 1u);  // the login answer only

  mClock.Advance(6000);
  EXPECT_FALSE(Primary().ReceiveMsg(kSavedRooms, kQuiet));
}

TEST_F(OMGKernelTest, HeartbeatEveryThirtySecondsCarriesTheSessionAndTheLastRequestId) {
  LogIn();
  // At exactly the interval nothing goes out; one millisecond more makes the heartbeat due.
  mClock.Advance(COMGKernel::kHeartbeatIntervalMs);
  EXPECT_FALSE(Primary().ReceiveMsg(kHeartbeat, kQuiet));
  mClock.Advance(1);
  std::optional<OmgRequest> beat = Primary().ReceiveMsg(kHeartbeat, kWait);
  ASSERT_TRUE(beat);
  OmgBodyReader r(beat->mFrame.mBody);
  r.U16();
  // The body holds the user id and the session, nothing else.
  EXPECT_EQ(r.I64(), kUserId);
  EXPECT_EQ(r.U32(), kSession);
  EXPECT_EQ(r.Left(), 0u);
  EXPECT_EQ(beat->mFrame.mucNeedReply, 1);
  EXPECT_EQ(beat->mFrame.mstrSessionKey, kServerKey);
  EXPECT_EQ(beat->mFrame.musClearMsgId, kLogin);  // the message id of the last request
  MarkNotify();
  Primary().Reply(*beat, testbed::OmgHeartbeatAnswer(kUserId, kSession));
  ASSERT_TRUE(Deliver(1));

  // This request's id becomes the one the next heartbeat carries.
  mBase->GetUserInfo(42);
  ASSERT_TRUE(Primary().ReceiveMsg(kUserInfo, kWait));
  mClock.Advance(COMGKernel::kHeartbeatIntervalMs);
  EXPECT_FALSE(Primary().ReceiveMsg(kHeartbeat, kQuiet));
  mClock.Advance(1);
  beat = Primary().ReceiveMsg(kHeartbeat, kWait);
  ASSERT_TRUE(beat);
  EXPECT_EQ(beat->mFrame.musClearMsgId, kUserInfo);
}

TEST_F(OMGKernelTest, SilenceOfThreeHundredSecondsLogsInAgainWithTheSavedDigest) {
  const OmgRequest first = LogIn();
  // At exactly the silence limit nothing happens; one millisecond more sends a fresh login. The
  // one jump also makes a heartbeat due, but its send does not end the silence; heartbeat answers
  // do, as the next test shows.
  mClock.Advance(COMGKernel::kReloginSilenceMs);
  EXPECT_FALSE(Primary().ReceiveMsg(kLogin, kQuiet));
  mClock.Advance(1);
  std::optional<OmgRequest> again = Primary().ReceiveMsg(kLogin, kWait);
  ASSERT_TRUE(again);
  // A new login, not a resend: a new sequence number, with the saved user and digest.
  EXPECT_NE(again->mFrame.musSeq, first.mFrame.musSeq);
  EXPECT_EQ(ReadLogin(*again).mstrPassword, Md5Hex("secret"));
  EXPECT_EQ(ReadLogin(*again).mstrUser, "alice");
}

TEST_F(OMGKernelTest, HeartbeatAnswersKeepTheSessionWithoutALogin) {
  LogIn();
  for (int beat = 0; beat < 11; ++beat) {  // 330 s in all
    // Each step passes the heartbeat interval by 1 ms, so one heartbeat is due per step, and its
    // answer renews the session.
    mClock.Advance(COMGKernel::kHeartbeatIntervalMs + 1);
    std::optional<OmgRequest> request = Primary().ReceiveMsg(kHeartbeat, kWait);
    ASSERT_TRUE(request);
    MarkNotify();
    Primary().Reply(*request, testbed::OmgHeartbeatAnswer(kUserId, kSession));
    ASSERT_TRUE(Deliver(1));
  }
  // 330 s passed in all, yet no login followed.
  EXPECT_FALSE(Primary().ReceiveMsg(kLogin, kQuiet));
}

TEST_F(OMGKernelTest, LoginLongAfterStartUpIsNotFollowedByASecondOne) {
  // Time spent before the login does not count toward the silence: no second login follows at
  // once.
  mClock.Advance(COMGKernel::kReloginSilenceMs * 3);
  LogIn();
  EXPECT_FALSE(Primary().ReceiveMsg(kLogin, kQuiet));
}

TEST_F(OMGKernelTest, LoginWaitingForItsAnswerIsNotRepeatedAfterTheSilence) {
  StartLogin();
  std::optional<OmgRequest> login = Primary().ReceiveMsg(kLogin, kWait);
  ASSERT_TRUE(login);
  mClock.Advance(COMGKernel::kReloginSilenceMs + 1);
  // The jump makes one resend due, which fails over (rand() + 1 odd: to the
  // second alternate). No new login follows it anywhere.
  std::optional<OmgRequest> resend = Server(2).ReceiveMsg(kLogin, kWait);
  // The resend keeps the login's sequence number.
  ASSERT_TRUE(resend);
  EXPECT_EQ(resend->mFrame.musSeq, login->mFrame.musSeq);
  // Only the resend, and no new login, at any server.
  for (auto& server : mServers) {
    EXPECT_FALSE(server->ReceiveMsg(kLogin, kQuiet));
  }
}

TEST_F(OMGKernelTest, LoginFailsOverAcrossTheThreeServersAndFollowsARedirect) {
  // A fourth server outside the three the kernel knows, reachable only through a redirect.
  FakeAccountServer fourth("127.0.0.4");
  ASSERT_TRUE(fourth.IsBound());
  // rand() + 1 even: from the primary to the first alternate.
  mRandom.Script({1});
  StartLogin();
  std::optional<OmgRequest> login = Primary().ReceiveMsg(kLogin, kWait);
  ASSERT_TRUE(login);
  // The first resend switches servers.
  mClock.Advance(6000);
  std::optional<OmgRequest> atFirst = Server(1).ReceiveMsg(kLogin, kWait);
  ASSERT_TRUE(atFirst);
  EXPECT_EQ(atFirst->mFrame.musSeq, login->mFrame.musSeq);
  // The primary was tried, the second alternate not: no draw needed.
  mClock.Advance(6000);
  std::optional<OmgRequest> atSecond = Server(2).ReceiveMsg(kLogin, kWait);
  ASSERT_TRUE(atSecond);
  EXPECT_EQ(atSecond->mFrame.musSeq, login->mFrame.musSeq);

  // The redirect carries the second alternate's key, which the login sent to the redirect's
  // address then uses.
  Server(2).SetSessionKey(kServerKey);
  MarkNotify();
  // The redirect gives an address in host order and a port; the kernel sends the login again
  // there.
  Server(2).Reply(*atSecond, testbed::OmgRedirect(fourth.AddressHostOrder(), fourth.Port()));
  ASSERT_TRUE(Deliver(1));
  std::optional<OmgRequest> atFourth = fourth.ReceiveMsg(kLogin, kWait);
  ASSERT_TRUE(atFourth) << "no login at the redirect's address";
  EXPECT_EQ(atFourth->mFrame.mstrSessionKey, kServerKey);  // the redirect's key
  EXPECT_EQ(ReadLogin(*atFourth).mstrPassword, Md5Hex("secret"));
  fourth.Reply(*atFourth, testbed::OmgLoginAnswer(1, kUserId, kSession, "", 0));
  ASSERT_TRUE(RunUntilCount<testbed::OmgLoginRet>(1, "the login answer"));

  // A redirect in an established session is ignored.
  MarkNotify();
  // Pushed unasked with sequence number 9.
  fourth.Push(testbed::OmgRedirect(Server(1).AddressHostOrder(), Server(1).Port()), 9);
  ASSERT_TRUE(Deliver(1));
  mBase->GetUserInfo(42);
  // Requests still go to the fourth server.
  EXPECT_TRUE(fourth.ReceiveMsg(kUserInfo, kWait));
  for (auto& server : mServers) {
    // A zero wait only drains what already arrived.
    EXPECT_FALSE(server->ReceiveMsg(kLogin, milliseconds(0)));
  }
  EXPECT_FALSE(fourth.ReceiveMsg(kLogin, kQuiet));
}

TEST_F(OMGKernelTest, ValidLookingDatagramsFromAnotherSenderChangeNothing) {
  // Same address as the primary on another port: it matches the host but not the port.
  FakeAccountServer otherPort("127.0.0.1");
  ASSERT_TRUE(otherPort.IsBound());
  StartLogin();
  std::optional<OmgRequest> login = Primary().ReceiveMsg(kLogin, kWait);
  ASSERT_TRUE(login);

  // Server(1) is the first alternate, known to the kernel but not the server in use.
  for (FakeAccountServer* stranger : {&Server(1), &otherPort}) {
    SCOPED_TRACE(stranger->Address() + ":" + std::to_string(stranger->Port()));
    stranger->SetSessionKey(kServerKey);
    const std::uint64_t uiStrangers = mKernel->GetDropCounts().muiStrangers;
    MarkNotify();
    // A redirect, a login answer and a status message, each sealed with the right key and matching
    // the pending login's sequence number, yet from the wrong address or port.
    stranger->Reply(*login, testbed::OmgRedirect(stranger->AddressHostOrder(), stranger->Port()));
    stranger->Reply(*login, testbed::OmgLoginAnswer(1, 9, 9, "", 0));
    stranger->Reply(*login, testbed::OmgStatusMessage(9, 1, 0, 9));
    // All three must be counted as strangers before the checks below.
    ASSERT_TRUE(WaitUntil([&] { return mKernel->GetDropCounts().muiStrangers == uiStrangers + 3; }));
    EXPECT_EQ(mProcess.NotifyCount(), mNotifySeen) << "dropped on the network thread, not handed over";
    // Running the tasks shows nothing was queued: no events follow.
    mKernel->RunTasks();
    EXPECT_EQ(mProcess.EventCount(), 0u);
    // Key, login state and open state are all unchanged.
    EXPECT_EQ(mKernel->GetSessionKey(), kDefaultKey);
    EXPECT_EQ(mKernel->GetSessionSnapshot().mucLoginState, STRU_OUSER_INFO::kLoginRequested);
    EXPECT_TRUE(mKernel->IsOpen());
  }
  // The stranger's answers removed nothing: the login is still resent, to
  // the primary (the failover window restarted with no switch due yet).
  EXPECT_FALSE(Server(1).ReceiveMsg(kLogin, milliseconds(0)));

  Primary().SetSessionKey(kServerKey);
  // The real answer from the primary is still accepted.
  Primary().Reply(*login, testbed::OmgLoginAnswer(1, kUserId, kSession, "", 0));
  ASSERT_TRUE(RunUntilCount<testbed::OmgLoginRet>(1, "the real answer"));
  EXPECT_EQ(mProcess.All<testbed::OmgLoginRet>()[0].miUserId, kUserId);
  EXPECT_EQ(mKernel->GetSessionKey(), kServerKey);
}

TEST_F(OMGKernelTest, SessionKeyChangesOnlyWithAnAnswerThatIsActedOn) {
  LogIn();
  // An established session ignores login answers and redirects, and other
  // messages never carry a key of their own.
  MarkNotify();
  // Each push is sealed with a different key, so an adopted key would show which message set it.
  Primary().SetSessionKey("11111111111111111111111111111111");
  Primary().Push(testbed::OmgLoginAnswer(1, 9, 9, "", 0), 30);
  Primary().SetSessionKey("22222222222222222222222222222222");
  Primary().Push(testbed::OmgRedirect(Server(1).AddressHostOrder(), Server(1).Port()), 31);
  Primary().SetSessionKey("33333333333333333333333333333333");
  Primary().Push(testbed::OmgChgInfoAnswer(kUserId, 1, 2), 32);
  // All three are handed over; the login answer and the redirect are ignored, and only the
  // profile-change answer makes a callback.
  ASSERT_TRUE(Deliver(3));
  EXPECT_EQ(mProcess.Count<testbed::OmgLoginRet>(), 1u);
  EXPECT_EQ(mProcess.Count<testbed::OmgChgUserInfo>(), 1u);
  EXPECT_EQ(mKernel->GetSessionKey(), kServerKey);
  mBase->DownHallRoom();
  std::optional<OmgRequest> request = Primary().ReceiveMsg(kSavedRooms, kWait);
  ASSERT_TRUE(request);
  // The next request still carries kServerKey.
  EXPECT_EQ(request->mFrame.mstrSessionKey, kServerKey);
}

TEST_F(OMGKernelTest, StatusZeroFromTheServerEndsTheSessionAndClosesTheKernel) {
  LogIn();
  MarkNotify();
  // A status message for this user whose third field is 1: no callback, and the kernel stays open.
  Primary().Push(testbed::OmgStatusMessage(kUserId, 0, 1, kSession), 20);
  ASSERT_TRUE(Deliver(1));
  EXPECT_EQ(mProcess.Count<testbed::OmgStatusChg>(), 0u);
  EXPECT_TRUE(mKernel->IsOpen());

  // Third field 0 ends the session.
  Primary().Push(testbed::OmgStatusMessage(kUserId, 1, 0, kSession), 21);
  ASSERT_TRUE(RunUntilCount<testbed::OmgStatusChg>(1, "the end of the session"));
  const testbed::OmgStatusChg change = mProcess.All<testbed::OmgStatusChg>()[0];
  EXPECT_EQ(change.miUserId, kUserId);
  EXPECT_EQ(change.mucNewStatus, 0);
  EXPECT_FALSE(mKernel->IsOpen());
  // The session number is reset to 0xFFFFFFFF.
  EXPECT_EQ(mKernel->GetSessionSnapshot().muiSession, 0xFFFFFFFFu);
  mBase->GetUserInfo(42);
  mClock.Advance(COMGKernel::kHeartbeatIntervalMs + 1);
  // After that, no request, heartbeat or resend goes out.
  EXPECT_FALSE(Primary().Receive(kQuiet));
}

TEST_F(OMGKernelTest, ChgStatusToZeroGoesOutOnceAndEndsTheSession) {
  LogIn();
  // A change to status 0, sent without asking for a reply.
  mBase->ChgStatus(2, 0);
  std::optional<OmgRequest> status = Primary().ReceiveMsg(kStatus, kWait);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->mFrame.mucNeedReply, 0);
  OmgBodyReader r(status->mFrame.mBody);
  r.U16();
  EXPECT_EQ(r.I64(), kUserId);
  EXPECT_EQ(r.U8(), 2);
  EXPECT_EQ(r.U8(), 0);
  EXPECT_EQ(r.U32(), kSession);
  // The session ends as soon as the change is sent, without waiting for anything.
  EXPECT_EQ(mKernel->GetSessionSnapshot().mucLoginState, STRU_OUSER_INFO::kNotLoggedIn);
  mClock.Advance(6000);
  // Needing no reply, it is never resent.
  EXPECT_FALSE(Primary().ReceiveMsg(kStatus, kQuiet));
}

TEST_F(OMGKernelTest, SavedRoomListsOfNoneAndManyAreReported) {
  LogIn();
  std::vector<testbed::OmgSavedRoom> many;
  for (int i = 0; i < 30; ++i) {
    // The names include a two-byte character, to show the text passes byte for byte.
    many.push_back({1000 + i, "room \xB7\xBF" + std::to_string(i)});
  }
  // An empty list and one of 30 entries.
  for (const auto& rooms : {std::vector<testbed::OmgSavedRoom>{}, many}) {
    SCOPED_TRACE(rooms.size());
    const std::size_t before = mProcess.Count<testbed::OmgStoreRoomList>();
    mBase->DownHallRoom();
    std::optional<OmgRequest> request = Primary().ReceiveMsg(kSavedRooms, kWait);
    ASSERT_TRUE(request);
    OmgBodyReader r(request->mFrame.mBody);
    r.U16();
    // This body puts the session before the user id, unlike the user-info request.
    EXPECT_EQ(r.U32(), kSession);
    EXPECT_EQ(r.I64(), kUserId);
    Primary().Reply(*request, testbed::OmgSavedRoomsAnswer(1, rooms));
    ASSERT_TRUE(RunUntilCount<testbed::OmgStoreRoomList>(before + 1, "the saved rooms"));
    const auto got = mProcess.All<testbed::OmgStoreRoomList>().back().mRooms;
    ASSERT_EQ(got.size(), rooms.size());
    for (std::size_t i = 0; i < rooms.size(); ++i) {
      EXPECT_EQ(got[i].first, rooms[i].miRoomId);
      EXPECT_EQ(got[i].second, rooms[i].mstrName);
    }
  }

  // An answer without a list makes no call.
  mBase->DownHallRoom();
  std::optional<OmgRequest> request = Primary().ReceiveMsg(kSavedRooms, kWait);
  ASSERT_TRUE(request);
  MarkNotify();
  // A first field of 0 makes no callback, even with rooms present.
  Primary().Reply(*request, testbed::OmgSavedRoomsAnswer(0, many));
  ASSERT_TRUE(Deliver(1));
  // Only the two calls from the loop above.
  EXPECT_EQ(mProcess.Count<testbed::OmgStoreRoomList>(), 2u);
}

TEST_F(OMGKernelTest, UserValueListsOfNoneAndManyAreReported) {
  LogIn();
  std::vector<testbed::OmgUserValueEntry> many;
  for (int i = 0; i < 150; ++i) {
    // The service type alternates between 1 and 2, the level takes each value from 0 to 149 and
    // the grow value runs negative, so signs and both types round-trip.
    many.push_back({static_cast<std::uint8_t>(1 + i % 2), static_cast<std::uint8_t>(i), -i * 1000});
  }
  for (const auto& entries : {std::vector<testbed::OmgUserValueEntry>{}, many}) {
    SCOPED_TRACE(entries.size());
    const std::size_t before = mProcess.Count<testbed::OmgUserValue>();
    mBase->GetUserValueInfo(77);
    std::optional<OmgRequest> request = Primary().ReceiveMsg(kUserValues, kWait);
    ASSERT_TRUE(request);
    OmgBodyReader r(request->mFrame.mBody);
    r.U16();
    // The request body: a leading 0 byte, the user id asked about and the session.
    EXPECT_EQ(r.U8(), 0);
    EXPECT_EQ(r.I64(), 77);
    EXPECT_EQ(r.U32(), kSession);
    // The total 123456 reaches the callback as sent, not summed from the entries.
    Primary().Reply(*request, testbed::OmgUserValueAnswer(77, 123456, entries));
    ASSERT_TRUE(RunUntilCount<testbed::OmgUserValue>(before + 1, "the user values"));
    const testbed::OmgUserValue got = mProcess.All<testbed::OmgUserValue>().back();
    EXPECT_EQ(got.miUserId, 77);
    EXPECT_EQ(got.muiValueSum, 123456u);
    ASSERT_EQ(got.mItems.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(got.mItems[i].mucServiceType, entries[i].mucServiceType);
      EXPECT_EQ(got.mItems[i].mucLevel, entries[i].mucLevel);
      EXPECT_EQ(got.mItems[i].miGrowValue, entries[i].miGrowValue);
    }
  }
}

TEST_F(OMGKernelTest, UserInfoAnswerReachesTheClientFieldByField) {
  LogIn();
  mBase->GetUserInfo(42);
  std::optional<OmgRequest> request = Primary().ReceiveMsg(kUserInfo, kWait);
  ASSERT_TRUE(request);
  testbed::OmgUserInfoFields f;
  f.miUserId = 42;
  // A multi-byte name, passed through byte for byte.
  f.mstrName = "\xC0\xEE\xCB\xC4";
  f.musPhotoNumber = 3;
  f.mbSex = true;
  f.miTotalOnlineTime = 3600;
  f.musBirthYear = 1990;
  f.mucBirthMonth = 7;
  f.mucBirthDay = 15;
  f.mucCountry = 86;
  f.mstrProvince = "Zhejiang";
  f.mstrCity = "Hangzhou";
  f.mstrIntroduction = "hello";
  f.mstrMood = "calm";
  f.mstrBloodType = "O";
  Primary().Reply(*request, testbed::OmgUserInfoAnswer(f));
  ASSERT_TRUE(RunUntilCount<testbed::OmgUserInfo>(1, "the user info"));
  const testbed::OmgUserInfo got = mProcess.All<testbed::OmgUserInfo>()[0];
  // Every field of the answer arrives unchanged.
  EXPECT_EQ(got.miUserId, 42);
  EXPECT_EQ(got.mstrName, f.mstrName);
  EXPECT_EQ(got.musPhotoNumber, 3);
  EXPECT_TRUE(got.mbSex);
  EXPECT_EQ(got.miTotalOnlineTime, 3600);
  EXPECT_EQ(got.musBirthYear, 1990);
  EXPECT_EQ(got.mucBirthMonth, 7);
  EXPECT_EQ(got.mucBirthDay, 15);
  EXPECT_EQ(got.mucCountry, 86);
  EXPECT_EQ(got.mstrProvince, "Zhejiang");
  EXPECT_EQ(got.mstrCity, "Hangzhou");
  EXPECT_EQ(got.mstrIntroduction, "hello");
  EXPECT_EQ(got.mstrMood, "calm");
  EXPECT_EQ(got.mstrBloodType, "O");
}

TEST_F(OMGKernelTest, ProfileChangeSendsEveryItemCutToItsFieldAndReportsTheAnswer) {
  LogIn();
  const std::string kTwoByte = "\xD0\xC2";
  std::string chinese;
  for (int i = 0; i < 110; ++i) chinese += kTwoByte;  // 220 bytes
  const std::string ascii(300, 'a');
  const std::string odd = "b" + chinese;  // the 200-byte cut would halve a character
  const STRU_OCHG_INFO_ITEM items[] = {
      {2, "\xD0\xC2\xC3\xFB"}, {11, ascii.c_str()}, {12, chinese.c_str()}, {13, odd.c_str()}};
  const STRU_OCHG_INFO_LIST list{4, items};
  mBase->ChgSelfInfo(&list);
  std::optional<OmgRequest> request = Primary().ReceiveMsg(kProfileChange, kWait);
  ASSERT_TRUE(request);
  OmgBodyReader r(request->mFrame.mBody);
  r.U16();
  EXPECT_EQ(r.I64(), kUserId);
  EXPECT_EQ(r.U32(), kSession);
  ASSERT_EQ(r.U8(), 4);
  // Values are cut to 200 bytes on a character boundary. The 300 'a' keep 200, and the 110
  // two-byte characters keep 100 of them. "b" plus characters keeps 199, because "b" and 99
  // characters end at 199 and the hundredth would end at 201.
  const std::pair<int, std::string> expected[] = {{2, "\xD0\xC2\xC3\xFB"},
                                                  {11, ascii.substr(0, 200)},
                                                  {12, chinese.substr(0, 200)},
                                                  {13, odd.substr(0, 199)}};
  for (const auto& [type, value] : expected) {
    EXPECT_EQ(r.U8(), type);
    EXPECT_EQ(r.Text(), value);
  }
  // One more byte closes the list, then nothing follows.
  EXPECT_EQ(r.U8(), 8);
  EXPECT_TRUE(r.Ok());
  EXPECT_EQ(r.Left(), 0u);

  // Result 1 and option 12 reach the callback as sent.
  Primary().Reply(*request, testbed::OmgChgInfoAnswer(kUserId, 1, 12));
  ASSERT_TRUE(RunUntilCount<testbed::OmgChgUserInfo>(1, "the profile-change answer"));
  const testbed::OmgChgUserInfo got = mProcess.All<testbed::OmgChgUserInfo>()[0];
  EXPECT_EQ(got.mucResult, 1);
  EXPECT_EQ(got.mucOption, 12);
  EXPECT_EQ(got.miUserId, kUserId);
}

TEST_F(OMGKernelTest, SavedRoomChangeWithALongNameStillGoesOutCutOnACharacter) {
  LogIn();
  const std::string kTwoByte = "\xB7\xBF";
  std::string name = "a";
  for (int i = 0; i < 25; ++i) name += kTwoByte;  // 51 bytes
  mBase->StoreRoomId(1, 3001, name.c_str());
  std::optional<OmgRequest> request = Primary().ReceiveMsg(kSavedRoomChange, kWait);
  ASSERT_TRUE(request);
  OmgBodyReader r(request->mFrame.mBody);
  r.U16();
  EXPECT_EQ(r.U32(), kSession);
  EXPECT_EQ(r.I64(), kUserId);
  // Operation 1 and the room id come before the name.
  EXPECT_EQ(r.U8(), 1);
  EXPECT_EQ(r.I32(), 3001);
  EXPECT_EQ(r.Text(), name.substr(0, 39));  // 40 bytes would end inside a character
  EXPECT_EQ(r.Left(), 0u);

  // The answer's operation 11 reaches the callback as sent.
  Primary().Reply(*request,
                  testbed::OmgSavedRoomChange(kSession, kUserId, 11, 3001, name.substr(0, 39)));
  ASSERT_TRUE(RunUntilCount<testbed::OmgStoreRoom>(1, "the saved-room change"));
  const testbed::OmgStoreRoom got = mProcess.All<testbed::OmgStoreRoom>()[0];
  EXPECT_EQ(got.miUserId, kUserId);
  EXPECT_EQ(got.miRoomId, 3001);
  EXPECT_EQ(got.mucOperation, 11);
  EXPECT_EQ(got.mstrRoomName, name.substr(0, 39));
}

TEST_F(OMGKernelTest, MalformedDatagramsAreDroppedWithALogLineAndTheNextAnswerWorks) {
  LogIn();
  mBase->GetUserInfo(42);
  std::optional<OmgRequest> request = Primary().ReceiveMsg(kUserInfo, kWait);
  ASSERT_TRUE(request);
  testbed::OmgUserInfoFields info;
  info.miUserId = 42;
  info.mstrName = "bob";
  // A well-formed answer to the pending request, built by hand so the bad copies below can be
  // derived from it.
  testbed::OmgFrame good;
  good.mBody = testbed::OmgUserInfoAnswer(info).Bytes();
  good.musSeq = request->mFrame.musSeq;
  // Reply type 1 marks it as an answer.
  good.mucReplyType = 1;
  good.mstrSessionKey = kServerKey;
  const std::vector<std::uint8_t> valid = testbed::EncodeOmgDatagram(good);

  std::vector<std::vector<std::uint8_t>> bad;
  // A single byte, too short for any frame.
  bad.push_back({0x07});
  bad.push_back(std::vector<std::uint8_t>(valid.begin(), valid.end() - 1));  // cut short
  {
    std::vector<std::uint8_t> bytes = valid;  // ciphertext not whole blocks
    bytes[0] = static_cast<std::uint8_t>(bytes[0] - 1);
    bytes.pop_back();
    bad.push_back(bytes);
  }
  bad.push_back(std::vector<std::uint8_t>(3000, 0xEE));  // frame length above 2050
  {
    std::vector<std::uint8_t> bytes = valid;  // deciphers to nonsense
    // One flipped byte inside the enciphered part.
    bytes[6] ^= 0x5A;
    bad.push_back(bytes);
  }
  {
    testbed::OmgFrame frame = good;  // a text count running past the record
    // Declares 500 bytes of text but holds only 3.
    frame.mBody = OmgBody(606).I64(42).U16(500).Raw({'b', 'o', 'b'}).Bytes();
    bad.push_back(testbed::EncodeOmgDatagram(frame));
  }
  {
    testbed::OmgFrame frame = good;  // a list count the body cannot hold
    // Declares 200 entries in an otherwise empty body.
    frame.mBody = OmgBody(802).U8(1).U8(200).Bytes();
    bad.push_back(testbed::EncodeOmgDatagram(frame));
  }

  ::testing::internal::CaptureStderr();
  MarkNotify();
  for (const auto& bytes : bad) {
    // Sent by the primary itself, so they pass the sender check and fail only on their contents.
    ASSERT_TRUE(Primary().SendRaw(bytes));
  }
  // The result is stored before the capture ends, so stderr is restored even when delivery fails.
  const bool bDelivered = Deliver(bad.size());
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(bDelivered);
  EXPECT_EQ(mProcess.Count<testbed::OmgUserInfo>(), 0u);
  // Each bad datagram is handed over and counted once as malformed.
  EXPECT_EQ(mKernel->GetDropCounts().muiMalformed, bad.size());
  // The first of the bad frames and the first of the bad records name
  // their fault.
  EXPECT_NE(log.find("datagram of 1 bytes is below the smallest"), std::string::npos) << log;
  EXPECT_NE(log.find("malformed record (1 such so far)"), std::string::npos) << log;

  // The same answer, whole, is accepted afterwards: the bad ones left the request waiting.
  Primary().SendRaw(valid);
  ASSERT_TRUE(RunUntilCount<testbed::OmgUserInfo>(1, "the valid answer"));
  EXPECT_EQ(mProcess.All<testbed::OmgUserInfo>()[0].mstrName, "bob");
}

// Junk from a stranger at a steady rate, from a thread of its own: the
// flood a peer can aim at the kernel's socket, which takes datagrams from
// anyone.
class CStrangerFlood {
 public:
  // The thread starts in the initialiser list, after mPeer, mbStop and muiSent, declared earlier,
  // are built.
  CStrangerFlood(std::uint16_t ausToPort, std::uint64_t auiPerSecond)
      : mThread([this, ausToPort, auiPerSecond] { Run(ausToPort, auiPerSecond); }) {}
  // Stop, then join; the thread sees mbStop within about a millisecond.
  ~CStrangerFlood() {
    mbStop = true;
    mThread.join();
  }
  CStrangerFlood(const CStrangerFlood&) = delete;
  CStrangerFlood& operator=(const CStrangerFlood&) = delete;

  std::uint64_t Sent() const { return muiSent.load(); }

 private:
  void Run(std::uint16_t ausToPort, std::uint64_t auiPerSecond) {
    const std::vector<std::uint8_t> junk(40, 0x5A);
    const auto start = std::chrono::steady_clock::now();
    auto tick = start;
    while (!mbStop) {
      // The flood keeps its rate: each millisecond sends what is due by then.
      tick += milliseconds(1);
      std::this_thread::sleep_until(tick);
      const auto elapsedUs = std::chrono::duration_cast<std::chrono::microseconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count();
      // At 2,500 µs and 10,000 a second, 2,500 × 10,000 / 1,000,000 = 25 datagrams are due; a late
      // wake-up sends the shortfall in one burst.
      const std::uint64_t uiDue = static_cast<std::uint64_t>(elapsedUs) * auiPerSecond / 1'000'000;
      for (; muiSent < uiDue; ++muiSent) mPeer.SendRaw(junk, "127.0.0.1", ausToPort);
    }
  }

  CUdpPeer mPeer{"127.0.0.9"};
  std::atomic<bool> mbStop{false};
  std::atomic<std::uint64_t> muiSent{0};
  std::thread mThread;  // last: it uses the members above
};

// The flood measured in the field, 10,000 datagrams a second, runs while the
// client asks and the server answers: every answer is read within its
// request's resends, and so is the flood (a kernel that read one datagram
// per 50 ms pass read 0.2% of it and lost the answers behind it).
TEST_F(OMGKernelTest, AStrangersFloodLeavesTheServersAnswersRead) {
  const OmgRequest login = LogIn();
  // Aimed at the kernel's own socket: the source port of its login.
  CStrangerFlood flood(login.musFromPort, 10'000);
  // In full swing: the socket's buffer holds 24 such datagrams.
  ASSERT_TRUE(WaitUntil([&] { return flood.Sent() >= 2000; }));
  testbed::OmgUserInfoFields info;
  info.miUserId = 42;
  info.mstrName = "bob";
  for (std::size_t i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    mBase->GetUserInfo(42);
    // Each of three requests is answered within its first send and two resends, despite the flood.
    ASSERT_TRUE(AnsweredWithinResends(kUserInfo, testbed::OmgUserInfoAnswer(info)));
    EXPECT_EQ(mProcess.Count<testbed::OmgUserInfo>(), i);
  }
  mClock.Advance(COMGKernel::kHeartbeatIntervalMs + 1);
  // The heartbeat, too, is answered within its resends.
  ASSERT_TRUE(AnsweredWithinResends(kHeartbeat, testbed::OmgHeartbeatAnswer(kUserId, kSession)));
  EXPECT_GT(flood.Sent(), 0u);
  // At least half the flood was read and counted, showing that the kernel keeps reading its socket
  // as datagrams come.
  EXPECT_GE(mKernel->GetDropCounts().muiStrangers, flood.Sent() / 2)
      << "of " << flood.Sent() << " sent";
  EXPECT_EQ(mProcess.EventCount(), 4u) << "the login answer and the three user infos";
}

// What a peer can send that the kernel drops (a stranger's datagrams, ones
// too long, bad frames in the server's name) is counted one by one and
// logged at each kind's first drop and each doubling: 100,000 of them add a
// few lines per kind, each with the count so far.
TEST_F(OMGKernelTest, AHundredThousandJunkDatagramsGiveAFewLinesWithTheCounts) {
  const OmgRequest login = LogIn();
  CUdpPeer stranger("127.0.0.9");
  ASSERT_TRUE(stranger.IsBound());
  const std::vector<std::uint8_t> small(16, 0x5A);
  const std::vector<std::uint8_t> longer(3001, 0x5A);  // past the kernel's buffer
  // One byte over the largest datagram the socket reads.
  const std::vector<std::uint8_t> longest(CONetSocket::kMaxDatagramSize + 1, 0x5A);
  const std::vector<std::uint8_t> badFrame{0x07};
  const auto counted = [&] {
    const COMGKernel::SDropCounts counts = mKernel->GetDropCounts();
    return counts.muiStrangers + counts.muiTooLong + counts.muiMalformed;
  };
  // Nothing more is sent until the kernel has counted what was: none is
  // lost in the socket's buffer, so the counts come out exact.
  const auto caughtUp = [&](std::uint64_t auiSent) {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (counted() < auiSent) {
      mKernel->RunTasks();  // the bad frames are counted on the main thread
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  };
  constexpr std::uint64_t kDatagrams = 100'000;
  constexpr std::uint64_t kWindow = 16;  // small ones; the socket's buffer holds 24
  std::uint64_t uiStrangers = 0;
  std::uint64_t uiTooLong = 0;
  std::uint64_t uiMalformed = 0;
  bool bCaughtUp = true;
  ::testing::internal::CaptureStderr();
  // In each thousand, sends 1 and 2 are the two long ones, and every send ending in 03 of a
  // hundred is a bad frame from the primary; the rest are small datagrams from the stranger. Over
  // 100,000 sends that makes 200 too long, 1,000 malformed and 98,800 from the stranger.
  for (std::uint64_t sent = 0; sent < kDatagrams && bCaughtUp; ++sent) {
    if (sent % 1000 == 1 || sent % 1000 == 2) {
      // A long one alone: the socket's buffer holds only a few.
      bCaughtUp = caughtUp(sent);
      stranger.SendRaw(sent % 1000 == 1 ? longest : longer, "127.0.0.1", login.musFromPort);
      ++uiTooLong;
      bCaughtUp = bCaughtUp && caughtUp(sent + 1);
      continue;
    }
    if (sent % 100 == 3) {
      Primary().SendRaw(badFrame);
      ++uiMalformed;
    } else {
      stranger.SendRaw(small, "127.0.0.1", login.musFromPort);
      ++uiStrangers;
    }
    // Catching up every 16 sends keeps at most 16 in the socket's buffer.
    if ((sent + 1) % kWindow == 0) bCaughtUp = caughtUp(sent + 1);
  }
  // The last window, whatever its size.
  bCaughtUp = bCaughtUp && caughtUp(kDatagrams);
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(bCaughtUp) << counted() << " of " << kDatagrams << " counted";
  const COMGKernel::SDropCounts counts = mKernel->GetDropCounts();
  EXPECT_EQ(counts.muiStrangers, uiStrangers);
  EXPECT_EQ(counts.muiTooLong, uiTooLong);
  EXPECT_EQ(counts.muiMalformed, uiMalformed);

  // Each kind's lines carry 1, 2, 4, ... up to its count.
  std::vector<std::uint64_t> strangerLines;
  std::vector<std::uint64_t> tooLongLines;
  std::vector<std::uint64_t> malformedLines;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("dropped") == std::string::npos) continue;
    const std::size_t open = line.rfind('(');
    ASSERT_NE(open, std::string::npos) << line;
    // The count is read from the last parenthesis on the line.
    const std::uint64_t uiCount = std::stoull(line.substr(open + 1));
    if (line.find("not the account server in use") != std::string::npos) {
      strangerLines.push_back(uiCount);
    } else if (line.find("too long so far") != std::string::npos) {
      tooLongLines.push_back(uiCount);
    } else {
      malformedLines.push_back(uiCount);
    }
  }
  // Powers of two up to the count: 98,800 gives 1 to 65,536, 17 lines; 1,000 gives 1 to 512, 10
  // lines; 200 gives 1 to 128, 8 lines.
  const auto doublings = [](std::uint64_t auiCount) {
    std::vector<std::uint64_t> marks;
    for (std::uint64_t mark = 1; mark <= auiCount; mark *= 2) marks.push_back(mark);
    return marks;
  };
  EXPECT_EQ(strangerLines, doublings(uiStrangers));
  EXPECT_EQ(tooLongLines, doublings(uiTooLong));
  EXPECT_EQ(malformedLines, doublings(uiMalformed));
  // 35 lines here, within 17 per kind.
  EXPECT_LE(strangerLines.size() + tooLongLines.size() + malformedLines.size(), 3u * 17u);

  // The session goes on.
  mBase->GetUserInfo(42);
  testbed::OmgUserInfoFields info;
  info.miUserId = 42;
  ASSERT_TRUE(AnsweredWithinResends(kUserInfo, testbed::OmgUserInfoAnswer(info)));
}

TEST_F(OMGKernelTest, LogoutStopsHeartbeatsAndTheNextLoginStartsFromTheDefaultKey) {
  LogIn();
  mBase->GetUserInfo(42);
  ASSERT_TRUE(Primary().ReceiveMsg(kUserInfo, kWait));
  // Logout closes the kernel, drops the digest and restores the default key.
  mBase->Logout();
  EXPECT_FALSE(mKernel->IsOpen());
  EXPECT_FALSE(mKernel->HasPasswordDigest());
  EXPECT_EQ(mKernel->GetSessionKey(), kDefaultKey);

  mBase->GetUserInfo(42);
  mClock.Advance(COMGKernel::kReloginSilenceMs + 1);  // heartbeats, resends, re-login: none
  EXPECT_FALSE(Primary().Receive(kQuiet));

  StartLogin("bob", "other");
  std::optional<OmgRequest> login = Primary().ReceiveMsg(kLogin, kWait);
  ASSERT_TRUE(login);
  EXPECT_EQ(login->mFrame.mstrSessionKey, kDefaultKey);
  EXPECT_EQ(login->mFrame.musClearMsgId, kLogin);
  // The new password's digest, not the one saved before.
  EXPECT_EQ(ReadLogin(*login).mstrPassword, Md5Hex("other"));
}

// Holds the network thread at the start of one pass and lets that pass run
// from inside Close, just before the socket goes: the window in which a pass
// can still read the closing socket.
class CPassInClose final : public IOKernelProbe {
 public:
  // Keeps the process so that OnCloseSocket can watch its notification count.
  explicit CPassInClose(testbed::OmgRecordingProcess& aProcess) : mProcess(aProcess) {}

  // The next pass stops at its start until a Close lets it run.
  bool HoldNextPass() {
    std::unique_lock<std::mutex> lock(mLock);
    mbArmed = true;
    // Returns whether a pass parked within kWait.
    return mChanged.wait_for(lock, kWait, [this] { return mbHeld; });
  }
  // Whether the held pass ran inside Close and handed a datagram over.
  bool PassHandedOver() {
    std::lock_guard<std::mutex> lock(mLock);
    return mbHandedOver;
  }

  // Called at each pass's start on the network thread. Only the pass after HoldNextPass parks, and
  // it waits at most kWait for its release, so a test that never closes does not hang the thread.
  void OnPassStart() override {
    std::unique_lock<std::mutex> lock(mLock);
    if (!mbArmed) return;
    mbArmed = false;
    mbHeld = true;
    mChanged.notify_all();
    mChanged.wait_for(lock, kWait, [this] { return mbReleased; });
  }
  void OnCloseSocket() override {
    // Read before the release, so any notification made by the released pass counts.
    const std::uint64_t seen = mProcess.NotifyCount();
    {
      std::lock_guard<std::mutex> lock(mLock);
      // Acts only for the first close after a pass was parked.
      if (!mbHeld || mbReleased) return;
      mbReleased = true;
      mChanged.notify_all();
    }
    // Waits outside the lock, since the released pass must take mLock again to leave OnPassStart;
    // this hook runs inside Close, so the socket stays open while the pass reads.
    const bool handedOver =
        mProcess.WaitForNotify(seen, std::chrono::steady_clock::now() + kWait) > seen;
    std::lock_guard<std::mutex> lock(mLock);
    mbHandedOver = handedOver;
  }

 private:
  testbed::OmgRecordingProcess& mProcess;
  std::mutex mLock;
  std::condition_variable mChanged;
  bool mbArmed = false;       // guarded by mLock
  bool mbHeld = false;        // guarded by mLock
  bool mbReleased = false;    // guarded by mLock
  bool mbHandedOver = false;  // guarded by mLock
};

// A quick switch of accounts: alice's answer reaches the socket just as her
// login is given up for bob's, and a pass reads it while the socket closes.
// It belongs to the closed session and must not log bob in as alice.
TEST_F(OMGKernelTest, AnAnswerReadWhileTheSocketClosesBelongsToTheClosedSession) {
  constexpr std::int64_t kAliceId = 6001;
  constexpr std::int64_t kBobId = 6002;
  CPassInClose probe(mProcess);
  mKernel->SetProbe(&probe);
  StartLogin("alice", "a");
  const std::optional<OmgRequest> alice = Primary().ReceiveMsg(kLogin, kWait);
  ASSERT_TRUE(alice);

  // Parked before alice's answer is sent, so the answer waits in the socket for the pass that
  // Close releases.
  ASSERT_TRUE(probe.HoldNextPass());
  Primary().SetSessionKey(kServerKey);
  Primary().Reply(*alice, testbed::OmgLoginAnswer(1, kAliceId, kSession, "", 0));
  // Bob's login closes alice's socket; OnCloseSocket releases the held pass, which reads alice's
  // answer.
  StartLogin("bob", "b");
  EXPECT_TRUE(probe.PassHandedOver()) << "the pass in Close read nothing";
  const std::optional<OmgRequest> bob = Primary().ReceiveMsg(kLogin, kWait);
  ASSERT_TRUE(bob);
  // Runs the task for alice's answer, which must be dropped as belonging to the closed session.
  mKernel->RunTasks();  // alice's answer, read in Close
  Primary().Reply(*bob, testbed::OmgLoginAnswer(1, kBobId, kSession + 1, "", 0));
  ASSERT_TRUE(RunUntilCount<testbed::OmgLoginRet>(1, "a login answer"));
  // Detached before the probe goes out of scope.
  mKernel->SetProbe(nullptr);

  const std::vector<testbed::OmgLoginRet> answers = mProcess.All<testbed::OmgLoginRet>();
  // Only bob's answer made a callback.
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].miUserId, kBobId);
  EXPECT_EQ(mKernel->GetSessionSnapshot().miUserId, kBobId);
}

TEST(OMGKernelEndpointsTest, AccountServersComeFromTheEndpointsOrStayCompiledIn) {
  // The compiled-in hosts, against which the cases are compared.
  const STRU_OSERVER_HOSTS product = DefaultServerHosts();
  // 31 characters, refused as a host name.
  const std::string tooLong(31, 'h');
  const struct {
    const char* mpName;
    std::string mstrText;
    STRU_OSERVER_HOSTS mHosts;
    std::uint16_t musPort;
  } kCases[] = {
      {"none", "", product, 8007},
      {"primary only: the alternates follow it",
       "account.primary = 127.0.0.5\naccount.port = 40001",
       {"127.0.0.5", "127.0.0.5", "127.0.0.5"},
       40001},
      {"primary and one alternate",
       "account.primary = 127.0.0.5\naccount.alternate1 = 127.0.0.6",
       {"127.0.0.5", "127.0.0.6", "127.0.0.5"},
       8007},
      {"an alternate only",
       "account.alternate2 = 127.0.0.7",
       {product.mstrPrimary, product.mstrFirstAlternate, "127.0.0.7"},
       8007},
      {"a name too long for a pack", "account.primary = " + tooLong, product, 8007},
      {"other keys", "push.host = 127.0.0.8\npush.port = 5000", product, 8007},
  };
  // Without a port key the port is 8007; a primary alone fills both alternates; an alternate alone
  // replaces only itself; other keys change nothing.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.mpName);
    const CEndpoints endpoints = CEndpoints::Parse(c.mstrText, "test.conf", {});
    const STRU_OSERVER_HOSTS hosts = ServerHostsFrom(endpoints);
    EXPECT_EQ(hosts.mstrPrimary, c.mHosts.mstrPrimary);
    EXPECT_EQ(hosts.mstrFirstAlternate, c.mHosts.mstrFirstAlternate);
    EXPECT_EQ(hosts.mstrSecondAlternate, c.mHosts.mstrSecondAlternate);
    EXPECT_EQ(ServerPortFrom(endpoints), c.musPort);
  }
}

// A kernel built from endpoints alone logs in on the servers they name, and
// fails over among them, on its own clock.
TEST_F(OMGKernelTest, CreatedKernelReachesTheServersItsEndpointsName) {
  // The primary is Server(1)'s address and both alternates are Server(2)'s, so the failover
  // reaches Server(2) whichever alternate is chosen.
  const CEndpoints endpoints = CEndpoints::Parse(
      "account.primary = 127.0.0.2\naccount.alternate1 = 127.0.0.3\n"
      "account.alternate2 = 127.0.0.3\naccount.port = " +
          std::to_string(Primary().Port()),
      "test.conf", {});
  // Made before the kernel, so that it outlives the kernel's network thread,
  // which notifies it until the kernel is gone.
  testbed::OmgRecordingProcess process;
  // Built from the endpoints and the fixture's clock, beside the fixture's own kernel, which stays
  // idle.
  const std::unique_ptr<IOMGKernel> kernel = CreateOMGKernel(endpoints, mClock);
  kernel->SetProcess(&process);
  void* pBase = nullptr;
  ASSERT_TRUE(kernel->QueryKernel(IOMGKernel::kBaseId, &pBase));
  static_cast<IOBaseKernel*>(pBase)->Login("carol", "c", "1.0.3", "device-1", "store", 7);

  ASSERT_TRUE(Server(1).ReceiveMsg(kLogin, kWait)) << "not at the endpoints' primary";
  mClock.Advance(6000);  // the first resend, past the failover window
  const std::optional<OmgRequest> resent = Server(2).ReceiveMsg(kLogin, kWait);
  ASSERT_TRUE(resent) << "no failover to the endpoints' alternate";
  Server(2).Reply(*resent, testbed::OmgLoginAnswer(1, kUserId, kSession, "", 0));
  // A pump of its own for this kernel and process.
  testbed::OmgPump pump(*kernel, process);
  ASSERT_TRUE(pump.RunUntil([&] { return process.Count<testbed::OmgLoginRet>() == 1; }, kWait,
                            "the login answer"));
  EXPECT_EQ(process.All<testbed::OmgLoginRet>()[0].miUserId, kUserId);
  // Neither the fixture's kernel, never logged in, nor the new one sent anything to 127.0.0.1.
  EXPECT_FALSE(Primary().Receive(kQuiet)) << "the compiled-in or fixture primary was used";
}

TEST(OMGKernelAccessorTest, HandsOutOneKernelBuiltOnFirstUse) {
  IOMGKernel* pFirst = nullptr;
  IOMGKernel* pSecond = nullptr;
  GetOMGKernel(&pFirst);
  // A second call returns the same kernel.
  GetOMGKernel(&pSecond);
  ASSERT_NE(pFirst, nullptr);
  EXPECT_EQ(pFirst, pSecond);
  void* pBase = nullptr;
  EXPECT_TRUE(pFirst->QueryKernel(IOMGKernel::kBaseId, &pBase));
  EXPECT_NE(pBase, nullptr);
}

}  // namespace
