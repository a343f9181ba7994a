#include "omgSDK/RoomKernel/base/pack/CTimeStamp.h"

#include <cassert>

#include "RoomKernel/base/Clock.h"
#include "RoomKernel/base/Common.h"
#include "omgSDK/RoomKernel/base/pack/CRecvPack.h"

CTimeStamp::CTimeStamp(const IClock* apClock) : mpClock(apClock), mBuckets(kBucketCount) {
  assert(apClock != nullptr);
}

int CTimeStamp::Check(const CRecvPack* apPack) {
  if (apPack == nullptr) {
    return -1;
  }
  STRU_TIME_STAMP_INFO seen;
  seen.miUserId = static_cast<std::int64_t>(apPack->GetUserId());
  seen.musSeq = apPack->GetSeq();
  // A source text that is no address counts as 0.0.0.0; packs are built from
  // the socket's own dotted text, so this does not happen.
  if (!CCommon::ParseIPv4(apPack->GetHost(), &seen.muiAddress)) {
    seen.muiAddress = 0;
  }
  seen.musPort = apPack->GetPort();
  seen.miBodyLength = apPack->GetBodyLength();

  std::lock_guard<std::mutex> lock(mLock);
  std::vector<STRU_TIME_STAMP_INFO>& bucket = mBuckets[seen.musSeq >> kBucketShift];
  const std::int32_t iNow = static_cast<std::int32_t>(mpClock->NowMs() / 1000);
  seen.miTime = iNow;
  for (auto it = bucket.begin(); it != bucket.end();) {
    if (iNow - it->miTime > kWindowSeconds) {
      it = bucket.erase(it);
      continue;
    }
    if (it->miUserId == seen.miUserId && it->musSeq == seen.musSeq &&
        it->muiAddress == seen.muiAddress && it->musPort == seen.musPort &&
        it->miBodyLength == seen.miBodyLength) {
      // Refreshed and moved to the back, where the newest sightings are.
      bucket.erase(it);
      bucket.push_back(seen);
      return -1;
    }
    ++it;
  }
  bucket.push_back(seen);
  return 1;
}
