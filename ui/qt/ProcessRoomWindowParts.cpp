/*
 * Supplies room windows with process-wide parts: seams holding factories for the shared music
 * window and for the line-chooser window, one room-management services object, and the music
 * window's release at exit. Both lambdas capture the services by value, so the seams stay usable
 * after the caller's copy is gone.
 */
#include "ui/qt/ProcessRoomWindowParts.h"

#include "client/model/QVSession.h"
#include "client/services/QVOMGWebClientManager.h"
#include "client/services/media/QVMediaWebclientManger.h"
#include "client/services/media/QVMusicPlayer.h"
#include "client/services/room/QVRoomWebClientManager.h"
#include "ui/qt/QMMusicPlayerWindow.h"
#include "ui/qt/QMSwitchAvsWindow.h"

namespace qv::ui {

RoomWindowController::Seams processRoomWindowSeams(const BaseWindowServices& services) {
  RoomWindowController::Seams seams;
  // Runs each time the room window asks for it; the window comes from QMMusicPlayerWindow's shared
  // accessor rather than being made here.
  seams.musicWindow = [services]() -> QWidget* {
    return QMMusicPlayerWindow::sharedMusicPlayerWindow(services, QVMusicPlayer::defaultMusicPlayer());
  };
  seams.makeSwitchAvsWindow = [services](QWidget* roomWindow) -> std::unique_ptr<ISwitchAvsWindow> {
    // The line chooser's environment reads the current room and sends the media query when it
    // calls them, not when this window is made.
    SwitchAvsEnvironment lines;
    lines.currentRoom = [] { return QVSession::defaultSession().currentRoomItem(); };
    lines.switchAvsQuery = [] { QVMediaWebclientManger::defaultWebClient().switchAvsQuery(); };
    return std::make_unique<QMSwitchAvsWindow>(roomWindow, services, std::move(lines));
  };
  return seams;
}

IRoomManageServices& processRoomManageServices() {
  // One object for the process, made on the first call over the room and account managers.
  static ManagerRoomManageServices services(QVRoomWebClientManager::defaultWebClient(),
                                            QVOMGWebClientManager::defaultWebClient());
  return services;
}

void releaseProcessRoomWindows() { QMMusicPlayerWindow::releaseSharedMusicPlayerWindow(); }

}  // namespace qv::ui
