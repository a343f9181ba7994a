/*
 * Drives the push kernel against a fake service, a fake clock and a recording process, and checks
 * which connect and close calls it issues, when retries fire and how login answers steer it. The
 * fixture owns every fake. The kernel gets the service, the clock and a resolver lambda that logs
 * each host it is asked about. The test plays the network thread: ConnectMps, then OnMpsConnected,
 * then OnMpsRecvData, whose outcome appears only once the service's task queue runs. Tick stands
 * in for time passing. TakeCalls drains the recorded calls, so each expectation sees only what
 * happened since the previous one.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "RoomKernel/MpsKernel.h"
#include "RoomKernel/base/Endpoints.h"
#include "RoomKernel/base/TaskQueue.h"
#include "testbed/Harness.h"
#include "testbed/PushWire.h"
#include "tests/RoomKernel/FakeKernelService.h"

// The push kernel's decisions (when to connect, where, and when to give up),
// against an in-memory kernel object that records what it was asked to do.
// The network thread's part is played by the test: it reports connections
// and failures and runs the timer after moving the clock.
namespace {

using testbed::Bytes;

using Calls = std::vector<std::string>;

class MpsKernelTest : public ::testing::Test {
 protected:
  // A nonzero user id must be set before ConnectMps issues any connect, as the user-less test
  // shows. The recording process collects whatever the kernel delivers.
  MpsKernelTest() {
    mService.mUser.muiUserId = 4200000001ull;
    mKernel.SetProcess(&mProcess);
  }

  // The connection comes up, then a payload arrives on it and its task runs.
  void Receive(const Bytes& aPayload) {
    // The length is narrowed to 16 bits, so payloads must stay under 65536 bytes. The kernel's
    // reaction shows in the recorded calls only after the queued task runs on the next line.
    mKernel.OnMpsRecvData(reinterpret_cast<const char*>(aPayload.data()),
                          static_cast<std::uint16_t>(aPayload.size()));
    mService.mTasks.Run();
  }
  // A full login round: bringing the connection up sends the login and starts the answer watch. A
  // login ack with the given result and optional payload then arrives and is processed.
  void Answer(std::uint16_t ausResult, const Bytes& aPayload = {}) {
    mKernel.OnMpsConnected();
    Receive(testbed::BuildLoginAck(ausResult, aPayload));
  }
  // Moves the clock and lets the network thread pass once.
  void Tick(std::int64_t aiMs) {
    mClock.Advance(aiMs);
    mKernel.OnTimer();
  }
  // The retry comes exactly `aiDelayMs` after the failure, not a tick sooner.
  void ExpectRetryAfter(std::int64_t aiDelayMs, const std::string& astrServer) {
    // For a 1000 ms pause this ticks 999 ms and expects no call, then ticks 1 ms and expects
    // exactly one connect. The pause counts from the failure report, since the clock stood still
    // between the failure and this call.
    Tick(aiDelayMs - 1);
    EXPECT_EQ(mService.TakeCalls(), Calls{}) << "retried before " << aiDelayMs << " ms";
    Tick(1);
    EXPECT_EQ(mService.TakeCalls(), Calls{"connect " + astrServer});
  }

  FakeKernelService mService;
  testbed::FakeClock mClock;
  testbed::RecordingProcess mProcess;
  std::vector<std::string> mResolved;
  CMpsKernel mKernel{&mService, mClock, [this](const std::string& astrHost) {
                       mResolved.push_back(astrHost);
                       return astrHost == "push.example" ? std::optional<std::string>("10.9.8.7")
                                                         : std::nullopt;
                     }};
};

TEST_F(MpsKernelTest, ConnectsOnlyToAServerItCanReach) {
  struct Case {
    const char* mpHost;
    int miPort;
    Calls mCalls;
    std::vector<std::string> mResolved;
  };
  // Each row gives the host, the port, the calls expected and the names the resolver must see.
  // Dotted addresses skip the resolver. Names are looked up as written, so "Push.example" finds
  // nothing. Malformed hosts and ports outside 1..65535 cause neither a connect nor a lookup. A
  // null or empty host falls back to the endpoints' push server, which is a name the resolver
  // cannot resolve; this happens even with port 0.
  const Case cases[] = {
      {"10.0.0.1", 8000, {"connect 10.0.0.1:8000"}, {}},
      {"push.example", 1, {"connect 10.9.8.7:1"}, {"push.example"}},
      {"Push.example", 65535, {}, {"Push.example"}},  // resolves to nothing
      {"nowhere.example", 8000, {}, {"nowhere.example"}},
      {"10.0.0", 8000, {}, {}},
      {"1host", 8000, {}, {}},
      {"-", 8000, {}, {}},
      // No host: the endpoints' push server, here the product's.
      {"", 8000, {}, {"push.quaver.example"}},
      {nullptr, 0, {}, {"push.quaver.example"}},
      {"10.0.0.1", 0, {}, {}},
      {"10.0.0.1", -1, {}, {}},
      {"10.0.0.1", 65536, {}, {}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(std::string(test.mpHost != nullptr ? test.mpHost : "(null)") + ":" +
                 std::to_string(test.miPort));
    // mResolved accumulates across calls and is cleared for each case; TakeCalls already empties
    // the call log.
    mResolved.clear();
    mKernel.ConnectMps(test.mpHost, test.miPort);
    EXPECT_EQ(mService.TakeCalls(), test.mCalls);
    EXPECT_EQ(mResolved, test.mResolved);
    // The rows run in order on one kernel. A rejected row must also clear the server an earlier
    // row set, so WantsConnection holds exactly when a connect was issued.
    EXPECT_EQ(mKernel.WantsConnection(), !test.mCalls.empty());
  }
}

TEST_F(MpsKernelTest, WithoutAHostTheEndpointsPushServerIsUsed) {
  // The parsed endpoints supply both host and port. With no host from the client, the port passed
  // in is ignored: 5000 below still yields 7000.
  const CEndpoints endpoints =
      CEndpoints::Parse("push.host = 10.1.2.3\npush.port = 7000\n", "test.conf", {});
  CMpsKernel kernel(&mService, mClock, endpoints);
  kernel.ConnectMps(nullptr, 0);
  EXPECT_EQ(mService.TakeCalls(), Calls{"connect 10.1.2.3:7000"});
  kernel.ConnectMps("", 5000);
  EXPECT_EQ(mService.TakeCalls(), Calls{"connect 10.1.2.3:7000"});
  // A server the client names is taken as it stands.
  kernel.ConnectMps("10.0.0.1", 8000);
  EXPECT_EQ(mService.TakeCalls(), Calls{"connect 10.0.0.1:8000"});
  kernel.CloseMps();
}

// The login answer is awaited from the connection on: exactly at the
// time-out the connection is closed and retried after the usual pause. An
// answer that has arrived counts even before the client ran its task.
TEST_F(MpsKernelTest, AnUnansweredLoginIsClosedAtTheTimeOutAndRetried) {
  mKernel.ConnectMps("10.0.0.1", 8000);
  mService.TakeCalls();
  mKernel.OnMpsConnected();
  // The watch starts at OnMpsConnected. One millisecond short of kLoginAnswerTimeoutMs nothing
  // happens, and the next millisecond brings the close.
  Tick(CMpsKernel::kLoginAnswerTimeoutMs - 1);
  EXPECT_EQ(mService.TakeCalls(), Calls{});
  Tick(1);
  EXPECT_EQ(mService.TakeCalls(), Calls{"close"});
  EXPECT_FALSE(mKernel.IsAwaitingLoginAnswer());
  // The time-out counts as a failure, so the first pause of 1000 ms applies.
  ExpectRetryAfter(1000, "10.0.0.1:8000");

  mKernel.OnMpsConnected();
  const Bytes answer = testbed::BuildLoginAck(0);
  // The answer is fed without running tasks. IsAwaitingLoginAnswer still turns false at once, so
  // the long tick after it must not close, even though the result itself is handled only at the
  // Run below.
  mKernel.OnMpsRecvData(reinterpret_cast<const char*>(answer.data()),
                        static_cast<std::uint16_t>(answer.size()));
  EXPECT_FALSE(mKernel.IsAwaitingLoginAnswer());
  Tick(CMpsKernel::kLoginAnswerTimeoutMs * 2);
  EXPECT_EQ(mService.TakeCalls(), Calls{});
  mService.mTasks.Run();
}

TEST_F(MpsKernelTest, WithoutAUserTheServerIsKeptButNotConnected) {
  // User id 0 means no user. The server is kept but nothing connects, and the timer starts no
  // retry even after ten minutes.
  mService.mUser.muiUserId = 0;
  mKernel.ConnectMps("10.0.0.1", 8000);
  EXPECT_EQ(mService.TakeCalls(), Calls{});
  EXPECT_FALSE(mKernel.WantsConnection());
  Tick(600000);
  EXPECT_EQ(mService.TakeCalls(), Calls{});

  // Once a user exists, the client must call ConnectMps again; the timer alone never connected.
  mService.mUser.muiUserId = 7;
  mKernel.ConnectMps("10.0.0.1", 8000);
  EXPECT_EQ(mService.TakeCalls(), Calls{"connect 10.0.0.1:8000"});
}

// An unreachable host replaces the server the kernel had: a failure of the
// old connection is not retried against an address the client moved away from.
TEST_F(MpsKernelTest, AnUnresolvableHostLeavesNoStaleServerBehind) {
  mKernel.ConnectMps("10.0.0.1", 8000);
  mKernel.OnMpsConnected();
  // The unresolvable host replaces the reachable one. The later error on the old connection
  // therefore schedules nothing, and only the first connect is ever recorded.
  mKernel.ConnectMps("nowhere.example", 8000);
  mKernel.OnMpsError();
  Tick(600000);
  EXPECT_EQ(mService.TakeCalls(), Calls{"connect 10.0.0.1:8000"});
  EXPECT_FALSE(mKernel.WantsConnection());
}

TEST_F(MpsKernelTest, RetryPauseDoublesUpToAMinuteAndASuccessfulLoginResetsIt) {
  mKernel.ConnectMps("10.0.0.1", 8000);
  mService.TakeCalls();
  // The pause starts at 1000 ms and doubles after each failure, up to 60000 ms. 32000 doubled
  // would be 64000, so the seventh and eighth pauses are both 60000.
  for (std::int64_t delayMs : {1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000}) {
    SCOPED_TRACE(delayMs);
    mKernel.OnMpsConnected();
    mKernel.OnMpsError();
    EXPECT_TRUE(mKernel.IsRetryPending());
    ExpectRetryAfter(delayMs, "10.0.0.1:8000");
    EXPECT_FALSE(mKernel.IsRetryPending());
  }
  // Result 0 is given on the connection the last retry opened.
  Answer(0);
  EXPECT_EQ(mService.TakeCalls(), Calls{}) << "a successful login changes nothing";
  mKernel.OnMpsError();
  // After a successful login the next failure waits 1000 ms again.
  ExpectRetryAfter(1000, "10.0.0.1:8000");
}

TEST_F(MpsKernelTest, ARefusedLoginClosesAndRetriesAfterThePause) {
  mKernel.ConnectMps("10.0.0.1", 8000);
  mService.TakeCalls();
  std::int64_t delayMs = 1000;
  // Each of these results closes and retries like a failed connection, extremes included, and each
  // doubles the pause.
  for (std::uint16_t result : {3, 5, 0x00FF, 0xFFFF}) {
    SCOPED_TRACE(result);
    Answer(result);
    EXPECT_EQ(mService.TakeCalls(), Calls{"close"});
    ExpectRetryAfter(delayMs, "10.0.0.1:8000");
    delayMs *= 2;
  }
}

TEST_F(MpsKernelTest, ARedirectMovesToTheNewServerAtOnceAndStaysThere) {
  mKernel.ConnectMps("10.0.0.1", 8000);
  mService.TakeCalls();
  // Result 1 with a valid redirect closes the connection and connects to the named server with no
  // pause.
  Answer(1, testbed::BuildRedirectPayload("10.0.0.9", 9000));
  EXPECT_EQ(mService.TakeCalls(), (Calls{"close", "connect 10.0.0.9:9000"}));
  Answer(0);
  mKernel.OnMpsError();
  // After a successful login there, the redirect target, not the client's server, is what a
  // failure retries.
  ExpectRetryAfter(1000, "10.0.0.9:9000");
}

TEST_F(MpsKernelTest, ARedirectToNoValidServerIsRetriedWhereTheClientWas) {
  mKernel.ConnectMps("10.0.0.1", 8000);
  mService.TakeCalls();
  // Each payload is refused as a redirect: zero port, the unspecified, broadcast and multicast
  // addresses, a five-byte record and an empty one. A refusal acts like a refused login, retried
  // at the client's server with the doubling pause.
  const Bytes payloads[] = {
      testbed::BuildRedirectPayload("10.0.0.9", 0),
      testbed::BuildRedirectPayload("0.0.0.0", 9000),
      testbed::BuildRedirectPayload("255.255.255.255", 9000),
      testbed::BuildRedirectPayload("239.1.2.3", 9000),
      Bytes{10, 0, 0, 9, 0x28},
      Bytes{},
  };
  std::int64_t delayMs = 1000;
  for (const Bytes& payload : payloads) {
    SCOPED_TRACE(::testing::PrintToString(payload));
    Answer(1, payload);
    EXPECT_EQ(mService.TakeCalls(), Calls{"close"});
    ExpectRetryAfter(delayMs, "10.0.0.1:8000");
    delayMs *= 2;
  }
}

TEST_F(MpsKernelTest, RedirectsInARowAreBoundedAndLeadBackToTheClientsServer) {
  mKernel.ConnectMps("10.0.0.1", 8000);
  mService.TakeCalls();
  const auto redirectRound = [&] {
    // Follows exactly kMaxRedirectsInRow redirects, each to a different server, each closing and
    // connecting at once.
    for (int i = 1; i <= CMpsKernel::kMaxRedirectsInRow; ++i) {
      const std::string server = "10.0.1." + std::to_string(i);
      Answer(1, testbed::BuildRedirectPayload(server, 9000));
      EXPECT_EQ(mService.TakeCalls(), (Calls{"close", "connect " + server + ":9000"})) << i;
    }
  };
  redirectRound();
  // One redirect past the limit is refused. The kernel closes and returns to the client's own
  // server after the first pause, 1000 ms.
  Answer(1, testbed::BuildRedirectPayload("10.0.2.1", 9000));
  EXPECT_EQ(mService.TakeCalls(), Calls{"close"}) << "one redirect too many was followed";
  ExpectRetryAfter(1000, "10.0.0.1:8000");

  // Back at the client's server the count starts again; so it does after a
  // successful login anywhere.
  redirectRound();
  Answer(0);
  redirectRound();
}

TEST_F(MpsKernelTest, ResultTwoClosesForGood) {
  mKernel.ConnectMps("10.0.0.1", 8000);
  mService.TakeCalls();
  // Result 2 closes and clears the wish to connect. A later error and an hour of ticks bring no
  // retry and no pending one.
  Answer(2);
  EXPECT_EQ(mService.TakeCalls(), Calls{"close"});
  EXPECT_FALSE(mKernel.WantsConnection());
  mKernel.OnMpsError();
  Tick(3600000);
  EXPECT_EQ(mService.TakeCalls(), Calls{});
  EXPECT_FALSE(mKernel.IsRetryPending());
}

TEST_F(MpsKernelTest, CloseMpsCancelsAWaitingRetry) {
  mKernel.ConnectMps("10.0.0.1", 8000);
  mKernel.OnMpsConnected();
  mKernel.OnMpsError();
  // The error had scheduled a retry; CloseMps issues a close and cancels it, so the hour passes
  // with only the first connect and that close.
  mKernel.CloseMps();
  Tick(3600000);
  EXPECT_EQ(mService.TakeCalls(), (Calls{"connect 10.0.0.1:8000", "close"}));
  EXPECT_FALSE(mKernel.WantsConnection());
}

// A login answer that waited in the queue while its connection was replaced
// says nothing about the new one.
TEST_F(MpsKernelTest, AnAnswerFromAnEarlierConnectionIsIgnored) {
  mKernel.ConnectMps("10.0.0.1", 8000);
  mKernel.OnMpsConnected();
  // A result-2 answer is queued but not run. The connection then fails and comes back after the
  // 1000 ms pause, and running the stale task afterwards must leave the new connection wanted.
  const Bytes closeForGood = testbed::BuildLoginAck(2);
  mKernel.OnMpsRecvData(reinterpret_cast<const char*>(closeForGood.data()),
                        static_cast<std::uint16_t>(closeForGood.size()));
  mKernel.OnMpsError();
  Tick(1000);
  mKernel.OnMpsConnected();
  mService.mTasks.Run();
  EXPECT_EQ(mService.TakeCalls(), (Calls{"connect 10.0.0.1:8000", "connect 10.0.0.1:8000"}));
  EXPECT_TRUE(mKernel.WantsConnection());
}

TEST_F(MpsKernelTest, TheLoginCarriesTheUserAndTheClientType) {
  // OnMpsConnected builds the login from the current user and client type. It is called twice with
  // no ConnectMps, so each call appends one frame to mSent. The first frame carries client type 3,
  // and SetClientType changes the type for the next login.
  mService.mUser.muiUserId = 0x0A0B0C0D0E0F1011ull;
  // The login time is taken from the wall clock, not the fake clock, so it is bracketed by two
  // readings.
  const auto before = static_cast<std::uint32_t>(std::time(nullptr));
  mKernel.OnMpsConnected();
  mKernel.SetClientType(34);
  mKernel.OnMpsConnected();
  const auto after = static_cast<std::uint32_t>(std::time(nullptr));
  ASSERT_EQ(mService.mSent.size(), 2u);
  const std::uint16_t clientTypes[] = {3, 34};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const auto login = testbed::ParsePushLogin(mService.mSent[static_cast<std::size_t>(i)]);
    ASSERT_TRUE(login.has_value());
    EXPECT_EQ(login->muiUserId, 0x0A0B0C0D0E0F1011ull);
    EXPECT_EQ(login->musClientType, clientTypes[i]);
    EXPECT_EQ(login->muiWord, 8194u);
    EXPECT_GE(login->muiTime, before);
    EXPECT_LE(login->muiTime, after);
  }
}

TEST_F(MpsKernelTest, MalformedPayloadsAreDroppedWithoutEffect) {
  mKernel.ConnectMps("10.0.0.1", 8000);
  mKernel.OnMpsConnected();
  mService.TakeCalls();
  // Cutting the answer to 12 bytes and dropping the push message's last byte make both malformed.
  // None of these payloads may issue a call, reach the process or clear the wish to connect.
  Bytes cutAnswer = testbed::BuildLoginAck(2);
  cutAnswer.resize(12);
  Bytes cutMessage = testbed::BuildPushMessage(0, "hello");
  cutMessage.pop_back();
  const Bytes payloads[] = {{}, {0x80}, cutAnswer, cutMessage, {0x12, 0x34, 0x00}};
  for (const Bytes& payload : payloads) Receive(payload);
  EXPECT_EQ(mService.TakeCalls(), Calls{});
  EXPECT_TRUE(mProcess.Events().empty());
  EXPECT_TRUE(mKernel.WantsConnection());
}

}  // namespace
