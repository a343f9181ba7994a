// Start at login: the autostart entry written for this program, the entries
// removed for it (whatever their file is called) and the ones left alone,
// the start that finishes only a change of the switch cut short, and the
// switch that keeps its setting when the folder cannot be written.
#include "ui/core/LoginItems.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "client/model/QVSettingsKeys.h"
#include "client/model/QVUserDefaults.h"
#include "client/platform/AtomicFile.h"
#include "client/platform/Paths.h"
#include "tests/client/support/FileWrites.h"
#include "tests/client/support/MemorySecretStore.h"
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

// At start the login items follow the setting only where a change of the
// box was cut short (a kill, a failure: the mark it leaves); every entry
// the user made or edited himself stays as he left it.
TEST_F(LoginItemsTest, AtStartOnlyAChangeCutShortIsFinishedAndTheUsersEntriesStay) {
  using Files = std::map<std::string, std::string>;
  const std::string ours = LoginItems::entryText(program);
  const std::string mine = entryRunning(program.string());
  std::string edited = ours;
  edited.replace(edited.find("Exec="), 5, "Exec=env FOO=1 ");
  edited += "X-Custom=kept\n";
  struct Case {
    const char* what;
    std::optional<bool> setting;
    bool cutShort;
    Files before;
    Files after;
  };
  const Case cases[] = {
      {"on, cut short before the entry", true, true, {}, {{LoginItems::kEntryName, ours}}},
      {"off, cut short before the removal", false, true, {{"my-quaver.desktop", mine}}, {}},
      {"on and finished", true, false, {{LoginItems::kEntryName, ours}}, {{LoginItems::kEntryName, ours}}},
      {"off and finished", false, false, {}, {}},
      {"off, a copy of the launcher", false, false, {{"quaver-copy.desktop", ours}}, {{"quaver-copy.desktop", ours}}},
      {"on, the entry edited", true, false, {{LoginItems::kEntryName, edited}}, {{LoginItems::kEntryName, edited}}},
      {"never set, the user's own entry", std::nullopt, false, {{"my-quaver.desktop", mine}},
       {{"my-quaver.desktop", mine}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (const auto& [name, bytes] : c.before) write(folder / name, bytes);
    QVUserDefaults& defaults = uitily->userDefaults();
    if (c.setting) {
      defaults.setBool(keys::kAutoLaunch, *c.setting);
    } else {
      defaults.removeObjectForKey(keys::kAutoLaunch);
    }
    if (c.cutShort) {
      defaults.setBool(keys::kAutoLaunchUnfinished, true);
    } else {
      defaults.removeObjectForKey(keys::kAutoLaunchUnfinished);
    }
    ::testing::internal::CaptureStderr();
    switches.agreeAutoLaunchAtStart();
    const std::string log = ::testing::internal::GetCapturedStderr();
    Files after;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
      after[entry.path().filename()] = readWholeFile(entry.path()).value_or("");
    }
    EXPECT_EQ(after, c.after);
    EXPECT_EQ(log.find("login items: ") != std::string::npos, c.before != c.after) << log;
    EXPECT_FALSE(defaults.contains(keys::kAutoLaunchUnfinished)) << "finished";
    EXPECT_EQ(defaults.contains(keys::kAutoLaunch), c.setting.has_value()) << "the setting stays";
  }
}

// A run killed between the writes of a change of the box (its setting on
// disk, its entry not) has the change finished by the next start, and the
// start after that leaves the entries alone again.
TEST_F(LoginItemsTest, AChangeOfTheBoxAKillCutShortIsFinishedByTheNextStart) {
  const fs::path settings = uitily->userDefaults().file();
  // Nothing of this run is left to be written over the killed run's file.
  ASSERT_TRUE(uitily->userDefaults().flush());
  // An entry's write first judges the temporaries earlier runs left, which
  // it cannot do while their folder is held: the killed run's entry write
  // waits there.
  const fs::path leftover = folder / ".quaver.desktop.Ab12Cd";
  write(leftover, "[Desktop En");
  const int held = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_SH), 0);
  qv::testing::FileWrites writes(settings);
  const pid_t run = ::fork();
  ASSERT_GE(run, 0);
  if (run == 0) {
    qv::testing::MemorySecretStore secrets;
    QVUserDefaults defaults(settings, secrets);
    LoginSwitches(defaults, &items).switchAutoLaunch(true);
    ::_exit(0);
  }
  const bool settingWritten = writes.waitForCount(1);
  ::kill(run, SIGKILL);
  int status = 0;
  ::waitpid(run, &status, 0);
  ::close(held);
  ASSERT_TRUE(settingWritten);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_FALSE(fs::exists(folder / LoginItems::kEntryName));

  restart();
  EXPECT_TRUE(uitily->userDefaults().boolForKey(keys::kAutoLaunch));
  LoginSwitches(uitily->userDefaults(), &items).agreeAutoLaunchAtStart();
  EXPECT_EQ(readWholeFile(folder / LoginItems::kEntryName), LoginItems::entryText(program));
  EXPECT_FALSE(fs::exists(leftover));

  // The user takes the entry away with a desktop tool: it stays away.
  fs::remove(folder / LoginItems::kEntryName);
  restart();
  LoginSwitches(uitily->userDefaults(), &items).agreeAutoLaunchAtStart();
  EXPECT_TRUE(fs::is_empty(folder));
  EXPECT_TRUE(uitily->userDefaults().boolForKey(keys::kAutoLaunch));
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
