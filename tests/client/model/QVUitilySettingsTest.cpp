/*
 * Tests QVUitily's settings: the defaults written on first launch and those every launch rewrites,
 * and how keeping the login and automatic login set each other. It also covers switches stored as
 * integers, ids read from the bundled quaverSetting.json, and password storage that depends on a
 * keyring. launch() repeats the start-up order, and restart() checks what a later launch reads
 * from the saved settings.
 */
#include "client/model/QVUitilySettings.h"

#include <gtest/gtest.h>

#include "client/model/QVSettingsKeys.h"
#include "client/model/QVUitilyDelegate.h"
#include "client/platform/AtomicFile.h"
#include "tests/client/support/UitilyFixture.h"

namespace qv {
namespace {

using QVUitilySettingsTest = testing::UitilyFixture;

// Counts requests to save the signed-in user, so a test can check that keeping the login triggers
// one.
struct CountingDelegate : QVUitilyDelegate {
  int saves = 0;
  void saveCurrentUserLogIn() override { ++saves; }
};

// A launch as the application runs it: the first-launch defaults when due,
// then what every launch writes, the purge and the Resource folder.
void launch(QVUitily& uitily, std::string_view version) {
  // First-launch defaults go before every-launch settings, and the purge runs before the Resource
  // folder is made. With no stamp yet, the purge only writes it, which the test below expects to
  // find.
  uitily.applyFirstLaunchDefaults();
  uitily.applyEveryLaunchSettings(version);
  uitily.deleteFileAtTemporary();
  uitily.createFileAtApplicationResource();
}

TEST_F(QVUitilySettingsTest, TheFirstLaunchWritesItsDefaultsAndLaterLaunchesKeepThem) {
  launch(*uitily, "1.0.0");
  restart();
  QVUserDefaults& defaults = uitily->userDefaults();
  EXPECT_TRUE(defaults.boolForKey(keys::kIsFirstLaunch));
  EXPECT_TRUE(defaults.boolForKey(keys::kSaveUserInfo));
  EXPECT_TRUE(defaults.boolForKey(keys::kSaveUserPassword));
  EXPECT_EQ(defaults.objectForKey(keys::kTipUnread), false);
  EXPECT_EQ(defaults.integerForKey(keys::kSoundTipWhenWWAN), 1);
  EXPECT_EQ(defaults.integerForKey(keys::kMessageTipWhenWWAN), 1);
  EXPECT_EQ(defaults.integerForKey(keys::kStopReceiveVideoWhenWWAN), 0);
  EXPECT_EQ(defaults.doubleForKey(keys::kRoomVolume), 0.5);
  EXPECT_EQ(defaults.integerForKey(keys::kSwitchAudio), 1);
  EXPECT_EQ(defaults.integerForKey(keys::kLimitGiftShow), 0);
  EXPECT_EQ(defaults.stringForKey(keys::kLocalVersion), "1.0.0");
  // Automatic login gets no default at all.
  EXPECT_FALSE(defaults.contains(keys::kAutoLogin));
  EXPECT_TRUE(defaults.contains(keys::kPreviousDeleteTemporary));
  EXPECT_TRUE(std::filesystem::is_directory(uitily->resourcePath()));

  // The user changes things; a second launch undoes only what every launch writes.
  uitily->setUserTipUnReadSetting(true);
  uitily->setSoundTipWhenWWAN(false);
  defaults.setDouble(keys::kRoomVolume, 0.8);
  uitily->setUserSwitchAudioIndex(false);
  uitily->setLimitGiftShow(true);
  // The first-launch defaults were already applied, so the call returns false and changes none of
  // the user's values.
  EXPECT_FALSE(uitily->applyFirstLaunchDefaults());
  launch(*uitily, "1.0.1");
  restart();
  // Tip-unread, the sound tip and room volume keep the user's values. Switch audio goes back to on
  // and the gift limit to off, because every launch writes them, and the stored version becomes
  // 1.0.1.
  EXPECT_TRUE(uitily->getUserTipUnReadSetting());
  EXPECT_FALSE(uitily->getSoundTipWhenWWAN());
  EXPECT_EQ(uitily->userDefaults().doubleForKey(keys::kRoomVolume), 0.8);
  EXPECT_TRUE(uitily->getUserSwitchAudioIndex());
  EXPECT_FALSE(uitily->getLimitGiftShow());
  EXPECT_EQ(uitily->userDefaults().stringForKey(keys::kLocalVersion), "1.0.1");
}

TEST_F(QVUitilySettingsTest, KeepingTheLoginAndAutomaticLoginFollowEachOther) {
  CountingDelegate delegate;
  uitily->setDelegate(&delegate);
  QVUserDefaults& defaults = uitily->userDefaults();
  defaults.setString(keys::kUDID, "someone");
  defaults.setString(keys::kPassword, "pw");

  // Turning automatic login on also turns keeping the login on and asks the delegate, at least
  // once, to save the user.
  uitily->setAutoUserLogin(true);
  EXPECT_TRUE(defaults.boolForKey(keys::kSaveUserInfo));
  EXPECT_TRUE(uitily->getAutoUserLogin());
  EXPECT_GE(delegate.saves, 1) << "keeping the login asks the signed-in user to save it";

  // Turning keeping off removes the saved id and password from the settings and empties the secret
  // store. It stores automatic login as off rather than removing the key.
  uitily->setSaveUserLogin(false);
  EXPECT_FALSE(defaults.contains(keys::kUDID));
  EXPECT_FALSE(defaults.contains(keys::kPassword));
  EXPECT_TRUE(secrets.secrets().empty());
  EXPECT_TRUE(defaults.contains(keys::kAutoLogin));
  EXPECT_FALSE(uitily->getAutoUserLogin());
  EXPECT_FALSE(uitily->getSaveUserLogin());

  // Automatic login found on turns keeping the login back on when read.
  defaults.setBool(keys::kAutoLogin, true);
  // This read has a side effect: finding automatic login on, it writes keeping the login back to
  // true.
  EXPECT_TRUE(uitily->getSaveUserLogin());
  EXPECT_TRUE(defaults.boolForKey(keys::kSaveUserInfo));
  // The delegate is a local of the test and the fixture's object outlives it, so the pointer is
  // cleared before the test returns.
  uitily->setDelegate(nullptr);
}

TEST_F(QVUitilySettingsTest, SwitchesAreWrittenAsIntegersAndReadAsBooleans) {
  uitily->setUserSwitchViedoIndex(true);
  uitily->setStopReceiveVideoWhenWWAN(true);
  uitily->setMessageTipWhenWWAN(false);
  restart();
  // A switch set to true is stored as the integer 1, and the getter reads it back as true.
  EXPECT_EQ(uitily->userDefaults().objectForKey(keys::kSwitchVideo), 1);
  EXPECT_TRUE(uitily->getUserSwitchViedoIndex());
  EXPECT_TRUE(uitily->getStopReceiveVideoWhenWWAN());
  EXPECT_FALSE(uitily->getMessageTipWhenWWAN());
  // The first-launch flag reads false on these settings until setAppIsFirstLanuch is called.
  EXPECT_FALSE(uitily->getAppIsFirstLanuch());
  uitily->setAppIsFirstLanuch();
  EXPECT_TRUE(uitily->getAppIsFirstLanuch());
}

TEST_F(QVUitilySettingsTest, ChannelIdsComeFromTheSettingsListOnceAndAreKept) {
  const auto list = dir.paths().bundleResource("quaverSetting", "json");
  // The test writes the bundle's settings list itself, so the values below come from this JSON.
  ASSERT_TRUE(writeFileAtomically(
      list, R"({"setting": {"fatherChannelID": "71", "productID": "34", "isCrack": true}})"));
  EXPECT_EQ(uitily->getQuaverFatherChannelID(), "71");
  // A missing son channel gives nullopt and stores nothing in the settings.
  EXPECT_EQ(uitily->getQuaverSonChannelID(), std::nullopt);
  EXPECT_FALSE(uitily->userDefaults().contains(keys::kSonChannelID)) << "nothing is cached";
  EXPECT_EQ(uitily->getQuaverProductID(), "34");
  EXPECT_TRUE(uitily->getQuaverIsCrack());

  // Kept in the settings: a new list does not change it, the list's other
  // values are read afresh.
  ASSERT_TRUE(writeFileAtomically(list, R"({"setting": {"fatherChannelID": "99"}})"));
  // The father channel was stored on its first read, so the new "99" is ignored. isCrack, now
  // absent, reads false, and once the file is removed the product id is nullopt.
  EXPECT_EQ(uitily->getQuaverFatherChannelID(), "71");
  EXPECT_FALSE(uitily->getQuaverIsCrack());
  std::filesystem::remove(list);
  EXPECT_EQ(uitily->getQuaverProductID(), std::nullopt);
}

TEST_F(QVUitilySettingsTest, TheShippedSettingsListIsReadable) {
  // This reads the quaverSetting.json in the bundle folder taken from the environment, so it fails
  // if that file's product id changes or a channel id is dropped.
  QVUitily shipped(QVUitilyEnvironment{
      Paths(dir.path() / "shipped", dir.path() / "shipped", Paths::fromEnvironment().bundleDir()),
      &loop, &secrets, &interfaces, &network, &notifications});
  EXPECT_EQ(shipped.getQuaverProductID(), "34");
  EXPECT_TRUE(shipped.getQuaverFatherChannelID().has_value());
  EXPECT_TRUE(shipped.getQuaverSonChannelID().has_value());
}

TEST_F(QVUitilySettingsTest, WithoutAKeyringTheClientCanSayPasswordsAreNotKept) {
  EXPECT_TRUE(uitily->canRememberPassword());
  secrets.setAvailable(false);
  EXPECT_FALSE(uitily->canRememberPassword());
  // With no keyring, the settings refuse to store the password at all and return false.
  EXPECT_FALSE(uitily->userDefaults().setString(keys::kPassword, "pw"));
}

}  // namespace
}  // namespace qv
