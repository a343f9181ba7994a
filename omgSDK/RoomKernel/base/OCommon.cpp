#include "omgSDK/RoomKernel/base/OCommon.h"

#include <cassert>

#include "RoomKernel/base/Common.h"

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
