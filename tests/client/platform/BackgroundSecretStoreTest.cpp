#include "client/platform/BackgroundSecretStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "tests/client/support/PromptingKeyring.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

using testing::Prompt;
using testing::PromptingKeyring;

constexpr auto kLimit = 200ms;
// Far beyond the limit, yet short of forever: what a hang would exceed.
constexpr auto kWait = 20s;

TEST(BackgroundSecretStoreTest, AKeyringThatAnswersIsWaitedForUntilItHasHeardEverything) {
  auto prompt = std::make_shared<Prompt>();
  BackgroundSecretStore store(std::make_unique<PromptingKeyring>(prompt, true), {}, kWait);
  EXPECT_TRUE(store.storeSecret("account:ann", "pw"));
  ASSERT_TRUE(prompt->waitFor([&] { return prompt->asking; }));
  prompt->set(&Prompt::answered);
  EXPECT_TRUE(store.flush());
  EXPECT_FALSE(prompt->get(&Prompt::cancelled));
  EXPECT_TRUE(store.storeSecret("account:bob", "pw2")) << "still asked";
  EXPECT_TRUE(store.flush());
}

// The quit's flush waits for a keyring that never answers only until the
// limit; the call under way is cancelled and the keyring asked nothing more.
// A keyring that ignores the cancel does not hold up the store's end either:
// its thread is let go, and ends whenever the call does.
TEST(BackgroundSecretStoreTest, AKeyringThatNeverAnswersIsGivenUpAtTheLimitAndNeverWaitedForAgain) {
  auto prompt = std::make_shared<Prompt>();
  std::atomic<int> news = 0;
  {
    BackgroundSecretStore store(std::make_unique<PromptingKeyring>(prompt, false), [&] { ++news; }, kLimit);
    EXPECT_TRUE(store.storeSecret("account:ann", "pw"));
    ASSERT_TRUE(prompt->waitFor([&] { return prompt->asking; }));
    EXPECT_TRUE(store.removeSecret("account:bob")) << "queued behind it";

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(store.flush());
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, kLimit);
    EXPECT_LT(waited, kWait);
    EXPECT_TRUE(prompt->get(&Prompt::cancelled));

    EXPECT_EQ(store.lookupSecret("account:ann"), "pw") << "answered from what is known";
    EXPECT_FALSE(store.storeSecret("account:carol", "pw3")) << "the keyring would never hear of it";
    EXPECT_FALSE(store.flush()) << "given up: no second wait";
  }
  EXPECT_TRUE(prompt->get(&Prompt::asking)) << "the store ended with its keyring's call still under way";
  EXPECT_FALSE(prompt->get(&Prompt::gone));
  prompt->set(&Prompt::answered);
  EXPECT_TRUE(prompt->waitFor([&] { return prompt->gone; })) << "the let-go thread ends with the call";
  EXPECT_EQ(news, 1) << "only whether a keyring answers; nothing once the store was gone";
}

// libsecret ends a cancelled call (and dismisses its prompt): the store then
// ends its thread as usual, and the password it could not keep is news.
TEST(BackgroundSecretStoreTest, ACancelledCallEndsAndTheStoreEndsItsThread) {
  auto prompt = std::make_shared<Prompt>();
  std::mutex newsLock;
  std::condition_variable newsCame;
  int news = 0;
  {
    BackgroundSecretStore store(
        std::make_unique<PromptingKeyring>(prompt, true),
        [&] {
          std::lock_guard lock(newsLock);
          ++news;
          newsCame.notify_all();
        },
        kLimit);
    EXPECT_TRUE(store.storeSecret("account:ann", "pw"));
    ASSERT_TRUE(prompt->waitFor([&] { return prompt->asking; }));
    EXPECT_FALSE(store.flush());
    EXPECT_TRUE(prompt->waitFor([&] { return !prompt->asking; })) << "the call ended";
    std::unique_lock lock(newsLock);
    EXPECT_TRUE(newsCame.wait_for(lock, kWait, [&] { return news == 2; })) << "the password was not kept";
  }
  EXPECT_TRUE(prompt->waitFor([&] { return prompt->gone; }));
}

}  // namespace
}  // namespace qv
