// What a room server sends, through the room kernel's dispatcher and the
// client's process objects into the room manager of a signed-in user in an
// entered room, and on to the room window: users, chat, mics, gifts,
// loudspeakers, awards, management. The manager's message-processing queue
// and the main loop run after every body. No crash, no hang, and every
// message the window is handed can be shown.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "RoomKernel/IKernelService.h"
#include "RoomKernel/RoomKernel.h"
#include "RoomKernel/base/Endpoints.h"
#include "RoomKernel/base/TaskQueue.h"
#include "client/model/QVBaseMessageItem.h"
#include "client/model/QVCurrentRoomItem.h"
#include "client/model/QVCurrentUserItem.h"
#include "client/model/QVLoudSpeakMessageItem.h"
#include "client/platform/WorkQueue.h"
#include "client/services/QVHTTPClient.h"
#include "client/services/QVWebClientManager.h"
#include "client/services/room/CRoomProcess.h"
#include "client/services/room/QVRoomWebClientDelegate.h"
#include "client/services/room/QVRoomWebClientManager.h"
#include "fuzz/support/FuzzSession.h"

namespace {

using namespace qv;

constexpr std::uint64_t kOwnId = 4242;
constexpr std::int64_t kRoomId = 77;

// The kernel object as the room kernel sees it: tasks wait in a queue that
// the fuzzer runs; nothing is sent anywhere.
class QueueService final : public IKernelService {
 public:
  void SetLastError(std::uint32_t) override {}
  STRU_KERNEL_USER_INFO GetUserInfo() override {
    STRU_KERNEL_USER_INFO user;
    user.muiUserId = kOwnId;
    return user;
  }
  void SetVisitorUserInfo(std::uint64_t, const char*, std::uint16_t) override {}
  void PostTask(std::unique_ptr<Task> apTask) override { mTasks.Push(std::move(apTask)); }
  bool SendRoomData(const char*, std::uint16_t) override { return true; }
  bool ConnectRoom(const char*, std::uint16_t) override { return true; }
  std::uint32_t CloseRoom() override { return 0; }
  bool SendMpsData(const char*, std::uint16_t) override { return true; }
  void ConnectMps(const char*, std::uint16_t) override {}
  std::uint32_t CloseMps() override { return 0; }
  void RunTasks() { mTasks.Run(); }

 private:
  TaskQueue mTasks;
};

// The room window: it reads every message it is handed, as it would to
// show it.
struct ReadingWindow final : QVRoomWebClientDelegate {
  static void read(const std::shared_ptr<QVBaseMessageItem>& message) {
    if (!message) std::abort();
    static_cast<void>(message->showMessageContent());
    static_cast<void>(message->showHeadContent());
    static_cast<void>(message->content());
    static_cast<void>(message->control());
  }
  void OnPublicChatNotify(const std::shared_ptr<QVBaseMessageItem>& message) override { read(message); }
  void OnPrivateChatNotify(const std::shared_ptr<QVBaseMessageItem>& message) override { read(message); }
  void OnUserGeneralInfo(const std::shared_ptr<QVBaseMessageItem>& message, std::int32_t) override { read(message); }
  void OnLoudSpeakerNotify(const std::shared_ptr<QVLoudSpeakMessageItem>& message) override { read(message); }
};

struct Client {
  Client()
      : endpoints(CEndpoints::Parse("web.all = http://127.0.0.1:9", "fuzz", [](std::string_view) {})),
        web([this] {
          QVWebClientManager::Environment environment;
          environment.session = &fuzz.session;
          environment.http = &http;
          environment.endpoints = &endpoints;
          return environment;
        }()),
        manager([this] {
          QVRoomWebClientManager::Environment environment;
          environment.session = &fuzz.session;
          environment.web = &web;
          environment.kernel = [] { return nullptr; };
          environment.dataProcessQueue = [this] {
            auto made = std::make_unique<ManualWorkQueue>();
            queue = made.get();
            return std::unique_ptr<IWorkQueue>(std::move(made));
          };
          return environment;
        }()),
        process(manager),
        kernel(&service) {
    self = std::make_shared<QVCurrentUserItem>(fuzz.session);
    self->setID(static_cast<std::int64_t>(kOwnId));
    self->setName("自己");
    fuzz.session.setCurrentUserItem(self);
    web.setCurrentUserItem(self);
    manager.setDelegate(&window);
    kernel.SetProcess(&process);
  }
  ~Client() {
    kernel.SetProcess(nullptr);
    manager.setDelegate(nullptr);
    if (const auto room = fuzz.session.currentRoomItem()) room->clearUserData();
    fuzz.session.setCurrentUserItem(nullptr);
  }

  // A fresh entered room for every input, so that nothing piles up.
  void enterRoom() {
    if (const auto room = fuzz.session.currentRoomItem()) room->clearUserData();
    auto room = std::make_shared<QVCurrentRoomItem>(&fuzz.session);
    room->setID(kRoomId);
    self->setCurrentRoomItem(room);
    room->addUserItem(self);
  }

  void settle() {
    for (int round = 0; round < 8; ++round) {
      service.RunTasks();
      const std::size_t processed = queue != nullptr ? queue->runAll() : 0;
      if (fuzz.loop.runPending() == 0 && processed == 0) return;
    }
  }

  fuzzing::FuzzSession& fuzz = fuzzing::FuzzSession::instance();
  QVHTTPClient http{fuzz.loop};
  CEndpoints endpoints;
  QVWebClientManager web;
  ManualWorkQueue* queue = nullptr;
  QVRoomWebClientManager manager;
  ReadingWindow window;
  CRoomProcess process;
  QueueService service;
  CRoomKernel kernel;
  std::shared_ptr<QVCurrentUserItem> self;
};

}  // namespace

// Input: an inner body of the room connection (message id first).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 0xFFFF) return 0;
  static Client client;
  client.enterRoom();
  // The task's own copy, so a read past the body shows.
  std::vector<char> body(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size);
  client.kernel.DispatchRoomData(client.kernel.GetCurrRoomID(), body.data(), static_cast<std::uint16_t>(size));
  client.settle();
  return 0;
}
