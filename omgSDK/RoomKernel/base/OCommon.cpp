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

std::size_t COCommon::Gb18030PrefixLength(const char* apText, std::size_t auiMaxBytes) {
  if (apText == nullptr) {
    return 0;
  }
  const auto isLead = [](unsigned char c) { return c >= 0x81 && c <= 0xFE; };
  const auto isDigit = [](unsigned char c) { return c >= 0x30 && c <= 0x39; };
  const auto* text = reinterpret_cast<const unsigned char*>(apText);
  std::size_t uiBoundary = 0;
  while (text[uiBoundary] != 0) {
    std::size_t uiWidth = 1;
    // A lead byte opens a two-byte character, or a four-byte one when a digit
    // follows. Each byte read here is non-zero, so the zero that ends the
    // text is never passed.
    if (isLead(text[uiBoundary]) && text[uiBoundary + 1] != 0) {
      uiWidth = 2;
      if (isDigit(text[uiBoundary + 1]) && text[uiBoundary + 2] != 0 && text[uiBoundary + 3] != 0) {
        uiWidth = 4;
      }
    }
    if (uiBoundary + uiWidth > auiMaxBytes) {
      break;
    }
    uiBoundary += uiWidth;
  }
  return uiBoundary;
}

void COCommon::SecureWipe(void* apBytes, std::size_t auiLength) {
  // Through a volatile pointer, so the stores are not dropped as dead.
  volatile unsigned char* p = static_cast<volatile unsigned char*>(apBytes);
  for (std::size_t i = 0; i < auiLength; ++i) {
    p[i] = 0;
  }
}
