/*
 * Implements COCommon's helpers. Most forward to the base layer's CCommon and its steady clock.
 * The rest are done here: a digit check, a GB18030-aware cut length, a zero wipe, the executable
 * path through readlink, and mkdir. None keeps state of its own.
 */
#include "omgSDK/RoomKernel/base/OCommon.h"

#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "RoomKernel/base/Clock.h"
#include "RoomKernel/base/Common.h"

int COCommon::GetLastErrorCode() { return errno; }

void COCommon::thread_sleep(unsigned auiMilliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(auiMilliseconds));
}

// A fresh SteadyClock is built on each call, and its NowMs is returned.
std::int64_t COCommon::GetTickCount() { return SteadyClock().NowMs(); }

bool COCommon::IsTimeout(const std::int64_t* apStartMs, const std::int64_t* apIntervalMs) {
  // Both pointers are dereferenced, so neither may be null.
  return CCommon::IsTimedOut(*apStartMs, *apIntervalMs, GetTickCount());
}

int COCommon::GetRandInt(unsigned auiMax) { return static_cast<int>(CCommon::GetRandInt(auiMax)); }

std::string COCommon::FormatTime(std::time_t aTime) { return CCommon::FormatTime(aTime); }

int COCommon::MakeMD5WithBuffer32(const std::uint8_t* apData, unsigned auiLength, char* apOut) {
  CCommon::MakeMD5WithBuffer32(apData, auiLength, apOut);
  // Whatever the base digest does, this always reports 0.
  return 0;
}

void COCommon::ConvertString(const std::uint8_t* apDigest, char* apOut) {
  CCommon::ConvertString(apDigest, apOut);
}

bool COCommon::IsDigitString(const char* apText) {
  // Debug builds stop here on null. Other builds fall through to the check below and return false.
  assert(apText != nullptr && "IsDigitString needs a text");
  if (apText == nullptr) {
    return false;
  }
  // An empty text skips the loop and counts as all digits.
  for (const char* p = apText; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') {
      return false;
    }
  }
  return true;
}

// Example: "A", then 0x81 0x30 0x81 0x30, with a limit of 3. 'A' takes the boundary to 1. The lead
// byte followed by a digit makes a four-byte character, and 1 + 4 > 3 stops the scan, so 1 is
// returned. A lead byte followed by the zero counts as a single byte.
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
    // A character that would cross the limit is dropped whole and the scan ends, so the result
    // never exceeds auiMaxBytes.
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

int COCommon::GetExecutablePath(char* apBuffer, std::size_t auiCapacity) {
  if (apBuffer == nullptr || auiCapacity == 0) {
    return -1;
  }
  // readlink says nothing of a cut: a path that fills the whole buffer may
  // have been cut, and would leave no room for the zero either.
  std::string path(auiCapacity, '\0');
  // readlink writes no terminating zero and returns the byte count. A count equal to the buffer
  // size cannot be told apart from a cut path.
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
  // Example: with a capacity of 16, a 15-byte path is kept with its zero at index 15. A 16-byte
  // result is rejected.
  if (n < 0 || static_cast<std::size_t>(n) >= auiCapacity) {
    return -1;
  }
  std::memcpy(apBuffer, path.data(), static_cast<std::size_t>(n));
  apBuffer[n] = '\0';
  return static_cast<int>(n);
}

int COCommon::MakeDirectory(const char* apPath) {
  if (apPath == nullptr) {
    // Sets errno so that a caller reading GetLastErrorCode sees a reason, just as after a failed
    // mkdir.
    errno = EINVAL;
    return -1;
  }
  return mkdir(apPath, 0777);
}

void COCommon::MakeSockAddr(std::uint32_t auiHostOrder, std::uint16_t ausPort, sockaddr_in* apOut) {
  CCommon::MakeSockAddr(auiHostOrder, ausPort, apOut);
}

std::uint32_t COCommon::GetSockAddrIp(const sockaddr_in& aAddress) {
  std::uint32_t uiAddress = 0;
  // Only the address is asked for; the port pointer is null.
  CCommon::ReadSockAddr(aAddress, &uiAddress, nullptr);
  return uiAddress;
}

void COCommon::SetSockAddrIp(sockaddr_in* apAddress, std::uint32_t auiHostOrder) {
  // Only the address field changes. Family and port stay as they were.
  apAddress->sin_addr.s_addr = htonl(auiHostOrder);
}

void COCommon::ReadSockAddr(const sockaddr_in& aAddress, std::uint32_t* apHostOrder,
                            std::uint16_t* apPort) {
  CCommon::ReadSockAddr(aAddress, apHostOrder, apPort);
}

std::string COCommon::FormatIPv4(std::uint32_t auiHostOrder) {
  return CCommon::FormatIPv4(auiHostOrder);
}

bool COCommon::ParseIPv4(const char* apText, std::uint32_t* apHostOrder) {
  return CCommon::ParseIPv4(apText, apHostOrder);
}

std::uint64_t COCommon::MakeAddrKey(const sockaddr_in& aAddress, std::uint16_t ausValue) {
  return CCommon::MakeAddrKey(aAddress, ausValue);
}
