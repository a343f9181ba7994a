/*
 * Drives the room kernel against a fake room server on loopback and checks two things: the frames
 * the server receives, and the events the client is handed. The fixture members used are the
 * kernel and its base interface, a clock the test advances by hand, a recording process and a pump
 * that runs queued tasks on the test thread. Each test signs in or acts as a guest, enters a room,
 * and then reads frames in order. A marker body sent after a network pass proves that nothing else
 * was queued before it. Keep-alive timing is checked to the millisecond because the clock moves
 * only when a test advances it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "RoomKernel/IBaseKernel.h"
#include "RoomKernel/Kernel.h"
#include "RoomKernel/KernelIds.h"
#include "testbed/FakeRoomServer.h"
#include "testbed/Harness.h"
#include "testbed/RoomRecords.h"
#include "tests/RoomKernel/LoginGolden.h"
#include "tests/RoomKernel/RoomTestFixture.h"

namespace {

using namespace std::chrono_literals;
using roomtest::kEmptyDigestSlice;
using roomtest::kTimeout;
using testbed::Bytes;
using testbed::FakeRoomServer;

// In the keep-alive test no keep-alive goes out when exactly this many milliseconds have passed,
// and one does a millisecond later, so it is due only once the interval has strictly passed.
constexpr std::int64_t kKeepAliveIntervalMs = 30000;
constexpr char kLoopback[] = "127.0.0.1";

// A body no room record starts with: its arrival shows that everything the
// kernel queued before it has gone out.
Bytes Marker(std::uint8_t aucTag) { return {0xFF, 0xFF, aucTag}; }

// These helpers wrap the kernel calls the tests repeat. Every connection they open goes to a
// FakeRoomServer's port on loopback.
class RoomConnectionTest : public roomtest::RoomKernelFixture {
 protected:
  // A non-zero user id makes the kernel send the hall login as soon as it connects. With id 0, as
  // the guest tests set, it sends the visitor request first.
  void SignIn() {
    mKernel.SetUserInfo(logingolden::kUserId, logingolden::kName, logingolden::kAccountPassword,
                        logingolden::kPhotoNum);
  }

  // Goes through the base interface's LoginRoom with the given server's port. The password and
  // device id default to empty, and they are what the next hall login carries.
  void EnterRoom(FakeRoomServer& aServer, std::int32_t aiRoomId, const char* apRoomPassword = "",
                 const char* apDeviceId = "") {
    mpBase->LoginRoom(aiRoomId, kLoopback, aServer.Port(), apRoomPassword, apDeviceId);
  }

  // Returns whether SendRoomData accepted the marker. The server reads frames in order, so
  // receiving this marker as the next frame shows that nothing was queued ahead of it.
  bool SendMarker(std::uint8_t aucTag) {
    const Bytes marker = Marker(aucTag);
    // SendRoomData takes a char pointer and a uint16 length. The marker is three bytes long, so
    // the cast cannot truncate.
    return mKernel.SendRoomData(reinterpret_cast<const char*>(marker.data()),
                                static_cast<std::uint16_t>(marker.size()));
  }

  // Waits until the network thread has finished a pass that read the clock as
  // it is now: then whatever that pass decided to send is queued.
  void WaitForAPassAtTheCurrentTime() {
    // The wait asks for reads above seen + 1, which means at least two reads after the snapshot. A
    // pass that had already begun when the snapshot was taken therefore cannot satisfy it alone.
    const std::uint64_t seen = mClock.Reads();
    ASSERT_TRUE(mClock.WaitForReadsAbove(seen + 1, kTimeout));
  }
};

// The first frame must match the golden hall login byte for byte. Its 17 items must also parse
// with indexes 0 to 16 in order.
TEST_F(RoomConnectionTest, SignedInUserSendsTheHallLoginOnConnect) {
  SignIn();
  EnterRoom(mServer, logingolden::kRoomId, logingolden::kRoomPassword, logingolden::kDeviceId);
  ASSERT_TRUE(mServer.Accept(kTimeout));
  const auto frame = mServer.Receive(kTimeout);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->mBody, logingolden::HallLogin());

  const auto login = testbed::ParseHallLogin(frame->mBody);
  ASSERT_TRUE(login.has_value());
  ASSERT_EQ(login->mvecItems.size(), 17u);
  for (std::uint32_t i = 0; i < 17; ++i) EXPECT_EQ(login->mvecItems[i].muiIndex, i);
}

// A user id of 0 makes the kernel act as a guest. It asks for a visitor id, reports the granted
// identity, and only then logs in under that identity.
TEST_F(RoomConnectionTest, GuestAsksForAVisitorIdThenLogsInWithIt) {
  mKernel.SetUserInfo(0, "", "", 0);
  EnterRoom(mServer, logingolden::kRoomId, "", logingolden::kDeviceId);
  ASSERT_TRUE(mServer.Accept(kTimeout));
  const auto request = mServer.Receive(kTimeout);
  ASSERT_TRUE(request.has_value());
  const auto visitor = testbed::ParseVisitorRequest(request->mBody);
  ASSERT_TRUE(visitor.has_value()) << "the first request of a guest is the visitor request";
  EXPECT_EQ(visitor->mstrVersion, "1.01");

  // The reply goes back on the accepted connection. The pump runs the queued tasks on this thread
  // until the VisitorUserInfo event has been recorded.
  ASSERT_TRUE(mServer.Reply(testbed::BuildVisitorAnswer(900042, "visitor42", 9)));
  ASSERT_TRUE(mPump.RunUntil([&] { return mProcess.Count<testbed::VisitorUserInfo>() == 1; },
                             kTimeout, "the visitor identity"));
  const auto events = mProcess.Events();
  ASSERT_EQ(events.size(), 1u);
  // The event must arrive on the test thread, where the pump runs, and not on the network thread.
  EXPECT_EQ(events[0].mThread, std::this_thread::get_id());
  const auto& granted = std::get<testbed::VisitorUserInfo>(events[0].mEvent);
  EXPECT_EQ(granted.muiVisitorId, 900042u);
  EXPECT_EQ(granted.mstrNick, "visitor42");
  EXPECT_EQ(granted.musPhotoNum, 9);

  // The hall login is sent only after the visitor answer. Its id, name and photo number are
  // exactly the values granted in that answer.
  const testbed::HallLogin login = ReceiveHallLogin(mServer);
  EXPECT_EQ(login.mi64UserId, 900042);
  EXPECT_EQ(login.mstrName, "visitor42");
  EXPECT_EQ(login.musPhotoNum, 9);
  EXPECT_EQ(login.muiRoomId, logingolden::kRoomId);
  EXPECT_EQ(login.mstrRoomPassword, "");
  EXPECT_EQ(login.mstrPasswordDigest, kEmptyDigestSlice) << "the digest slice keeps its value";
  ASSERT_EQ(login.mvecItems.size(), 17u);
  // Item 16, the last of the 17 items, carries the device id passed to LoginRoom.
  EXPECT_EQ(login.mvecItems[16].mstrText, logingolden::kDeviceId);
}

// One success and seven refusals are queued on the connection before anything is pumped. The test
// then checks each answer's fields as they reach the client.
TEST_F(RoomConnectionTest, LoginAnswersReachTheClientOnTheMainThread) {
  SignIn();
  EnterRoom(mServer, logingolden::kRoomId);
  ASSERT_TRUE(mServer.Accept(kTimeout));
  ReceiveHallLogin(mServer);

  testbed::LoginAnswer success;
  success.muiToken = 0x12345678;
  success.mstrTopic = "topic";
  success.mstrSalutatory = "welcome";
  success.mstrRoomPassword = "pw";
  success.muiRoomState = 3;
  // Only the low 32 bits reach the client. Here that is 6, and the high word 5 is lost.
  success.mui64RoomProperty = 0x0000000500000006;
  ASSERT_TRUE(mServer.Reply(testbed::BuildLoginAnswer(success)));

  // Server results and the codes the client gets for them.
  const std::vector<std::pair<std::uint8_t, std::uint8_t>> refusals = {
      {1, 2}, {2, 2}, {3, 3}, {4, 4}, {5, 1}, {7, 1}, {255, 1}};
  // Each refusal maps to a client code. For example, results 1 and 2 both become code 2; 3 and 4
  // keep their values; 5, 7 and 255 all become 1. The reason text is passed on unchanged.
  for (const auto& [result, code] : refusals) {
    testbed::LoginAnswer refusal;
    refusal.mbyResult = result;
    refusal.mstrReason = "reason " + std::to_string(result);
    ASSERT_TRUE(mServer.Reply(testbed::BuildLoginAnswer(refusal)));
  }
  ASSERT_TRUE(
      mPump.RunUntil([&] { return mProcess.Count<testbed::LoginFailed>() == refusals.size(); },
                     kTimeout, "every login answer"));

  const auto succeeded = mProcess.EventsOf<testbed::LoginSucc>();
  ASSERT_EQ(succeeded.size(), 1u);
  EXPECT_EQ(succeeded[0].muiToken, 0x12345678u);
  EXPECT_EQ(succeeded[0].muiRoomState, 3u);
  EXPECT_EQ(succeeded[0].muiRoomProperty, 6u) << "the property flags' low 32 bits";
  EXPECT_EQ(succeeded[0].mstrTopic, "topic");
  EXPECT_EQ(succeeded[0].mstrSalutatory, "welcome");
  EXPECT_EQ(succeeded[0].mstrRoomPassword, "pw");

  const auto failed = mProcess.EventsOf<testbed::LoginFailed>();
  for (std::size_t i = 0; i < refusals.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(failed[i].mbyCode, refusals[i].second);
    EXPECT_EQ(failed[i].mstrReason, "reason " + std::to_string(refusals[i].first));
  }
  // Every event, whether success or refusal, must be handed over on the test thread.
  for (const auto& event : mProcess.Events()) EXPECT_EQ(event.mThread, std::this_thread::get_id());
}

// Only the envelope is taken from the server, and only when its inner body
// lies within the frame; anything else is dropped without a report.
TEST_F(RoomConnectionTest, BodiesOutsideAWholeEnvelopeAreDropped) {
  mKernel.SetUserInfo(0, "", "", 0);
  EnterRoom(mServer, logingolden::kRoomId);
  ASSERT_TRUE(mServer.Accept(kTimeout));
  ASSERT_TRUE(mServer.Receive(kTimeout).has_value());

  // Six frames are sent in a row: the bare answer without an envelope, an envelope whose inner
  // length runs past the frame, one whose inner length is too large, a single byte, an empty
  // envelope, and finally a good envelope. Only the last one may produce an event.
  const Bytes answer = testbed::BuildVisitorAnswer(1, "dropped", 1);
  Bytes overlong = testbed::BuildEnvelope(answer);
  overlong[6] += 1;  // inner length one byte past the frame
  // Bytes 6 and 7 hold the envelope's inner length, the same field the overlong case bumps.
  Bytes oversize = testbed::BuildEnvelope(answer);
  oversize[6] = 0x01;  // inner length 10241
  oversize[7] = 0x28;
  // The answer is sent as a bare frame. It is valid by itself, yet it must be dropped because it
  // comes without an envelope.
  ASSERT_TRUE(mServer.SendFrame(answer));
  ASSERT_TRUE(mServer.SendFrame(overlong));
  ASSERT_TRUE(mServer.SendFrame(oversize));
  ASSERT_TRUE(mServer.SendFrame(Bytes{0xCE}));
  ASSERT_TRUE(mServer.Reply({}));  // an envelope with an empty inner body
  ASSERT_TRUE(mServer.Reply(testbed::BuildVisitorAnswer(2, "taken", 2)));

  ASSERT_TRUE(mPump.RunUntil([&] { return mProcess.Count<testbed::VisitorUserInfo>() > 0; },
                             kTimeout, "the visitor answer in its envelope"));
  // DrainTasks runs whatever is still queued after the first event. If an earlier frame had been
  // taken late, it would then show up in the count.
  DrainTasks();
  const auto granted = mProcess.EventsOf<testbed::VisitorUserInfo>();
  ASSERT_EQ(granted.size(), 1u);
  EXPECT_EQ(granted[0].mstrNick, "taken");
}

TEST_F(RoomConnectionTest, KeepAliveGoesOutEveryIntervalWhileARoomIsCurrent) {
  SignIn();
  EnterRoom(mServer, logingolden::kRoomId);
  ASSERT_TRUE(mServer.Accept(kTimeout));
  ReceiveHallLogin(mServer);
  // The interval counts from the network thread's first pass with the
  // connection, at the clock's start.
  WaitForAPassAtTheCurrentTime();

  // Two rounds show that the interval restarts at each keep-alive. Round 0 sends nothing at 30000
  // and sends at 30001. Round 1 then sends nothing at 60001 and sends at 60002.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // Exactly one interval later the keep-alive is not yet due.
    mClock.Advance(kKeepAliveIntervalMs);
    WaitForAPassAtTheCurrentTime();
    // The marker comes through ahead of any keep-alive, which proves the pass at exactly the
    // interval queued none.
    ASSERT_TRUE(SendMarker(static_cast<std::uint8_t>(round)));
    auto frame = mServer.Receive(kTimeout);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->mBody, Marker(static_cast<std::uint8_t>(round)))
        << "a keep-alive went out before its interval had passed";

    // One millisecond more and it goes.
    mClock.Advance(1);
    // No wait for a pass is needed here. Receive blocks until the network thread sees the new time
    // and sends the keep-alive.
    frame = mServer.Receive(kTimeout);
    ASSERT_TRUE(frame.has_value());
    const auto keepAlive = testbed::ParseKeepAlive(frame->mBody);
    ASSERT_TRUE(keepAlive.has_value());
    // The keep-alive names the signed-in user and the current room.
    EXPECT_EQ(keepAlive->mi64UserId, logingolden::kUserId);
    EXPECT_EQ(keepAlive->muiRoomId, logingolden::kRoomId);
  }
}

// ConnectRoom opens a connection without LoginRoom, so no room becomes current.
TEST_F(RoomConnectionTest, NoKeepAliveWithoutACurrentRoom) {
  SignIn();
  // Connected, but no room is current: nothing to log in to, nothing to keep.
  ASSERT_TRUE(mKernel.ConnectRoom(kLoopback, mServer.Port()));
  ASSERT_TRUE(mServer.Accept(kTimeout));
  // If a login had been queued on connect, it would reach the server before this marker.
  ASSERT_TRUE(SendMarker(0));
  auto frame = mServer.Receive(kTimeout);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->mBody, Marker(0)) << "a login went out with no room current";
  WaitForAPassAtTheCurrentTime();

  // Three whole intervals pass, yet the marker must still be the next frame.
  mClock.Advance(3 * kKeepAliveIntervalMs);
  WaitForAPassAtTheCurrentTime();
  ASSERT_TRUE(SendMarker(1));
  frame = mServer.Receive(kTimeout);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->mBody, Marker(1)) << "a keep-alive went out with no room current";
}

// Logging out of another room is ignored. Logging out of the current room closes the connection,
// stops keep-alives and prevents any reconnect.
TEST_F(RoomConnectionTest, LogoutClosesTheConnectionAndEndsTheKeepAlive) {
  SignIn();
  EnterRoom(mServer, logingolden::kRoomId);
  ASSERT_TRUE(mServer.Accept(kTimeout));
  ReceiveHallLogin(mServer);

  WaitForAPassAtTheCurrentTime();
  mpBase->LogoutRoom(logingolden::kRoomId + 1);  // not the current room: nothing happens
  // Interval + 1 is the first millisecond at which a keep-alive is due, as the keep-alive test
  // shows.
  mClock.Advance(kKeepAliveIntervalMs + 1);
  const auto frame = mServer.Receive(kTimeout);
  ASSERT_TRUE(frame.has_value());
  EXPECT_TRUE(testbed::ParseKeepAlive(frame->mBody).has_value()) << "the room stayed current";

  mpBase->LogoutRoom(logingolden::kRoomId);
  EXPECT_TRUE(mServer.WaitForPeerClose(kTimeout));
  // Even after ten intervals, no frame is waiting and no second connection has been accepted.
  mClock.Advance(10 * kKeepAliveIntervalMs);
  DrainTasks();
  EXPECT_TRUE(mProcess.Events().empty()) << "leaving a room reports no aborted connection";
  EXPECT_EQ(mServer.AcceptedCount(), 1u);
  EXPECT_FALSE(mServer.Receive(0ms).has_value());
}

// When the server closes the connection, exactly one ConnectAborted event is reported on the test
// thread. The room stops being current, so entering it again opens a new connection.
TEST_F(RoomConnectionTest, ServerCloseReportsOneAbortAndClearsTheRoom) {
  SignIn();
  EnterRoom(mServer, logingolden::kRoomId);
  ASSERT_TRUE(mServer.Accept(kTimeout));
  ReceiveHallLogin(mServer);

  mServer.Close();
  ASSERT_TRUE(mPump.RunUntil([&] { return mProcess.Count<testbed::ConnectAborted>() > 0; },
                             kTimeout, "the aborted connection"));
  DrainTasks();
  // The abort is the only event, and it is reported once.
  const auto events = mProcess.Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].mThread, std::this_thread::get_id());

  // The room is no longer current, so entering it again connects anew.
  EnterRoom(mServer, logingolden::kRoomId);
  ASSERT_TRUE(mServer.Accept(kTimeout));
  EXPECT_EQ(ReceiveHallLogin(mServer).muiRoomId, logingolden::kRoomId);
}

// Entering the current room again sends nothing and opens no connection. The new password and
// device id are still kept for the next login.
TEST_F(RoomConnectionTest, EnteringTheCurrentRoomAgainSendsNothing) {
  mKernel.SetUserInfo(0, "", "", 0);
  EnterRoom(mServer, logingolden::kRoomId, "old", "old-device");
  ASSERT_TRUE(mServer.Accept(kTimeout));
  ASSERT_TRUE(mServer.Receive(kTimeout).has_value());

  EnterRoom(mServer, logingolden::kRoomId, "new", "new-device");
  ASSERT_TRUE(SendMarker(0));
  const auto frame = mServer.Receive(kTimeout);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->mBody, Marker(0)) << "the current room was logged in to again";
  EXPECT_EQ(mServer.AcceptedCount(), 1u);

  // What the second call kept is what the next login carries.
  ASSERT_TRUE(mServer.Reply(testbed::BuildVisitorAnswer(5, "v", 1)));
  ASSERT_TRUE(mPump.RunUntil([&] { return mProcess.Count<testbed::VisitorUserInfo>() > 0; },
                             kTimeout, "the visitor identity"));
  const testbed::HallLogin login = ReceiveHallLogin(mServer);
  EXPECT_EQ(login.mstrRoomPassword, "new");
  ASSERT_EQ(login.mvecItems.size(), 17u);
  EXPECT_EQ(login.mvecItems[16].mstrText, "new-device");
}

// Entering a different room closes the first server's connection, then connects to the other
// server and logs in to the new room there.
TEST_F(RoomConnectionTest, EnteringAnotherRoomClosesTheOldConnectionFirst) {
  SignIn();
  FakeRoomServer other;
  EnterRoom(mServer, logingolden::kRoomId);
  ASSERT_TRUE(mServer.Accept(kTimeout));
  ReceiveHallLogin(mServer);

  EnterRoom(other, logingolden::kRoomId + 1);
  EXPECT_TRUE(mServer.WaitForPeerClose(kTimeout));
  ASSERT_TRUE(other.Accept(kTimeout));
  EXPECT_EQ(ReceiveHallLogin(other).muiRoomId, logingolden::kRoomId + 1);

  // Only the new room's connection is left: the push connection's slot is
  // free.
  EXPECT_EQ(mKernel.CloseMps(), 1u);
  // Running the tasks still queued must produce no event, because closing the old room is not
  // reported as an abort.
  DrainTasks();
  EXPECT_TRUE(mProcess.Events().empty()) << "closing the old room is no aborted connection";
}

// A body that arrived for a room the client has left since is not reported.
TEST_F(RoomConnectionTest, BodiesForARoomLeftMeanwhileAreDropped) {
  mKernel.SetUserInfo(0, "", "", 0);
  EnterRoom(mServer, logingolden::kRoomId);
  ASSERT_TRUE(mServer.Accept(kTimeout));
  ASSERT_TRUE(mServer.Receive(kTimeout).has_value());

  // The notification count is taken before the reply. Once WaitForNotify returns more than this,
  // the network thread has queued the answer as a task that has not yet run.
  const std::uint64_t seen = mProcess.NotifyCount();
  ASSERT_TRUE(mServer.Reply(testbed::BuildVisitorAnswer(5, "late", 1)));
  // Queued, not yet run.
  ASSERT_GT(mProcess.WaitForNotify(seen, std::chrono::steady_clock::now() + kTimeout), seen);
  // The logout happens before the queued task runs. When DrainTasks runs it, the answer belongs to
  // a room that is no longer current and is not reported.
  mpBase->LogoutRoom(logingolden::kRoomId);
  DrainTasks();
  EXPECT_TRUE(mProcess.Events().empty());
}

}  // namespace
