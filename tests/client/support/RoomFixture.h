#pragma once

#include <gmock/gmock.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/model/QVAVSInfoItem.h"
#include "client/model/QVBaseMessageItem.h"
#include "client/model/QVCurrentRoomItem.h"
#include "client/model/QVCurrentUserItem.h"
#include "client/model/QVMicInfoItem.h"
#include "client/model/QVPublicNoticeMessageItem.h"
#include "client/model/QVRoomItem.h"
#include "client/platform/WorkQueue.h"
#include "client/services/QVCheckIllegalManager.h"
#include "client/services/QVOMGWebClientDelegate.h"
#include "client/services/QVWebClientPeers.h"
#include "client/services/QVWebHosts.h"
#include "client/services/room/QVRoomMediaPeer.h"
#include "client/services/room/QVRoomWebClientDelegate.h"
#include "client/services/room/QVRoomWebClientManager.h"
#include "testbed/web/FakeGiftServices.h"
#include "testbed/web/FakeListServices.h"
#include "tests/client/support/MockRoomKernel.h"
#include "tests/client/support/WebClientFixture.h"

namespace qv::testing {

// A chat line in short: "notice <type> <reason>" for a notice, else
// "chat <type> from <id>".
inline std::string describeMessage(const std::shared_ptr<QVBaseMessageItem>& message) {
  if (const auto notice = std::dynamic_pointer_cast<QVPublicNoticeMessageItem>(message)) {
    return "notice " + std::to_string(notice->noticeType()) + " " + notice->reasonDescription();
  }
  return "chat " + std::to_string(message->chatType()) + " from " + std::to_string(message->fromID());
}

// What the room window hears, one line per call.
struct RecordingRoomDelegate final : QVRoomWebClientDelegate {
  void OnUserEnter(std::int64_t userID) override { calls.push_back("OnUserEnter " + std::to_string(userID)); }
  void OnRecentUserListRefresh() override { calls.emplace_back("OnRecentUserListRefresh"); }
  void OnPrivateChatNotify(const std::shared_ptr<QVBaseMessageItem>& message) override {
    calls.push_back("OnPrivateChatNotify " + describeMessage(message));
    privateMessages.push_back(message);
  }
  void OnLoginRoomSucc() override { calls.emplace_back("OnLoginRoomSucc"); }
  void OnLoginRoomFailed(std::int32_t code, const std::optional<std::string>& error) override {
    calls.push_back("OnLoginRoomFailed " + std::to_string(code) + " " + error.value_or("nil"));
  }
  void OnNeedInputRoomPassword() override { calls.emplace_back("OnNeedInputRoomPassword"); }
  void OnExceptionInfo(const std::string& text, std::int32_t type) override {
    calls.push_back("OnExceptionInfo " + text + " " + std::to_string(type));
  }
  void OnUserInfo(std::int64_t userID) override { calls.push_back("OnUserInfo " + std::to_string(userID)); }
  void OnStoreRoom(std::int32_t roomID, std::uint8_t type, bool isSuc) override {
    calls.push_back("OnStoreRoom " + std::to_string(roomID) + " " + std::to_string(type) + " " +
                    std::to_string(isSuc));
  }
  void OnUserLeave(std::int64_t userID) override { calls.push_back("OnUserLeave " + std::to_string(userID)); }
  void OnUserInfoRefresh(std::int64_t userID) override {
    calls.push_back("OnUserInfoRefresh " + std::to_string(userID));
  }
  void OnUserListRefresh() override { calls.emplace_back("OnUserListRefresh"); }
  void OnUserInfoChanged(const std::shared_ptr<QVUserItem>& user) override {
    calls.push_back("OnUserInfoChanged " + std::to_string(user->ID()));
  }
  void OnPublicChatNotify(const std::shared_ptr<QVBaseMessageItem>& message) override {
    calls.push_back("OnPublicChatNotify " + describeMessage(message));
    messages.push_back(message);
  }
  void OnBalanceNotify() override { calls.emplace_back("OnBalanceNotify"); }
  // Chat results, mics and media servers.
  void OnSendChatResult(std::int32_t result) override { calls.push_back("OnSendChatResult " + std::to_string(result)); }
  void OnSpeakerList() override { calls.emplace_back("OnSpeakerList"); }
  void OnMicList(std::int32_t value) override { calls.push_back("OnMicList " + std::to_string(value)); }
  void OnMicOrderList() override { calls.emplace_back("OnMicOrderList"); }
  void OnApplyMicRs(std::uint8_t result) override { calls.push_back("OnApplyMicRs " + std::to_string(result)); }
  void OnBeginSpeak(std::uint8_t micIndex) override { calls.push_back("OnBeginSpeak " + std::to_string(micIndex)); }
  void OnStopSpeak() override { calls.emplace_back("OnStopSpeak"); }
  void OnManageMicStateNotify(bool videoOpen) override {
    calls.push_back("OnManageMicStateNotify " + std::to_string(videoOpen));
  }
  void OnAVSChangedType() override { calls.emplace_back("OnAVSChangedType"); }
  void OnCalcTRR(const std::shared_ptr<QVAVSInfoItem>& server) override {
    calls.push_back("OnCalcTRR " + server->avsInet_aton());
  }
  void OnNetworkLostRateWithMicIndex(std::int32_t micIndex) override {
    calls.push_back("OnNetworkLostRateWithMicIndex " + std::to_string(micIndex));
  }

  std::size_t count(const std::string& call) const { return std::ranges::count(calls, call); }
  bool heard(const std::string& call) const { return count(call) > 0; }

  std::vector<std::string> calls;
  std::vector<std::shared_ptr<QVBaseMessageItem>> messages;  // public chat
  std::vector<std::shared_ptr<QVBaseMessageItem>> privateMessages;
};

// What the hall hears of a room entry, one line per call.
struct RecordingHall final : QVOMGWebClientDelegate {
  void OnLoginRoomSucc() override { calls.emplace_back("OnLoginRoomSucc"); }
  void OnNeedInputRoomPassword() override { calls.emplace_back("OnNeedInputRoomPassword"); }
  void OnLoginRoomFailed(std::int32_t code, const std::optional<std::string>& error) override {
    calls.push_back("OnLoginRoomFailed " + std::to_string(code) + " " + error.value_or("nil"));
  }
  void OnOMGUserBalance() override { calls.emplace_back("OnOMGUserBalance"); }

  std::vector<std::string> calls;
};

// The media manager as the room manager reaches it.
struct RecordingMedia final : QVRoomMediaPeer {
  void openAvsMedia() override { calls.emplace_back("openAvsMedia"); }
  void closeAvsMedia() override { calls.emplace_back("closeAvsMedia"); }
  void createAvsMicWithNumber(std::int32_t index) override {
    calls.push_back("createAvsMicWithNumber " + std::to_string(index));
  }
  void openAvsMicWithIndexNum(std::int32_t index) override {
    calls.push_back("openAvsMicWithIndexNum " + std::to_string(index));
  }
  void closeAvsMicWithNum(std::int32_t index) override { calls.push_back("closeAvsMicWithNum " + std::to_string(index)); }
  std::shared_ptr<QVMicInfoItem> speakerMicInfoItem() const override { return speaking; }
  void setSpeakerMicInfoItem(std::shared_ptr<QVMicInfoItem> mic) override {
    calls.push_back("setSpeakerMicInfoItem " + std::to_string(mic->micIndex()));
    speaking = std::move(mic);
  }
  bool startSpeaker(const std::shared_ptr<QVMicInfoItem>& mic) override {
    calls.push_back("startSpeaker " + std::to_string(mic->micIndex()));
    return true;
  }
  void stopSpeaker() override { calls.emplace_back("stopSpeaker"); }
  void createAvsMeaia() override { calls.emplace_back("createAvsMeaia"); }
  void CalcRTTAvs(const std::string& address, std::uint16_t port, std::int64_t serverID) override {
    calls.push_back("CalcRTTAvs " + address + ":" + std::to_string(port) + " " + std::to_string(serverID));
  }
  std::vector<std::string> calls;
  std::shared_ptr<QVMicInfoItem> speaking;
};

// The room manager, counting its gift-list requests (which go to the gift
// service only when the test says so).
class CountingRoomManager final : public QVRoomWebClientManager {
 public:
  using QVRoomWebClientManager::QVRoomWebClientManager;
  void GiftList() override {
    ++giftListRequests;
    if (asksGiftService) QVRoomWebClientManager::GiftList();
  }
  int giftListRequests = 0;
  bool asksGiftService = false;
};

// The web-service manager's peers, as the process's are: the room manager
// hears of the room's address.
struct RoomPeers final : QVWebClientPeers {
  void enterRoom() override {
    if (room != nullptr) room->enterRoom();
  }
  void onGetRoomLoginInfoFailed(const std::string& reason) override {
    if (room != nullptr) room->onGetRoomLoginInfoFailed(reason);
  }
  QVRoomWebClientManager* room = nullptr;
};

// The room manager of a client on the test's main loop, over a kernel the
// test plays (or any other it passes), the fake list and gift services on the
// web fixture's server, the built-in forbidden words, a recording hall, room
// window and media manager, and a message-processing queue the test runs by
// hand.
class RoomFixture : public WebClientFixture {
 protected:
  static constexpr std::int64_t kUserID = 10001;
  static constexpr std::int64_t kRoomID = 8001;
  static constexpr char kRoomName[] = "夜曲";

  RoomFixture() {
    web->setPeers(&roomPeers);
    makeRoomManager(&kernel);
  }
  ~RoomFixture() override {
    // The signed-in user sits in its room's lists: the lists go first.
    if (const auto room = session->currentRoomItem()) room->clearUserData();
    manager.reset();
  }

  void makeRoomManager(ISdkKernel* roomKernel) {
    manager.reset();
    QVRoomWebClientManager::Environment environment;
    environment.session = session.get();
    environment.web = web.get();
    environment.kernel = [roomKernel] { return roomKernel; };
    environment.accountDelegate = [this]() -> QVOMGWebClientDelegate* { return &hall; };
    environment.illegal = &illegal;
    environment.giftHost = webHostAddress(QVWebHost::kGift, endpoints);
    environment.dataProcessQueue = [this] {
      auto queue = std::make_unique<ManualWorkQueue>();
      queues.push_back(queue.get());
      return std::unique_ptr<IWorkQueue>(std::move(queue));
    };
    manager = std::make_unique<CountingRoomManager>(std::move(environment));
    manager->setMediaPeer(&media);
    roomPeers.room = manager.get();
  }

  // A member (or, with id 0, a guest) signed in, and the room kernel set up
  // as after the account login.
  std::shared_ptr<QVCurrentUserItem> signInUser(std::int64_t id = kUserID, const std::string& name = "阿明") {
    auto user = std::make_shared<QVCurrentUserItem>(*session);
    user->setID(id);
    user->setName(name);
    user->setPassword("secret");
    web->setCurrentUserItem(user);
    manager->createRoomObject();
    return user;
  }

  // Picks room `roomID` in the hall, its address answered by the list
  // service with `property`, and waits until the room manager heard it.
  ::testing::AssertionResult pickRoom(std::int64_t roomID = kRoomID, int property = 0) {
    lists.SetRoomAddress(roomID, "127.0.0.1", kRoomPort, property, kRoomName);
    QVRoomItem picked;
    picked.setID(roomID);
    picked.setName(kRoomName);
    if (!manager->loginRoom(picked)) return ::testing::AssertionFailure() << "loginRoom said NO";
    const auto room = session->currentRoomItem();
    if (!loop.runUntil([&] { return room->port() == kRoomPort; })) {
      return ::testing::AssertionFailure() << "no address arrived";
    }
    loop.runPending();
    return ::testing::AssertionSuccess();
  }

  // The room login answer, as the kernel hands it over.
  void answerLogin(const char* salutatory = "欢迎光临") {
    kernel.base().OnLoginSucc(77, 0x3, 0x200, "topic", salutatory, "");
  }

  static constexpr std::uint16_t kRoomPort = 9100;

  testbed::CFakeListServices lists{server};
  testbed::CFakeGiftServices gifts{server};
  // The built-in forbidden words.
  QVCheckIllegalManager illegal{*uitily};
  ::testing::NiceMock<MockRoomKernel> kernel;
  RecordingRoomDelegate roomDelegate;
  RecordingHall hall;
  RecordingMedia media;
  RoomPeers roomPeers;
  std::vector<ManualWorkQueue*> queues;  // the manager's, oldest first; the last is current
  std::unique_ptr<CountingRoomManager> manager;
};

}  // namespace qv::testing
