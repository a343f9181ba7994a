/*
 * Copies text into a pack's fixed host and session-key arrays, clearing each array first so no
 * older bytes remain.
 */
#include "omgSDK/RoomKernel/base/pack/OPack.h"

#include <cstring>

void COPack::AssignHost(const char* apHost, std::size_t auiMaxLength) {
  std::memset(mszHost, 0, sizeof(mszHost));
  if (apHost != nullptr) {
    std::memcpy(mszHost, apHost, strnlen(apHost, auiMaxLength));
  }
}

void COPack::AssignSessionKey(const char* apKey) {
  std::memset(mszSessionKey, 0, sizeof(mszSessionKey));
  if (apKey != nullptr) {
    // The array is one byte longer than the longest key copied, so its last byte always stays
    // zero.
    std::memcpy(mszSessionKey, apKey, strnlen(apKey, omg::kSessionKeyLength));
  }
}
