#pragma once

#include <sys/types.h>

#include <vector>

namespace qv::ui::testing {

// The display's top-level windows that another process shows: mapped,
// viewable, and marked with that process's id (_NET_WM_PID). Their X ids.
std::vector<unsigned long> viewableWindowsOfProcess(pid_t pid);

}  // namespace qv::ui::testing
