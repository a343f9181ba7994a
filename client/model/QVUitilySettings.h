#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "client/platform/Paths.h"

namespace qv {

class ISecretStore;
class QVUitilyDelegate;
class QVUserDefaults;

// The settings side of the settings object: the switches the user sets, the
// login to keep, and the channel ids of the application's settings list
// ("quaverSetting" among its resources). Every setter writes the settings
// file at once.
class QVUitilySettings {
 public:
  // `defaults` and `secrets` must outlive this object.
  QVUitilySettings(QVUserDefaults& defaults, ISecretStore& secrets, const Paths& paths);

  // Not owned; null while no one is signed in.
  void setDelegate(QVUitilyDelegate* delegate) { mDelegate = delegate; }
  QVUserDefaults& userDefaults() { return mDefaults; }

  // Whether a password can be remembered at all: the desktop's keyring
  // answers. Without one the login window says passwords are not kept.
  bool canRememberPassword();

  void setAppIsFirstLanuch();  // always YES
  bool getAppIsFirstLanuch() const;
  void setUserSwitchViedoIndex(bool on);
  bool getUserSwitchViedoIndex() const;
  void setUserSwitchAudioIndex(bool on);
  bool getUserSwitchAudioIndex() const;
  void setUserTipUnReadSetting(bool on);
  bool getUserTipUnReadSetting() const;
  // On: asks the delegate to keep the signed-in user's login. Off: forgets
  // the last login name and password and turns automatic login off.
  void setSaveUserLogin(bool on);
  // Reading it also turns it on when automatic login is on.
  bool getSaveUserLogin();
  // On: keeps the login first (setSaveUserLogin(true)).
  void setAutoUserLogin(bool on);
  // When on, also makes sure the login is kept.
  bool getAutoUserLogin();
  void setSoundTipWhenWWAN(bool on);
  bool getSoundTipWhenWWAN() const;
  void setMessageTipWhenWWAN(bool on);
  bool getMessageTipWhenWWAN() const;
  void setStopReceiveVideoWhenWWAN(bool on);
  bool getStopReceiveVideoWhenWWAN() const;
  void setLimitGiftShow(bool on);
  bool getLimitGiftShow() const;
  std::optional<std::string> getSaveChirrupUserName() const;
  std::optional<std::string> getSaveChirrupUserPassword() const;

  // The settings value when there is one; else the settings list's value,
  // then kept in the settings. Nothing when the list lacks it.
  std::optional<std::string> getQuaverFatherChannelID();
  std::optional<std::string> getQuaverSonChannelID();
  // From the settings list alone.
  std::optional<std::string> getQuaverProductID() const;
  bool getQuaverIsCrack() const;

  // The first-launch defaults, written once: false (and nothing changes)
  // when a launch has already written them.
  bool applyFirstLaunchDefaults();
  // What every launch writes: gift-level notices shown, the running version
  // recorded, audio received.
  void applyEveryLaunchSettings(std::string_view version);

 private:
  void setSwitch(std::string_view key, bool on);
  std::optional<std::string> channelID(std::string_view key);
  std::optional<nlohmann::json> settingsListValue(std::string_view key) const;

  // What tells one version of the settings list's file from another.
  struct FileStamp {
    unsigned long long device = 0, inode = 0;
    long long size = 0, modifiedNs = 0, changedNs = 0;
    bool operator==(const FileStamp&) const = default;
  };

  QVUserDefaults& mDefaults;
  ISecretStore& mSecrets;
  const Paths mPaths;
  QVUitilyDelegate* mDelegate = nullptr;
  // The settings list's "setting" object (null when unusable), as read from
  // the file with that stamp: every received chat line asks for it, so it is
  // read again only when the file changes.
  mutable std::mutex mListLock;
  mutable std::optional<FileStamp> mListStamp;  // guarded by mListLock
  mutable nlohmann::json mListSetting;           // guarded by mListLock
};

}  // namespace qv
