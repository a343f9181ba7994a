#pragma once

#include <string>

#include "RoomKernel/base/Clock.h"
#include "avs/base/Clock.h"
#include "avs/base/Log.h"
#include "avs/base/NameResolver.h"

namespace avs {

// What an engine object takes from the outside world: its clocks, where its
// console lines go, how it looks names up and where its relay settings file
// lives. The defaults are the system's (stateless, so engines may share
// them); a test replaces what it drives.
// Every object pointed to must outlive the engine objects that hold this
// record. State that belongs to one engine (its random generator, its
// current server, its RTCP clock) is never kept here.
struct SEnv {
  const IClock* mpClock = &SteadyClock();
  const IWallClock* mpWallClock = &SystemWallClock();
  ILogSink* mpLog = &StdoutLogSink();
  INameResolver* mpResolver = &SystemNameResolver();
  // The relay settings file that the relay and HTTP tunnel transports read
  // at every bind or connect; empty: the user's own (RelaySettingsFile in
  // avs/net/RelaySettings.h).
  std::string mstrRelaySettingsFile = {};
};

}  // namespace avs
