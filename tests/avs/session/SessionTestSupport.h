/*
 * Holds helpers shared by the session and endpoint tests. Parameter builders fill the channel
 * structs with fixed codec settings, and ToneBlock and BlockCaptureMs supply PCM blocks with
 * matching capture times. ReadRtpFields decodes the engine's little-endian header the way a fake
 * peer would. CReceived gathers what show callbacks deliver on other threads and lets a test wait
 * on the counts. RecordingTransfer logs every transfer call under one mutex; its accessors return
 * copies, so a test reads a snapshot while the session keeps calling in.
 */
#pragma once

// Shared by the session and endpoint tests: channel parameters, captured
// media (a tone, camera frames), the RTP header fields a fake peer reads
// with its own code, and a transfer layer that records what the session
// hands it.

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "avs/HostRecords.h"
#include "avs/channel/ChannelParams.h"
#include "avs/rtp/RtpPacket.h"
#include "avs/send/SendChannelParams.h"
#include "testbed/AvsFakes.h"
#include "testbed/LoopbackUdp.h"
#include "tests/avs/audio/AudioTestSignals.h"

namespace sessiontest {

using Bytes = std::vector<std::uint8_t>;
constexpr char kLoopback[] = "127.0.0.1";
constexpr std::uint8_t kAudio = 0;
constexpr std::uint8_t kVideo = 1;
constexpr std::uint8_t kAac = 11;
constexpr std::uint8_t kH264 = 29;

constexpr int kRate = 44100;
constexpr int kChannels = 2;
// The host's capture block: 2048 stereo frames, 8192 bytes.
constexpr int kBlockFrames = 2048;

inline STRU_SEND_CHANNEL_PARAM AudioSendParam(std::uint16_t awKbps = 32) {
  STRU_SEND_CHANNEL_PARAM param;
  param.mbyPayloadType = kAac;
  param.mwAudioKBitsPerSec = awKbps;
  param.mlSamplesPerSec = kRate;
  param.mwChannels = kChannels;
  param.mwBitsPerSample = 16;
  return param;
}

inline STRU_SEND_CHANNEL_PARAM VideoSendParam(std::uint32_t auiWidth = 176,
                                              std::uint32_t auiHeight = 144,
                                              std::uint16_t awFps = 10) {
  STRU_SEND_CHANNEL_PARAM param;
  param.mbyPayloadType = kH264;
  param.muiWidth = auiWidth;
  param.muiHeight = auiHeight;
  param.mwFramesPerSecond = awFps;
  param.mwKeyFrameSetting = awFps;
  param.mwVideoKBitsPerSec = 300;
  return param;
}

inline STRU_RECV_CHANNEL_PARAM AudioRecvParam(AudioShowProc apShow = nullptr, void* apUser = nullptr) {
  STRU_RECV_CHANNEL_PARAM param;
  param.mbyPayloadType = kAac;
  param.muiDelayMs = 200;
  param.mpAudioShow = apShow;
  param.mpAudioUser = apUser;
  param.mwKBitsPerSec = 32;
  param.mlSamplesPerSec = kRate;
  param.mwChannels = kChannels;
  param.mwBitsPerSample = 16;
  return param;
}

inline STRU_RECV_CHANNEL_PARAM VideoRecvParam(std::int16_t awWidth, std::int16_t awHeight,
                                              VideoShowProc apShow = nullptr,
                                              void* apUser = nullptr) {
  STRU_RECV_CHANNEL_PARAM param;
  param.mbyPayloadType = kH264;
  param.mbyNoMixer = 1;
  param.mwWidth = awWidth;
  param.mwHeight = awHeight;
  param.mwBitCount = 24;
  param.mpVideoShow = apShow;
  param.mpVideoUser = apUser;
  return param;
}

// Block `aiIndex` of a continuous tone, as 8192 bytes of PCM.
inline Bytes ToneBlock(double adHz, int aiIndex, double adAmplitude = 8000.0) {
  // The start offset of aiIndex * 2048 frames makes consecutive blocks continue one waveform
  // without a phase jump.
  const std::vector<std::int16_t> pcm =
      avs::test::Tone(adHz, kRate, kChannels, kBlockFrames, adAmplitude,
                      static_cast<std::int64_t>(aiIndex) * kBlockFrames);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(pcm.data());
  // pcm.size() counts samples (2048 frames × 2 channels = 4096), so the block is 8192 bytes.
  return Bytes(bytes, bytes + pcm.size() * sizeof(std::int16_t));
}

// The capture time of block `aiIndex` from `aiStartMs`.
inline std::uint64_t BlockCaptureMs(std::int64_t aiStartMs, int aiIndex) {
  // Multiplying before dividing truncates once per block rather than accumulating: block 1 gives
  // 2048000 / 44100 = 46 ms, and block 3 gives 6144000 / 44100 = 139 ms.
  return static_cast<std::uint64_t>(aiStartMs + static_cast<std::int64_t>(aiIndex) * kBlockFrames * 1000 / kRate);
}

// The fields of a received datagram that the fake peers look at, read with
// their own code: the engine's RTP header is little-endian.
struct SRtpFields {
  std::uint8_t mucPayloadType = 0;
  bool mbMarker = false;
  std::uint16_t musSequence = 0;
  std::uint32_t muiTimestamp = 0;
  std::uint32_t muiSsrc = 0;
};
inline bool ReadRtpFields(const Bytes& aDatagram, SRtpFields* apOut) {
  // A header needs at least the 12 fixed bytes, and the top two bits of the first byte must give
  // version 2.
  if (aDatagram.size() < 12 || (aDatagram[0] & 0xC0) != 0x80) return false;
  // RTCP packet types 200 to 204 sit where the RTP payload type would be, so such datagrams are
  // refused instead of misread.
  if (aDatagram[1] >= 200 && aDatagram[1] <= 204) return false;  // RTCP
  const auto le16 = [&](std::size_t i) {
    return static_cast<std::uint16_t>(aDatagram[i] | aDatagram[i + 1] << 8);
  };
  const auto le32 = [&](std::size_t i) {
    // Two little-endian halves are joined, so bytes E8 03 00 00 read as 1000.
    return static_cast<std::uint32_t>(le16(i) | static_cast<std::uint32_t>(le16(i + 2)) << 16);
  };
  // The low seven bits are the payload type, and the top bit is the marker.
  apOut->mucPayloadType = aDatagram[1] & 0x7F;
  apOut->mbMarker = (aDatagram[1] & 0x80) != 0;
  apOut->musSequence = le16(2);
  apOut->muiTimestamp = le32(4);
  apOut->muiSsrc = le32(8);
  return true;
}

// A port that was free a moment ago: an endpoint binds it or one of the
// next.
inline std::uint16_t FreeBasePort() {
  std::uint16_t port = 0;
  // Binding port 0 lets the system pick a port. Closing the socket at once frees it, but another
  // bind may take it first, which is why callers accept the next ports too.
  const int socket = testbed::BindLoopbackUdp(kLoopback, 0, &port);
  if (socket != -1) close(socket);
  return port;
}

// What one receiver's show procedures were handed, in order.
class CReceived {
 public:
  // muiSize is in bytes, so halving it gives the count of 16-bit samples appended.
  static std::int32_t OnAudio(void* apUser, const STRU_AUDIO_SHOW_DATA* apBlock) {
    auto* self = static_cast<CReceived*>(apUser);
    const auto* samples = reinterpret_cast<const std::int16_t*>(apBlock->mpSamples);
    {
      std::lock_guard<std::mutex> lock(self->mLock);
      self->mPcm.insert(self->mPcm.end(), samples, samples + apBlock->muiSize / 2);
      ++self->muiBlocks;
    }
    // Waiters are notified after the lock is released, so a woken WaitFor can take it at once.
    self->mChanged.notify_all();
    return 1;
  }
  static std::int32_t OnVideo(void* apUser, const STRU_VIDEO_SHOW_DATA* apFrame) {
    auto* self = static_cast<CReceived*>(apUser);
    {
      std::lock_guard<std::mutex> lock(self->mLock);
      self->mPictures.emplace_back(apFrame->mpData, apFrame->mpData + apFrame->muiSize);
      self->mSizes.emplace_back(apFrame->muiWidth, apFrame->muiHeight);
    }
    self->mChanged.notify_all();
    return 1;
  }

  // Returns true once both counts are reached and false on timeout. The predicate is rechecked
  // after every wakeup, including spurious ones.
  bool WaitFor(std::size_t auiBlocks, std::size_t auiPictures, std::chrono::milliseconds aTimeout) {
    std::unique_lock<std::mutex> lock(mLock);
    return mChanged.wait_for(lock, aTimeout, [&] {
      return muiBlocks >= auiBlocks && mPictures.size() >= auiPictures;
    });
  }
  std::size_t Blocks() {
    std::lock_guard<std::mutex> lock(mLock);
    return muiBlocks;
  }
  std::vector<std::int16_t> Pcm() {
    std::lock_guard<std::mutex> lock(mLock);
    return mPcm;
  }
  std::size_t PictureCount() {
    std::lock_guard<std::mutex> lock(mLock);
    return mPictures.size();
  }
  std::vector<Bytes> Pictures() {
    std::lock_guard<std::mutex> lock(mLock);
    return mPictures;
  }
  std::vector<std::pair<std::uint32_t, std::uint32_t>> Sizes() {
    std::lock_guard<std::mutex> lock(mLock);
    return mSizes;
  }

 private:
  std::mutex mLock;
  std::condition_variable mChanged;
  std::vector<std::int16_t> mPcm;
  // Counts callbacks separately from mPcm, whose length is in samples.
  std::size_t muiBlocks = 0;
  std::vector<Bytes> mPictures;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> mSizes;
};

// A transfer layer that records what the session hands it and takes every
// peer and stream.
class RecordingTransfer final : public testbed::NullTransfer {
 public:
  struct SSent {
    std::string mstrAddress;
    std::uint16_t musPort = 0;
    std::uint8_t mucDirect = 0;
    Bytes mBytes;
  };
  struct SStream {
    std::uint64_t mui64Peer = 0;
    std::uint8_t mucKind = 0;
    std::int32_t miRingSize = 0;
    std::uint8_t mucMode = 0;
  };
  struct SEvent {
    std::int32_t miKind = 0;
    std::uint32_t muiCounter = 0;
    std::uint64_t mui64Count = 0;
  };

  // Keeps a copy of the packet bytes, since the packet is only borrowed. The result follows
  // mbSendsSucceed, so a test can make every send fail.
  bool SendRtpData(const char* apAddress, std::uint16_t ausPort, std::uint8_t aucDirect,
                   const avs::CRtpPacket& aPacket) override {
    std::lock_guard<std::mutex> lock(mLock);
    mRtp.push_back({apAddress, ausPort, aucDirect, Bytes(aPacket.Data(), aPacket.Data() + aPacket.Size())});
    return mbSendsSucceed;
  }
  bool SendRawData(std::span<const std::uint8_t> aData, const char* apAddress,
                   std::uint16_t ausPort, std::uint8_t aucDirect) override {
    std::lock_guard<std::mutex> lock(mLock);
    mRaw.push_back({apAddress, ausPort, aucDirect, Bytes(aData.begin(), aData.end())});
    return true;
  }
  bool AddPeer(std::uint64_t aui64PeerId) override {
    std::lock_guard<std::mutex> lock(mLock);
    // A peer without an address is stored with empty fields; SetPeerAddress later overwrites the
    // whole entry.
    mPeers[aui64PeerId] = {};
    return true;
  }
  bool SetPeerAddress(std::uint64_t aui64PeerId, const char* apAddress, std::uint16_t ausPort,
                      std::uint8_t aucDirect) override {
    std::lock_guard<std::mutex> lock(mLock);
    mPeers[aui64PeerId] = {apAddress, ausPort, aucDirect, {}};
    return true;
  }
  void RemovePeer(std::uint64_t aui64PeerId) override {
    std::lock_guard<std::mutex> lock(mLock);
    mPeers.erase(aui64PeerId);
  }
  bool AddRecvStream(std::uint64_t aui64PeerId, std::uint32_t auiSsrc, std::uint8_t aucKind,
                     std::int32_t aiRingSize, std::uint8_t aucMode) override {
    std::lock_guard<std::mutex> lock(mLock);
    // A repeat for the same SSRC replaces the entry, which is how a test sees only the mode
    // change.
    mRecvStreams[auiSsrc] = {aui64PeerId, aucKind, aiRingSize, aucMode};
    return true;
  }
  void RemoveRecvStream(std::uint32_t auiSsrc, std::uint8_t aucMode) override {
    std::lock_guard<std::mutex> lock(mLock);
    mRecvStreams.erase(auiSsrc);
    // Removals are kept in order with their mode, so a test can check the last one.
    mRemovedRecvStreams.emplace_back(auiSsrc, aucMode);
  }
  bool AddSendStream(std::uint32_t auiSsrc, std::uint8_t aucKind, std::int32_t aiRingSize) override {
    std::lock_guard<std::mutex> lock(mLock);
    // Send streams have no peer or mode, so both are recorded as 0.
    mSendStreams[auiSsrc] = {0, aucKind, aiRingSize, 0};
    return true;
  }
  void RemoveSendStream(std::uint32_t auiSsrc, std::uint8_t) override {
    std::lock_guard<std::mutex> lock(mLock);
    mSendStreams.erase(auiSsrc);
  }
  // Only receive-totals events have their record decoded; any other kind is logged with a zero
  // counter and count.
  std::int32_t FireEvent(std::int16_t asKind, const void* apData) override {
    std::lock_guard<std::mutex> lock(mLock);
    SEvent event{asKind, 0, 0};
    if (asKind == kAvsEventRecvTotals) {
      const auto* record = static_cast<const STRU_RECV_TOTAL_INFO*>(apData);
      event.muiCounter = record->muiCounterId;
      event.mui64Count = record->mui64Count;
    }
    mEvents.push_back(event);
    return 0;
  }

  std::vector<SSent> Rtp() {
    std::lock_guard<std::mutex> lock(mLock);
    return mRtp;
  }
  std::vector<SSent> Raw() {
    std::lock_guard<std::mutex> lock(mLock);
    return mRaw;
  }
  std::vector<SEvent> Events() {
    std::lock_guard<std::mutex> lock(mLock);
    return mEvents;
  }
  std::map<std::uint32_t, SStream> RecvStreams() {
    std::lock_guard<std::mutex> lock(mLock);
    return mRecvStreams;
  }
  std::map<std::uint32_t, SStream> SendStreams() {
    std::lock_guard<std::mutex> lock(mLock);
    return mSendStreams;
  }
  std::vector<std::pair<std::uint32_t, std::uint8_t>> RemovedRecvStreams() {
    std::lock_guard<std::mutex> lock(mLock);
    return mRemovedRecvStreams;
  }
  std::map<std::uint64_t, SSent> Peers() {
    std::lock_guard<std::mutex> lock(mLock);
    return mPeers;
  }
  // Only sent datagrams and events are dropped: peers, streams and removals persist between the
  // cases of one test.
  void Clear() {
    std::lock_guard<std::mutex> lock(mLock);
    mRtp.clear();
    mRaw.clear();
    mEvents.clear();
  }
  void SetSendsSucceed(bool abSucceed) {
    std::lock_guard<std::mutex> lock(mLock);
    mbSendsSucceed = abSucceed;
  }

 private:
  std::mutex mLock;
  bool mbSendsSucceed = true;
  std::vector<SSent> mRtp;
  std::vector<SSent> mRaw;
  std::vector<SEvent> mEvents;
  std::map<std::uint64_t, SSent> mPeers;
  std::map<std::uint32_t, SStream> mRecvStreams;
  std::map<std::uint32_t, SStream> mSendStreams;
  std::vector<std::pair<std::uint32_t, std::uint8_t>> mRemovedRecvStreams;
};

}  // namespace sessiontest
