#pragma once

// The engine counts its drops with the counter the kernels use too.
#include "RoomKernel/base/DropCounter.h"

namespace avs {
using ::CDropCounter;
}  // namespace avs
