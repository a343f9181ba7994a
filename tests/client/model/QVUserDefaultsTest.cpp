#include "client/model/QVUserDefaults.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "client/platform/AtomicFile.h"
#include "tests/client/support/MemorySecretStore.h"
#include "tests/client/support/TempDir.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

class QVUserDefaultsTest : public ::testing::Test {
 protected:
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
    EXPECT_TRUE(defaults->setInteger("UserID", 9'000'000'000'123));
    EXPECT_TRUE(defaults->setDouble("QV_ROOM_VOLUME_SAVE", 0.5));
    EXPECT_TRUE(defaults->setString("UDID", "用户 name"));
    EXPECT_TRUE(defaults->setDate("periousDeleteTemporary", stamp));
    EXPECT_TRUE(defaults->setObject("showUpgradeAlertTime", nlohmann::json{{"a", 1}}));
    EXPECT_TRUE(defaults->setString("gone", "x"));
    EXPECT_TRUE(defaults->removeObjectForKey("gone"));
  }
  auto defaults = open();
  EXPECT_TRUE(defaults->boolForKey("isFirstLAUNCH"));
  EXPECT_TRUE(defaults->boolForKey("switchVedio")) << "an integer reads as a boolean";
  EXPECT_EQ(defaults->integerForKey("UserID"), 9'000'000'000'123);
  EXPECT_EQ(defaults->doubleForKey("QV_ROOM_VOLUME_SAVE"), 0.5);
  EXPECT_EQ(defaults->stringForKey("UDID"), "用户 name");
  ASSERT_TRUE(defaults->dateForKey("periousDeleteTemporary").has_value());
  EXPECT_LT(std::chrono::abs(*defaults->dateForKey("periousDeleteTemporary") - stamp), 1ms);
  EXPECT_EQ(defaults->objectForKey("showUpgradeAlertTime"), (nlohmann::json{{"a", 1}}));
  EXPECT_FALSE(defaults->contains("gone"));
  EXPECT_FALSE(defaults->boolForKey("autoLogin")) << "absent reads as NO";
  EXPECT_EQ(defaults->stringForKey("switchVedio"), std::nullopt) << "no text under a number";

  struct stat info {};
  ASSERT_EQ(::stat(dir.paths().settingsFile().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(QVUserDefaultsTest, AStoredDateTheClockCannotHoldReadsAsAbsent) {
  const auto file = dir.paths().settingsFile();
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
    EXPECT_EQ(open()->stringForKey("UDID"), "y");
  }
}

TEST_F(QVUserDefaultsTest, PasswordsGoToTheKeyringNeverToTheFile) {
  auto defaults = open();
  ASSERT_TRUE(defaults->setString("Password", "s3cret-pw"));
  ASSERT_TRUE(defaults->setString("chirrupPassword", "chirrup-pw"));
  defaults->setString("UDID", "someone");
  EXPECT_EQ(defaults->stringForKey("Password"), "s3cret-pw");
  EXPECT_TRUE(defaults->contains("Password"));
  EXPECT_EQ(secrets.secrets().at("Password"), "s3cret-pw");
  EXPECT_TRUE(dir.filesContaining("s3cret-pw").empty());
  EXPECT_TRUE(dir.filesContaining("chirrup-pw").empty());

  EXPECT_TRUE(defaults->removeObjectForKey("Password"));
  EXPECT_FALSE(defaults->contains("Password"));
}

TEST_F(QVUserDefaultsTest, WithoutAKeyringAPasswordIsNotKeptAnywhere) {
  secrets.setAvailable(false);
  auto defaults = open();
  EXPECT_FALSE(defaults->setString("Password", "s3cret-pw"));
  EXPECT_EQ(defaults->stringForKey("Password"), std::nullopt);
  EXPECT_TRUE(dir.filesContaining("s3cret-pw").empty());
}

TEST_F(QVUserDefaultsTest, AFailedWriteIsReportedAndRetriedBySynchronize) {
  // The settings folder is a file for a while: nothing can be written.
  const auto folder = dir.paths().settingsFile().parent_path();
  ASSERT_TRUE(writeFileAtomically(folder, "in the way"));
  auto defaults = open();
  EXPECT_FALSE(defaults->setBool("autoLogin", true));
  EXPECT_TRUE(defaults->boolForKey("autoLogin")) << "kept in memory meanwhile";
  EXPECT_FALSE(defaults->synchronize());
  std::filesystem::remove(folder);
  EXPECT_TRUE(defaults->synchronize());
  EXPECT_TRUE(open()->boolForKey("autoLogin"));
}

}  // namespace
}  // namespace qv
