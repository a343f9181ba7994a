#pragma once

#include <string>

#include "ui/core/QMBaseWindowController.h"
#include "ui/core/QMViewUitily.h"

namespace qv::ui {

// Opens `address` (a valid URL) in the desktop's browser through xdg-open;
// false when it could not be started.
bool openInDesktopBrowser(const std::string& address);

// The process's view utility, made on first use on the process's main loop,
// notification centre, settings object, image hosts and the web-service
// manager's HTTP client, with Qt's image decoder and the desktop's browser.
// GUI thread only.
QMViewUitily& sharedViewUitily();

// What the process's window controllers work with: the process's main loop,
// settings, view utility, the web-service manager's upgrade address, and an
// orderly quit of the application.
BaseWindowServices processBaseWindowServices();

}  // namespace qv::ui
