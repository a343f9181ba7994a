#pragma once

#include <QMainWindow>

#include <functional>
#include <memory>

#include "ui/core/WindowControllers.h"
#include "ui/qt/AlertSheet.h"
#include "ui/qt/QtWindow.h"

class QMenuBar;

namespace qv::ui {

// The commands of the application menu, answered by the delegate.
struct MenuCommands {
  std::function<void()> showAbout;
  std::function<void()> showSettingsWindow;
  std::function<void()> quit;
};

// Adds the application menu ("Quaver": about, settings, quit) to a window's
// menu bar. Each action carries the delegate method's name as its object
// name; its keys (quit, settings) work in every window of the application
// while the menu's window is shown, so only one window shows the menu. The
// toolkit's standard about box is not offered.
void addApplicationMenu(QMenuBar* bar, const MenuCommands& commands);

// An empty top-level window with the application menu: the frame that the
// login, hall, settings and about windows take until their own widgets exist.
class ShellWindow final : public QMainWindow {
  Q_OBJECT

 public:
  // `objectName` is the controller's class name ("QMWindowController").
  ShellWindow(const QString& objectName, const QString& title, const MenuCommands& commands);
};

// A controller over a shell window; as the login controller it shows tips as
// sheets on its window and has no saved account to reload.
class ShellWindowController final : public ILoginWindowController {
 public:
  ShellWindowController(const QString& objectName, const QString& title, const MenuCommands& commands);
  ~ShellWindowController() override;

  IWindow* window() override { return &mAdapter; }
  void updateSaveInfo() override {}
  void addTipView(const std::string& text) override;
  ShellWindow* widget() const { return mWindow.get(); }

 private:
  std::unique_ptr<ShellWindow> mWindow;
  QtWindow mAdapter;
  QtSheetWindow mSheets;
};

// Factories of shell windows for every window the delegate opens.
WindowFactories shellWindowFactories(const MenuCommands& commands);

}  // namespace qv::ui
