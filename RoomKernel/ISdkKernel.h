#pragma once

#include <cstdint>
#include <memory>

class CEndpoints;
class IClock;
class ISdkProcess;

// The chat-room kernel as the client sees it.
class ISdkKernel {
 public:
  // 0 unless an inner kernel recorded an error code.
  virtual std::uint32_t GetLastError() = 0;
  // Sets `*appOut` to the sub-kernel face for an id of KernelIds.h (base,
  // media, value-added or push server) and returns true; any other id sets it
  // to null and returns false. The faces live as long as the kernel.
  virtual bool QueryKernel(int aiId, void** appOut) = 0;
  // Keeps `apProcess` (which must outlive the kernel, or be replaced first)
  // and lets the inner kernels ask it for their sub-process objects. A null
  // process is kept too; the inner kernels then keep what they had.
  virtual void SetProcess(ISdkProcess* apProcess) = 0;
  // Runs, on the calling thread, every task the kernel queued so far. The
  // client calls it on its main thread after `ISdkProcess::Notify`.
  virtual void RunTasks() = 0;
  // Sets the identity for the room and push logins. The password itself is
  // not kept: only the slice of its digest that the room login sends.
  virtual void SetUserInfo(std::uint64_t auiUserId, const char* apName, const char* apPassword,
                           std::uint16_t ausPhotoNum) = 0;
  // Kept for the face's slot order; does nothing.
  virtual void Reserved() = 0;

  // Stops the kernel's threads and closes its connections; tasks still queued
  // are deleted without running. Only for a kernel from CreateSDKKernel.
  virtual ~ISdkKernel() = default;
};

// Hands out the process-wide kernel, building it on the first call (never
// before main) from the process's endpoints setting (Endpoints.h) and the
// monotonic clock. Prints the version banner on each call.
void GetSDKKernel(ISdkKernel** appKernel);

// A kernel of its own, for a caller that wants to choose its endpoints (read
// once, here) and its clock (which must outlive the kernel), and owns it.
std::unique_ptr<ISdkKernel> CreateSDKKernel(const CEndpoints& aEndpoints, IClock& aClock);
