#pragma once

#include "client/model/QVSession.h"
#include "client/model/QVUitily.h"
#include "client/platform/ManualMainLoop.h"
#include "client/platform/NotificationCenter.h"
#include "tests/client/support/FakeInterfaceLister.h"
#include "tests/client/support/FakeNetworkMonitor.h"
#include "tests/client/support/MemorySecretStore.h"
#include "tests/client/support/TempDir.h"

namespace qv::fuzzing {

// A client session for the fuzz targets that need one: a settings object on
// a scratch folder (removed at exit), a manual main loop, an in-memory
// keyring and a made-up machine, so that nothing of the user's is read or
// written. One per process; the items a target makes reach it through
// `session`.
struct FuzzSession {
  FuzzSession()
      : uitily(QVUitilyEnvironment{dir.paths(), &loop, &secrets, &interfaces, &network, &notifications}),
        session(QVSessionEnvironment{&loop, &notifications, &uitily, hosts()}) {}

  static QVImageHosts hosts() {
    QVImageHosts test;
    test.stockImage = "stock.test";
    test.uploadedPhoto = "upload.test";
    test.activityImage = "act.test";
    test.oldRoomPicture = "old.test";
    test.emotionImage = "face.test";
    return test;
  }

  static FuzzSession& instance() {
    static FuzzSession one;
    return one;
  }

  testing::TempDir dir;
  ManualMainLoop loop;
  testing::MemorySecretStore secrets;
  testing::FakeInterfaceLister interfaces;
  testing::FakeNetworkMonitor network;
  NotificationCenter notifications{loop};
  QVUitily uitily;
  QVSession session;
};

}  // namespace qv::fuzzing
