#pragma once

#include <cstdint>

#include "RoomKernel/base/Md5.h"

// The account kernel's MD5 context (RFC 1321), in its init, update and final
// steps. The digest itself is the base layer's, shared with the room kernel.
class COMD5 {
 public:
  static constexpr unsigned kDigestSize = 16;

  COMD5() = default;

  // Starts a new message, forgetting anything fed so far.
  void Init() { mMd5.Init(); }
  // Appends `auiCount` bytes (none for a null pointer).
  void Update(const std::uint8_t* apBytes, unsigned auiCount);
  // Writes the 16-byte digest; the context is wiped and ready for a new
  // message.
  void Final(std::uint8_t apDigest[kDigestSize]);

 private:
  CMd5 mMd5;
};
