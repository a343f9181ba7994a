#pragma once

#include "RoomKernel/BaseKernel.h"
#include "RoomKernel/IMediaKernel.h"
#include "RoomKernel/IValueAddedKernel.h"

// The room kernel's three sub-kernels. The base kernel lives in
// BaseKernel.h; the media and value-added kernels will hold the room kernel's
// service face and pack their requests into room records like it, and until
// those records exist they are the bare faces that `QueryKernel` hands out.

class CMediaKernel final : public IMediaKernel {};

class CValueAddedKernel final : public IValueAddedKernel {};
