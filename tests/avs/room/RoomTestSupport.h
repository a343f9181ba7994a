/*
 * Builds the audio and video mic configurations the room tests hand the engine, and gives each
 * host a recorder for what the engine calls back. The static callbacks recover their CHost from
 * the user pointer, change its vectors and counters inside Add under one mutex, then wake every
 * waiter. The test thread reads copies through the getters, or blocks in WaitFor until a condition
 * over them holds. A null audio or video payload is counted as an end rather than stored.
 */
#pragma once

// Shared by the chat-room video tests: a room's mic configurations as the
// host gives them, and a host that records what the engine hands back.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "avs/HostRecords.h"

namespace roomtest {

constexpr std::uint8_t kAac = 4;
constexpr std::uint8_t kOpus = 5;
constexpr std::uint8_t kX264 = 7;
constexpr std::uint8_t kSize176x144 = 2;
constexpr std::uint8_t kSize128x96 = 1;

// Only the codec varies; every other field gets a fixed value, so two configurations differ in
// nothing but the codec.
inline STRU_AUDIO_CONFIG AudioConf(std::uint8_t aucCodec = kAac) {
  STRU_AUDIO_CONFIG config;
  config.mbyCodecType = aucCodec;
  config.mlSamplesPerSec = 44100;
  config.mwKBitsPerSec = 48;
  config.mbyChannels = 2;
  config.mbyBitsPerSample = 16;
  return config;
}

inline STRU_VIDEO_CONFIG VideoConf(std::uint8_t aucSizeType = kSize176x144, std::uint8_t aucCodec = kX264) {
  STRU_VIDEO_CONFIG config;
  config.mbyCodecType = aucCodec;
  config.mbySizeType = aucSizeType;
  config.mulBandWidth = 400;
  config.mbyFramePerSecond = 10;
  return config;
}

// Everything one host got back: events in order, and per mic (or the own
// preview) the audio and the pictures.
class CHost {
 public:
  struct SEvent {
    int miKind = 0;
    std::uint16_t musState = 0;  // kinds 3, 5 and 9
    std::uint32_t muiRttMs = 0;  // kind 6
  };

  // apUser must be the CHost given with the callback. A payload is read only for the listed kinds
  // and only when it is not null; any other event keeps state and RTT at 0.
  static void OnEvent(void* apUser, int aiKind, const void* apData) {
    auto* self = static_cast<CHost*>(apUser);
    SEvent event{.miKind = aiKind};
    if ((aiKind == kAvsEventJoinState || aiKind == kAvsEventLinkLost || aiKind == kAvsEventTokenMismatch) &&
        apData != nullptr) {
      event.musState = *static_cast<const std::uint16_t*>(apData);
    }
    if (aiKind == kAvsEventReceiverReport && apData != nullptr) {
      event.muiRttMs = static_cast<const STRU_RTT_INFO*>(apData)->muiRttMs;
    }
    // Capturing by reference is fine because Add runs the lambda before it returns.
    self->Add([&] { self->mEvents.push_back(event); });
  }
  // auiSize counts bytes, so it is halved into 16-bit samples: 882 bytes give 441 samples, and an
  // odd last byte is dropped.
  static void OnAudio(void* apUser, const char* apPcm, std::uint32_t auiSize) {
    auto* self = static_cast<CHost*>(apUser);
    self->Add([&] {
      if (apPcm == nullptr) {
        ++self->miAudioEnds;
        return;
      }
      const auto* samples = reinterpret_cast<const std::int16_t*>(apPcm);
      self->mPcm.insert(self->mPcm.end(), samples, samples + auiSize / 2);
      ++self->miBlocks;
    });
  }
  // Each picture's bytes are copied, because the frame's buffer is only read during the call.
  // Width and height are overwritten each time, so they give the last picture's size.
  static void OnVideo(void* apUser, const STRU_VIDEO_SHOW_DATA* apFrame) {
    auto* self = static_cast<CHost*>(apUser);
    self->Add([&] {
      if (apFrame == nullptr) {
        ++self->miVideoEnds;
        return;
      }
      self->mPictures.emplace_back(apFrame->mpData, apFrame->mpData + apFrame->muiSize);
      self->muiWidth = apFrame->muiWidth;
      self->muiHeight = apFrame->muiHeight;
    });
  }

  // Runs aRead under the lock and returns its result by value, so callers get a snapshot that
  // later callbacks cannot change.
  template <typename Read>
  auto Get(Read aRead) {
    std::lock_guard<std::mutex> lock(mLock);
    return aRead();
  }
  std::vector<SEvent> Events() { return Get([&] { return mEvents; }); }
  std::vector<int> EventKinds() {
    return Get([&] {
      std::vector<int> kinds;
      for (const SEvent& event : mEvents) kinds.push_back(event.miKind);
      return kinds;
    });
  }
  bool HasEvent(int aiKind) {
    return Get([&] {
      for (const SEvent& event : mEvents) {
        if (event.miKind == aiKind) return true;
      }
      return false;
    });
  }
  int Blocks() { return Get([&] { return miBlocks; }); }
  int PictureCount() { return Get([&] { return static_cast<int>(mPictures.size()); }); }
  int AudioEnds() { return Get([&] { return miAudioEnds; }); }
  int VideoEnds() { return Get([&] { return miVideoEnds; }); }
  std::vector<std::int16_t> Pcm() { return Get([&] { return mPcm; }); }
  std::vector<std::vector<std::uint8_t>> Pictures() { return Get([&] { return mPictures; }); }
  std::uint32_t Width() { return Get([&] { return muiWidth; }); }
  std::uint32_t Height() { return Get([&] { return muiHeight; }); }
  // Waits (without moving any clock) until `aCondition`, which may call the
  // getters, holds; looks again after each callback.
  template <typename Condition>
  bool WaitFor(Condition aCondition, std::chrono::milliseconds aTimeout) {
    const auto deadline = std::chrono::steady_clock::now() + aTimeout;
    // The condition runs without the lock held because the getters take mLock themselves. Calling
    // it under the non-recursive mutex would deadlock. A condition that is already true returns
    // true even with a zero timeout.
    while (!aCondition()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      // A callback between the look and the wait is caught by the slice.
      std::unique_lock<std::mutex> lock(mLock);
      mChanged.wait_for(lock, std::chrono::milliseconds(20));
    }
    return true;
  }

 private:
  // The notify comes after the lock is released, so a woken waiter does not block straight away on
  // the mutex.
  template <typename Change>
  void Add(Change aChange) {
    {
      std::lock_guard<std::mutex> lock(mLock);
      aChange();
    }
    mChanged.notify_all();
  }

  std::mutex mLock;
  std::condition_variable mChanged;
  std::vector<SEvent> mEvents;
  std::vector<std::int16_t> mPcm;
  std::vector<std::vector<std::uint8_t>> mPictures;
  std::uint32_t muiWidth = 0;
  std::uint32_t muiHeight = 0;
  int miBlocks = 0;
  int miAudioEnds = 0;
  int miVideoEnds = 0;
};

}  // namespace roomtest
