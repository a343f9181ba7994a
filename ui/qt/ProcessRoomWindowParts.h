#pragma once

#include "ui/core/room/RoomManageServices.h"
#include "ui/qt/RoomWindow.h"

namespace qv::ui {

// The room window's parts over the process's managers: the shared music
// window over the process's music player, and the line chooser over the
// entered room and the media manager.
RoomWindowController::Seams processRoomWindowSeams(const BaseWindowServices& services);

// The management menu's way to the room server, over the process's room and
// account managers.
IRoomManageServices& processRoomManageServices();

// At exit, before the toolkit goes: the shared music window.
void releaseProcessRoomWindows();

}  // namespace qv::ui
