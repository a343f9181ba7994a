#pragma once

#include <cstddef>
#include <cstdint>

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
};
