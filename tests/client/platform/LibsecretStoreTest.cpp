#include <gtest/gtest.h>
#include <stdlib.h>

#include "client/platform/SecretStore.h"

namespace qv {
namespace {

// The product's store on a desktop where no keyring answers: it says so, and
// stores nothing. (Tests never touch a real keyring.)
TEST(LibsecretStoreTest, WithoutAKeyringNothingIsRemembered) {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qv-test-bus", 1);
  std::unique_ptr<ISecretStore> store = makeLibsecretStore("/tmp/qv-test-profile");
  EXPECT_FALSE(store->isAvailable());
  EXPECT_FALSE(store->storeSecret("Password", "secret"));
  EXPECT_EQ(store->lookupSecret("Password"), std::nullopt);
  EXPECT_FALSE(store->removeSecret("Password"));
}

}  // namespace
}  // namespace qv
