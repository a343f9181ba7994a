#pragma once

#include <memory>
#include <string>
#include <vector>

#include "client/model/QVSession.h"
#include "client/platform/NotificationCenter.h"
#include "tests/client/support/UitilyFixture.h"

namespace qv::testing {

// Records what the hall delegate hears, one line per call.
struct RecordingHallDelegate final : QVHallDelegate {
  void OnRefreshThemeList() override { calls.emplace_back("OnRefreshThemeList"); }
  void OnRoomListRefresh(std::int64_t nodeID) override {
    calls.push_back("OnRoomListRefresh " + std::to_string(nodeID));
  }
  void OnUpdateRoomDynamicInfoView(std::int64_t nodeID) override {
    calls.push_back("OnUpdateRoomDynamicInfoView " + std::to_string(nodeID));
  }
  std::vector<std::string> calls;
};

// A session over UitilyFixture's settings object, with a notification
// centre on the manual loop, made-up image hosts and a recording hall
// delegate.
class SessionFixture : public UitilyFixture {
 protected:
  SessionFixture() : notifications(loop) { restartSession(); }
  ~SessionFixture() override { session->setCurrentUserItem(nullptr); }

  // A new settings object and session on the same folders (a new run).
  void restartSession() {
    if (session) session->setCurrentUserItem(nullptr);
    session.reset();
    restart();
    session = std::make_unique<QVSession>(QVSessionEnvironment{&loop, &notifications, uitily.get(), hosts()});
    session->setHallDelegate(&hall);
  }

  static QVImageHosts hosts() {
    QVImageHosts test;
    test.stockImage = "stock.test";
    test.uploadedPhoto = "upload.test";
    test.activityImage = "act.test";
    test.oldRoomPicture = "old.test";
    test.emotionImage = "face.test";
    return test;
  }

  NotificationCenter notifications;
  RecordingHallDelegate hall;
  std::unique_ptr<QVSession> session;
};

}  // namespace qv::testing
