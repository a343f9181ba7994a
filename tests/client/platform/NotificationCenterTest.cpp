/*
 * Checks that NotificationCenter calls the observers of a posted name in the order they were added
 * and hands them the posted object. It also checks that an ObserverToken removes its observer when
 * it is destroyed or reset, and that a moved token keeps it. removeObserver is tested by owner,
 * with and without a name. Posts from another thread must wait for the ManualMainLoop to run them.
 * The fixture records each handler call as "who:name" in calls, so each test compares one ordered
 * list.
 */
#include "client/platform/NotificationCenter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client/platform/ManualMainLoop.h"

namespace qv {
namespace {

// loop is declared before center because center takes it at construction, and members are built in
// declaration order.
struct NotificationCenterTest : ::testing::Test {
  ManualMainLoop loop;
  NotificationCenter center{loop};
  std::vector<std::string> calls;

  // For example, note("first") called by a post of "BalanceChange" records "first:BalanceChange".
  NotificationCenter::Handler note(std::string who) {
    return [this, who = std::move(who)](const Notification& n) { calls.push_back(who + ":" + n.name); };
  }
};

TEST_F(NotificationCenterTest, ObserversOfANameAreCalledInOrderWithTheObject) {
  std::optional<int> seen;
  ObserverToken first = center.addObserver("BalanceChange", note("first"));
  // This observer watches another name, so calls holding exactly two entries shows it was skipped.
  ObserverToken other = center.addObserver("userNumChange", note("other"));
  ObserverToken second = center.addObserver("BalanceChange", [&](const Notification& n) {
    // n.object carries the posted 42 as an int; any_cast would throw if another type had been
    // posted.
    seen = std::any_cast<int>(n.object);
    calls.push_back("second:" + n.name);
  });
  center.post("BalanceChange", 42);
  EXPECT_EQ(calls, (std::vector<std::string>{"first:BalanceChange", "second:BalanceChange"}));
  EXPECT_EQ(seen, 42);
}

TEST_F(NotificationCenterTest, ATokenRemovesItsObserverWhenItDies) {
  {
    ObserverToken token = center.addObserver("x", note("gone"));
    // Only "gone" is registered at this post; its token dies at the closing brace, so later posts
    // must not reach it.
    center.post("x");
  }
  ObserverToken moved = center.addObserver("x", note("moved"));
  // The move keeps a single registration: the next post records "moved:x" once, and reset on
  // target removes it before the last post.
  ObserverToken target = std::move(moved);
  center.post("x");
  target.reset();
  center.post("x");
  EXPECT_EQ(calls, (std::vector<std::string>{"gone:x", "moved:x"}));
}

TEST_F(NotificationCenterTest, ObserversRemovedByOwnerAndName) {
  const int client = 0;
  ObserverToken a = center.addObserver("http://a", note("a"), &client);
  ObserverToken aError = center.addObserver("http://aError", note("aError"), &client);
  ObserverToken b = center.addObserver("http://a", note("b"));
  center.removeObserver(&client, "http://a");
  center.post("http://a");
  center.post("http://aError");
  center.removeObserver(&client);
  center.post("http://aError");
  EXPECT_EQ(calls, (std::vector<std::string>{"b:http://a", "aError:http://aError"}));
}

TEST_F(NotificationCenterTest, AnObserverRemovedDuringAPostIsNotCalledAfterwards) {
  ObserverToken second;
  ObserverToken first = center.addObserver("x", [&](const Notification&) {
    calls.push_back("first");
    second.reset();
    // Added now: waits for the next post.
    static_cast<void>(center.addObserver("x", note("late")));
  });
  second = center.addObserver("x", note("second"));
  center.post("x");
  EXPECT_EQ(calls, (std::vector<std::string>{"first"}));
}

TEST_F(NotificationCenterTest, PostsFromOtherThreadsArriveOnTheMainLoop) {
  bool onMain = false;
  ObserverToken token = center.addObserver("MYReachabilityChangedNotification", [&](const Notification& n) {
    onMain = loop.isMainThread();
    calls.push_back(std::to_string(std::any_cast<int>(n.object)));
  });
  // The thread is joined before the check, so the post has been made but must not have been
  // delivered yet.
  std::thread([&] { center.postOnMainLoop("MYReachabilityChangedNotification", 2); }).join();
  EXPECT_TRUE(calls.empty());
  // ASSERT stops the test if runUntil returns false before the handler has run.
  ASSERT_TRUE(loop.runUntil([&] { return !calls.empty(); }));
  EXPECT_TRUE(onMain);
  EXPECT_EQ(calls, (std::vector<std::string>{"2"}));
}

// The centre dies with a post still queued and a token alive; running the queue and resetting the
// token afterwards must not call the handler.
TEST(NotificationCenterLifetimeTest, TokensAndLatePostsOutliveTheCentre) {
  ManualMainLoop loop;
  ObserverToken token;
  bool called = false;
  {
    NotificationCenter center(loop);
    token = center.addObserver("x", [&](const Notification&) { called = true; });
    center.postOnMainLoop("x");
  }
  loop.runPending();
  token.reset();
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace qv
