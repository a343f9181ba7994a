/*
 * Checks how Paths::fromEnvironment builds the config, resource and state folders from HOME and
 * the XDG variables, and which names isPlainFileName accepts. ScopedEnv saves each variable before
 * a case changes it and puts it back when the case ends, so no case leaks into the next one or
 * into other tests.
 */
#include "client/platform/Paths.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

namespace qv {
namespace {

// Sets environment variables for one test and restores them afterwards.
class ScopedEnv {
 public:
  // The old value is saved first, as nullopt when the variable is unset; a null value unsets the
  // variable.
  void set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    mSaved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    // Restoring in reverse means a name set twice ends with the value saved first, the one from
    // before the test.
    for (auto it = mSaved.rbegin(); it != mSaved.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> mSaved;
};

TEST(PathsTest, FoldersFollowTheXdgVariablesAndFallBackToHome) {
  struct Case {
    const char* home;
    const char* config;
    const char* data;
    const char* state;
    const char* wantConfig;
    const char* wantResource;
    const char* wantState;
  };
  // A null value leaves that variable unset; for example, the second row's HOME "/home/u" alone
  // gives "/home/u/.config/quaver".
  const Case cases[] = {
      {"/home/u", "/cfg", "/dat", "/st", "/cfg/quaver", "/dat/quaver/Resource", "/st/quaver"},
      {"/home/u", nullptr, nullptr, nullptr, "/home/u/.config/quaver", "/home/u/.local/share/quaver/Resource",
       "/home/u/.local/state/quaver"},
      // Relative or empty values are ignored, as the XDG rules ask.
      {"/home/u", "relative", "", "st", "/home/u/.config/quaver", "/home/u/.local/share/quaver/Resource",
       "/home/u/.local/state/quaver"},
      // No home and no variables: no folders, so paths built on them are relative.
      {nullptr, nullptr, nullptr, nullptr, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wantConfig);
    // It is built inside the loop, so each case's variables are restored before the next case sets
    // them.
    ScopedEnv env;
    env.set("HOME", c.home);
    env.set("XDG_CONFIG_HOME", c.config);
    env.set("XDG_DATA_HOME", c.data);
    env.set("XDG_STATE_HOME", c.state);
    // All four rows expect bundleResource to join this folder with "name.ext", whatever the XDG
    // values are.
    env.set("QUAVER_RESOURCE_DIR", "/opt/quaver/share");
    const Paths paths = Paths::fromEnvironment();
    EXPECT_EQ(paths.configDir(), c.wantConfig);
    EXPECT_EQ(paths.resourceDir(), c.wantResource);
    EXPECT_EQ(paths.stateDir(), c.wantState);
    EXPECT_EQ(paths.bundleResource("quaverSetting", "json"), "/opt/quaver/share/quaverSetting.json");
  }
}

TEST(PathsTest, OnlyPlainNamesPass) {
  for (const char* good : {"Word_410.zlw", "123_45.png", "..hidden", "a b"}) {
    EXPECT_TRUE(isPlainFileName(good)) << good;
  }
  for (const char* bad : {"", ".", "..", "../etc/passwd", "a/b", "/abs"}) {
    EXPECT_FALSE(isPlainFileName(bad)) << bad;
  }
  // The string_view keeps all 3 bytes, so the embedded NUL reaches the check instead of ending the
  // string.
  EXPECT_FALSE(isPlainFileName(std::string_view("a\0b", 3)));
}

}  // namespace
}  // namespace qv
