#pragma once

#include <functional>
#include <memory>

#include "ui/core/HallWindows.h"
#include "ui/qt/RoomWindow.h"

namespace qv::ui {

// Gives the program's room windows their chat input, face and gift panels
// and loudspeaker button over the process's room and account managers, its
// face table and its one face panel. The recharge button shows the window
// `makeRecharge` makes, kept while the environment's copies last and
// reloaded when shown again. GUI thread only.
void addProcessRoomInput(RoomWindowEnvironment& environment, RoomWindowController::Seams& seams,
                         std::function<std::unique_ptr<IRechargeWindowController>()> makeRecharge);

}  // namespace qv::ui
