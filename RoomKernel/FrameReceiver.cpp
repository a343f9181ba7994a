#include "RoomKernel/FrameReceiver.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "RoomKernel/base/pack/NetPack.h"

CFrameReceiver::CFrameReceiver(CNetPack* apPack) : mpPack(apPack), mCache(kCacheSize) {
  assert(apPack != nullptr && "a receiver needs a frame codec");
}

CFrameReceiver::EResult CFrameReceiver::Commit(int aiCount) {
  assert(aiCount >= 0 && aiCount <= FreeSpace() && "more bytes committed than there was room for");
  miLength += aiCount;

  // Frames are taken off at an advancing offset and the rest is moved to the
  // front once, so a cache full of small frames costs one move, not one each.
  int offset = 0;
  EResult result = EResult::kOk;
  char body[kMaxBodyLength];
  while (miLength - offset > CNetPack::kMinFrameLength) {
    int bodyLength = kMaxBodyLength;
    int consumed = 0;
    const int unpacked =
        mpPack->Unpack(mCache.data() + offset, miLength - offset, body, &bodyLength, &consumed);
    if (unpacked == kNetPackIncomplete) break;
    if (unpacked != kNetPackTaken || consumed <= 0 || consumed > miLength - offset ||
        bodyLength < 0 || bodyLength > kMaxBodyLength) {
      miLastCodecResult = unpacked;
      result = EResult::kBadFrame;
      break;
    }
    mBodies.emplace_back(body, body + bodyLength);
    offset += consumed;
  }
  if (offset > 0) {
    std::memmove(mCache.data(), mCache.data() + offset,
                 static_cast<std::size_t>(miLength - offset));
    miLength -= offset;
  }
  // A codec that still waits for more while the cache is full would wait for
  // ever: no frame the peers send is that long.
  if (result == EResult::kOk && miLength == kCacheSize) {
    miLastCodecResult = kNetPackIncomplete;
    result = EResult::kFrameTooLarge;
  }
  return result;
}

CFrameReceiver::EResult CFrameReceiver::Append(const char* apData, int aiLength) {
  while (aiLength > 0) {
    const int chunk = std::min(aiLength, FreeSpace());
    std::memcpy(WritePointer(), apData, static_cast<std::size_t>(chunk));
    const EResult result = Commit(chunk);
    if (result != EResult::kOk) return result;
    apData += chunk;
    aiLength -= chunk;
  }
  return EResult::kOk;
}

bool CFrameReceiver::PopBody(std::vector<char>* apBody) {
  if (mBodies.empty()) return false;
  *apBody = std::move(mBodies.front());
  mBodies.pop_front();
  return true;
}

void CFrameReceiver::Clear() {
  miLength = 0;
  miLastCodecResult = 0;
  mBodies.clear();
}
