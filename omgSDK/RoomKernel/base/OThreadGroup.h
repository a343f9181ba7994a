#pragma once

#include "RoomKernel/base/ThreadGroup.h"

// The account kernel starts its three threads (the network thread and the
// need-reply manager's check and resend threads) through the same joinable
// thread group as the chat-room kernel. A thread ends when its owner raises
// its stop flag and wakes it; `Stop` then joins it. Threads are never
// cancelled, so none can die holding a lock.
using COThreadGroup = CThreadGroup;
