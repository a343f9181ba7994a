#pragma once

#include <QDialog>

#include <array>
#include <string>

#include "ui/core/room/RoomManagePanels.h"

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QTabBar;

namespace qv::ui {

// The room window's management panel ("roomSettingsPanel") with its
// segments "roomSettingsSeg" and three views made on first use:
// "QMRoomBoradSendViewController" ("textView", "sendRoomBoradButton"),
// "QMRoomUserSettingsViewController" ("nameTextField", "idTextField",
// "reasonTextField", the radio rows "kickUserMatrix0" to "2" and
// "kickUserWithIPMatrix0" and "1", "limitTime1", "limitTime2" and the
// buttons "limitSpeakButton", "allowSpeakButton", "kickUserButton",
// "cancelKickUserButton", "kickUserWithIPButton",
// "cancelKickUserWithIPButton") and "QMRoomSettingsViewController"
// ("welcomeIntroTextView", "sendWelcomeIntroButton", the radio rows
// "lockRoomMatrix0" (open) and "1" (locked), "passwordTextField" (masked),
// "lockActionSubmitButton", and the boxes "limitPublicChatButton",
// "limitFlowerButton", "closeMediaButton"). GUI thread only.
class RoomManagePanel final : public QDialog, public IRoomManagePanelView {
  Q_OBJECT

 public:
  explicit RoomManagePanel(QWidget* roomWindow);
  // Null detaches; the controller must outlive its attachment.
  void attach(QMRoomManagePanels* controller) { mController = controller; }
  QWidget* segmentView(int segment) const { return mViews.at(static_cast<std::size_t>(segment)); }

  // IRoomManagePanelView.
  int selectedSegment() const override;
  void showSegmentView(int segment) override;
  void presentPanel() override;
  void clearBroadcastText() override;
  bool userViewShown() const override;
  void fillUser(const std::string& id, const std::string& name) override;
  void setHoursPlaceholder(int field, const std::string& text) override;
  void setHoursText(int field, const std::string& text) override;
  void showSettings(const RoomSettingsValues& values) override;
  void setSwitchesEnabled(bool enabled) override;

 private:
  QWidget* makeBroadcastView();
  QWidget* makeUserView();
  QWidget* makeSettingsView();
  UserManageForm form() const;
  QLineEdit* hoursField(int field) const;
  template <typename Action>
  void tell(Action action);

  QMRoomManagePanels* mController = nullptr;
  QTabBar* mSegments = nullptr;
  QWidget* mContent = nullptr;
  std::array<QWidget*, 3> mViews{};
  QPlainTextEdit* mBroadcast = nullptr;
  QLineEdit* mName = nullptr;
  QLineEdit* mID = nullptr;
  QLineEdit* mReason = nullptr;
  QButtonGroup* mKickRows = nullptr;
  QButtonGroup* mIPBanRows = nullptr;
  QLineEdit* mHoursKick = nullptr;
  QLineEdit* mHoursIPBan = nullptr;
  QPlainTextEdit* mWelcome = nullptr;
  QButtonGroup* mLockRows = nullptr;
  QLineEdit* mPassword = nullptr;
  QCheckBox* mLimitPublicChat = nullptr;
  QCheckBox* mLimitFlower = nullptr;
  QCheckBox* mCloseMedia = nullptr;
  // Set while the program writes an hours field.
  bool mWritingHours = false;
};

}  // namespace qv::ui
