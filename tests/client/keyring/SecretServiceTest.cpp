// The keyring road for real: a Secret Service (gnome-keyring-daemon, with an
// unlocked collection of its own) on a D-Bus session bus that the test
// starts, so that no user's keyring is ever touched. A binary of its own: the
// process's session bus is chosen once, at the first keyring call.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "client/platform/BackgroundSecretStore.h"
#include "client/platform/SecretStore.h"
#include "tests/client/keyring/SecretServiceFixture.h"

namespace qv {
namespace {

using testing::News;

constexpr char kPassword[] = "s3cret-Ω-pw";

using SecretServiceTest = testing::SecretServiceFixture;

TEST_F(SecretServiceTest, APasswordIsSavedReadBackAndRemovedAndNeverWrittenToAFile) {
  const std::string profile = (dir.path() / "config" / "quaver").string();
  News news;
  {
    BackgroundSecretStore store(makeLibsecretStore(profile), [&] { news.arrived(); });
    ASSERT_TRUE(news.waitFor(1)) << "whether a keyring answers";
    EXPECT_TRUE(store.isAvailable());
    EXPECT_TRUE(store.storeSecret("account:ann", kPassword));
    EXPECT_EQ(store.lookupSecret("account:ann"), kPassword) << "known at once";
    store.flush();
  }

  // Read back from the keyring itself, by a store that knew nothing of it.
  const std::unique_ptr<ISecretStore> keyringItself = makeLibsecretStore(profile);
  EXPECT_EQ(keyringItself->lookupSecret("account:ann"), kPassword);
  EXPECT_EQ(makeLibsecretStore(profile + "-other")->lookupSecret("account:ann"), std::nullopt)
      << "another profile never reads it";

  {
    News later;
    BackgroundSecretStore store(makeLibsecretStore(profile), [&] { later.arrived(); });
    EXPECT_EQ(store.lookupSecret("account:ann"), std::nullopt) << "not known yet: asked in the background";
    ASSERT_TRUE(later.waitFor(2));
    EXPECT_EQ(store.lookupSecret("account:ann"), kPassword);
    EXPECT_TRUE(store.removeSecret("account:ann"));
    EXPECT_EQ(store.lookupSecret("account:ann"), std::nullopt);
  }
  EXPECT_EQ(keyringItself->lookupSecret("account:ann"), std::nullopt) << "removed from the keyring";

  // The keyring keeps its collection under the test's home, encrypted; no
  // file anywhere there holds the password as it is.
  EXPECT_FALSE(dir.files().empty());
  EXPECT_TRUE(dir.filesContaining(kPassword).empty());
}

}  // namespace
}  // namespace qv
