#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "testbed/FakePushServer.h"
#include "testbed/local/DemoSpeaker.h"
#include "testbed/local/DemoMembers.h"
#include "testbed/local/LocalAccountService.h"
#include "testbed/local/LocalPictures.h"
#include "testbed/local/LocalRoomService.h"
#include "testbed/media/FakeMediaServer.h"
#include "testbed/web/FakeAccountServices.h"
#include "testbed/web/FakeGiftServices.h"
#include "testbed/web/FakeLaunchServices.h"
#include "testbed/web/FakeListServices.h"
#include "testbed/web/FakeLoginPages.h"
#include "testbed/web/FakePaymentServer.h"
#include "testbed/web/FakeWebServer.h"

namespace testbed::local {

// A small copy of the whole service on loopback, for running the client
// against: the web services (launch, hall lists, gift list, account
// services), the account server, the room server and the push server, with
// a few users, two themes, an open and a locked room and a gift catalogue,
// and the media server. alice manages the open room, where two demo members
// (CDemoMembers) sit and a scripted member speaks on mic 1 unless the service
// is made quiet.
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
  static constexpr std::int64_t kRoomManager = 5001;  // alice, in the open room
  static constexpr std::uint8_t kManagerPower = 6;
  // The numbers uploaded photos take, and where the photo host serves them.
  static constexpr int kFirstUploadedPhoto = 32000;
  static constexpr int kLastUploadedPhoto = 32768;
  static constexpr char kUploadedPhotoFolder[] = "/upload/uploadimg/";
  static constexpr char kHallInfoPath[] = "/fcgi_bin/get_hall_info.fcgi";
  static constexpr char kRecommendedAppsPath[] = "/xml/iphone_recommend_app.xml";
  // The product number the client puts into the addresses of its lists.
  static constexpr int kProduct = 34;
  // How often a demo member speaks up unasked.
  static constexpr std::chrono::seconds kDemoChatter{45};

  // The scripted speaker on mic 1 of the open room.
  static constexpr std::int64_t kDemoSpeaker = 5100;
  static constexpr std::uint8_t kDemoSpeakerMic = 1;

  // `aLog` gets one line per thing that happened, from any thread. With
  // `abDemo` off the rooms are left to the clients alone: no demo members and
  // no scripted speaker (on: it speaks on mic 1 of the open room with a
  // moving test picture and a tone).
  explicit CLocalService(std::function<void(const std::string&)> aLog, bool abDemo = true);
  ~CLocalService();
  CLocalService(const CLocalService&) = delete;
  CLocalService& operator=(const CLocalService&) = delete;

  // The endpoints file's text naming every server.
  std::string EndpointsText() const;
  // Drops the room connections of a user (see CLocalRoomService::Drop).
  bool DropRoomUser(std::int64_t ai64UserId) { return mRoom->Drop(ai64UserId); }
  // Has the demo members keep the open room busy (CDemoMembers::SetBusy);
  // false when the service runs without them.
  bool SetBusy(unsigned auiLinesPerSecond, std::int64_t ai64Whispered) {
    if (!mDemo) return false;
    mDemo->SetBusy(auiLinesPerSecond, ai64Whispered);
    return true;
  }
  // Hands out the pictures under `aFolder` from the image hosts.
  std::size_t ServePictures(const std::filesystem::path& aFolder) { return local::ServePictures(mWeb, aFolder); }
  // The room server's port (the list service hands it out with each room).
  std::uint16_t RoomPort() const { return mRoom->Port(); }
  // "http://127.0.0.1:PORT", the web services' and image hosts' address.
  std::string WebAddress() const { return mWeb.BaseUrl(); }
  // Every request the web services and image hosts had, with the status each
  // was answered with. A request nothing answers (404) is also logged.
  std::vector<WebRequest> WebRequests() const { return mWeb.Requests(); }

 private:
  void ServePush();
  // Photo uploads are kept in memory and served at the photo host's address
  // for the uploaded file's name.
  void ServeUploadedPhotos(const std::vector<std::int64_t>& aUsers);
  WebReply UploadPhoto(const WebRequest& aRequest);
  // The hall's room information, recommendations and events, and the pages
  // the windows open in a browser or a web view.
  void ServeHallExtras();
  void ServePages();
  void StartDemoSpeaker();

  const std::function<void(const std::string&)> mLog;
  FakeWebServer mWeb;
  CFakeLaunchServices mLaunch;
  CFakeListServices mLists;
  CFakeGiftServices mGifts;
  CFakeAccountServices mAccountWeb;
  CFakeLoginPages mLoginPages;
  CFakePaymentServer mPayment;
  std::unique_ptr<CLocalAccountService> mAccount;
  std::unique_ptr<CLocalRoomService> mRoom;
  std::unique_ptr<CDemoMembers> mDemo;  // goes before the room service
  FakePushServer mPush;
  // Every room's media server; it forwards each speaker's streams to the
  // others who joined it.
  media::CFakeMediaServer mMedia;
  std::unique_ptr<CDemoSpeaker> mDemoSpeaker;
  std::atomic<bool> mbStop{false};
  std::mutex mPhotoLock;
  std::map<std::string, std::string> mPhotos;  // by file name; guarded by mPhotoLock
  std::thread mPushThread;
};

}  // namespace testbed::local
