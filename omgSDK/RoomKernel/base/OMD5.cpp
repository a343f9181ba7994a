/*
 * Forwards the MD5 steps to the base CMd5, skipping null input, and copies its digest into the
 * caller's 16 bytes.
 */
#include "omgSDK/RoomKernel/base/OMD5.h"

#include <algorithm>

void COMD5::Update(const std::uint8_t* apBytes, unsigned auiCount) {
  if (apBytes == nullptr) {
    return;
  }
  mMd5.Update(apBytes, auiCount);
}

void COMD5::Final(std::uint8_t apDigest[kDigestSize]) {
  const CMd5::Digest digest = mMd5.Final();
  std::copy(digest.begin(), digest.end(), apDigest);
}
