// The local service's demo room as a client sees it: the room manager over
// the real chat-room kernel enters the open room of an in-process local
// service and hears the demo members' lines as the client decodes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RoomKernel/ISdkKernel.h"
#include "RoomKernel/base/Endpoints.h"
#include "client/model/QVCurrentRoomItem.h"
#include "client/model/QVCurrentUserItem.h"
#include "client/model/QVLoudSpeakMessageItem.h"
#include "client/model/QVMicInfoItem.h"
#include "client/services/room/QVRoomWebClientManager.h"
#include "testbed/local/DemoMembers.h"
#include "testbed/local/LocalService.h"
#include "tests/client/support/AccountFixture.h"
#include "tests/client/support/RoomFixture.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testbed::local::CDemoMembers;
using testbed::local::CLocalService;
using Message = std::shared_ptr<QVBaseMessageItem>;

constexpr auto kTimeout = 20s;
constexpr char kPlaceholder = '\x02';

// What the room window would show, kept whole.
struct DemoRoomDelegate final : QVRoomWebClientDelegate {
  void OnLoginRoomSucc() override { entered = true; }
  void OnPublicChatNotify(const Message &message) override { publicLines.push_back(message); }
  void OnPrivateChatNotify(const Message &message) override { privateLines.push_back(message); }
  void OnLoudSpeakerNotify(const std::shared_ptr<QVLoudSpeakMessageItem> &message) override {
    loudspeakers.push_back(message);
  }
  void OnManageUserResult(std::int64_t userID, std::int32_t type, std::int32_t result) override {
    manageResults.push_back({userID, type, result});
  }
  void OnUserInfoChanged(const std::shared_ptr<QVUserItem> &user) override { changedUsers.push_back(user->ID()); }
  void OnUserLeave(std::int64_t userID) override { leftUsers.push_back(userID); }

  bool entered = false;
  std::vector<Message> publicLines;
  std::vector<Message> privateLines;
  std::vector<std::shared_ptr<QVLoudSpeakMessageItem>> loudspeakers;
  // (user, type, result) of each answer to the own management requests.
  std::vector<std::array<std::int64_t, 3>> manageResults;
  std::vector<std::int64_t> changedUsers;
  std::vector<std::int64_t> leftUsers;
};

template <typename List>
auto find(const List &list, const std::function<bool(const typename List::value_type &)> &match) {
  for (const auto &item : list) {
    if (match(item)) return item;
  }
  return typename List::value_type{};
}

class LocalDemoMembersTest : public testing::RoomFixture {
 protected:
  LocalDemoMembersTest()
      : kernelEndpoints(CEndpoints::Parse(service.EndpointsText(), "local service",
                                          [](std::string_view line) { ADD_FAILURE() << line; })),
        roomKernel(CreateSDKKernel(kernelEndpoints, clock)) {
    makeRoomManager(roomKernel.get());
  }
  ~LocalDemoMembersTest() override {
    manager->closeConnectMPS();
    if (const auto room = session->currentRoomItem()) room->clearUserData();
    manager.reset();
  }

  // Runs the main loop and the manager's message queue until `done` holds.
  ::testing::AssertionResult pumpUntil(const std::function<bool()> &done) {
    const auto deadline = std::chrono::steady_clock::now() + kTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (!queues.empty()) queues.back()->runAll();
      if (loop.runUntil(done, 10ms)) return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "timed out";
  }

  // Signs `id` in (0: a guest) and enters the open room.
  ::testing::AssertionResult enterOpenRoom(std::int64_t id, const std::string &name) {
    signInUser(id, name);
    lists.SetRoomAddress(CLocalService::kOpenRoom, "127.0.0.1", service.RoomPort(), 0, "大厅");
    QVRoomItem picked;
    picked.setID(CLocalService::kOpenRoom);
    if (!manager->loginRoom(picked)) return ::testing::AssertionFailure() << "loginRoom said NO";
    manager->setDelegate(&events);
    return pumpUntil([&] { return events.entered && session->currentRoomItem()->userList().size() >= 3; });
  }

  std::int64_t myID() const { return session->currentUserItem()->ID(); }

  Message lineFrom(const std::vector<Message> &lines, std::int64_t from, std::int32_t chatType) const {
    return find(lines, [&](const Message &line) { return line->fromID() == from && line->chatType() == chatType; });
  }
  // 小美 greets everybody who enters, the demo singer too when it takes its
  // mic after this client came in: only the greeting addressed to this
  // client is its own.
  Message greetingForMe() const {
    return find(events.publicLines, [&](const Message &line) {
      return line->fromID() == CDemoMembers::kMei && line->chatType() == QVBaseMessageItem::kChatPublic &&
             line->toID() == myID();
    });
  }
  // Her loudspeaker line names the newcomer; it has no addressee.
  std::shared_ptr<QVLoudSpeakMessageItem> loudspeakerWelcoming(const std::string &name) const {
    return find(events.loudspeakers, [&](const std::shared_ptr<QVLoudSpeakMessageItem> &line) {
      return line->fromID() == CDemoMembers::kMei && line->content().ends_with("大家欢迎新朋友 " + name);
    });
  }

  // Whether the service has logged a line holding `text`.
  bool serviceSaid(const std::string &text) {
    const std::lock_guard<std::mutex> lock(logLock);
    for (const std::string &line : log) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  std::mutex logLock;
  std::vector<std::string> log;  // guarded by logLock
  CLocalService service{[this](const std::string &line) {
    const std::lock_guard<std::mutex> lock(logLock);
    log.push_back(line);
  }};
  CEndpoints kernelEndpoints;
  testing::LoopClock clock{loop};
  std::unique_ptr<ISdkKernel> roomKernel;
  DemoRoomDelegate events;
};

// The room's manager sees the power that opens the management menu; the
// demo members are in the list; 小美 greets with a face in public and on
// the loudspeaker and answers a private message privately.
TEST_F(LocalDemoMembersTest, TheManagerIsGreetedInPublicAndOnTheLoudspeakerAndAnsweredInPrivate) {
  ASSERT_TRUE(enterOpenRoom(CLocalService::kRoomManager, "爱丽丝"));
  const auto room = session->currentRoomItem();
  // The room's video is on and its mics open, so a speaker's picture is
  // received.
  EXPECT_TRUE(room->openVideo());
  ASSERT_TRUE(pumpUntil([&] { return !room->micList().empty(); }));
  for (const auto &mic : room->micList()) {
    EXPECT_TRUE(mic->getMicStateOpenState()) << mic->micIndex();
    EXPECT_TRUE(mic->getVideoStateOpenState()) << mic->micIndex();
  }
  ASSERT_TRUE(room->userItemWithId(CLocalService::kRoomManager));
  EXPECT_EQ(room->userItemWithId(CLocalService::kRoomManager)->power(), CLocalService::kManagerPower);
  ASSERT_TRUE(room->userItemWithId(CDemoMembers::kDave));
  EXPECT_EQ(room->userItemWithId(CDemoMembers::kDave)->name(), "<b>dave</b>");
  EXPECT_EQ(room->userItemWithId(CDemoMembers::kDave)->power(), 0);

  ASSERT_TRUE(pumpUntil([&] { return greetingForMe() && loudspeakerWelcoming("爱丽丝"); }));
  const Message greeting = greetingForMe();
  // The face is a placeholder in the text and a picture in the control
  // string, behind the head runs the client puts in front.
  EXPECT_EQ(greeting->content(), std::string(1, kPlaceholder) + " 欢迎光临大厅，爱丽丝！");
  ASSERT_TRUE(greeting->control());
  EXPECT_TRUE(greeting->control()->starts_with("3:,,,;"));
  EXPECT_TRUE(greeting->control()->ends_with(";ff:,B,0,0|0:14.gif")) << *greeting->control();

  const auto loudspeaker = loudspeakerWelcoming("爱丽丝");
  EXPECT_EQ(loudspeaker->fromID(), CDemoMembers::kMei);
  EXPECT_EQ(loudspeaker->fromName(), "小美");
  EXPECT_EQ(loudspeaker->loudSpeakType(), QVLoudSpeakMessageItem::kSmall);
  EXPECT_EQ(loudspeaker->roomID(), CLocalService::kOpenRoom);
  EXPECT_EQ(loudspeaker->roomName(), "大厅");
  EXPECT_EQ(loudspeaker->content(), std::string(1, kPlaceholder) + " 大家欢迎新朋友 爱丽丝");
  ASSERT_TRUE(loudspeaker->control());
  EXPECT_TRUE(loudspeaker->control()->ends_with("ff:,B,0,0|0:13.gif")) << *loudspeaker->control();
  ASSERT_TRUE(loudspeaker->showMessageContent());
  EXPECT_NE(loudspeaker->showMessageContent()->find("大家欢迎新朋友"), std::string::npos);

  ASSERT_EQ(manager->SendChat(QVBaseMessageItem::kChatPrivate, CDemoMembers::kMei, "hello", false),
            QVRoomWebClientManager::kChatQueued);
  const auto whisperFromMei = [](const Message &line) {
    return line->fromID() == CDemoMembers::kMei && line->content().find("悄悄话") != std::string::npos;
  };
  ASSERT_TRUE(pumpUntil([&] { return find(events.privateLines, whisperFromMei) != nullptr; }));
  const Message answer = find(events.privateLines, whisperFromMei);
  EXPECT_EQ(answer->toID(), myID());
  EXPECT_EQ(answer->content(), std::string(1, kPlaceholder) + " 收到你的悄悄话啦，谢谢！");
  EXPECT_EQ(answer->control(), "9:,,,;ff:,B,0,0|0:0.gif");
  EXPECT_EQ(answer->chatType(), QVBaseMessageItem::kChatPrivate);
  EXPECT_FALSE(find(events.publicLines, whisperFromMei)) << "a private answer stays private";

  // The client's own loudspeaker goes to every room, its own included, with
  // the name and the room the server vouches for.
  ASSERT_EQ(manager->SendLoudSpeaker(QVLoudSpeakMessageItem::kSmall, std::nullopt, "大家好"),
            QVRoomWebClientManager::kSent);
  const auto mine = [&](const std::shared_ptr<QVLoudSpeakMessageItem> &line) { return line->fromID() == myID(); };
  ASSERT_TRUE(pumpUntil([&] { return find(events.loudspeakers, mine) != nullptr; }));
  EXPECT_EQ(find(events.loudspeakers, mine)->fromName(), "爱丽丝");
  EXPECT_EQ(find(events.loudspeakers, mine)->content(), "大家好");
  EXPECT_EQ(find(events.loudspeakers, mine)->roomID(), CLocalService::kOpenRoom);
}

// dave answers as he is spoken to, in private and in public, each time with
// a rose, a flower and a loudspeaker that names his room; a guest hears him
// too and has no power.
TEST_F(LocalDemoMembersTest, DaveAnswersInPrivateAndInPublicWithAGiftAFlowerAndALoudspeaker) {
  ASSERT_TRUE(enterOpenRoom(5002, "鲍勃"));
  EXPECT_EQ(session->currentRoomItem()->userItemWithId(5002)->power(), 0);

  ASSERT_EQ(manager->SendChat(QVBaseMessageItem::kChatPrivate, CDemoMembers::kDave, "hi dave", false),
            QVRoomWebClientManager::kChatQueued);
  ASSERT_TRUE(pumpUntil([&] {
    return lineFrom(events.privateLines, CDemoMembers::kDave, QVBaseMessageItem::kChatPrivate) &&
           lineFrom(events.publicLines, CDemoMembers::kDave, QVBaseMessageItem::kChatFlower) &&
           find(events.loudspeakers, [](const auto &line) { return line->fromID() == CDemoMembers::kDave; });
  }));
  const Message whisper = lineFrom(events.privateLines, CDemoMembers::kDave, QVBaseMessageItem::kChatPrivate);
  EXPECT_EQ(whisper->toID(), myID());
  EXPECT_EQ(whisper->content(), std::string(1, kPlaceholder) + " 悄悄告诉你：我名字里的<b>不是粗体 " + kPlaceholder);
  EXPECT_EQ(whisper->control(), "9:,,,;ff:,B,0,0|0:3.gif;15:0.gif");
  EXPECT_EQ(lineFrom(events.publicLines, CDemoMembers::kDave, QVBaseMessageItem::kChatFlower)->toID(), myID());
  const auto loudspeaker =
      find(events.loudspeakers, [](const auto &line) { return line->fromID() == CDemoMembers::kDave; });
  EXPECT_EQ(loudspeaker->fromName(), "<b>dave</b>");
  EXPECT_EQ(loudspeaker->loudSpeakType(), QVLoudSpeakMessageItem::kBig);
  EXPECT_EQ(loudspeaker->content(), std::string(1, kPlaceholder) + " 谢谢 鲍勃 陪我聊天！");
  EXPECT_EQ(loudspeaker->roomID(), CLocalService::kOpenRoom);

  // The gift waits for the catalogue (not asked for here) before it shows.
  loop.advance(3s);
  ASSERT_TRUE(pumpUntil([&] {
    return lineFrom(events.publicLines, CDemoMembers::kDave, QVBaseMessageItem::kChatGiftReceived) != nullptr;
  }));
  EXPECT_EQ(lineFrom(events.publicLines, CDemoMembers::kDave, QVBaseMessageItem::kChatGiftReceived)->toID(), myID());

  // The client's own gift comes back to it as the room's notice, once.
  ASSERT_EQ(manager->SendGift(CDemoMembers::kDave, CDemoMembers::kRose, "玫瑰", 1), QVRoomWebClientManager::kSent);
  // Time moves on while it waits, for the notice held until the catalogue.
  ASSERT_TRUE(pumpUntil([&] {
    loop.advance(1s);
    return lineFrom(events.publicLines, myID(), QVBaseMessageItem::kChatGiftReceived) != nullptr;
  }));
  EXPECT_EQ(lineFrom(events.publicLines, myID(), QVBaseMessageItem::kChatGiftReceived)->toID(), CDemoMembers::kDave);
  EXPECT_EQ(std::count_if(events.publicLines.begin(), events.publicLines.end(),
                          [&](const Message &line) {
                            return line->fromID() == myID() &&
                                   line->chatType() == QVBaseMessageItem::kChatGiftReceived;
                          }),
            1);

  // Spoken to in public: a public answer to the speaker.
  ASSERT_EQ(manager->SendChat(QVBaseMessageItem::kChatPrivate, CDemoMembers::kDave, "/smile 你好", true),
            QVRoomWebClientManager::kChatQueued);
  ASSERT_TRUE(pumpUntil(
      [&] { return lineFrom(events.publicLines, CDemoMembers::kDave, QVBaseMessageItem::kChatPublic) != nullptr; }));
  const Message reply = lineFrom(events.publicLines, CDemoMembers::kDave, QVBaseMessageItem::kChatPublic);
  EXPECT_EQ(reply->toID(), myID());
  EXPECT_EQ(reply->content(), std::string(1, kPlaceholder) + " 你好！很高兴认识你 " + kPlaceholder);
  ASSERT_TRUE(reply->control());
  EXPECT_TRUE(reply->control()->ends_with(";ff:,B,0,0|0:1.gif;C:13.gif")) << *reply->control();
}

// A member may enter before the account server told it its own nick: the
// room names it from the account, and the nick it sends later is the one
// the room uses from then on, told to the room.
TEST_F(LocalDemoMembersTest, AMemberWithoutItsNickIsNamedByTheRoomAndItsLaterNickReachesTheRoom) {
  ASSERT_TRUE(enterOpenRoom(5002, ""));
  ASSERT_TRUE(pumpUntil([&] { return greetingForMe() != nullptr; }));
  EXPECT_EQ(greetingForMe()->content(), std::string(1, kPlaceholder) + " 欢迎光临大厅，鲍勃！");

  session->currentUserItem()->setName("新鲍勃");
  ASSERT_TRUE(manager->modifyUserInfoWithType(1, "新鲍勃"));
  ASSERT_TRUE(pumpUntil([&] { return !events.changedUsers.empty(); }));
  EXPECT_EQ(events.changedUsers.front(), 5002);
  ASSERT_EQ(manager->SendLoudSpeaker(QVLoudSpeakMessageItem::kSmall, std::nullopt, "改名了"),
            QVRoomWebClientManager::kSent);
  const auto mine = [&](const std::shared_ptr<QVLoudSpeakMessageItem> &line) { return line->fromID() == myID(); };
  ASSERT_TRUE(pumpUntil([&] { return find(events.loudspeakers, mine) != nullptr; }));
  EXPECT_EQ(find(events.loudspeakers, mine)->fromName(), "新鲍勃");
}

// The room's manager mutes dave: the room answers, the list shows him muted
// and his lines no longer go through; a kick then takes him out of the room.
TEST_F(LocalDemoMembersTest, TheManagerMutesAndThenKicksADemoMember) {
  ASSERT_TRUE(enterOpenRoom(CLocalService::kRoomManager, "爱丽丝"));
  const auto room = session->currentRoomItem();
  const auto dave = room->userItemWithId(CDemoMembers::kDave);
  ASSERT_TRUE(dave);
  ASSERT_EQ(manager->manageUserWithUserID(*dave, 12, 0, "扰乱聊天室秩序"), -1);
  ASSERT_TRUE(pumpUntil([&] { return !events.manageResults.empty(); }));
  EXPECT_EQ(events.manageResults.front(), (std::array<std::int64_t, 3>{CDemoMembers::kDave, 12, 0}));
  EXPECT_TRUE(dave->isLimitSpeak());
  EXPECT_TRUE(serviceSaid("room: user 5001 mutes user 5102"));

  // Spoken to, dave would answer: the room drops what he says.
  ASSERT_EQ(manager->SendChat(QVBaseMessageItem::kChatPrivate, CDemoMembers::kDave, "hi dave", false),
            QVRoomWebClientManager::kChatQueued);
  ASSERT_TRUE(pumpUntil([&] { return serviceSaid("room: user 5102 is muted; its chat is dropped"); }));
  EXPECT_FALSE(lineFrom(events.privateLines, CDemoMembers::kDave, QVBaseMessageItem::kChatPrivate));

  ASSERT_EQ(manager->manageUserWithUserID(*dave, 14, 0, "扰乱聊天室秩序"), -1);
  ASSERT_TRUE(pumpUntil([&] { return events.manageResults.size() == 2 && !events.leftUsers.empty(); }));
  EXPECT_EQ(events.manageResults.back(), (std::array<std::int64_t, 3>{CDemoMembers::kDave, 14, 0}));
  EXPECT_EQ(events.leftUsers.front(), CDemoMembers::kDave);
  EXPECT_FALSE(room->userItemWithId(CDemoMembers::kDave));
}

// A client that thinks itself a manager is checked by the room: bob has no
// power there, and the refusal comes back as a tip.
TEST_F(LocalDemoMembersTest, TheRoomRefusesAnActionFromAUserWithoutPower) {
  ASSERT_TRUE(enterOpenRoom(5002, "鲍勃"));
  session->currentUserItem()->setPower(CLocalService::kManagerPower);
  const auto dave = session->currentRoomItem()->userItemWithId(CDemoMembers::kDave);
  ASSERT_TRUE(dave);
  ASSERT_EQ(manager->manageUserWithUserID(*dave, 14, 0, "扰乱聊天室秩序"), -1);
  ASSERT_TRUE(pumpUntil([&] { return !events.manageResults.empty(); }));
  EXPECT_EQ(events.manageResults.front(), (std::array<std::int64_t, 3>{CDemoMembers::kDave, 14, 1}));
  EXPECT_TRUE(serviceSaid("room: user 5002 may not act (14) on user 5102; refused"));
  EXPECT_TRUE(session->currentRoomItem()->userItemWithId(CDemoMembers::kDave));
}

// A name that changes after the entry (the own info came late) is the name
// the room shows from then on, and the name dave thanks.
TEST_F(LocalDemoMembersTest, ANameChangedInTheRoomIsTheNameTheRoomUses) {
  ASSERT_TRUE(enterOpenRoom(5002, "鲍勃"));
  ASSERT_TRUE(manager->modifyUserInfoWithType(QVRoomWebClientManager::kInfoName, "阿鲍"));
  ASSERT_TRUE(pumpUntil([&] { return session->currentRoomItem()->userItemWithId(5002)->name() == "阿鲍"; }));

  ASSERT_EQ(manager->SendChat(QVBaseMessageItem::kChatPrivate, CDemoMembers::kDave, "hi dave", false),
            QVRoomWebClientManager::kChatQueued);
  const auto thanks = [](const std::shared_ptr<QVLoudSpeakMessageItem> &line) {
    return line->fromID() == CDemoMembers::kDave;
  };
  ASSERT_TRUE(pumpUntil([&] { return find(events.loudspeakers, thanks) != nullptr; }));
  EXPECT_EQ(find(events.loudspeakers, thanks)->content(), std::string(1, kPlaceholder) + " 谢谢 阿鲍 陪我聊天！");
}

// Asked to keep the room busy, the two members say numbered lines in turn,
// every third whispered to the given user, each logged with its sending
// time; now and then a rose and a loudspeaker line come between them.
TEST_F(LocalDemoMembersTest, ABusyRoomHasNumberedLinesInPublicAndInPrivateWithAGiftAndALoudspeaker) {
  ASSERT_TRUE(enterOpenRoom(5002, "鲍勃"));
  // The number at a busy line's end; 0 for any other line.
  const auto numberOf = [](const Message &line) -> std::uint64_t {
    const std::size_t mark = line->content().rfind(" #");
    return mark == std::string::npos ? 0 : std::stoull(line->content().substr(mark + 2));
  };
  const auto busy = [&](const std::vector<Message> &lines) {
    std::vector<std::uint64_t> numbers;
    for (const Message &line : lines) {
      if (const std::uint64_t number = numberOf(line)) numbers.push_back(number);
    }
    return numbers;
  };
  const auto busyLoudspeaker = [](const std::shared_ptr<QVLoudSpeakMessageItem> &line) {
    return line->content().find("大厅里正热闹") != std::string::npos;
  };
  // The pacing's grid starts after this: no line may be sent before it plus
  // its own number of steps, however late the thread that sends them runs.
  const double asked =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  ASSERT_TRUE(service.SetBusy(400, myID()));
  ASSERT_TRUE(pumpUntil([&] {
    return busy(events.publicLines).size() + busy(events.privateLines).size() >= 200 &&
           find(events.loudspeakers, busyLoudspeaker);
  }));
  service.SetBusy(0, 0);
  // The gift waits for the catalogue (not asked for here) before it shows.
  loop.advance(3s);
  ASSERT_TRUE(pumpUntil([&] {
    return lineFrom(events.publicLines, CDemoMembers::kDave, QVBaseMessageItem::kChatGiftReceived) != nullptr;
  }));

  const std::vector<std::uint64_t> inPublic = busy(events.publicLines);
  const std::vector<std::uint64_t> inPrivate = busy(events.privateLines);
  std::vector<std::uint64_t> all = inPublic;
  all.insert(all.end(), inPrivate.begin(), inPrivate.end());
  std::sort(all.begin(), all.end());
  for (std::size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], i + 1) << "every line arrives once";
  for (const std::uint64_t number : inPrivate) EXPECT_EQ(number % 3, 0U) << number;
  EXPECT_EQ(inPrivate.size(), all.size() / 3);
  for (const Message &line : events.privateLines) {
    if (numberOf(line)) {
      EXPECT_EQ(line->toID(), myID());
    }
  }
  // Faces travel as in any other line, and both members speak.
  const Message first = find(events.publicLines, [&](const Message &line) { return numberOf(line) == 1; });
  EXPECT_EQ(first->fromID(), CDemoMembers::kDave);
  EXPECT_EQ(first->content(), std::string(1, kPlaceholder) + " 这首歌我也会唱 " + kPlaceholder + " #1");
  EXPECT_EQ(find(events.publicLines, [&](const Message &line) { return numberOf(line) == 2; })->fromID(),
            CDemoMembers::kMei);
  EXPECT_EQ(lineFrom(events.publicLines, CDemoMembers::kDave, QVBaseMessageItem::kChatGiftReceived)->toID(), myID());
  // At the rate asked for, 2.5 ms a line: line N goes no sooner than N
  // steps after the asking. A late line only runs later, so this holds on a
  // busy machine, where the gap between two lines may shrink as the grid
  // catches up. (A millisecond's slack: the log's microseconds, and the
  // wall clock it reads beside the steady one the grid waits on.)
  std::vector<double> sentAt(201, -1.0);
  {
    const std::lock_guard<std::mutex> lock(logLock);
    for (const std::string &said : log) {
      unsigned line = 0;
      double at = 0;
      if (std::sscanf(said.c_str(), "busy: line %u at %lf", &line, &at) == 2 && line < sentAt.size()) {
        sentAt[line] = at;
      }
    }
  }
  for (unsigned line = 1; line < sentAt.size(); ++line) {
    ASSERT_GT(sentAt[line], 0) << "line " << line << " is logged";
    ASSERT_GE(sentAt[line] - asked, line * 0.0025 - 0.001) << "line " << line;
  }
}

TEST_F(LocalDemoMembersTest, AGuestEntersTheDemoRoomWithoutPowerAndIsGreeted) {
  ASSERT_TRUE(enterOpenRoom(0, "游客"));
  EXPECT_GE(myID(), 900001);
  EXPECT_EQ(session->currentRoomItem()->userItemWithId(myID())->power(), 0);
  EXPECT_TRUE(pumpUntil([&] { return greetingForMe() != nullptr; }));
}

}  // namespace
}  // namespace qv
