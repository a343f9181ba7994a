#pragma once

#include <cstdint>
#include <ctime>
#include <string>

struct sockaddr_in;

// Small helpers shared by the kernel's layers.
class CCommon {
 public:
  // Monotonic milliseconds (see Clock.h); for intervals only.
  static std::int64_t GetTickCount();
  // True when `aiStartMs + aiIntervalMs` lies before `aiNowMs`.
  static bool IsTimedOut(std::int64_t aiStartMs, std::int64_t aiIntervalMs, std::int64_t aiNowMs);
  // Local time as "%Y-%m-%d %H:%M:%S"; safe to call from any thread.
  static std::string FormatTime(std::time_t aTime);

  // A pseudo-random number from 1 to `auiRandMax` (which must exceed 1).
  static unsigned GetRandInt(unsigned auiRandMax);
  // `aiTimes` times (at least once; the text has at least 2 bytes): takes the
  // first half of the text off and inserts its bytes, one after the other,
  // at random places in the rest. The bytes stay the same; only the rest keeps
  // its relative order.
  static std::string ChgStrInRandomSeq(const std::string& astrData, int aiTimes);

  // MD5 of the bytes as 32 lower-case hex characters and a terminating zero
  // (`apOut` holds 33 bytes).
  static void MakeMD5WithBuffer32(const std::uint8_t* apData, std::uint32_t auiLength, char* apOut);
  // 16 digest bytes as 32 lower-case hex characters and a terminating zero.
  static void ConvertString(const std::uint8_t* apDigest, char* apOut);

  static std::uint64_t HostToNet64(std::uint64_t auiValue);
  static std::uint64_t NetToHost64(std::uint64_t auiValue);

  // Dotted IPv4 text to a host-order address; false for anything else.
  static bool ParseIPv4(const char* apText, std::uint32_t* apHostOrder);
  // Host-order address to dotted text.
  static std::string FormatIPv4(std::uint32_t auiHostOrder);
  // Fills an IPv4 socket address from host-order address and port.
  static void MakeSockAddr(std::uint32_t auiHostOrder, std::uint16_t ausPort, sockaddr_in* apOut);
  // The address and port of an IPv4 socket address, in host order.
  static void ReadSockAddr(const sockaddr_in& aAddress, std::uint32_t* apHostOrder,
                           std::uint16_t* apPort);
  // A key for a table of peers: the address in the high 32 bits and the port
  // in bits 31-16, both as the socket address stores them (network order),
  // and `ausValue` in the low 16 bits.
  static std::uint64_t MakeAddrKey(const sockaddr_in& aAddress, std::uint16_t ausValue);
};
