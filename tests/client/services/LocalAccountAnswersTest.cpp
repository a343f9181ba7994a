// The local service's account server as the client's account manager hears
// it: the saved rooms and the profile changes a member makes are answered
// and the mood is kept, so the windows show it when the profile is fetched
// again.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RoomKernel/base/Endpoints.h"
#include "client/model/QVCurrentUserItem.h"
#include "client/services/QVOMGWebClientManager.h"
#include "omgSDK/RoomKernel/IOMGKernel.h"
#include "testbed/local/LocalAccountService.h"
#include "tests/client/support/AccountFixture.h"

namespace qv {
namespace {

using M = QVOMGWebClientManager;
using testbed::local::CLocalAccountService;
// The limit passed to every runUntil wait in this test.
constexpr auto kWait = std::chrono::seconds(10);

class LocalAccountAnswersTest : public testing::AccountFixture {
 protected:
  // The members are built in declaration order, and each needs the one before it: endpoints reads
  // the service's port, clock uses loop, and the kernel takes endpoints and clock. Any line that
  // Parse reports fails the test.
  LocalAccountAnswersTest()
      : service({{5001, "alice", "alice-pw", "爱丽丝", 1000}}, [](const std::string&) {}),
        endpoints(CEndpoints::Parse("account.primary = 127.0.0.1\naccount.port = " + std::to_string(service.Port()),
                                    "test", [](std::string_view line) { ADD_FAILURE() << line; })),
        clock(loop),
        omg(CreateOMGKernel(endpoints, clock)) {
    makeAccount(omg.get());
  }
  // account is released before omg because makeAccount was handed omg's raw pointer.
  ~LocalAccountAnswersTest() override {
    account.reset();
    omg.reset();
  }
  // Runs the loop until the delegate has recorded the given call text, or until kWait runs out.
  bool heard(const std::string& call) {
    return loop.runUntil([&] { return delegate.heard(call); }, kWait);
  }
  bool until(const std::function<bool()>& done) { return loop.runUntil(done, kWait); }

  CLocalAccountService service;
  CEndpoints endpoints;
  testing::LoopClock clock;
  std::unique_ptr<IOMGKernel> omg;
};

TEST_F(LocalAccountAnswersTest, SavedRoomsAndTheMoodAreAnsweredAndKept) {
  ASSERT_EQ(account->loginWithUserName("alice", "alice-pw"), M::kLoginSent);
  ASSERT_TRUE(heard("OnLoginWithType 1 5001"));
  const std::shared_ptr<QVCurrentUserItem> user = web->currentUserItem();
  ASSERT_TRUE(user);

  ASSERT_EQ(account->switchSaveRoom(true, 101, "大厅"), M::kRequestSent);
  EXPECT_TRUE(heard("OnStoreRoom 101 11 1"));
  ASSERT_EQ(account->switchSaveRoom(true, 102, "密室"), M::kRequestSent);
  EXPECT_TRUE(heard("OnStoreRoom 102 11 1"));
  ASSERT_EQ(account->switchSaveRoom(false, 101, "大厅"), M::kRequestSent);
  EXPECT_TRUE(heard("OnStoreRoom 101 12 1"));

  ASSERT_EQ(account->changeUserInfoWithType(M::kItemMood, "今天很开心"), M::kRequestSent);
  EXPECT_TRUE(heard("OnChgUserInfo 1 用户信息保存成功！ 12")) << "the change's result, not a bare acknowledgement; heard:\n" << ::testing::PrintToString(delegate.calls);

  // The three calls add 101, add 102 and remove 101, which leaves only {102, "密室"}.
  EXPECT_EQ(user->saveRoomList(), (std::vector<QVRoomListEntry>{{102, "密室"}}));

  // Fetched again, the profile carries the mood.
  account->GetCurrentUserInfo();
  // The profile is fetched again asynchronously, so the mood is polled through the loop rather
  // than read at once.
  EXPECT_TRUE(until([&] { return user->moodContent() == "今天很开心"; })) << user->moodContent();
}

}  // namespace
}  // namespace qv
