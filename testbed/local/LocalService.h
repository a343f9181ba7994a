#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "testbed/FakePushServer.h"
#include "testbed/local/DemoSpeaker.h"
#include "testbed/local/LocalAccountService.h"
#include "testbed/local/LocalRoomService.h"
#include "testbed/media/FakeMediaServer.h"
#include "testbed/web/FakeAccountServices.h"
#include "testbed/web/FakeGiftServices.h"
#include "testbed/web/FakeLaunchServices.h"
#include "testbed/web/FakeListServices.h"
#include "testbed/web/FakeWebServer.h"

namespace testbed::local {

// A small copy of the whole service on loopback, for running the client
// against: the web services (launch, hall lists, gift list, account
// services), the account server, the room server and the push server, with
// a few users, two themes, an open and a locked room and a gift catalogue,
// and the media server.
// Everything binds 127.0.0.1 on ports of its own.
class CLocalService {
 public:
  // The fixed contents, for whoever drives the service.
  static constexpr std::int64_t kMusicTheme = 7;
  static constexpr std::int64_t kChatTheme = 8;
  static constexpr std::int64_t kOpenRoom = 101;
  static constexpr std::int64_t kLockedRoom = 102;
  static constexpr char kLockedRoomPassword[] = "1234";
  static constexpr std::uint32_t kRose = 11;       // price 1
  static constexpr std::uint32_t kSportsCar = 12;  // price 100
  static constexpr std::uint32_t kStartBalance = 1000;

  // The scripted speaker on mic 1 of the open room (abDemoSpeaker).
  static constexpr std::int64_t kDemoSpeaker = 5100;
  static constexpr std::uint8_t kDemoSpeakerMic = 1;

  // `aLog` gets one line per thing that happened, from any thread. With
  // `abDemoSpeaker`, a scripted member speaks on mic 1 of the open room with
  // a moving test picture and a tone.
  explicit CLocalService(std::function<void(const std::string&)> aLog, bool abDemoSpeaker = true);
  ~CLocalService();
  CLocalService(const CLocalService&) = delete;
  CLocalService& operator=(const CLocalService&) = delete;

  // The endpoints file's text naming every server.
  std::string EndpointsText() const;
  // Drops the room connections of a user (see CLocalRoomService::Drop).
  bool DropRoomUser(std::int64_t ai64UserId) { return mRoom->Drop(ai64UserId); }

 private:
  void ServePush();
  void StartDemoSpeaker();

  const std::function<void(const std::string&)> mLog;
  FakeWebServer mWeb;
  CFakeLaunchServices mLaunch;
  CFakeListServices mLists;
  CFakeGiftServices mGifts;
  CFakeAccountServices mAccountWeb;
  std::unique_ptr<CLocalAccountService> mAccount;
  std::unique_ptr<CLocalRoomService> mRoom;
  FakePushServer mPush;
  // Every room's media server; it forwards each speaker's streams to the
  // others who joined it.
  media::CFakeMediaServer mMedia;
  std::unique_ptr<CDemoSpeaker> mDemoSpeaker;
  std::atomic<bool> mbStop{false};
  std::thread mPushThread;
};

}  // namespace testbed::local
