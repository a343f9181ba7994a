#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RoomKernel/base/Clock.h"
#include "omgSDK/RoomKernel/ONameResolver.h"
#include "omgSDK/RoomKernel/base/ORandom.h"

// In-memory stand-ins for the account transport's collaborators.

// A monotonic clock that moves only when the test says so. Starts on a whole
// second, so "N seconds later" lands exactly on a boundary.
class CFakeClock final : public IClock {
 public:
  static constexpr std::int64_t kStartMs = 1'000'000;

  std::int64_t NowMs() const override { return miNowMs.load(); }
  void Advance(std::int64_t aiMs) { miNowMs += aiMs; }
  // Moves to `aiMs` after the start.
  void SetSinceStart(std::int64_t aiMs) { miNowMs = kStartMs + aiMs; }

 private:
  std::atomic<std::int64_t> miNowMs{kStartMs};
};

// Hands out the scripted values in order, then 0; counts the draws.
class CScriptedRandom final : public IORandom {
 public:
  // Replaces the values not drawn yet.
  void Script(std::initializer_list<int> aValues) {
    std::lock_guard<std::mutex> lock(mLock);
    mValues.assign(aValues);
  }
  int Rand() override {
    std::lock_guard<std::mutex> lock(mLock);
    ++miDraws;
    if (mValues.empty()) return 0;
    const int value = mValues.front();
    mValues.pop_front();
    return value;
  }
  int Draws() {
    std::lock_guard<std::mutex> lock(mLock);
    return miDraws;
  }

 private:
  std::mutex mLock;
  std::deque<int> mValues;
  int miDraws = 0;
};

// Resolves the names it was given; every other name is unknown.
class CStubResolver final : public IONameResolver {
 public:
  void Add(const std::string& astrName, std::uint32_t auiHostOrder) {
    std::lock_guard<std::mutex> lock(mLock);
    mNames[astrName] = auiHostOrder;
  }
  bool ResolveIPv4(const char* apHost, std::uint32_t* apHostOrder) override {
    std::lock_guard<std::mutex> lock(mLock);
    const auto it = mNames.find(apHost);
    if (it == mNames.end()) return false;
    *apHostOrder = it->second;
    return true;
  }

 private:
  std::mutex mLock;
  std::map<std::string, std::uint32_t> mNames;
};

// Waits for a condition that another thread brings about, checking it every
// millisecond until `aTimeout`.
inline bool WaitUntil(const std::function<bool()>& aCondition,
                      std::chrono::milliseconds aTimeout = std::chrono::seconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + aTimeout;
  while (!aCondition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A plain account frame written field by field, independent of the pack code:
// kind, body length, body, sequence, reply type, need-reply, user id, the
// 32 key characters.
inline std::vector<char> PlainFrame(const std::string& astrBody, std::uint16_t ausSeq,
                                    std::uint8_t aucReplyType, std::uint64_t auiUserId) {
  std::vector<char> frame;
  frame.push_back(0);
  frame.push_back(static_cast<char>(astrBody.size() & 0xFF));
  frame.push_back(static_cast<char>(astrBody.size() >> 8));
  frame.insert(frame.end(), astrBody.begin(), astrBody.end());
  frame.push_back(static_cast<char>(ausSeq & 0xFF));
  frame.push_back(static_cast<char>(ausSeq >> 8));
  frame.push_back(static_cast<char>(aucReplyType));
  frame.push_back(0);
  for (int i = 0; i < 8; ++i) frame.push_back(static_cast<char>(auiUserId >> (8 * i)));
  const std::string key = "0123456789abcdef0123456789abcdef";
  frame.insert(frame.end(), key.begin(), key.end());
  return frame;
}
