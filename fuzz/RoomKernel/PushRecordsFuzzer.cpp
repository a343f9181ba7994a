// Feeds arbitrary payloads to the push records and to the push kernel's
// handler of what the push server sends. The first input byte selects the
// record; the rest is the payload. A record that reads packs back to exactly
// the bytes it read, and a redirect is followed only to a server one can
// reach.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "RoomKernel/IKernelService.h"
#include "RoomKernel/ISdkProcess.h"
#include "RoomKernel/KernelIds.h"
#include "RoomKernel/MpsKernel.h"
#include "RoomKernel/base/Clock.h"
#include "RoomKernel/base/TaskQueue.h"
#include "RoomKernel/base/pack/PushRecords.h"

namespace {

constexpr int kPackCapacity = 2 * 8192;

template <typename R>
void Exercise(const char* apData, int aiLength) {
  R record;
  if (UnpackPushRecord(record, apData, aiLength) != 1) return;
  std::vector<char> packed(kPackCapacity);
  const int length = PackPushRecord(record, packed.data(), kPackCapacity);
  if (length < STRU_CL_TCP_MPS_PKG_BASE::kHeadBytes || length > aiLength) __builtin_trap();
  if (std::memcmp(packed.data(), apData, static_cast<std::size_t>(length)) != 0) __builtin_trap();
}

void ExerciseRedirect(const char* apData, int aiLength) {
  STRU_CL_TCP_MPS_PKG_LOGIN_ACK answer;
  if (UnpackPushRecord(answer, apData, aiLength) != 1) return;
  const auto redirect = roomkernel::ParseMpsRedirect(answer.mstrPayload);
  if (!redirect) return;
  if (redirect->musPort == 0 || redirect->mstrIp.empty() || redirect->mstrIp[0] == '0') {
    __builtin_trap();
  }
}

class FixedClock final : public IClock {
 public:
  std::int64_t NowMs() const override { return 0; }
};

// Takes whatever the push kernel asks of the kernel object and does nothing.
class NullService final : public IKernelService {
 public:
  void SetLastError(std::uint32_t) override {}
  STRU_KERNEL_USER_INFO GetUserInfo() override {
    STRU_KERNEL_USER_INFO user;
    user.muiUserId = 7;
    return user;
  }
  void SetVisitorUserInfo(std::uint64_t, const char*, std::uint16_t) override {}
  void PostTask(std::unique_ptr<Task> apTask) override { mTasks.Push(std::move(apTask)); }
  bool SendRoomData(const char*, std::uint16_t) override { return false; }
  bool ConnectRoom(const char*, std::uint16_t) override { return false; }
  std::uint32_t CloseRoom() override { return 0; }
  bool SendMpsData(const char*, std::uint16_t) override { return true; }
  void ConnectMps(const char*, std::uint16_t) override {}
  std::uint32_t CloseMps() override { return 0; }

  TaskQueue mTasks;
};

class NullProcess final : public ISdkProcess, public IMpsProcess {
 public:
  bool QueryProcess(int aiId, void** appOut) override {
    *appOut = aiId == roomkernel::kMpsKernelId ? static_cast<IMpsProcess*>(this) : nullptr;
    return *appOut != nullptr;
  }
  void Notify() override {}
  void OnMpsNotify(std::uint8_t, const char* apText) override {
    // Touches the text to its end, so a missing terminator is caught.
    if (std::strlen(apText) > 0xFFFF) __builtin_trap();
  }
};

// The payload as the network thread hands it over, through the task it posts
// and the main-thread handler.
void ExerciseKernel(const char* apData, int aiLength) {
  static FixedClock clock;
  NullService service;
  NullProcess process;
  CMpsKernel kernel(&service, clock, [](const std::string&) { return std::nullopt; });
  kernel.SetProcess(&process);
  kernel.ConnectMps("10.0.0.1", 8000);
  kernel.OnMpsConnected();
  kernel.OnMpsRecvData(apData, static_cast<std::uint16_t>(aiLength));
  service.mTasks.Run();
}

using Exerciser = void (*)(const char*, int);

constexpr Exerciser kTargets[] = {
    Exercise<STRU_CL_TCP_MPS_PKG_LOGIN_ACK>,
    Exercise<STRU_CL_TCP_MPS_PKG_PUSH_MSG>,
    Exercise<STRU_CL_TCP_MPS_PKG_LOGIN_RQ>,
    ExerciseRedirect,
    ExerciseKernel,
};
constexpr std::size_t kTargetCount = sizeof kTargets / sizeof kTargets[0];
// A push frame carries at most this much.
constexpr std::size_t kMaxPayload = 0xFFFF - 6;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* apData, std::size_t auiSize) {
  if (auiSize < 1 || auiSize - 1 > kMaxPayload) return 0;
  const Exerciser exercise = kTargets[apData[0] % kTargetCount];
  // The payload in a buffer of exactly its size, so that any read past it is
  // caught.
  std::vector<char> payload(apData + 1, apData + auiSize);
  exercise(payload.data(), static_cast<int>(payload.size()));
  return 0;
}
