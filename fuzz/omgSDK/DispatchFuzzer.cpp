// Received messages through the account kernel's dispatcher: each handler
// reads its record and updates the session and the client. The first input
// byte sets the login state, the rest is a plain frame. The kernel around the
// dispatcher is a stand-in that records what it was asked to do.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "RoomKernel/base/Clock.h"
#include "RoomKernel/base/Lock.h"
#include "omgSDK/RoomKernel/CDealRecvPack.h"
#include "omgSDK/RoomKernel/COBaseKernel.h"
#include "omgSDK/RoomKernel/IOKernelService.h"
#include "omgSDK/RoomKernel/IOMGProcess.h"
#include "omgSDK/RoomKernel/OServerChoice.h"
#include "omgSDK/RoomKernel/base/ORandom.h"
#include "omgSDK/RoomKernel/base/pack/CRecvPack.h"

namespace {

// Aborts so that libFuzzer records the failed condition as a crash in every build.
void Check(bool abCondition) {
  if (!abCondition) std::abort();
}

// With the random source fixed at 0, the server choice is the same on every run, so a crash
// repeats from its input alone.
class CFixedRandom final : public IORandom {
 public:
  int Rand() override { return 0; }
};

class CStubService final : public IOKernelService {
 public:
  // mLock and mRandom are declared before mChoice, so they are built before it receives pointers
  // to them. Moving mChoice above them would hand it unbuilt members.
  CStubService()
      : mChoice(&mLock, &SteadyClock(), &mRandom,
                STRU_OSERVER_HOSTS{"primary.test", "first.test", "second.test"}, 8007) {}

  // Sends, opens and closes are only counted. The checks at the end of the run compare these
  // counters against the message that was dispatched.
  void SendData(int, const char*, std::uint16_t, bool, std::uint8_t, std::uint16_t,
                std::uint16_t) override {
    ++miSends;
  }
  void SendPack(CSendPack*) override {}
  void SetCurMsgId(std::uint16_t) override {}
  // Opening always succeeds and is counted, so a handler that reconnects shows up in miOpens.
  bool Open() override {
    ++miOpens;
    return true;
  }
  void Close() override { ++miCloses; }
  bool IsOpen() override { return true; }
  void ResetSessionKey() override {}
  // Any session key a handler sets must be at most 32 characters. A longer one aborts.
  void SetSessionKey(const char* apKey) override { Check(std::strlen(apKey) <= 32); }
  COCriticalSection* StateLock() override { return &mLock; }
  STRU_OUSER_INFO* Session() override { return &mSession; }
  COServerChoice* ServerChoice() override { return &mChoice; }
  void RestartAnswerClock() override {}
  // This is null when the top bit of the first byte is set, so handlers also run with no client to
  // report to.
  IOBaseProcess* GetBaseProcess() override { return mpProcess; }

  COCriticalSection mLock;
  CFixedRandom mRandom;
  COServerChoice mChoice;
  STRU_OUSER_INFO mSession;
  IOBaseProcess* mpProcess = nullptr;
  int miSends = 0;
  int miOpens = 0;
  int miCloses = 0;
};

// Touches every text and entry it is handed, so that a text without its zero
// or an entry past the end shows up under the sanitizers.
class CTouchingProcess final : public IOBaseProcess {
 public:
  // Each callback reads every text it receives, up to its zero.
  void OnLoginRet(std::uint8_t, std::int64_t, const char* apReason, std::uint8_t) override {
    Touch(apReason);
  }
  void OnUserInfo(std::int64_t, const char* apName, std::uint16_t, bool, std::int32_t,
                  std::uint16_t, std::uint8_t, std::uint8_t, std::uint8_t, const char* apProvince,
                  const char* apCity, const char* apIntroduction, const char* apMood,
                  const char* apBloodType) override {
    for (const char* text : {apName, apProvince, apCity, apIntroduction, apMood, apBloodType}) {
      Touch(text);
    }
  }
  void OnChgUserInfo(std::uint8_t, std::uint8_t, std::int64_t) override {}
  void OnStoreRoomList(const STRU_OSTORE_ROOM_INFO* apItems, int aiCount) override {
    // The count must be between 0 and 255, with a non-null array whenever it is not zero. Every
    // entry's room name is then read.
    Check(aiCount >= 0 && aiCount <= 255 && (aiCount == 0 || apItems != nullptr));
    for (int i = 0; i < aiCount; ++i) Touch(apItems[i].mpszRoomName);
  }
  void OnUserValue(std::int64_t, std::uint32_t, const STRU_OUSER_VALUE_INFO* apItems,
                   int aiCount) override {
    // The level of each entry is summed, so every entry up to the count is actually read.
    Check(aiCount >= 0 && aiCount <= 65535 && (aiCount == 0 || apItems != nullptr));
    for (int i = 0; i < aiCount; ++i) muiSum += apItems[i].mucLevel;
  }
  void OnStoreRoom(std::int64_t, int, std::uint8_t, const char* apRoomName) override {
    Touch(apRoomName);
  }
  // Any new status other than 0 aborts.
  void OnStatusChg(std::int64_t, std::uint8_t aucNewStatus) override { Check(aucNewStatus == 0); }

 private:
  // A null text aborts. Lengths are added to muiSum, so each read has a use.
  void Touch(const char* apText) {
    Check(apText != nullptr);
    muiSum += std::strlen(apText);
  }
  std::size_t muiSum = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* apData, std::size_t auiSize) {
  // A run needs the state byte and at least one frame byte.
  if (auiSize < 2) {
    return 0;
  }
  CStubService service;
  CTouchingProcess process;
  // The base kernel gets the service before the dispatcher is built on both of them.
  COBaseKernel base;
  base.SetKernelService(&service);
  CDealRecvPack dispatcher(&service, &base);
  // The state is the first byte mod 3, so it is 0 to 2. For example, byte 0x85 (133) gives state
  // 1, and because its top bit is set, no client is attached.
  const std::uint8_t ucState = static_cast<std::uint8_t>(apData[0] % 3);
  service.mSession.mucLoginState = ucState;
  // The stored password digest is filled with 32 characters before any handler can read it.
  std::memcpy(service.mSession.mszPasswordDigest, "0123456789abcdef0123456789abcdef", 32);
  service.mpProcess = (apData[0] & 0x80) != 0 ? nullptr : &process;

  CRecvPack pack("127.0.0.1", 8007);
  // The clamp keeps the length within 16 bits. A frame the reader rejects ends the run before
  // dispatch.
  const std::size_t uiLength = auiSize - 1 > 0xFFFF ? 0xFFFF : auiSize - 1;
  if (pack.UnpackFrame(reinterpret_cast<const char*>(apData + 1),
                       static_cast<std::uint16_t>(uiLength), nullptr, false) != 1) {
    return 0;
  }
  const int iResult = dispatcher.Dispatch(pack);
  // Dispatch may only return -1, 0 or 1.
  Check(iResult >= -1 && iResult <= 1);
  const std::uint16_t usMsgId = pack.GetMsgId();
  // Login answers and redirects act only on a login that waits for them.
  if (usMsgId == 1 || usMsgId == 103 || usMsgId == 104) {
    // In any other login state, these messages must leave the state as it was and open nothing.
    if (ucState != STRU_OUSER_INFO::kLoginRequested) {
      Check(service.mSession.mucLoginState == ucState && service.miOpens == 0);
    }
  } else if (usMsgId != 401) {
    Check(service.miOpens == 0 && service.miCloses == 0 && service.miSends == 0);
  }
  return 0;
}
