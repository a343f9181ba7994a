#pragma once

#include <string>

#include "client/model/QVUitily.h"
#include "ui/core/QMBaseWindowController.h"

namespace qv::ui::testing {

// What a window controller under test works with when its upgrade prompts
// are not the point: the fixture's loop, settings and view utility, no
// upgrade address and a quit that does nothing.
inline BaseWindowServices quietWindowServices(IMainLoop& loop, QVUitily& uitily, QMViewUitily& viewUitily) {
  BaseWindowServices services;
  services.loop = &loop;
  services.defaults = &uitily.userDefaults();
  services.viewUitily = &viewUitily;
  services.upgradeAddress = [] { return std::string(); };
  services.terminate = [] {};
  return services;
}

}  // namespace qv::ui::testing
