#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include "ui/core/lines/QMSwitchAvsWindowController.h"
#include "ui/core/room/QMRoomWindowController.h"
#include "ui/qt/AlertSheet.h"

class QButtonGroup;
class QProgressBar;
class QPushButton;

namespace qv::ui {

// The media-server line chooser, a child window of the room window
// ("QMSwitchAvsWindowController"): one exclusive radio row per server in
// "switchAvsMatrix" (35 points from the left, 20 from the top, 230 wide,
// 35 per row; each row "avsRow<N>" with its index in the "tag" property,
// 14-point text), the switch button ("switchButton") and a spinner
// ("progressIndicator", shown while a switch runs). The logic is
// QMSwitchAvsWindowController's; tips show as sheets on this window.
//
// The room window makes it on first use of its network button (its
// makeSwitchAvsWindow seam) and forwards the room's news to it.
//
// The object is not a widget: it owns its window, which its parent may
// also delete; every call after that does nothing. GUI thread only.
class QMSwitchAvsWindow final : public ISwitchAvsView, public ISwitchAvsWindow {
 public:
  static constexpr int kLeft = 35;
  static constexpr int kTop = 20;
  static constexpr int kRowWidth = 230;
  static constexpr int kRowHeight = 35;
  static constexpr int kFontPointSize = 14;

  // The window is made as a tool window of `roomWindow` (which may be null
  // for a window of its own), hidden. Builds the list.
  QMSwitchAvsWindow(QWidget* roomWindow, BaseWindowServices services, SwitchAvsEnvironment environment);
  ~QMSwitchAvsWindow() override;
  QMSwitchAvsWindow(const QMSwitchAvsWindow&) = delete;
  QMSwitchAvsWindow& operator=(const QMSwitchAvsWindow&) = delete;

  // ISwitchAvsWindow: what the room window forwards; showing the window
  // above the room window, and closing it.
  void updateAvsInfoListContent() override;
  void updateAvsInfoListContentWithAvsItem(const std::shared_ptr<QVAVSInfoItem>& server) override;
  void OnConnMediaServerDone() override;
  void OnConnMediaServerFailed() override;
  void showAboveRoomWindow() override;
  void close() override;

  QWidget* widget() const { return mWindow; }
  QMSwitchAvsWindowController& controller() { return *mController; }

  // ISwitchAvsView
  void setRows(const std::vector<SwitchAvsRow>& rows) override;
  void setRow(std::size_t index, const SwitchAvsRow& row) override;
  std::optional<std::size_t> selectedRow() const override;
  void setListEnabled(bool enabled) override;
  void setSpinnerRunning(bool running) override;

 private:
  QPointer<QWidget> mWindow;
  QPointer<QWidget> mMatrix;
  QPointer<QButtonGroup> mGroup;
  QPointer<QProgressBar> mSpinner;
  std::unique_ptr<QtSheetWindow> mSheets;
  std::unique_ptr<QMSwitchAvsWindowController> mController;
};

}  // namespace qv::ui
