#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "client/model/QVUitily.h"
#include "client/platform/ManualMainLoop.h"
#include "client/platform/NotificationCenter.h"
#include "tests/client/support/FakeInterfaceLister.h"
#include "tests/client/support/FakeNetworkMonitor.h"
#include "tests/client/support/MemorySecretStore.h"
#include "tests/client/support/TempDir.h"

namespace qv::testing {

// A settings object on a scratch folder, a manual clock, an in-memory
// keyring and a made-up machine. restart() drops it and makes a new one on the same folders, as a
// new run of the program would.
class UitilyFixture : public ::testing::Test {
 protected:
  UitilyFixture() { restart(); }

  void restart() {
    uitily.reset();
    uitily = std::make_unique<QVUitily>(QVUitilyEnvironment{dir.paths(), &loop, &secrets,
                                                            &interfaces, &network, &notifications});
  }

  TempDir dir;
  ManualMainLoop loop;
  MemorySecretStore secrets;
  FakeInterfaceLister interfaces;
  FakeNetworkMonitor network;
  NotificationCenter notifications{loop};
  std::unique_ptr<QVUitily> uitily;
};

}  // namespace qv::testing
