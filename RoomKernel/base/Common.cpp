/*
 * Implements the kernel's static helpers: monotonic ticks and time-out checks, local-time text,
 * per-thread random numbers and a string shuffler built on them, MD5 as hex text, 64-bit
 * byte-order swaps, and IPv4 text and socket-address conversions. Address helpers take and return
 * host order, while sockaddr_in holds network order.
 */
#include "RoomKernel/base/Common.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <bit>
#include <cassert>
#include <cstring>
#include <random>

#include "RoomKernel/base/Clock.h"
#include "RoomKernel/base/Md5.h"

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr char kTimeFormat[] = "%Y-%m-%d %H:%M:%S";

// One generator per thread: no lock on the hot path and no data race.
std::mt19937& ThreadRandomEngine() {
  // The seed is drawn once, the first time each thread asks; later calls continue that thread's
  // own sequence.
  thread_local std::mt19937 engine{std::random_device{}()};
  return engine;
}

}  // namespace

std::int64_t CCommon::GetTickCount() { return SteadyClock().NowMs(); }

bool CCommon::IsTimedOut(std::int64_t aiStartMs, std::int64_t aiIntervalMs, std::int64_t aiNowMs) {
  // Strict comparison: with start 1000 and interval 500 this is false at 1500 and true only from
  // 1501.
  return aiStartMs + aiIntervalMs < aiNowMs;
}

std::string CCommon::FormatTime(std::time_t aTime) {
  std::tm local{};
  // localtime_r fills the caller's tm, so no shared static buffer is touched; a failed conversion
  // gives an empty string.
  if (localtime_r(&aTime, &local) == nullptr) return {};
  char text[32];  // "YYYY-MM-DD HH:MM:SS", with room for years past 9999
  // strftime returns 0 when the text does not fit, which yields an empty string.
  const std::size_t uiLength = std::strftime(text, sizeof(text), kTimeFormat, &local);
  return std::string(text, uiLength);
}

unsigned CCommon::GetRandInt(unsigned auiRandMax) {
  assert(auiRandMax > 1 && "rand_max > 1");
  // Without assertions a bound of 0 or 1 answers 1, so the distribution is never built with its
  // upper bound below its lower.
  if (auiRandMax <= 1) return 1;
  std::uniform_int_distribution<unsigned> distribution(1, auiRandMax);
  return distribution(ThreadRandomEngine());
}

std::string CCommon::ChgStrInRandomSeq(const std::string& astrData, int aiTimes) {
  assert(aiTimes > 0 && astrData.size() > 1 && "aiChgTimes > 0 && astrData.size() > 1");
  std::string strResult = astrData;
  for (int i = 0; i < aiTimes; ++i) {
    // For "abcde" each round takes off "ab" and leaves "cde"; 'a' then lands in one of 4 gaps and
    // 'b' in one of 5.
    const std::size_t uiHalf = strResult.size() / 2;
    const std::string strFirstHalf = strResult.substr(0, uiHalf);
    strResult.erase(0, uiHalf);
    for (char c : strFirstHalf) {
      // Slots count every gap including both ends; for a text of 2 or more bytes the rest is never
      // empty, so this is at least 2 as GetRandInt requires, and minus 1 gives an index from 0 to
      // size.
      const auto uiSlots = static_cast<unsigned>(strResult.size() + 1);
      strResult.insert(strResult.begin() + (GetRandInt(uiSlots) - 1), c);
    }
  }
  return strResult;
}

void CCommon::MakeMD5WithBuffer32(const std::uint8_t* apData, std::uint32_t auiLength,
                                  char* apOut) {
  // A null pointer is hashed as zero bytes, whatever length was passed.
  const CMd5::Digest digest = CMd5::Of({apData, apData != nullptr ? auiLength : 0u});
  ConvertString(digest.data(), apOut);
}

void CCommon::ConvertString(const std::uint8_t* apDigest, char* apOut) {
  for (std::size_t i = 0; i < CMd5::kDigestSize; ++i) {
    apOut[2 * i] = kHexDigits[apDigest[i] >> 4];
    apOut[2 * i + 1] = kHexDigits[apDigest[i] & 0x0F];
  }
  // The terminator goes at index 32, so apOut needs 33 bytes.
  apOut[2 * CMd5::kDigestSize] = '\0';
}

std::uint64_t CCommon::HostToNet64(std::uint64_t auiValue) {
  // Chosen at compile time: little-endian hosts reverse the eight bytes, big-endian hosts already
  // hold network order.
  if constexpr (std::endian::native == std::endian::little) {
    return __builtin_bswap64(auiValue);
  } else {
    return auiValue;
  }
}

// A byte swap is its own inverse, so one operation serves both directions.
std::uint64_t CCommon::NetToHost64(std::uint64_t auiValue) { return HostToNet64(auiValue); }

bool CCommon::ParseIPv4(const char* apText, std::uint32_t* apHostOrder) {
  if (apText == nullptr || apHostOrder == nullptr) return false;
  in_addr address{};
  // Any result but 1 returns false before the output is written.
  if (inet_pton(AF_INET, apText, &address) != 1) return false;
  *apHostOrder = ntohl(address.s_addr);
  return true;
}

std::string CCommon::FormatIPv4(std::uint32_t auiHostOrder) {
  in_addr address{};
  address.s_addr = htonl(auiHostOrder);
  char text[INET_ADDRSTRLEN];
  if (inet_ntop(AF_INET, &address, text, sizeof(text)) == nullptr) return {};
  return text;
}

void CCommon::MakeSockAddr(std::uint32_t auiHostOrder, std::uint16_t ausPort, sockaddr_in* apOut) {
  // Zeroing first also clears sin_zero.
  std::memset(apOut, 0, sizeof(*apOut));
  apOut->sin_family = AF_INET;
  apOut->sin_port = htons(ausPort);
  apOut->sin_addr.s_addr = htonl(auiHostOrder);
}

void CCommon::ReadSockAddr(const sockaddr_in& aAddress, std::uint32_t* apHostOrder,
                           std::uint16_t* apPort) {
  if (apHostOrder != nullptr) *apHostOrder = ntohl(aAddress.sin_addr.s_addr);
  if (apPort != nullptr) *apPort = ntohs(aAddress.sin_port);
}

std::uint64_t CCommon::MakeAddrKey(const sockaddr_in& aAddress, std::uint16_t ausValue) {
  // The fields go in unconverted, so on a little-endian host port 80, stored as 0x5000, sits in
  // bits 31-16 as 0x5000.
  return static_cast<std::uint64_t>(aAddress.sin_addr.s_addr) << 32 |
         static_cast<std::uint64_t>(aAddress.sin_port) << 16 | ausValue;
}
