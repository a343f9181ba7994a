/*
 * Gives each window the application menu and provides bare placeholder windows with their
 * controllers. addApplicationMenu builds the menu from MenuCommands, and each item's shortcut is
 * application-wide. ShellWindowController owns a ShellWindow, the QtWindow adapter and a sheet
 * presenter on that window. It serves as the login controller by showing tips as sheets.
 * shellWindowFactories copies the commands into factory lambdas, and each call of a factory builds
 * a new window and controller.
 */
#include "ui/qt/ShellWindows.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace qv::ui {

namespace {
// The action belongs to the menu. An empty command leaves it unconnected, so the item is shown but
// does nothing.
QAction* addCommand(QMenu* menu, const QString& name, const QString& text, const QKeySequence& keys,
                    const std::function<void()>& command) {
  QAction* action = menu->addAction(text);
  action->setObjectName(name);
  action->setShortcut(keys);
  // The menu bar lives on one window, the hall, but its keys are the
  // application's: they work whichever window has the keyboard (the room
  // window over the hall, a panel, a window under a tip).
  action->setShortcutContext(Qt::ApplicationShortcut);
  // Keeps the toolkit from moving the item into a standard place of its own.
  action->setMenuRole(QAction::NoRole);
  // The action is the context object, so the connection ends with the action; the lambda keeps its
  // own copy of the command.
  if (command) QObject::connect(action, &QAction::triggered, action, [command] { command(); });
  return action;
}
}  // namespace

void addApplicationMenu(QMenuBar* bar, const MenuCommands& commands) {
  QMenu* menu = bar->addMenu(QStringLiteral("Quaver"));
  menu->setObjectName(QStringLiteral("applicationMenu"));
  // An empty key sequence: the about item has no shortcut.
  addCommand(menu, QStringLiteral("showAbout"), QStringLiteral("关于 Quaver"), {}, commands.showAbout);
  addCommand(menu, QStringLiteral("showSettingsWindow"), QStringLiteral("偏好设置…"),
             QKeySequence::Preferences, commands.showSettingsWindow);
  menu->addSeparator();
  addCommand(menu, QStringLiteral("quit"), QStringLiteral("退出 Quaver"), QKeySequence::Quit, commands.quit);
}

ShellWindow::ShellWindow(const QString& objectName, const QString& title, const MenuCommands& commands) {
  setObjectName(objectName);
  setWindowTitle(title);
  resize(480, 320);
  addApplicationMenu(menuBar(), commands);
}

ShellWindowController::ShellWindowController(const QString& objectName, const QString& title,
                                             const MenuCommands& commands)
    : mWindow(std::make_unique<ShellWindow>(objectName, title, commands)),
      mAdapter(mWindow.get()),
      mSheets(mWindow.get()) {}

ShellWindowController::~ShellWindowController() = default;

// The tip is shown as a sheet with an empty completion.
void ShellWindowController::addTipView(const std::string& text) { mSheets.beginSheet(Alert::tip(text), {}); }

WindowFactories shellWindowFactories(const MenuCommands& commands) {
  // name and title are kept as raw pointers, so they must outlive every factory; string literals
  // do. The object name is ASCII and read as Latin-1; the title is read as UTF-8.
  auto shell = [commands](const char* name, const char* title) {
    return [commands, name, title]() -> std::unique_ptr<IWindowController> {
      return std::make_unique<ShellWindowController>(QString::fromLatin1(name), QString::fromUtf8(title), commands);
    };
  };
  WindowFactories factories;
  // The login factory has its own lambda because it must return ILoginWindowController, which
  // ShellWindowController implements; the shared helper returns only IWindowController.
  factories.login = [commands]() -> std::unique_ptr<ILoginWindowController> {
    return std::make_unique<ShellWindowController>(QStringLiteral("QMWindowController"), QStringLiteral("Quaver"),
                                                   commands);
  };
  factories.hall = shell("QMHallWindowController", "Quaver 大厅");
  factories.settings = shell("QMSettingsWindowController", "偏好设置");
  factories.about = shell("QMAboutWindowController", "关于 Quaver");
  return factories;
}

}  // namespace qv::ui
