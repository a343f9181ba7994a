#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

#include <deque>
#include <utility>

#include "ui/core/AlertSheet.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace qv::ui {

// One alert as a window-modal sheet on its window. Its parts carry object
// names for tests: "messageText", "informativeText", "inputField" (tag 1000
// in its "tag" property), "defaultButton" and "alternateButton"; the sheet
// itself is named by its kind (sheetObjectName). All texts are plain text,
// and can be selected and copied (an address the user is asked to open).
// The sheet has no title bar, and so nothing to minimise or maximise.
//
// A sheet without a field ignores the keyboard for kKeyGuardMs after it
// shows: it may come up under a user who is still typing, and the next
// space or Return was meant for the text, not for its button.
class AlertSheet final : public QDialog {
  Q_OBJECT

 public:
  static constexpr qint64 kKeyGuardMs = 750;

  AlertSheet(const Alert& alert, QWidget* window);

  const Alert& alert() const { return mAlert; }
  QString inputText() const;
  // Ends the sheet as its button with `returnCode` would.
  void answer(int returnCode);
  // Whether keys reach the sheet's buttons (see above).
  bool acceptsKeys() const;

 signals:
  void answered(int returnCode, const QString& input);

 protected:
  // Escape or closing answers the alternate button when the alert allows,
  // and dismisses a sheet of one button; otherwise the sheet stays until a
  // button is pressed.
  void reject() override;
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  const Alert mAlert;
  QLineEdit* mInput = nullptr;
  bool mAnswered = false;
  // Since the sheet showed.
  QElapsedTimer mShown;
};

// "tipView", "switchView", "inputView", "upgradeAlert", "forcedUpgradeAlert".
QString sheetObjectName(Alert::Kind kind);

// The sheets of one window, shown one at a time in the order they were
// begun; each is written to the log when it shows and when it is answered.
// GUI thread only.
class QtSheetWindow final : public QObject, public ISheetWindow {
  Q_OBJECT

 public:
  // `window` is not owned; once it is gone, sheets are dropped.
  explicit QtSheetWindow(QWidget* window);
  // A sheet still open closes unanswered.
  ~QtSheetWindow() override;

  void beginSheet(const Alert& alert, Ended ended) override;
  // The sheet on the window now; null when none.
  AlertSheet* currentSheet() const { return mCurrent; }

 private:
  void showNext();

  QPointer<QWidget> mWindow;
  std::deque<std::pair<Alert, Ended>> mWaiting;
  QPointer<AlertSheet> mCurrent;
};

}  // namespace qv::ui
