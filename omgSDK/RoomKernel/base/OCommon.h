#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

struct sockaddr_in;

// Static helpers of the account kernel. Digests come from the shared MD5 of
// RoomKernel/base (CCommon).
class COCommon {
 public:
  // The calling thread's last system error number.
  static int GetLastErrorCode();
  static void thread_sleep(unsigned auiMilliseconds);
  // Monotonic milliseconds (the base layer's steady clock): every interval
  // the kernel measures (resends, heartbeats, failover) must survive a step
  // of the wall clock. Classes that time something take an IClock instead,
  // so that tests can drive them.
  static std::int64_t GetTickCount();
  // True when `*apStartMs + *apIntervalMs` lies before GetTickCount().
  static bool IsTimeout(const std::int64_t* apStartMs, const std::int64_t* apIntervalMs);
  // A pseudo-random number from 1 to `auiMax` (which must exceed 1).
  static int GetRandInt(unsigned auiMax);
  // Local time as "%Y-%m-%d %H:%M:%S"; safe to call from any thread.
  static std::string FormatTime(std::time_t aTime);

  // `apOut` (33 bytes) = the MD5 of the `auiLength` bytes as 32 lower-case
  // hex characters and a terminating zero. Returns 0.
  static int MakeMD5WithBuffer32(const std::uint8_t* apData, unsigned auiLength, char* apOut);
  // The 16 digest bytes as 32 lower-case hex characters, high half of each
  // byte first, and a terminating zero (`apOut` holds 33 bytes).
  static void ConvertString(const std::uint8_t* apDigest, char* apOut);
  // True when every character is a decimal digit, also for an empty text.
  static bool IsDigitString(const char* apText);

  // Length of the longest prefix of `apText` (null: empty) of at most
  // `auiMaxBytes` bytes that ends on a GB18030 character boundary, so that a
  // text cut to its field never ends in half a character. In ASCII every
  // byte is a boundary.
  static std::size_t Gb18030PrefixLength(const char* apText, std::size_t auiMaxBytes);
  // Overwrites `auiLength` bytes with zeros in a way the compiler keeps, for
  // secrets (password digests) that must not linger in memory.
  static void SecureWipe(void* apBytes, std::size_t auiLength);

  // The running program's own path, zero-terminated in `apBuffer`. Returns
  // its length, or -1 (buffer untouched) when it cannot be read or does not
  // fit `auiCapacity` bytes with its zero: a cut path would name another file.
  static int GetExecutablePath(char* apBuffer, std::size_t auiCapacity);
  // Creates one directory, mode 0777 less the process's umask. 0, or -1 with
  // errno set (also when it exists already).
  static int MakeDirectory(const char* apPath);

  // IPv4 socket addresses, with addresses and ports in host order.
  static void MakeSockAddr(std::uint32_t auiHostOrder, std::uint16_t ausPort, sockaddr_in* apOut);
  static std::uint32_t GetSockAddrIp(const sockaddr_in& aAddress);
  static void SetSockAddrIp(sockaddr_in* apAddress, std::uint32_t auiHostOrder);
  static void ReadSockAddr(const sockaddr_in& aAddress, std::uint32_t* apHostOrder,
                           std::uint16_t* apPort);
  // Dotted text of a host-order address, and back (false for anything that
  // is not a dotted IPv4 address).
  static std::string FormatIPv4(std::uint32_t auiHostOrder);
  static bool ParseIPv4(const char* apText, std::uint32_t* apHostOrder);
  // The address (high 32 bits) and port (bits 31-16) as the socket address
  // stores them, and `ausValue` (low 16 bits).
  static std::uint64_t MakeAddrKey(const sockaddr_in& aAddress, std::uint16_t ausValue);
};
