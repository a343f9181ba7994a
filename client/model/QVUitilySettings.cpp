/*
 * Reads and writes the user's switches and login choices in the shared defaults. It also reads
 * values from the bundled quaverSetting.json, which is cached under a lock and reloaded whenever
 * the file's stat stamp changes. The login switches keep each other consistent: turning auto login
 * on also turns saving on, and turning saving off clears the stored UDID, the password and auto
 * login. The two launch methods lay down first-launch defaults once and reset a few switches at
 * every launch.
 */
#include "client/model/QVUitilySettings.h"

#include <sys/stat.h>

#include "client/model/QVSettingsKeys.h"
#include "client/model/QVUitilyDelegate.h"
#include "client/model/QVUserDefaults.h"
#include "client/platform/AtomicFile.h"
#include "client/platform/SecretStore.h"

namespace qv {

namespace {
constexpr double kFirstLaunchRoomVolume = 0.5;
}  // namespace

QVUitilySettings::QVUitilySettings(QVUserDefaults& defaults, ISecretStore& secrets, const Paths& paths)
    : mDefaults(defaults), mSecrets(secrets), mPaths(paths) {}

// Remembering passwords is offered only when the secret store reports itself available.
bool QVUitilySettings::canRememberPassword() { return mSecrets.isAvailable(); }

// Switches are written as integers, as the settings always held them.
void QVUitilySettings::setSwitch(std::string_view key, bool on) { mDefaults.setInteger(key, on ? 1 : 0); }

void QVUitilySettings::setAppIsFirstLanuch() { mDefaults.setBool(keys::kIsFirstLaunch, true); }
// The flag is set by the first launch's defaults, so true means that the first launch has already
// run.
bool QVUitilySettings::getAppIsFirstLanuch() const { return mDefaults.boolForKey(keys::kIsFirstLaunch); }

void QVUitilySettings::setUserSwitchViedoIndex(bool on) { setSwitch(keys::kSwitchVideo, on); }
bool QVUitilySettings::getUserSwitchViedoIndex() const { return mDefaults.boolForKey(keys::kSwitchVideo); }
void QVUitilySettings::setUserSwitchAudioIndex(bool on) { setSwitch(keys::kSwitchAudio, on); }
bool QVUitilySettings::getUserSwitchAudioIndex() const { return mDefaults.boolForKey(keys::kSwitchAudio); }

void QVUitilySettings::setUserTipUnReadSetting(bool on) { mDefaults.setBool(keys::kTipUnread, on); }
bool QVUitilySettings::getUserTipUnReadSetting() const { return mDefaults.boolForKey(keys::kTipUnread); }

// Turning saving on asks the delegate to store the current login, which does nothing when no
// delegate is set.
void QVUitilySettings::setSaveUserLogin(bool on) {
  mDefaults.setBool(keys::kSaveUserInfo, on);
  if (on) {
    if (mDelegate != nullptr) mDelegate->saveCurrentUserLogIn();
    return;
  }
  mDefaults.removeObjectForKey(keys::kUDID);
  mDefaults.removeObjectForKey(keys::kPassword);
  // Auto login cannot stay on without a saved login. setAutoUserLogin(false) does not call back
  // here, so there is no loop.
  setAutoUserLogin(false);
}

bool QVUitilySettings::getSaveUserLogin() {
  // A getter with a side effect: an auto-login setting forces the save switch on, and the
  // delegate's save with it, before the value is read. Because getAutoUserLogin does the same, the
  // save runs twice.
  if (getAutoUserLogin()) setSaveUserLogin(true);
  return mDefaults.boolForKey(keys::kSaveUserInfo);
}

void QVUitilySettings::setAutoUserLogin(bool on) {
  if (on) setSaveUserLogin(true);
  mDefaults.setBool(keys::kAutoLogin, on);
}

bool QVUitilySettings::getAutoUserLogin() {
  const bool on = mDefaults.boolForKey(keys::kAutoLogin);
  if (on) setSaveUserLogin(true);
  return on;
}

void QVUitilySettings::setSoundTipWhenWWAN(bool on) { setSwitch(keys::kSoundTipWhenWWAN, on); }
bool QVUitilySettings::getSoundTipWhenWWAN() const { return mDefaults.boolForKey(keys::kSoundTipWhenWWAN); }
void QVUitilySettings::setMessageTipWhenWWAN(bool on) { setSwitch(keys::kMessageTipWhenWWAN, on); }
bool QVUitilySettings::getMessageTipWhenWWAN() const {
  return mDefaults.boolForKey(keys::kMessageTipWhenWWAN);
}
void QVUitilySettings::setStopReceiveVideoWhenWWAN(bool on) {
  setSwitch(keys::kStopReceiveVideoWhenWWAN, on);
}
bool QVUitilySettings::getStopReceiveVideoWhenWWAN() const {
  return mDefaults.boolForKey(keys::kStopReceiveVideoWhenWWAN);
}
void QVUitilySettings::setLimitGiftShow(bool on) { setSwitch(keys::kLimitGiftShow, on); }
bool QVUitilySettings::getLimitGiftShow() const { return mDefaults.boolForKey(keys::kLimitGiftShow); }

std::optional<std::string> QVUitilySettings::getSaveChirrupUserName() const {
  return mDefaults.stringForKey(keys::kChirrupUserName);
}
std::optional<std::string> QVUitilySettings::getSaveChirrupUserPassword() const {
  return mDefaults.stringForKey(keys::kChirrupPassword);
}

std::optional<nlohmann::json> QVUitilySettings::settingsListValue(std::string_view key) const {
  const std::filesystem::path path = mPaths.bundleResource("quaverSetting", "json");
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  // The stamp combines device, inode, size, and the modification and change times in nanoseconds;
  // for example, 12 s and 5 ns give 12000000005. Any difference triggers a reload.
  const FileStamp stamp{static_cast<unsigned long long>(info.st_dev), static_cast<unsigned long long>(info.st_ino),
                        static_cast<long long>(info.st_size),
                        static_cast<long long>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
                        static_cast<long long>(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec};
  std::lock_guard held(mListLock);
  if (mListStamp != stamp) {
    // Stamped before the read: a change during it is seen next time.
    mListStamp = stamp;
    // Cleared first, so that a missing, unparsable or non-object file, or one without an object
    // "setting", leaves no stale values. All keys then give nothing until the file changes again.
    mListSetting = nullptr;
    if (const std::optional<std::string> bytes = readWholeFile(path)) {
      // Parsed without exceptions: a parse error yields a discarded value, which is checked next.
      const nlohmann::json list = nlohmann::json::parse(*bytes, nullptr, false);
      if (!list.is_discarded() && list.is_object()) {
        const auto setting = list.find("setting");
        if (setting != list.end() && setting->is_object()) mListSetting = *setting;
      }
    }
  }
  if (!mListSetting.is_object()) return std::nullopt;
  const auto value = mListSetting.find(key);
  if (value == mListSetting.end()) return std::nullopt;
  return *value;
}

std::optional<std::string> QVUitilySettings::channelID(std::string_view key) {
  // A value already in the defaults wins, so once it has been copied from the list, a later edit
  // of the list no longer changes it.
  if (std::optional<std::string> kept = mDefaults.stringForKey(key)) return kept;
  const std::optional<nlohmann::json> listed = settingsListValue(key);
  if (!listed || !listed->is_string()) return std::nullopt;
  const std::string value = listed->get<std::string>();
  mDefaults.setString(key, value);
  return value;
}

std::optional<std::string> QVUitilySettings::getQuaverFatherChannelID() {
  return channelID(keys::kFatherChannelID);
}
std::optional<std::string> QVUitilySettings::getQuaverSonChannelID() {
  return channelID(keys::kSonChannelID);
}

std::optional<std::string> QVUitilySettings::getQuaverProductID() const {
  const std::optional<nlohmann::json> value = settingsListValue("productID");
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

bool QVUitilySettings::getQuaverIsCrack() const {
  const std::optional<nlohmann::json> value = settingsListValue("isCrack");
  // True only for a boolean true; a missing key or any other type gives false.
  return value && value->is_boolean() && value->get<bool>();
}

bool QVUitilySettings::applyFirstLaunchDefaults() {
  // Returns true only on the call that applies the defaults. The flag is set first, so the setters
  // below run once for a given settings store.
  if (getAppIsFirstLanuch()) return false;
  setAppIsFirstLanuch();
  setSaveUserLogin(true);
  setUserTipUnReadSetting(false);
  setSoundTipWhenWWAN(true);
  setMessageTipWhenWWAN(true);
  setStopReceiveVideoWhenWWAN(false);
  mDefaults.setBool(keys::kSaveUserPassword, true);
  mDefaults.setDouble(keys::kRoomVolume, kFirstLaunchRoomVolume);
  return true;
}

void QVUitilySettings::applyEveryLaunchSettings(std::string_view version) {
  // These overwrite the user's choice at every launch: gifts unlimited, audio on, and the given
  // version recorded.
  setLimitGiftShow(false);
  mDefaults.setString(keys::kLocalVersion, version);
  setUserSwitchAudioIndex(true);
}

}  // namespace qv
