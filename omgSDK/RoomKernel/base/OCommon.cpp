#include "omgSDK/RoomKernel/base/OCommon.h"

#include <cassert>
#include <cerrno>
#include <chrono>
#include <thread>

#include "RoomKernel/base/Clock.h"
#include "RoomKernel/base/Common.h"

int COCommon::GetLastErrorCode() { return errno; }

void COCommon::thread_sleep(unsigned auiMilliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(auiMilliseconds));
}

std::int64_t COCommon::GetTickCount() { return SteadyClock().NowMs(); }

int COCommon::MakeMD5WithBuffer32(const std::uint8_t* apData, unsigned auiLength, char* apOut) {
  CCommon::MakeMD5WithBuffer32(apData, auiLength, apOut);
  return 0;
}

void COCommon::ConvertString(const std::uint8_t* apDigest, char* apOut) {
  CCommon::ConvertString(apDigest, apOut);
}

bool COCommon::IsDigitString(const char* apText) {
  assert(apText != nullptr && "IsDigitString needs a text");
  if (apText == nullptr) {
    return false;
  }
  for (const char* p = apText; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') {
      return false;
    }
  }
  return true;
}
