/*
 * Exercises QVRoomWebClientManager's room-management paths inside InRoomFixture. Outgoing requests
 * (hermit state, user management, room switches and properties) are checked through gmock
 * expectations on kernel.baseKernel. Incoming callbacks fired through kernel.base() are checked by
 * the changes they make to the room's users and by the lines the recording window collects. Table
 * tests clear expectations after every row so that one row's call count cannot leak into the next.
 * Text handed to or received from the kernel is GB18030, built by gb(), while the model and the
 * window hold UTF-8.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/model/QVCurrentRoomItem.h"
#include "client/model/QVCurrentUserItem.h"
#include "client/services/room/QVRoomWebClientManager.h"
#include "testbed/web/FakeListServices.h"
#include "tests/client/support/InRoomFixture.h"

namespace qv {
namespace {

using testbed::CFakeListServices;
using ::testing::Return;
using ::testing::StrEq;

// The expected window strings below spell these ids out as 31 and 32, so changing them means
// changing those strings too.
constexpr std::int64_t kManager = 31;
constexpr std::int64_t kOther = 32;

// Converts through the fake services so that mock arguments and callback inputs carry the same
// encoding the manager produces and expects.
std::string gb(const std::string& utf8) { return CFakeListServices::Gb18030(utf8); }

// The signed-in user in an entered room with a manager ("经理") and another
// user ("老李").
class QVRoomWebClientManagerManagementTest : public testing::InRoomFixture {
 protected:
  // The signed-in user is added first so the room lists it; the manager gets power 6, and the
  // other user's power is set by each test where it matters.
  QVRoomWebClientManagerManagementTest() {
    room->addUserItem(self);
    roomManager = addUser(kManager, "经理", 6);
    other = addUser(kOther, "老李");
  }

  std::shared_ptr<QVUserItem> roomManager;
  std::shared_ptr<QVUserItem> other;
};

TEST_F(QVRoomWebClientManagerManagementTest, OnlyAUserAbovePowerFiveMayHide) {
  self->setPower(5);
  EXPECT_CALL(kernel.baseKernel, ChangeHermitState).Times(0);
  // At power 5 the refusal happens before the kernel is asked (Times(0)), and the local hermit
  // flag is left unchanged.
  EXPECT_FALSE(manager->changeHermitState(true));
  EXPECT_FALSE(self->isHermitState());
  ::testing::Mock::VerifyAndClearExpectations(&kernel.baseKernel);

  self->setPower(6);
  // At power 6 the request goes out with 1 for hiding, and the local flag follows only because the
  // send succeeds.
  EXPECT_CALL(kernel.baseKernel, ChangeHermitState(1));
  EXPECT_TRUE(manager->changeHermitState(true));
  EXPECT_TRUE(self->isHermitState());
  ::testing::Mock::VerifyAndClearExpectations(&kernel.baseKernel);

  // A change the room never heard of is not made here either.
  EXPECT_CALL(kernel.baseKernel, ChangeHermitState(0)).WillOnce(Return(roomkernel::kSendNoConnection));
  // The kernel's kSendNoConnection makes the call return false, and the flag keeps its earlier
  // true value.
  EXPECT_FALSE(manager->changeHermitState(false));
  EXPECT_TRUE(self->isHermitState());
}

// A row expecting -1 means the request reached the kernel; any other value is a refusal code
// returned without a kernel call. For example, a power-4 user may mute (12) but gets 1 when
// kicking (14), and equal or higher target power gives 2.
TEST_F(QVRoomWebClientManagerManagementTest, ManagementAnswersAsATable) {
  struct Case {
    const char* what;
    std::int32_t power;
    std::int64_t target;
    std::int32_t targetPower;
    std::int32_t type;
    std::int32_t expected;
  };
  const std::vector<Case> cases = {
      {"oneself, before any power test", 0, RoomFixture::kUserID, 0, 14, 3},
      {"the owner kicking for ever", 254, kOther, 0, 16, 1},
      {"the owner banning an address for ever", 254, kOther, 0, 30, 1},
      {"the owner kicking", 254, kOther, 0, 14, -1},
      {"a temporary manager muting", 4, kOther, 0, 12, -1},
      {"a temporary manager restoring speech", 4, kOther, 0, 13, -1},
      {"a temporary manager kicking", 4, kOther, 0, 14, 1},
      {"power 3 muting", 3, kOther, 0, 12, 1},
      {"power 5 appointing", 5, kOther, 0, 10, 1},
      {"a manager appointing", 6, kOther, 0, 10, -1},
      {"equal power", 6, kOther, 6, 12, 2},
      {"a target of higher power", 6, kOther, 7, 14, 2},
      {"a high manager for ever", 255, kOther, 254, 16, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    self->setPower(c.power);
    // The room's copy of the target and the detached item both carry the row's power, so each row
    // holds whichever of the two the manager consults.
    other->setPower(c.targetPower);
    QVUserItem target;
    target.setID(c.target);
    target.setPower(c.targetPower);
    // The call count follows the row's verdict: exactly one OperateOnUser when -1 is expected,
    // none otherwise.
    EXPECT_CALL(kernel.baseKernel, OperateOnUser).Times(c.expected == -1 ? 1 : 0);
    EXPECT_EQ(manager->manageUserWithUserID(target, c.type, 0, "扰乱聊天室秩序"), c.expected);
    ::testing::Mock::VerifyAndClearExpectations(&kernel.baseKernel);
  }

  self->setPower(6);
  other->setPower(0);
  // Duration and reason are forwarded as given, with the reason converted to GB18030.
  EXPECT_CALL(kernel.baseKernel, OperateOnUser(kOther, 15, 180, StrEq(gb("扰乱聊天室秩序"))));
  EXPECT_EQ(manager->manageUserWithUserID(*other, 15, 180, "扰乱聊天室秩序"), -1);
  // With no reachability, even acting on oneself (otherwise 3) returns 1001, so the network test
  // runs before the self test.
  network.setFlags(ReachabilityFlags{0});
  EXPECT_EQ(manager->manageUserWithUserID(*self, 14, 0, ""), 1001) << "the network comes first";
}

// -1 again means sent. Offline rows show the order of checks: power 5 still gets the power refusal
// 1 offline, while power 6 gets 1001. Here power is checked before the network, the reverse of
// user management. Power 254 may change properties but not the switch.
TEST_F(QVRoomWebClientManagerManagementTest, RoomSwitchesAndPropertiesNeedAManager) {
  struct Case {
    std::int32_t power;
    bool online;
    std::int32_t roomSwitch;
    std::int32_t property;
  };
  const std::vector<Case> cases = {
      {5, true, 1, 1}, {254, true, 1, -1}, {6, true, -1, -1}, {5, false, 1, 1}, {6, false, 1001, 1001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.power) + (c.online ? " online" : " offline"));
    self->setPower(c.power);
    network.setFlags(c.online ? kReachabilityReachable : ReachabilityFlags{0});
    EXPECT_CALL(kernel.baseKernel, ChangeHallState(1, 0)).Times(c.roomSwitch == -1 ? 1 : 0);
    // Password passes through unchanged while topic and greeting are converted; the leading 1
    // comes from the call's true.
    EXPECT_CALL(kernel.baseKernel, ChangeRoomProperty(1, StrEq("pw"), StrEq(gb("话题")), StrEq(gb("欢迎"))))
        .Times(c.property == -1 ? 1 : 0);
    EXPECT_EQ(manager->modifyRoomStateRQ(1, false), c.roomSwitch);
    EXPECT_EQ(manager->modifyRoomProperty(true, "pw", "话题", "欢迎"), c.property);
    ::testing::Mock::VerifyAndClearExpectations(&kernel.baseKernel);
  }
}

TEST_F(QVRoomWebClientManagerManagementTest, AnswersToTheUsersRequestsMuteAndTell) {
  // A zero result applies the mute to the target and posts a notice that carries the operation
  // type and the reason.
  kernel.base().OnManageUserResult(kOther, 12, 0, gb("刷屏").c_str());
  EXPECT_TRUE(other->isLimitSpeak());
  EXPECT_EQ(window.take(), (std::vector<std::string>{"OnManageUserResult 32 12 0", "private notice 12 10001->32 刷屏"}));

  // A refusal shows the server's text as a tip and changes nothing.
  kernel.base().OnManageUserResult(kOther, 13, 4, gb("权限不足").c_str());
  EXPECT_TRUE(other->isLimitSpeak());
  // A refusal is posted as notice 1005 from 0 to 0.
  EXPECT_EQ(window.take(), (std::vector<std::string>{"OnManageUserResult 32 13 4", "private notice 1005 0->0 权限不足"}));

  // A successful restore works with an empty reason as well.
  kernel.base().OnManageUserResult(kOther, 13, 0, "");
  EXPECT_FALSE(other->isLimitSpeak());
}

// Each row fires one operation from the manager and compares the window's lines in a fixed order:
// list refresh, then the notify line, then the private notice. Power-changing types (10, 11, 32)
// refresh the list. Types that take the user out get the kicked text and no notice. Type 77 gets
// only the notice.
TEST_F(QVRoomWebClientManagerManagementTest, ActionsInTheRoomFollowTheirTable) {
  const std::string kicked = "您已经被管理员:经理请出,原因:刷屏";
  struct Case {
    std::int32_t type;
    bool toUser;
    std::int32_t vipLevel;
    std::string text;   // for the user; "nil" for none, "" for no callback at all
    bool notice;
    bool refresh;
  };
  const std::vector<Case> cases = {
      {10, false, 0, "nil", true, true},
      {10, true, 0, "管理员[经理]任命您为临时管理员！", true, true},
      {11, true, 0, "管理员[经理]取消了您的临时管理员权利！", true, true},
      {12, true, 0, "管理员[经理]暂时禁止了您的发言权！", true, false},
      {13, true, 0, "您的发言权已经恢复！", true, false},
      {14, true, 0, kicked, false, false},
      {14, false, 0, "nil", true, false},
      {15, true, 0, kicked, false, false},
      {16, true, 0, kicked, false, false},
      {29, true, 0, kicked, false, false},
      {30, true, 0, kicked, false, false},
      {31, true, 0, kicked, false, false},
      {32, true, 0, "室主[经理]任命您为管理员！", true, true},
      {40, true, 0, "", false, false},
      {41, true, 0, "", false, false},
      {40, false, 0, "nil", true, false},
      {100, true, 0, "抱歉，您被一位VIP挤出了房间。不想被挤？开通VIP吧！", false, false},
      {100, true, 1, "抱歉，您被一位高级别VIP挤出了房间。不想被挤？加速升级VIP吧！", false, false},
      {100, false, 0, "nil", true, false},
      {77, true, 0, "nil", true, false},
  };
  for (const Case& c : cases) {
    const std::int64_t target = c.toUser ? RoomFixture::kUserID : kOther;
    SCOPED_TRACE(std::to_string(c.type) + (c.toUser ? " to the user" : " to another"));
    // Set on every row because type 100's text depends on it: level 0 and level 1 get different
    // lines.
    self->setVipLevel(c.vipLevel);
    kernel.base().OnUserBeOperated(kManager, static_cast<std::uint64_t>(target), static_cast<std::uint8_t>(c.type),
                                   gb("刷屏").c_str());
    std::vector<std::string> expected;
    if (c.refresh) expected.emplace_back("OnUserListRefresh");
    const std::string people = std::to_string(kManager) + "->" + std::to_string(target);
    // An empty text drops the notify line entirely, while "nil" is kept as the literal text the
    // window prints when no message is given.
    if (!c.text.empty()) {
      expected.push_back("OnUserBeOperatedNotify " + people + " " + std::to_string(c.type) + " " + c.text);
    }
    if (c.notice) expected.push_back("private notice " + std::to_string(c.type) + " " + people + " 刷屏");
    EXPECT_EQ(window.take(), expected);
  }
}

TEST_F(QVRoomWebClientManagerManagementTest, ActionsInTheRoomChangeTheTarget) {
  // Always targets the other user with an empty reason, so only the state changes are observed.
  const auto act = [&](std::int64_t managerID, std::int32_t type) {
    kernel.base().OnUserBeOperated(static_cast<std::uint64_t>(managerID), kOther, static_cast<std::uint8_t>(type), "");
  };
  act(kManager, 10);
  // Type 10 sets power 4, and the managers' list grows to two entries.
  EXPECT_EQ(other->power(), 4);
  EXPECT_EQ(room->managerUserList().size(), 2u) << "the managers' list follows the power";
  act(kManager, 12);
  EXPECT_TRUE(other->isLimitSpeak());
  act(kManager, 13);
  EXPECT_FALSE(other->isLimitSpeak());
  act(kManager, 11);
  // Type 11 drops the power to 0 and shrinks the list again; type 32 then raises it to 6.
  EXPECT_EQ(other->power(), 0);
  EXPECT_EQ(room->managerUserList().size(), 1u);
  act(kManager, 32);
  EXPECT_EQ(other->power(), 6);

  // A manager who is not in the room is named by the id.
  window.take();
  // Id 4242 is not in the room, so the kick text uses the bare id where a name would go.
  kernel.base().OnUserBeOperated(4242, RoomFixture::kUserID, 14, gb("刷屏").c_str());
  EXPECT_EQ(window.take(),
            std::vector<std::string>{"OnUserBeOperatedNotify 4242->10001 14 您已经被管理员:4242请出,原因:刷屏"});
}

TEST_F(QVRoomWebClientManagerManagementTest, RoomChangesReachTheRoomAndTheWindow) {
  // Each state change posts a notice whose type is the switch index, sent from the manager to 0;
  // index 2 produces an empty text.
  kernel.base().OnRoomStateChanged(kManager, 0, false);
  EXPECT_FALSE(room->allowFlowers());
  kernel.base().OnRoomStateChanged(kManager, 1, false);
  EXPECT_FALSE(room->allowPublicChat());
  kernel.base().OnRoomStateChanged(kManager, 1, true);
  EXPECT_TRUE(room->allowPublicChat());
  kernel.base().OnRoomStateChanged(kManager, 2, false);
  EXPECT_FALSE(room->allowFlowers());
  EXPECT_EQ(window.take(), (std::vector<std::string>{"private notice 0 31->0 关闭了献花功能",
                                                     "private notice 1 31->0 关闭了公聊功能",
                                                     "private notice 1 31->0 开启了公聊功能",
                                                     "private notice 2 31->0 "}));

  // Topic and greeting are converted back to UTF-8; a lock flag of 1 with "pw" locks the room.
  kernel.base().OnRoomPropertyChanged(kManager, gb("新话题").c_str(), gb("新欢迎").c_str(), "pw", 1, 1);
  EXPECT_EQ(room->topic(), "新话题");
  EXPECT_EQ(room->salutatory(), "新欢迎");
  EXPECT_TRUE(room->isLock());
  EXPECT_EQ(room->password(), "pw");
  // An empty password leaves the lock and the old password in place while the topic is cleared.
  // Each property change posts its own 1001 notice with empty text.
  kernel.base().OnRoomPropertyChanged(kManager, "", "", "", 0, 0);
  EXPECT_TRUE(room->isLock()) << "a change without the password keeps the lock";
  EXPECT_EQ(room->password(), "pw");
  EXPECT_EQ(room->topic(), "");
  EXPECT_EQ(window.take(), (std::vector<std::string>{"private notice 1001 31->0 ", "private notice 1001 31->0 "}));
}

// Each reply code yields a kind-2 private line from the other user to self, followed by the
// notify. Code 4200 has no canned text and still yields a line, with empty content.
TEST_F(QVRoomWebClientManagerManagementTest, AutomaticRepliesAreShownAsPrivateLines) {
  const std::vector<std::pair<std::uint16_t, std::string>> replies = {
      {4102, "对不起，我不想私聊喔，跟我公聊吧"}, {4103, "对不起，我很忙，等会儿再聊吧"},
      {4109, "对不起，我不想公聊喔，跟我私聊吧"}, {4112, "拒绝了您的对聊请求"}, {4200, ""},
  };
  for (const auto& [type, text] : replies) {
    SCOPED_TRACE(type);
    kernel.base().OnUserGeneralInfo(kOther, type);
    EXPECT_EQ(window.take(), (std::vector<std::string>{"private chat 2 32->10001", "OnUserGeneralInfo chat 2 32->10001 " +
                                                                                       std::to_string(type)}));
    const auto& reply = window.messages.back();
    EXPECT_EQ(reply->content(), text);
    // The reply is marked public and unread, and it is named from the room's copy of the user,
    // with "你" as the recipient.
    EXPECT_TRUE(reply->isPublic());
    EXPECT_FALSE(reply->isRead());
    EXPECT_EQ(reply->fromName(), "老李");
    EXPECT_EQ(reply->toName(), "你");
  }
}

}  // namespace
}  // namespace qv
