#pragma once

#include "RoomKernel/IBaseKernel.h"
#include "RoomKernel/IMediaKernel.h"
#include "RoomKernel/IValueAddedKernel.h"

// The room kernel's three sub-kernels. Each will hold the room kernel's
// service face and pack its requests into room records; until those records
// exist they are the bare faces that `QueryKernel` hands out.

class CBaseKernel final : public IBaseKernel {};

class CMediaKernel final : public IMediaKernel {};

class CValueAddedKernel final : public IValueAddedKernel {};
