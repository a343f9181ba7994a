/*
 * Tests QVUserDefaults, a key-value settings store held in memory, saved as JSON in a settings
 * file, with password keys kept in an `ISecretStore`. Setters change memory at once and schedule a
 * write after a delay, which the optional third constructor argument sets. `flush`, `synchronize`
 * and destruction write what is pending. A setter returns false when its value cannot be saved,
 * though the value may stay in memory. A damaged or unreadable file is moved to a ".corrupt" name,
 * or a numbered one, and the store starts empty. Reopening the same file is how each test sees
 * what a restart would find.
 */
#include "client/model/QVUserDefaults.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>


#include "client/platform/AtomicFile.h"
#include "client/platform/SecretStore.h"
#include "tests/client/support/FileWrites.h"
#include "tests/client/support/MemorySecretStore.h"
#include "tests/client/support/TempDir.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

using SettingsWrites = testing::FileWrites;

class QVUserDefaultsTest : public ::testing::Test {
 protected:
  // Each call makes a new store on the same file and secret store, so calling it after another
  // store has written shows what a restart would read.
  std::unique_ptr<QVUserDefaults> open() {
    return std::make_unique<QVUserDefaults>(dir.paths().settingsFile(), secrets);
  }

  testing::TempDir dir;
  testing::MemorySecretStore secrets;
};

TEST_F(QVUserDefaultsTest, EveryTypeSurvivesARestart) {
  const WallTime stamp = WallTime(1'400'000'123s) + 250ms;
  {
    auto defaults = open();
    EXPECT_TRUE(defaults->setBool("isFirstLAUNCH", true));
    EXPECT_TRUE(defaults->setInteger("switchVedio", 1));
    // The value is larger than 32 bits and must come back whole.
    EXPECT_TRUE(defaults->setInteger("UserID", 9'000'000'000'123));
    EXPECT_TRUE(defaults->setDouble("QV_ROOM_VOLUME_SAVE", 0.5));
    EXPECT_TRUE(defaults->setString("UDID", "用户 name"));
    EXPECT_TRUE(defaults->setDate("periousDeleteTemporary", stamp));
    EXPECT_TRUE(defaults->setObject("showUpgradeAlertTime", nlohmann::json{{"a", 1}}));
    EXPECT_TRUE(defaults->setString("gone", "x"));
    EXPECT_TRUE(defaults->removeObjectForKey("gone"));
  }
  // The first store wrote its pending changes as it went out of scope, so this one can only know
  // them from the file.
  auto defaults = open();
  EXPECT_TRUE(defaults->boolForKey("isFirstLAUNCH"));
  EXPECT_TRUE(defaults->boolForKey("switchVedio")) << "an integer reads as a boolean";
  EXPECT_EQ(defaults->integerForKey("UserID"), 9'000'000'000'123);
  EXPECT_EQ(defaults->doubleForKey("QV_ROOM_VOLUME_SAVE"), 0.5);
  EXPECT_EQ(defaults->stringForKey("UDID"), "用户 name");
  ASSERT_TRUE(defaults->dateForKey("periousDeleteTemporary").has_value());
  // Dates are saved as seconds with a fraction, so they are compared within 1 ms rather than
  // exactly.
  EXPECT_LT(std::chrono::abs(*defaults->dateForKey("periousDeleteTemporary") - stamp), 1ms);
  EXPECT_EQ(defaults->objectForKey("showUpgradeAlertTime"), (nlohmann::json{{"a", 1}}));
  EXPECT_FALSE(defaults->contains("gone"));
  EXPECT_FALSE(defaults->boolForKey("autoLogin")) << "absent reads as NO";
  EXPECT_EQ(defaults->stringForKey("switchVedio"), std::nullopt) << "no text under a number";

  struct stat info {};
  ASSERT_EQ(::stat(dir.paths().settingsFile().c_str(), &info), 0);
  // The file is created readable and writable by its owner only.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(QVUserDefaultsTest, AStoredDateTheClockCannotHoldReadsAsAbsent) {
  const auto file = dir.paths().settingsFile();
  // These values are too large or too small for `WallTime`, and they read as absent rather than as
  // a wrapped time.
  for (const char* date : {"14000000002.5", "-14000000002.5", "1e300"}) {
    SCOPED_TRACE(date);
    const std::string text =
        std::string("{\"values\":{\"periousDeleteTemporary\":{\"date\":") + date + "}}}";
    ASSERT_TRUE(writeFileAtomically(file, text));
    EXPECT_EQ(open()->dateForKey("periousDeleteTemporary"), std::nullopt);
  }
}

TEST_F(QVUserDefaultsTest, ADamagedFileReadsAsEmptyAndIsKeptAside) {
  const auto file = dir.paths().settingsFile();
  // The cases are cut-off JSON, a top-level array, a "values" member that is not an object, and
  // bytes that are not UTF-8 text.
  for (const char* damaged : {"{\"values\": {\"UDID\": \"x\"", "[]", "{\"values\": 3}", "\xff\xfe"}) {
    SCOPED_TRACE(damaged);
    ASSERT_TRUE(writeFileAtomically(file, damaged));
    auto defaults = open();
    EXPECT_FALSE(defaults->contains("UDID"));
    auto aside = file;
    aside += ".corrupt";
    EXPECT_EQ(readWholeFile(aside), damaged);
    // And the settings work again from there.
    EXPECT_TRUE(defaults->setString("UDID", "y"));
    EXPECT_TRUE(defaults->flush());
    EXPECT_EQ(open()->stringForKey("UDID"), "y");
    // The ".corrupt" name is freed for the next case; otherwise the next damaged file would go
    // under a numbered name.
    std::filesystem::remove(aside);
  }
}

// Root reads any file whatever its mode, so the file that cannot be read is
// a folder in its place.
TEST_F(QVUserDefaultsTest, AFileThatCannotBeReadIsKeptAsItWasNeverWrittenOver) {
  const auto file = dir.paths().settingsFile();
  // The directory stands where the settings file should be.
  std::filesystem::create_directories(file);
  ASSERT_TRUE(writeFileAtomically(file / "inside", "kept"));
  auto aside = file;
  aside += ".corrupt";
  {
    ::testing::internal::CaptureStderr();
    auto defaults = open();
    const std::string logged = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find("unreadable"), std::string::npos) << logged;
    EXPECT_NE(logged.find(aside.string()), std::string::npos) << logged;
    EXPECT_FALSE(defaults->contains("UDID"));
    EXPECT_EQ(readWholeFile(aside / "inside"), "kept") << "moved aside whole";
    EXPECT_TRUE(defaults->setString("UDID", "new"));
    EXPECT_TRUE(defaults->flush());
  }
  // Writing the new settings after reopening left the moved-aside folder untouched.
  EXPECT_EQ(readWholeFile(aside / "inside"), "kept");
  EXPECT_EQ(open()->stringForKey("UDID"), "new");

  // When it cannot even be moved aside (every name for it is taken too),
  // nothing is written this run, and the file stays as it was.
  std::filesystem::remove(file);
  std::filesystem::create_directories(file);
  ASSERT_TRUE(writeFileAtomically(file / "inside", "second"));
  // ".corrupt" is still held from the first part, and here every numbered name from 2 through
  // `kDamagedCopies` is taken too, so the folder has nowhere to go.
  for (int copy = 2; copy <= kDamagedCopies; ++copy) {
    auto taken = file;
    taken += ".corrupt-" + std::to_string(copy);
    ASSERT_TRUE(writeFileAtomically(taken, "an older damaged copy"));
  }
  {
    auto defaults = open();
    // The store refuses to write over the folder. The setter returns false, yet the value stays in
    // memory.
    EXPECT_FALSE(defaults->setString("UDID", "lost"));
    EXPECT_EQ(defaults->stringForKey("UDID"), "lost") << "in memory for this run only";
    EXPECT_FALSE(defaults->flush());
  }
  EXPECT_EQ(readWholeFile(file / "inside"), "second");
  EXPECT_EQ(readWholeFile(aside / "inside"), "kept");
}

TEST_F(QVUserDefaultsTest, WithoutAnAbsolutePathNothingIsWritten) {
  const auto before = std::filesystem::current_path();
  // The working directory is changed to the temporary folder so that any write to the relative
  // path would land there. It is restored before `dir.files()` is checked.
  std::filesystem::current_path(dir.path());
  {
    QVUserDefaults defaults("settings.json", secrets);
    EXPECT_FALSE(defaults.setBool("autoLogin", true));
    EXPECT_TRUE(defaults.boolForKey("autoLogin")) << "kept in memory for this run";
    EXPECT_FALSE(defaults.flush());
  }
  std::filesystem::current_path(before);
  EXPECT_TRUE(dir.files().empty());
}

// A burst of changes (entering a room makes several) is one write, made off
// the calling thread: the file changes only when the write-behind runs.
TEST_F(QVUserDefaultsTest, ABurstOfChangesIsOneWriteBehindTheCaller) {
  const auto file = dir.paths().settingsFile();
  // The parent folder must exist so that the count reflects writes, not failed attempts.
  std::filesystem::create_directories(file.parent_path());
  SettingsWrites writes(file);
  {
    // An hour's delay keeps the write from happening on its own during the test, so only `flush`
    // or destruction writes.
    QVUserDefaults defaults(file, secrets, std::chrono::hours(1));
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(defaults.setInteger(std::string("k").append(std::to_string(i)), i));
    EXPECT_FALSE(std::filesystem::exists(file)) << "nothing written while the burst may go on";
    // All six changes go out in a single write.
    EXPECT_TRUE(defaults.flush());
    EXPECT_EQ(writes.count(), 1);
    EXPECT_EQ(open()->integerForKey("k5"), 5);

    EXPECT_TRUE(defaults.setInteger("k0", 10));
    EXPECT_EQ(open()->integerForKey("k0"), 0) << "not yet on disk";
  }
  // Destroying the store wrote the one change left pending.
  EXPECT_EQ(writes.count(), 2) << "the last change written as the settings close";
  EXPECT_EQ(open()->integerForKey("k0"), 10);

  // With the usual short wait, a change reaches the disk with no flush.
  auto defaults = open();
  defaults->setInteger("k1", 11);
  defaults->setInteger("k2", 12);
  // `waitForCount` blocks until the background write lands. Seeing still 3 writes afterwards shows
  // that the two changes went out together.
  ASSERT_TRUE(writes.waitForCount(3));
  EXPECT_EQ(open()->integerForKey("k2"), 12);
  EXPECT_EQ(writes.count(), 3);
}

TEST_F(QVUserDefaultsTest, PasswordsGoToTheKeyringNeverToTheFile) {
  auto defaults = open();
  ASSERT_TRUE(defaults->setString("Password", "s3cret-pw"));
  ASSERT_TRUE(defaults->setString("chirrupPassword", "chirrup-pw"));
  defaults->setString("UDID", "someone");
  EXPECT_EQ(defaults->stringForKey("Password"), "s3cret-pw");
  EXPECT_TRUE(defaults->contains("Password"));
  // The keyring holds the password, `stringForKey` reads it back through the keyring, and no file
  // under the temporary folder holds either password.
  EXPECT_EQ(secrets.secrets().at("Password"), "s3cret-pw");
  EXPECT_TRUE(dir.filesContaining("s3cret-pw").empty());
  EXPECT_TRUE(dir.filesContaining("chirrup-pw").empty());

  EXPECT_TRUE(defaults->removeObjectForKey("Password"));
  EXPECT_FALSE(defaults->contains("Password"));
}

TEST_F(QVUserDefaultsTest, WithoutAKeyringAPasswordIsNotKeptAnywhere) {
  // With the secret store unavailable, the password is refused and not kept even in memory, unlike
  // other values whose write fails.
  secrets.setAvailable(false);
  auto defaults = open();
  EXPECT_FALSE(defaults->setString("Password", "s3cret-pw"));
  EXPECT_EQ(defaults->stringForKey("Password"), std::nullopt);
  EXPECT_TRUE(dir.filesContaining("s3cret-pw").empty());
}

TEST_F(QVUserDefaultsTest, AFailedWriteIsReportedAndRetriedBySynchronize) {
  // The settings folder is a file for a while: nothing can be written.
  const auto folder = dir.paths().settingsFile().parent_path();
  // Writing a file where the settings folder should be makes every write fail.
  ASSERT_TRUE(writeFileAtomically(folder, "in the way"));
  auto defaults = open();
  // The setter still returns true because the write only happens later. The failure shows up in
  // `flush` and `synchronize`.
  EXPECT_TRUE(defaults->setBool("autoLogin", true));
  EXPECT_FALSE(defaults->flush());
  EXPECT_TRUE(defaults->boolForKey("autoLogin")) << "kept in memory meanwhile";
  EXPECT_FALSE(defaults->synchronize());
  std::filesystem::remove(folder);
  // The change stayed pending after the failure, so once the obstacle is gone the next `flush`
  // writes it.
  EXPECT_TRUE(defaults->flush());
  EXPECT_TRUE(defaults->synchronize());
  EXPECT_TRUE(open()->boolForKey("autoLogin"));
}

// At quit the file goes first: the keyring may keep the flush waiting (up to
// its limit), and a quit ended by force meanwhile must find the settings on
// disk. A keyring that gave up does not fail the file's flush.
TEST_F(QVUserDefaultsTest, TheFileIsOnDiskBeforeTheKeyringIsWaitedFor) {
  struct SlowKeyring final : ISecretStore {
    bool isAvailable() override { return true; }
    bool storeSecret(std::string_view, std::string_view) override { return true; }
    std::optional<std::string> lookupSecret(std::string_view) override { return std::nullopt; }
    bool removeSecret(std::string_view) override { return true; }
    // Records what the settings file holds at the moment the keyring is flushed, then reports
    // failure.
    bool flush() override {
      onDisk = readWholeFile(file);
      return false;
    }
    std::filesystem::path file;
    std::optional<std::string> onDisk;
  } keyring;
  keyring.file = dir.paths().settingsFile();
  QVUserDefaults defaults(keyring.file, keyring, std::chrono::hours(1));
  ASSERT_TRUE(defaults.setString("UDID", "ann"));
  ASSERT_TRUE(defaults.setString("Password", "pw"));
  // The store's `flush` succeeds even though the keyring's flush returned false. `onDisk` having a
  // value shows the file was written before the keyring was flushed.
  EXPECT_TRUE(defaults.flush());
  ASSERT_TRUE(keyring.onDisk.has_value()) << "the keyring was waited for with no file on disk";
  EXPECT_NE(keyring.onDisk->find("ann"), std::string::npos);
}

}  // namespace
}  // namespace qv
