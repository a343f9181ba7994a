#pragma once

#include <cstdint>

// The objects through which the chat-room kernel reports to the client. The
// client owns them and keeps them alive as long as the kernel may call them;
// the kernel holds plain pointers and never deletes them.
//
// Every callback except `ISdkProcess::Notify` runs on the thread that calls
// `ISdkKernel::RunTasks` (the client's main thread). Texts are zero-terminated
// GB18030 bytes, and texts and records are valid only during the call.

// The client's root process object, handed to `ISdkKernel::SetProcess`.
class ISdkProcess {
 public:
  virtual ~ISdkProcess() = default;
  // Sets `*appOut` to the sub-process object for an id of KernelIds.h and
  // returns true; any other id sets it to null and returns false.
  virtual bool QueryProcess(int aiId, void** appOut) = 0;
  // Called on whichever thread queued a task, after each one. Must return at
  // once and only arrange for `ISdkKernel::RunTasks` to run on the main thread
  // soon; one `RunTasks` runs everything queued so far.
  virtual void Notify() = 0;
};

// Sub-process 100: the room session and room messages. Operations are added
// in slot order as the room records arrive.
class IBaseProcess {
 public:
  virtual ~IBaseProcess() = default;
  // The room-server connection failed or closed while the room was current;
  // the kernel has already cleared the current room. The client decides
  // whether to reconnect.
  virtual void OnConnectAborted() = 0;
};

// Sub-process 200: mics, speakers and media servers.
class IMediaProcess {
 public:
  virtual ~IMediaProcess() = default;
};

// Sub-process 300: gifts, balance, loudspeakers and awards.
class IValueAddedProcess {
 public:
  virtual ~IValueAddedProcess() = default;
};

// Sub-process 400: push-server messages.
class IMpsProcess {
 public:
  virtual ~IMpsProcess() = default;
  // One push message: `aucEncoding` 0 means UTF-8, 1 GB18030, 2 GBK.
  virtual void OnMpsNotify(std::uint8_t aucEncoding, const char* apText) = 0;
};
