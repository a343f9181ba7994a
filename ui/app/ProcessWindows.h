#pragma once

#include "ui/core/WindowControllers.h"
#include "ui/qt/ShellWindows.h"

namespace qv::ui {

// The windows of the running application: the login window over the
// process's account and web-service managers, settings and hosts; shell
// windows for those that are still to come.
WindowFactories processWindowFactories(const MenuCommands& commands);

}  // namespace qv::ui
