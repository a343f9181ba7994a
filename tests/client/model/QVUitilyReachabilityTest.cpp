/*
 * Tests how QVUitily reads and follows network reachability, using the fixture's network monitor,
 * notification centre and main loop. Reports from the monitor are queued and handled only when the
 * loop runs. Each handling posts kReachabilityChangedNotification with the int status, calls the
 * WWAN observer, tells the status delegate when the status differs from the kept one, and then
 * keeps the new status. Listeners implements both callback interfaces and records into one list so
 * their order can be checked, while the fixture collects every posted status in posted.
 */
#include "client/model/QVUitilyReachability.h"

#include <gtest/gtest.h>

#include <any>
#include <string>
#include <thread>
#include <vector>

#include "tests/client/support/UitilyFixture.h"

namespace qv {
namespace {

// Records what a change handling tells the media manager and the window, in
// one list so that their order shows.
class Listeners final : public QVWWANObserver, public QVNetworkStatusDelegate {
 public:
  void isWWANEnd() override { calls.push_back("isWWANEnd"); }
  void isWWANStart() override { calls.push_back("isWWANStart"); }
  void OnNetWorkStatus(int status) override {
    calls.push_back("OnNetWorkStatus " + std::to_string(status));
  }
  std::vector<std::string> calls;
};

class QVUitilyReachabilityTest : public testing::UitilyFixture {
 protected:
  // The object of each posted notification is taken as an int status and appended to posted in
  // order.
  QVUitilyReachabilityTest() {
    observer = notifications.addObserver(kReachabilityChangedNotification,
                                         [this](const Notification& notification) {
                                           posted.push_back(std::any_cast<int>(notification.object));
                                         });
  }

  // The monitor's thread reports `flags`; the main loop then handles it.
  void report(ReachabilityFlags flags) {
    ASSERT_TRUE(network.report(flags));
    loop.runPending();
  }

  Listeners listeners;
  std::vector<int> posted;
  ObserverToken observer;
};

TEST(NetworkStatusTest, ReachableWithoutAConnectionToSetUpIsTwoAndAllElseZero) {
  // Status 2 needs the reachable bit without the connection-required bit, and every other
  // combination shown here gives 0.
  EXPECT_EQ(networkStatusFromFlags(kReachabilityReachable), 2);
  EXPECT_EQ(networkStatusFromFlags(kReachabilityReachable | kReachabilityConnectionRequired), 0);
  EXPECT_EQ(networkStatusFromFlags(kReachabilityConnectionRequired), 0);
  EXPECT_EQ(networkStatusFromFlags(0), 0);
  // Bits that say nothing about reaching the internet change nothing.
  EXPECT_EQ(networkStatusFromFlags(kReachabilityReachable | (1u << 16)), 2);
}

TEST_F(QVUitilyReachabilityTest, CreationAndTheTestReadTheNetworkNow) {
  EXPECT_EQ(uitily->networkType(), 2) << "the fake starts reachable";
  // Creation sets the status but not the WWAN flag, which only a handled report turns on here.
  EXPECT_FALSE(uitily->isWWANStatu());

  // With the flags unreadable when the object is created, the status starts at 0.
  network.setFlags(std::nullopt);
  restart();
  EXPECT_EQ(uitily->networkType(), 0) << "unreadable at creation";

  network.setFlags(kReachabilityReachable);
  EXPECT_EQ(uitily->examineNetWorkStatus(), 2);
  EXPECT_EQ(uitily->networkType(), 2);
  network.setFlags(0);
  EXPECT_EQ(uitily->examineNetWorkStatus(), 0);
  EXPECT_EQ(uitily->networkType(), 0);

  // examineNetWorkStatus returns and stores what it reads. An unreadable read returns 0 but leaves
  // the stored status at 2.
  uitily->setNetworkType(2);
  network.setFlags(std::nullopt);
  EXPECT_EQ(uitily->examineNetWorkStatus(), 0);
  EXPECT_EQ(uitily->networkType(), 2) << "a test that could not read keeps the last status";
  EXPECT_TRUE(posted.empty()) << "the test posts nothing";
}

TEST_F(QVUitilyReachabilityTest, EachReportIsPostedAndTheWindowHearsOnlyOfChanges) {
  uitily->setWWANObserver(&listeners);
  uitily->setNetworkStatusDelegate(&listeners);
  // Starting from 0 makes the first reachable report a change that the window hears about.
  uitily->setNetworkType(0);
  uitily->detectionReachabilityChanged();
  ASSERT_TRUE(network.watching());
  EXPECT_TRUE(posted.empty()) << "nothing is handled before the main loop runs";

  report(kReachabilityReachable);
  EXPECT_EQ(posted, std::vector<int>({2}));
  // In each handling here isWWANEnd comes first, then isWWANStart only for status 2, then
  // OnNetWorkStatus only when the status differs from the kept one.
  EXPECT_EQ(listeners.calls,
            std::vector<std::string>({"isWWANEnd", "isWWANStart", "OnNetWorkStatus 2"}));
  EXPECT_TRUE(uitily->isWWANStatu());
  EXPECT_EQ(uitily->networkType(), 2);

  listeners.calls.clear();
  report(kReachabilityReachable);
  EXPECT_EQ(posted, std::vector<int>({2, 2}));
  // The same status is still posted and WWAN is still ended and restarted, but the window is not
  // told.
  EXPECT_EQ(listeners.calls, std::vector<std::string>({"isWWANEnd", "isWWANStart"}));

  listeners.calls.clear();
  report(kReachabilityReachable | kReachabilityConnectionRequired);
  EXPECT_EQ(posted, std::vector<int>({2, 2, 0}));
  EXPECT_EQ(listeners.calls, std::vector<std::string>({"isWWANEnd", "OnNetWorkStatus 0"}));
  EXPECT_FALSE(uitily->isWWANStatu());
  EXPECT_EQ(uitily->networkType(), 0);

  // A status outside 0..2 is posted and kept, and touches nothing else.
  listeners.calls.clear();
  // A direct post makes no WWAN calls, not even isWWANEnd. The window hears because 5 differs from
  // the kept 0.
  uitily->postReachabilityChangedNotification(5);
  EXPECT_EQ(posted.back(), 5);
  EXPECT_EQ(listeners.calls, std::vector<std::string>({"OnNetWorkStatus 5"}));
  EXPECT_EQ(uitily->networkType(), 5);
}

TEST_F(QVUitilyReachabilityTest, WithoutAWindowTheStatusIsStillKept) {
  uitily->setNetworkType(0);
  ASSERT_TRUE(uitily->startNotifier());
  report(kReachabilityReachable);
  EXPECT_EQ(uitily->networkType(), 2);
  EXPECT_TRUE(uitily->isWWANStatu());
  EXPECT_EQ(posted, std::vector<int>({2}));
}

TEST_F(QVUitilyReachabilityTest, TheNotifierStartsOnceAndStopsWithTheSettingsObject) {
  ASSERT_TRUE(uitily->startNotifier());
  EXPECT_FALSE(uitily->startNotifier()) << "already watching";
  // stopNotifier ends watching, and the notifier can then be started again.
  uitily->stopNotifier();
  EXPECT_FALSE(network.watching());
  ASSERT_TRUE(uitily->startNotifier());

  // Destroying the object stops the monitor watching.
  uitily.reset();
  EXPECT_FALSE(network.watching());

  network.setCanWatch(false);
  restart();
  EXPECT_FALSE(uitily->startNotifier());
}

TEST_F(QVUitilyReachabilityTest, AReportStillOnItsWayWhenTheObjectGoesIsDropped) {
  uitily->setNetworkType(0);
  ASSERT_TRUE(uitily->startNotifier());
  // Reported from a thread of its own, as the monitor does.
  std::thread monitorThread([this] { network.report(kReachabilityReachable); });
  monitorThread.join();
  uitily.reset();
  EXPECT_EQ(loop.runPending(), 1);
  EXPECT_TRUE(posted.empty());
}

}  // namespace
}  // namespace qv
