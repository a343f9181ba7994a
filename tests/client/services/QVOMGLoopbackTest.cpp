// The account manager over a real account kernel, aimed at the fake account
// server on loopback: a member login and what follows it (status, store
// rooms, values, the own profile) and a store-room change, end to end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "RoomKernel/base/Endpoints.h"
#include "client/model/QVCurrentUserItem.h"
#include "client/services/QVOMGWebClientManager.h"
#include "omgSDK/RoomKernel/IOMGKernel.h"
#include "testbed/omg/FakeAccountServer.h"
#include "testbed/omg/OmgWire.h"
#include "testbed/web/FakeLaunchServices.h"
#include "tests/client/support/AccountFixture.h"

namespace qv {
namespace {

using std::chrono::milliseconds;
using testbed::OmgBodyReader;
using testbed::OmgRequest;
using ::testing::ElementsAre;
using M = QVOMGWebClientManager;

// Drives the account manager over a real kernel built from endpoints that point at a fake account
// server on loopback, so every request crosses a real socket. The server hands each received
// request to receive by message id, the test reads its body field by field, and then replies with
// a built answer. The manual loop runs the manager's work. heard and runUntil pump that loop until
// a delegate call or user-item state shows up, and give up after kWait (5000 ms). Delays such as
// the after-login fetch and the user-info time-out are reached with loop.advance rather than real
// waiting.
constexpr milliseconds kWait{5000};
// These message ids pick which request receive waits for; kLogin is expected before kStatus, and
// kStatus before the three fetches.
constexpr std::uint16_t kLogin = 102;
constexpr std::uint16_t kStatus = 401;
constexpr std::uint16_t kSavedRooms = 801;
constexpr std::uint16_t kUserValues = 603;
constexpr std::uint16_t kUserInfo = 605;
constexpr std::uint16_t kSavedRoomChange = 901;
// The login answer hands both values to the kernel; the status request later carries the user id
// back, and the store-room change carries the session and then the id.
constexpr std::int64_t kUserId = 5001;
constexpr std::uint32_t kSession = 777;
// Installed on the server after the login request has been read and before the login answer is
// sent.
const std::string kServerKey = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";

// Answers carry text in the form exchangeC produces, while the user item is checked against plain
// text, so the manager has to convert it back; value() means a failed conversion is not tolerated.
std::string gb(const std::string& text) { return QVUitilyText::exchangeC(text).value(); }

class QVOMGLoopbackTest : public testing::AccountFixture {
 protected:
  // Members initialise in declaration order, so the server's port is known before the endpoints
  // are parsed, and the clock exists before the kernel; each bad endpoint line becomes a non-fatal
  // failure.
  QVOMGLoopbackTest()
      : accountServer("127.0.0.1"),
        accountEndpoints(CEndpoints::Parse(
            "account.primary = 127.0.0.1\naccount.port = " + std::to_string(accountServer.Port()), "test",
            [](std::string_view line) { ADD_FAILURE() << line; })),
        clock(loop),
        omg(CreateOMGKernel(accountEndpoints, clock)) {
    makeAccount(omg.get());
  }
  // account lives in the base fixture, which is destroyed after these members, so without the
  // explicit reset the kernel would go first while the manager still uses it.
  ~QVOMGLoopbackTest() override {
    // The manager lets go of the kernel first; then the kernel's threads end.
    account.reset();
    omg.reset();
  }

  // On time-out this records a failure and returns an empty request, so the later reads fail
  // without crashing the test.
  OmgRequest receive(std::uint16_t msgId) {
    std::optional<OmgRequest> request = accountServer.ReceiveMsg(msgId, kWait);
    EXPECT_TRUE(request) << "no request " << msgId;
    return request.value_or(OmgRequest{});
  }
  bool heard(const std::string& call) {
    return loop.runUntil([&] { return delegate.heard(call); }, kWait);
  }

  testbed::FakeAccountServer accountServer;
  CEndpoints accountEndpoints;
  testing::LoopClock clock;
  std::unique_ptr<IOMGKernel> omg;
};

TEST_F(QVOMGLoopbackTest, AMemberLogsInAndFetchesStoreRoomsValuesAndTheProfile) {
  ASSERT_TRUE(accountServer.IsBound());
  ASSERT_EQ(account->loginWithUserName("alice", "secret"), M::kLoginSent);

  const OmgRequest login = receive(kLogin);
  OmgBodyReader fields(login.mFrame.mBody);
  // The reader only moves forward, so fields the test does not check are still read to keep its
  // position.
  fields.U16();
  EXPECT_EQ(fields.Text(), "alice");
  fields.U8();
  EXPECT_EQ(fields.Text(), testbed::CFakeLaunchServices::Md5Hex("secret")) << "the kernel sends the digest";
  EXPECT_EQ(fields.Text(), uitily->uniqueGlobalDeviceIdentifier());
  EXPECT_EQ(fields.Text(), kVersion);
  fields.Text();
  EXPECT_EQ(fields.Text(), "71,7102");
  EXPECT_EQ(fields.U8(), 0) << "no guest";
  EXPECT_EQ(fields.I32(), 34);
  // Ok() confirms that no read ran past the end of the body.
  EXPECT_TRUE(fields.Ok());

  accountServer.SetSessionKey(kServerKey);
  accountServer.Reply(login, testbed::OmgLoginAnswer(1, kUserId, kSession, "", 0));
  ASSERT_TRUE(heard("OnLoginWithType 1 5001"));
  const std::shared_ptr<QVCurrentUserItem> user = web->currentUserItem();
  ASSERT_TRUE(user);
  EXPECT_EQ(user->ID(), kUserId);

  // Running the queued work is what sends the online-status request that follows a member login.
  loop.runPending();
  const OmgRequest online = receive(kStatus);
  OmgBodyReader status(online.mFrame.mBody);
  status.U16();
  EXPECT_EQ(status.I64(), kUserId);
  EXPECT_EQ(status.U8(), 0);
  EXPECT_EQ(status.U8(), 1) << "online";

  // The store-room, value and info fetches are only sent once this delay has passed after the
  // login.
  loop.advance(M::kAfterLoginFetchDelay);
  accountServer.Reply(receive(kSavedRooms),
                      testbed::OmgSavedRoomsAnswer(1, {{7, gb("一楼")}, {8, gb("二楼")}}));
  accountServer.Reply(receive(kUserValues), testbed::OmgUserValueAnswer(kUserId, 1200, {{1, 3, 100}, {2, 5, 10}}));
  const OmgRequest info = receive(kUserInfo);
  OmgBodyReader asked(info.mFrame.mBody);
  asked.U16();
  EXPECT_EQ(asked.I64(), kUserId);
  testbed::OmgUserInfoFields profile;
  profile.miUserId = kUserId;
  profile.mstrName = gb("爱丽丝");
  profile.musPhotoNumber = 32003;
  profile.mbSex = true;
  profile.musBirthYear = 1990;
  profile.mucBirthMonth = 7;
  profile.mucBirthDay = 9;
  profile.mstrProvince = gb("广东");
  profile.mstrCity = gb("深圳");
  profile.mstrMood = gb("心情");
  accountServer.Reply(info, testbed::OmgUserInfoAnswer(profile));

  ASSERT_TRUE(heard("OnUserInfo 5001"));
  ASSERT_TRUE(heard("OnOMGUserValueOfUserLevel 5001"));
  // The answer lists room 7 and then room 8; each room is put in front, which gives 8, 7.
  ASSERT_TRUE(loop.runUntil([&] { return user->saveRoomList().size() == 2; }, kWait));
  EXPECT_THAT(user->saveRoomList(), ElementsAre(QVRoomListEntry{8, "二楼"}, QVRoomListEntry{7, "一楼"}))
      << "each room goes in front";
  EXPECT_EQ(user->userBalance(), 1200);
  // The expected 3 and 5 are the second numbers of the two value entries in the answer.
  EXPECT_EQ(user->vipLevel(), 3);
  EXPECT_EQ(user->peerLevel(), 5);
  EXPECT_EQ(user->name(), "爱丽丝");
  EXPECT_EQ(user->storedPhoneNum(), 32003);
  EXPECT_EQ(user->brithdayString(), "1990-7-9");
  EXPECT_EQ(user->moodContent(), "心情");
  // The info answer has already come in, so passing its time-out must report no failure.
  loop.advance(M::kUserInfoTimeOut);
  EXPECT_FALSE(delegate.heard("OnUserInfoFail 5001"));

  // A store-room change, answered.
  ASSERT_EQ(account->switchSaveRoom(true, 9, "三楼"), M::kRequestSent);
  const OmgRequest change = receive(kSavedRoomChange);
  OmgBodyReader store(change.mFrame.mBody);
  store.U16();
  EXPECT_EQ(store.U32(), kSession);
  EXPECT_EQ(store.I64(), kUserId);
  EXPECT_EQ(store.U8(), 1) << "add";
  EXPECT_EQ(store.I32(), 9);
  EXPECT_EQ(store.Text(), gb("三楼"));
  // The delegate call below repeats the 9 and 11 from this answer and adds 1 for the add.
  accountServer.Reply(change, testbed::OmgSavedRoomChange(kSession, kUserId, 11, 9, gb("三楼")));
  ASSERT_TRUE(heard("OnStoreRoom 9 11 1"));
  // An added store room goes in front of the two fetched ones.
  EXPECT_EQ(user->saveRoomList().front(), (QVRoomListEntry{9, "三楼"}));
}

}  // namespace
}  // namespace qv
