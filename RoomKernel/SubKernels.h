#pragma once

#include "RoomKernel/BaseKernel.h"
#include "RoomKernel/MediaKernel.h"
#include "RoomKernel/ValueAddedKernel.h"

// The room kernel's three sub-kernels: base (BaseKernel.h), media
// (MediaKernel.h) and value-added (ValueAddedKernel.h).
