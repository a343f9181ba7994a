// Start at login: the autostart entry written for this program, the entries
// removed for it (whatever their file is called) and the ones left alone,
// and the switch that keeps its setting when the folder cannot be written.
#include "ui/core/LoginItems.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "client/model/QVSettingsKeys.h"
#include "client/platform/AtomicFile.h"
#include "client/platform/Paths.h"
#include "tests/client/support/UitilyFixture.h"
#include "ui/core/LoginSwitches.h"

namespace qv::ui {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string entryRunning(const std::string& exec) { return "[Desktop Entry]\nType=Application\nExec=" + exec + "\n"; }

TEST(LoginItemsEntryTest, AnEntryRunsItsProgramWhateverCharactersItsPathHolds) {
  for (const std::string name : {"quaver", "my quaver", "say \"hi\"", "cost $5 `x`", "100%", "back\\slash", "引擎"}) {
    SCOPED_TRACE(name);
    const fs::path program = fs::path("/opt/apps") / name / "quaver";
    const std::string text = LoginItems::entryText(program);
    ASSERT_FALSE(text.empty());
    EXPECT_TRUE(LoginItems::entryRuns(text, program));
    EXPECT_FALSE(LoginItems::entryRuns(text, fs::path("/opt/apps") / name / "other"));
  }
  EXPECT_EQ(LoginItems::entryText("/opt/new\nline/quaver"), "") << "no entry can carry a line break";
}

TEST(LoginItemsEntryTest, OnlyTheMainGroupsCommandNamesTheProgram) {
  const fs::path program = "/usr/bin/quaver";
  struct Case {
    const char* what;
    std::string bytes;
    bool runs;
  };
  const Case cases[] = {
      {"plain command with arguments", entryRunning("/usr/bin/quaver --hidden %U"), true},
      {"quoted", entryRunning("\"/usr/bin/quaver\" -x"), true},
      {"spaced key", "[Desktop Entry]\nExec = /usr/bin/quaver\n", true},
      {"other program", entryRunning("/usr/bin/quaverish"), false},
      {"program as an argument", entryRunning("/usr/bin/env /usr/bin/quaver"), false},
      {"bare name", entryRunning("quaver"), false},
      {"another group", "[Desktop Action New]\nExec=/usr/bin/quaver\n", false},
      {"localised key", "[Desktop Entry]\nExec[de]=/usr/bin/quaver\n", false},
      {"no entry", "Exec=/usr/bin/quaver\n", false},
      {"not text", std::string("\0\xff[Desktop Entry", 16), false},
  };
  for (const Case& c : cases) EXPECT_EQ(LoginItems::entryRuns(c.bytes, program), c.runs) << c.what;
}

class LoginItemsTest : public qv::testing::UitilyFixture {
 protected:
  fs::path folder = dir.path() / "config" / "autostart";
  fs::path program = dir.path() / "bin" / "quaver";
  LoginItems items{folder, program};
  LoginSwitches switches{uitily->userDefaults(), &items};
};

TEST_F(LoginItemsTest, OnWritesOneEntryAndOffRemovesEveryEntryOfThisProgramOnly) {
  write(program, "#!/bin/sh\n");
  fs::create_directories(dir.path() / "links");
  fs::create_symlink(program, dir.path() / "links" / "quaver");

  EXPECT_TRUE(switches.switchAutoLaunch(true).autoLaunch);
  EXPECT_EQ(readWholeFile(folder / LoginItems::kEntryName), LoginItems::entryText(program));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

  write(folder / "quaver-old.desktop", entryRunning(program.string() + " --minimised"));
  write(folder / "through-link.desktop", entryRunning((dir.path() / "links" / "quaver").string()));
  write(folder / "editor.desktop", entryRunning("/usr/bin/editor"));
  write(folder / "notes.txt", entryRunning(program.string()));
  EXPECT_FALSE(switches.switchAutoLaunch(false).autoLaunch);
  std::vector<std::string> left;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename());
  std::ranges::sort(left);
  EXPECT_EQ(left, (std::vector<std::string>{"editor.desktop", "notes.txt"}));
  EXPECT_FALSE(uitily->userDefaults().boolForKey(keys::kAutoLaunch));
}

// The setting and the login item are written one after the other; a kill in
// between leaves them apart, and the next start makes the item follow the
// setting, the user's choice. A setting never made leaves the items alone.
TEST_F(LoginItemsTest, AtStartTheLoginItemFollowsTheSettingAKillLeftItApartFrom) {
  struct Case {
    const char* what;
    std::optional<bool> setting;
    bool entryBefore;
    bool entryAfter;
  };
  const Case cases[] = {
      {"on, the entry never written", true, false, true},
      {"off, the entry never removed", false, true, false},
      {"on and written", true, true, true},
      {"off and removed", false, false, false},
      {"never set, the user's own entry", std::nullopt, true, true},
      {"never set, no entry", std::nullopt, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder);
    if (c.entryBefore) write(folder / "my-quaver.desktop", entryRunning(program.string()));
    if (c.setting) {
      uitily->userDefaults().setBool(keys::kAutoLaunch, *c.setting);
    } else {
      uitily->userDefaults().removeObjectForKey(keys::kAutoLaunch);
    }
    switches.agreeAutoLaunchAtStart();
    EXPECT_EQ(items.hasAppAsLoginItem(), c.entryAfter);
    if (c.entryAfter && !c.entryBefore) {
      EXPECT_EQ(readWholeFile(folder / LoginItems::kEntryName), LoginItems::entryText(program));
    }
    EXPECT_EQ(uitily->userDefaults().contains(keys::kAutoLaunch), c.setting.has_value()) << "the setting stays";
  }
}

// A kill inside the entry's own write leaves its temporary: it goes at the
// next start, though the entry itself needs no write then.
TEST_F(LoginItemsTest, AtStartTheEntrysLeftoverTemporaryGoesAndOthersFilesStay) {
  write(folder / LoginItems::kEntryName, LoginItems::entryText(program));
  write(folder / ".quaver.desktop.Ab12Cd", "[Desktop En");
  write(folder / ".editor.desktop.Ab12Cd", "[Desktop En");
  uitily->userDefaults().setBool(keys::kAutoLaunch, true);
  switches.agreeAutoLaunchAtStart();
  EXPECT_FALSE(fs::exists(folder / ".quaver.desktop.Ab12Cd"));
  EXPECT_TRUE(fs::exists(folder / ".editor.desktop.Ab12Cd")) << "another program's";
  EXPECT_EQ(readWholeFile(folder / LoginItems::kEntryName), LoginItems::entryText(program));
}

TEST_F(LoginItemsTest, AFolderThatCannotBeWrittenChangesOnlyTheSetting) {
  // A file where the folder's parent should be: not even root can write there.
  write(dir.path() / "config", "not a folder");
  EXPECT_FALSE(items.addAppAsLoginItem());
  EXPECT_TRUE(switches.switchAutoLaunch(true).autoLaunch);
  EXPECT_TRUE(uitily->userDefaults().boolForKey(keys::kAutoLaunch));
  EXPECT_EQ(fs::file_size(dir.path() / "config"), 12U);
  EXPECT_FALSE(switches.switchAutoLaunch(false).autoLaunch);
  EXPECT_FALSE(uitily->userDefaults().boolForKey(keys::kAutoLaunch));

  LoginItems nowhere({}, program);
  EXPECT_FALSE(nowhere.addAppAsLoginItem());
  EXPECT_EQ(LoginItems::folderOf(Paths({}, {}, {})), fs::path());
  EXPECT_EQ(LoginItems::folderOf(Paths("/home/u/.config/quaver", {}, {})), fs::path("/home/u/.config/autostart"));
}

}  // namespace
}  // namespace qv::ui
