#pragma once

// The engine's lock is the room kernel's: a recursive mutex (a thread that
// holds it may take it again) and the scope guard that releases it.
#include "RoomKernel/base/Lock.h"

namespace avs {

using CCriticalSection = ::COCriticalSection;
using CAutoLock = ::COAutoLock;

}  // namespace avs
