#pragma once

#include "ui/core/HallWindows.h"
#include "ui/core/WindowControllers.h"
#include "ui/qt/ShellWindows.h"

namespace qv::ui {

// The windows of the running application: the login window over the
// process's account and web-service managers, settings and hosts, the
// hall over the web-service, account and room managers (its room windows
// over the room and media managers), the settings and about windows.
WindowFactories processWindowFactories(const MenuCommands& commands);

// The windows the hall opens, over the process's managers, settings, camera
// and login items: the profile, feedback and recharge windows.
HallWindowFactories processHallWindowFactories();

}  // namespace qv::ui
