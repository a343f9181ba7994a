#pragma once

#include <QMainWindow>

#include <memory>
#include <string>

#include "ui/core/HallWindows.h"
#include "ui/core/QMAboutWindowController.h"
#include "ui/core/QMFeedBackWindowController.h"
#include "ui/core/QMSettingsWindowController.h"
#include "ui/qt/AlertSheet.h"
#include "ui/qt/QtWindow.h"
#include "ui/qt/ShellWindows.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace qv::ui {

// The settings window ("QMSettingsWindowController"): the boxes
// "autoSavePasswordButton", "autoLoginButton" and "autoLaunch", and the
// "closeButton" (as Escape). GUI thread only.
class SettingsWindow final : public QMainWindow, public ISettingsView {
  Q_OBJECT

 public:
  SettingsWindow();
  // Null detaches; the controller must outlive its attachment.
  void attach(QMSettingsWindowController* controller) { mController = controller; }

  void setSwitches(const LoginSwitchState& state, bool rememberAvailable) override;

 private:
  QMSettingsWindowController* mController = nullptr;
  QCheckBox* mSavePassword = nullptr;
  QCheckBox* mAutoLogin = nullptr;
  QCheckBox* mAutoLaunch = nullptr;
};

// The settings window's controller as the application delegate holds it.
class SettingsWindowController final : public IWindowController {
 public:
  // `uitily` and `loginItems` (when given) must outlive the controller.
  SettingsWindowController(QVUitily& uitily, LoginItems* loginItems);
  ~SettingsWindowController() override;

  IWindow* window() override { return &mAdapter; }
  SettingsWindow* widget() const { return mWindow.get(); }

 private:
  std::unique_ptr<SettingsWindow> mWindow;
  QtWindow mAdapter;
  QMSettingsWindowController mController;
};

// The about window ("QMAboutWindowController"): the program's name and its
// version ("versionLabel"), and the "closeButton" (as Escape). GUI thread
// only.
class AboutWindow final : public QMainWindow, public IAboutView {
  Q_OBJECT

 public:
  AboutWindow();
  void setVersionText(const std::string& text) override;

 private:
  QLabel* mVersion = nullptr;
};

// The about window's controller as the application delegate holds it.
class AboutWindowController final : public IWindowController {
 public:
  explicit AboutWindowController(const std::string& currentVersion);
  ~AboutWindowController() override;

  IWindow* window() override { return &mAdapter; }
  AboutWindow* widget() const { return mWindow.get(); }

 private:
  std::unique_ptr<AboutWindow> mWindow;
  QtWindow mAdapter;
  QMAboutWindowController mController;
};

// The feedback window ("QMFeedBackWindowController"): the text
// ("textView"), the button that sends it ("submitButton") and the
// "closeButton" (as Escape). GUI thread only.
class FeedBackWindow final : public QMainWindow {
  Q_OBJECT

 public:
  FeedBackWindow();
  // Null detaches; the controller must outlive its attachment.
  void attach(QMFeedBackWindowController* controller) { mController = controller; }
  void emptyText();

 private:
  QMFeedBackWindowController* mController = nullptr;
  QPlainTextEdit* mText = nullptr;
  QPushButton* mSubmit = nullptr;
};

// The feedback window's controller as the hall holds it.
class FeedBackWindowController final : public IFeedBackWindowController {
 public:
  FeedBackWindowController(BaseWindowServices services, QMFeedBackWindowController::Sender send);
  ~FeedBackWindowController() override;

  IWindow* window() override { return &mAdapter; }
  void feedBackResult(bool success) override { mController->feedBackResult(success); }
  FeedBackWindow* widget() const { return mWindow.get(); }

 private:
  std::unique_ptr<FeedBackWindow> mWindow;
  QtWindow mAdapter;
  QtSheetWindow mSheets;
  std::unique_ptr<QMFeedBackWindowController> mController;
};

}  // namespace qv::ui
