#pragma once

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "RoomKernel/base/Endpoints.h"
#include "client/model/QVCurrentUserItem.h"
#include "client/model/QVRecommentAppItem.h"
#include "client/platform/AtomicFile.h"
#include "client/services/QVHTTPClient.h"
#include "client/services/QVWebClientManager.h"
#include "client/services/QVWebClientPeers.h"
#include "testbed/web/FakeLaunchServices.h"
#include "testbed/web/FakeWebServer.h"
#include "tests/client/support/SessionFixture.h"

namespace qv::testing {

// The other managers, as far as the launch and quit duties reach them: one
// line per call, in order.
struct RecordingPeers final : QVWebClientPeers {
  void logOut() override { calls.emplace_back("logOut"); }
  void OnCheckNetWorkType(int type) override { calls.push_back("OnCheckNetWorkType " + std::to_string(type)); }
  void openPlayer() override { calls.emplace_back("openPlayer"); }
  void closePlayer() override { calls.emplace_back("closePlayer"); }
  void finishEngineWork() override { calls.emplace_back("finishEngineWork"); }
  void addTransactionObserver() override { calls.emplace_back("addTransactionObserver"); }
  void enterRoom() override { calls.emplace_back("enterRoom"); }
  void onGetRoomLoginInfoFailed(const std::string& reason) override {
    calls.push_back("onGetRoomLoginInfoFailed " + reason);
  }
  std::vector<std::string> calls;
};

// What the hall hears of its lists, one line per call; the rooms of the
// last search, top list or anchor list.
struct RecordingHallLists final : QVWebClientDelegate {
  void OnRefreshThemeList() override { calls.emplace_back("OnRefreshThemeList"); }
  void OnRoomListRefresh(std::int64_t nodeID) override { calls.push_back("OnRoomListRefresh " + std::to_string(nodeID)); }
  void OnUpdateRoomDynamicInfoView(std::int64_t nodeID) override {
    calls.push_back("OnUpdateRoomDynamicInfoView " + std::to_string(nodeID));
  }
  void OnPopularityAnchorList(const nlohmann::json& list) override {
    calls.push_back("OnPopularityAnchorList " + std::to_string(list.size()));
  }
  void OnSearchNameResult(const RoomList& found) override { heard("OnSearchNameResult", found); }
  void OnSearchIDResult(const RoomList& found) override { heard("OnSearchIDResult", found); }
  void OnRoomTopCountList(const RoomList& found) override { heard("OnRoomTopCountList", found); }
  void OnMediaRecommentRoomList() override { calls.emplace_back("OnMediaRecommentRoomList"); }
  void OnRecommentRoomList() override { calls.emplace_back("OnRecommentRoomList"); }
  void OnRecommentAppList(const std::vector<std::shared_ptr<QVRecommentAppItem>>& apps) override {
    calls.push_back("OnRecommentAppList " + std::to_string(apps.size()));
  }
  void OnActivityList(bool arrived) override { calls.push_back(std::string("OnActivityList ") + (arrived ? "1" : "0")); }
  void OnGetRoomInfo(const std::map<std::string, std::string>& info) override {
    std::string line = "OnGetRoomInfo";
    for (const auto& [key, value] : info) line += " " + key + "=" + value;
    calls.push_back(line);
  }

  void heard(const char* what, const RoomList& found) {
    calls.push_back(std::string(what) + " " + std::to_string(found.size()));
    rooms = found;
  }
  std::vector<std::string> calls;
  RoomList rooms;
};

// The web-service manager of a client on the test's main loop and scratch
// folders, with every web host pointed at the fake launch services on
// loopback, a made-up machine (hardware address, IPv4 address, channel ids)
// and recording peers.
class WebClientFixture : public SessionFixture {
 protected:
  static constexpr char kSalt[] = "[test]4k7m2x9p5w3a8zz";
  static constexpr char kVersion[] = "2.3.4";
  static constexpr char kMac[] = "02:1C:42:0A:0B:0C";
  static constexpr char kDeviceIP[] = "192.168.7.20";

  WebClientFixture()
      : endpoints(CEndpoints::Parse("web.all = " + server.BaseUrl(), "test", [](std::string_view) {})) {
    interfaces.hardware("eth0", {0x02, 0x1C, 0x42, 0x0A, 0x0B, 0x0C}).ipv4("eth0", kDeviceIP);
    interfaces.defaultRoute = "eth0";
    writeFileAtomically(dir.paths().bundleResource("quaverSetting", "json"),
                        R"({"setting": {"fatherChannelID": "71", "sonChannelID": "7102"}})");
    makeManager();
  }
  ~WebClientFixture() override { web.reset(); }

  // A manager on the current session, with `version` running.
  void makeManager(const std::string& version = kVersion, const std::string& salt = kSalt) {
    web.reset();
    QVWebClientManager::Environment environment;
    environment.session = session.get();
    environment.http = &http;
    environment.endpoints = &endpoints;
    environment.keys = QVServiceKeys({{servicekeys::kStatisticsSalt, salt}});
    environment.currentVersion = version;
    environment.requestTimeOut = std::chrono::seconds(10);
    environment.quitReportBudget = quitReportBudget;
    web = std::make_unique<QVWebClientManager>(std::move(environment));
    web->setPeers(&peers);
  }
  // The next run of the program on the same folders.
  void restartClient(const std::string& version = kVersion) {
    web.reset();
    restartSession();
    makeManager(version);
  }

  // Runs the main loop until the engine has nothing in flight.
  bool settled() {
    return loop.runUntil([&] { return web->engine().requestList().empty(); });
  }
  // Runs the main loop until `path` has had `count` requests.
  bool requested(const char* path, std::size_t count) {
    return loop.runUntil([&] { return server.RequestsTo(path).size() >= count; });
  }

  // Signs in a user (a new account or not) with id `id`.
  std::shared_ptr<QVCurrentUserItem> signIn(std::int64_t id, bool isNew) {
    auto user = std::make_shared<QVCurrentUserItem>(*session);
    user->setID(id);
    user->setIsNew(isNew);
    web->setCurrentUserItem(user);
    return user;
  }

  std::chrono::milliseconds quitReportBudget{3'000};
  QVHTTPClient http{loop};
  testbed::FakeWebServer server;
  testbed::CFakeLaunchServices services{server, kSalt};
  CEndpoints endpoints;
  RecordingPeers peers;
  std::unique_ptr<QVWebClientManager> web;
};

}  // namespace qv::testing
