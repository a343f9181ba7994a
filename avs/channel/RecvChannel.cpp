#include "avs/channel/RecvChannel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "avs/audio/CAACCodec.h"
#include "avs/channel/AudioOutputDevice.h"
#include "avs/channel/AudioPlayoutClock.h"
#include "avs/channel/VideoOutputDevice.h"
#include "avs/codec/Codec.h"
#include "avs/rtp/RtpFormat.h"
#include "avs/rtp/RtpFrameCutter.h"
#include "avs/transfer/PeerManager.h"
#include "avs/transfer/SequenceNumber.h"
#include "avs/video/CX264Codec.h"
#include "avs/video/CX264CodecNew.h"

namespace avs {
namespace {

constexpr std::int32_t kInitialFrameIntervalMs = 100;
// Audio may be released this much ahead of its schedule.
constexpr std::int32_t kAudioEarlyMs = 15;
// Video this close to the audio clock may go once the reader has waited.
constexpr std::int32_t kVideoEarlyMs = 29;
constexpr std::uint32_t kVideoWaitMs = 10;
// Nothing due this long: the frame is late whatever its interval.
constexpr std::uint32_t kLateMs = 200;
constexpr std::int32_t kMaxDelayFactor = 3;
// Late audio is looked for on every 100th delivered packet ...
constexpr std::uint64_t kDropCheckEvery = 100;
constexpr std::uint64_t kDropCheckAt = 99;
// ... counted as packets of about 30 ms ...
constexpr std::int32_t kAudioPacketMs = 30;
// ... and at most this many frames go at once.
constexpr int kMaxDroppedFrames = 20;
constexpr std::int32_t kDropScratchBytes = 10240;

// The signed distance from b to a on the 32-bit circle of ms timestamps.
std::int32_t TimeDifference(std::uint32_t a, std::uint32_t b) {
  return static_cast<std::int32_t>(a - b);
}

}  // namespace

std::unique_ptr<CCodec> MakeRecvDecoder(const SEnv& aEnv, std::uint8_t aucKind,
                                        const STRU_RECV_CHANNEL_PARAM& aParam) {
  if (aucKind == kStreamKindVideo) {
    const std::int32_t width = std::abs(aParam.mwWidth);
    const std::int32_t height = std::abs(aParam.mwHeight);
    const std::int32_t bitCount = std::abs(aParam.mwBitCount);
    if (aParam.mbyPayloadType == rtp::kPayloadTypeH264) {
      auto codec = std::make_unique<CX264CodecNew>(aEnv);
      // A size the codec refuses is learned from the stream instead.
      codec->SetSize(width, height, bitCount);
      return codec;
    }
    if (aParam.mbyPayloadType == rtp::kPayloadTypeH264Old) {
      auto codec = std::make_unique<CX264Codec>(aEnv);
      codec->SetVideoSize(static_cast<std::int16_t>(width), static_cast<std::int16_t>(height),
                          static_cast<std::int16_t>(bitCount));
      return codec;
    }
    return nullptr;
  }
  if (aucKind == kStreamKindAudio && aParam.mbyPayloadType == rtp::kPayloadTypeAac) {
    auto codec = std::make_unique<CAACCodec>(aEnv);
    codec->SetFormat(aParam.mwKBitsPerSec, aParam.mlSamplesPerSec, aParam.mwChannels,
                     aParam.mwBitsPerSample);
    return codec;
  }
  return nullptr;
}

CRecvChannel::CRecvChannel(const SEnv& aEnv, std::uint64_t aui64SessionId,
                           CAudioPlayoutClock& aPlayout, RecvDecoderFactory aDecoders)
    : mEnv(aEnv),
      mui64SessionId(aui64SessionId),
      mPlayout(aPlayout),
      mDecoders(aDecoders ? std::move(aDecoders)
                          : [env = aEnv](std::uint8_t aucKind, const STRU_RECV_CHANNEL_PARAM& aParam) {
                              return MakeRecvDecoder(env, aucKind, aParam);
                            }) {}

CRecvChannel::~CRecvChannel() { Close(); }

bool CRecvChannel::Open(std::uint8_t aucKind, const STRU_RECV_CHANNEL_PARAM& aParam) {
  Close();
  mucKind = aucKind;
  mucPayloadType = aParam.mbyPayloadType;
  int ringSize = kRingSize;
  if (aucKind == kStreamKindVideo) {
    auto device = std::make_unique<CVideoOutputDevice>(mEnv);
    if (!device->SetFormat(aParam.mwWidth, aParam.mwHeight, aParam.mwBitCount)) return false;
    device->SetShowCallBack(aParam.mpVideoShow, aParam.mpVideoUser);
    mpVideoDevice = device.get();
    mpDevice = std::move(device);
    miDelayMs = kVideoDelayMs;
    miMaxDelayMs = kVideoMaxDelayMs;
    if (std::abs(aParam.mwWidth) > kWideVideoWidth) ringSize = kWideVideoRingSize;
  } else if (aucKind == kStreamKindAudio) {
    auto device = std::make_unique<CAudioOutputDevice>(mEnv);
    device->SetShowCallBack(aParam.mpAudioShow, aParam.mpAudioUser);
    device->SetFormat(aParam.mwChannels, static_cast<std::uint32_t>(aParam.mlSamplesPerSec),
                      aParam.mwBitsPerSample);
    mpAudioDevice = device.get();
    mpDevice = std::move(device);
    miDelayMs = static_cast<std::int32_t>(aParam.muiDelayMs);
    miMaxDelayMs = kMaxDelayFactor * miDelayMs;
  } else {
    return false;
  }
  mpCodec = mDecoders(aucKind, aParam);
  if (!mpCodec) {
    Close();
    return false;
  }
  mpDevice->SetCodec(mpCodec.get());
  mpDevice->SetChannel(this);
  mpDevice->SetSsrc(muiSsrc);
  std::lock_guard<std::mutex> lock(mRingLock);
  mbFirstFrame = true;
  // Slots start as bare headers and take the size of what they keep.
  mRing.assign(static_cast<std::size_t>(ringSize), CRtpPacket());
  mFilled.assign(static_cast<std::size_t>(ringSize), 0);
  return true;
}

bool CRecvChannel::Start() {
  if (!mpDevice || !mpCodec) return false;
  {
    std::lock_guard<std::mutex> lock(mRingLock);
    miRead = 0;
    miWrite = 0;
    std::fill(mFilled.begin(), mFilled.end(), 0);
    muiDelivered = 0;
    muiLastReadTime = TickCount32(*mEnv.mpClock);
    muiLastFrameTimestamp = 0;
    miFrameInterval = kInitialFrameIntervalMs;
    mbConsumed = false;
  }
  mStatistics.Reset();
  // The decoder first: the device's timer starts reading at once.
  if (mpCodec->Open(0) != 1 || !mpDevice->Open()) {
    Close();
    return false;
  }
  return true;
}

void CRecvChannel::Close() {
  if (mpDevice) {
    mpDevice->Close();
    mpDevice.reset();
  }
  mpAudioDevice = nullptr;
  mpVideoDevice = nullptr;
  if (mpCodec) {
    mpCodec->Close();
    mpCodec.reset();
  }
  Release();
}

void CRecvChannel::Release() {
  std::lock_guard<std::mutex> lock(mRingLock);
  mRing = {};
  mFilled = {};
  miRead = 0;
  miWrite = 0;
}

void CRecvChannel::Pause(bool abPaused) {
  if (mpDevice) mpDevice->SetPaused(abPaused);
}

void CRecvChannel::SetSsrc(std::uint32_t auiSsrc) {
  muiSsrc = auiSsrc;
  if (mpDevice) mpDevice->SetSsrc(auiSsrc);
}

std::uint64_t CRecvChannel::DeliveredCount() {
  std::lock_guard<std::mutex> lock(mRingLock);
  return muiDelivered;
}

int CRecvChannel::Slot(int aiIndex) const {
  const int size = static_cast<int>(mRing.size());
  return ((aiIndex % size) + size) % size;
}

int CRecvChannel::Pending() const { return Slot(miWrite - miRead); }

bool CRecvChannel::StorePacket(const CRtpPacket& aPacket) {
  std::lock_guard<std::mutex> lock(mRingLock);
  if (mRing.empty()) return false;
  const std::uint32_t now = TickCount32(*mEnv.mpClock);
  const std::uint16_t sequence = aPacket.SequenceNumber();
  const int last = Slot(miWrite - 1);
  int position = miWrite;
  bool advance = true;
  if (miRead == miWrite) {
    // Right behind the packet played last, the numbers in between stay as
    // holes, so their loss is counted when the reader passes them.
    if (mbConsumed && mRing[last].SequenceNumber() == musExpected) {
      const std::uint16_t ahead = SequenceDistance(musExpected, sequence);
      // The packet played last, once more: storing it would leave a filled
      // slot behind the reader, to be read as a packet a lap later. One
      // just before it had its turn already (played, or passed as lost and
      // concealed): taken as a new start, it would sound a second time, out
      // of order.
      if (SequenceDistance(sequence, musExpected) <= kReorderWindow) return false;
      if (ahead <= kReorderWindow) position = last + ahead;
    }
    mbFirstFrame = true;
    muiLastReadTime = now;
  } else {
    const int pending = Pending();
    const std::uint16_t ahead = SequenceDistance(mRing[last].SequenceNumber(), sequence);
    if (ahead <= kReorderWindow && pending + ahead + 1 < RingSize()) {
      position = last + ahead;
    } else {
      // Older than the last stored packet: a hole to fill or a repeat.
      const std::uint16_t behind = SequenceDistance(sequence, mRing[last].SequenceNumber());
      if (behind >= pending) return false;
      position = last - behind;
      advance = false;
    }
  }
  position = Slot(position);
  mRing[position] = aPacket;
  mFilled[position] = 1;
  if (advance) miWrite = Slot(position + 1);
  mStatistics.OnPacketStored(sequence, aPacket.Timestamp(), mEnv.mpClock->NowMs());
  return true;
}

std::int32_t CRecvChannel::ReadFrame(std::uint8_t* apBuffer, std::int32_t aiLength,
                                     std::int32_t* apOutLength, bool* apMarker,
                                     std::int32_t* apLostFrames) {
  std::int32_t lost = 0;
  std::lock_guard<std::mutex> lock(mRingLock);
  const std::int32_t result = ReadFrameLocked(TickCount32(*mEnv.mpClock), apBuffer, aiLength,
                                              apOutLength, apMarker, &lost);
  if (apLostFrames != nullptr) *apLostFrames = lost;
  return result;
}

std::int32_t CRecvChannel::Readiness(std::uint32_t auiNow) {
  int head = miRead;
  while (head != miWrite && mFilled[head] == 0) head = Slot(head + 1);
  const std::uint32_t waited = auiNow - muiLastReadTime;
  const bool audio = mucKind == kStreamKindAudio;
  if (head == miWrite) {
    if (audio || muiLastFrameTimestamp == 0) return kReadNothing;
    const bool late = static_cast<std::int64_t>(waited) >= miFrameInterval / 2 || waited > kLateMs;
    return late ? kReadLate : kReadNothing;
  }
  const std::uint32_t headTimestamp = TimestampAt(head);
  if (audio) {
    if (mbFirstFrame || mRing[head].Marker()) {
      return static_cast<std::int64_t>(waited) >= miDelayMs ? kReadFrame : kReadNothing;
    }
    const CAudioPlayoutClock::SReference base = mPlayout.Base();
    // How far the frame's schedule, counted from the first frame, has
    // passed; both clocks wrap, so the difference is taken on the circle.
    const std::int32_t due = static_cast<std::int32_t>((auiNow - base.muiTick) -
                                                       (headTimestamp - base.muiTimestamp));
    return due > -kAudioEarlyMs || due < -miMaxDelayMs ? kReadFrame : kReadNothing;
  }
  const int last = Slot(miWrite - 1);
  const bool lastFilled = mFilled[last] != 0;
  const std::int32_t buffered = TimeDifference(TimestampAt(last), headTimestamp);
  const CAudioPlayoutClock::SReference audioNow = mPlayout.Latest();
  if (audioNow.muiTimestamp == 0) {
    if (lastFilled && (static_cast<std::int64_t>(waited) >= miDelayMs || buffered >= miDelayMs)) {
      return kReadFrame;
    }
  } else {
    if (TimeDifference(headTimestamp, audioNow.muiTimestamp) <= 0) return kReadFrame;
    const std::int32_t ahead = static_cast<std::int32_t>((auiNow - audioNow.muiTick) -
                                                         (headTimestamp - audioNow.muiTimestamp));
    if (lastFilled && ahead >= -kVideoEarlyMs && (waited > kVideoWaitMs || buffered >= miDelayMs)) {
      return kReadFrame;
    }
  }
  const bool late =
      static_cast<std::int64_t>(waited) >= 2 * static_cast<std::int64_t>(miFrameInterval) / 5 ||
      waited > kLateMs;
  return late ? kReadLate : kReadNothing;
}

void CRecvChannel::PassSlot() {
  mFilled[miRead] = 0;
  miRead = Slot(miRead + 1);
}

std::int32_t CRecvChannel::SkippedLost(std::uint64_t auiLost, std::uint32_t auiNow) {
  mStatistics.CountLost(auiLost);
  muiLastReadTime = auiNow;
  mbConsumed = true;
  return kReadSkipped;
}

std::int32_t CRecvChannel::ReadFrameLocked(std::uint32_t auiNow, std::uint8_t* apBuffer,
                                           std::int32_t aiLength, std::int32_t* apOutLength,
                                           bool* apMarker, std::int32_t* apLostFrames) {
  *apOutLength = 0;
  *apMarker = false;
  *apLostFrames = 0;
  if (mRing.empty()) return kReadNothing;
  if (miRead == miWrite && mucKind == kStreamKindAudio) return kReadNothing;
  const std::int32_t readiness = Readiness(auiNow);
  if (readiness != kReadFrame) return readiness;

  // Holes whose packets never came.
  if (miRead != miWrite && mFilled[miRead] == 0) {
    std::uint64_t passed = 0;
    while (miRead != miWrite && mFilled[miRead] == 0) {
      PassSlot();
      ++passed;
    }
    musExpected = static_cast<std::uint16_t>(musExpected + passed);
    *apLostFrames = static_cast<std::int32_t>(passed);
    return SkippedLost(passed, auiNow);
  }
  // Later parts of a frame whose first packet was lost.
  std::uint64_t orphans = 0;
  while (miRead != miWrite && mFilled[miRead] != 0 && FramePacketCount(mRing[miRead]) == 0) {
    musExpected = mRing[miRead].SequenceNumber();
    PassSlot();
    ++orphans;
  }
  if (orphans > 0) return SkippedLost(orphans, auiNow);
  if (miRead == miWrite) return kReadNothing;

  const CRtpPacket& head = mRing[miRead];
  const int count = FramePacketCount(head);
  if (count < 0) {
    // No sender writes such a count; waiting for it would stall the
    // stream, so the packet goes as a broken frame.
    musExpected = head.SequenceNumber();
    PassSlot();
    *apLostFrames = 1;
    return SkippedLost(1, auiNow);
  }
  const std::uint32_t timestamp = head.Timestamp();
  muiLastReadTime = auiNow;
  miFrameInterval = TimeDifference(timestamp, muiLastFrameTimestamp);
  muiLastFrameTimestamp = timestamp;
  *apMarker = head.Marker();

  const int present = std::min(count, Pending());
  std::uint64_t missing = 0;
  for (int i = 0; i < present; ++i) {
    const CRtpPacket& packet = mRing[miRead];
    if (mFilled[miRead] == 0) {
      ++missing;
      ++musExpected;
    } else {
      const std::int32_t payload = packet.PayloadLength();
      if (*apOutLength + payload <= aiLength) {
        std::memcpy(apBuffer + *apOutLength, packet.Payload(), static_cast<std::size_t>(payload));
        *apOutLength += payload;
        mStatistics.CountRead(1);
      } else {
        LogLine(*mEnv.mpLog,
                "CRecvChannel::ReadFrame:存储空间不够!auBuffLen = %d,auReadLen =%d,PayloadSize=%d.\n",
                aiLength, *apOutLength, payload);
        ++missing;
      }
      musExpected = packet.SequenceNumber();
    }
    PassSlot();
  }
  mbConsumed = true;
  if (present < count || missing > 0) {
    // A frame with parts missing is no frame: nothing of it is handed on.
    *apOutLength = 0;
    mStatistics.CountLost(missing);
    if (present == 0) return kReadNothing;
    *apLostFrames = 1;
    return kReadSkipped;
  }

  muiDelivered += static_cast<std::uint64_t>(count);
  if (mucKind == kStreamKindAudio) {
    if (mbFirstFrame) {
      mPlayout.SetBase({timestamp, auiNow});
      mbFirstFrame = false;
    }
    mPlayout.SetLatest({timestamp, auiNow});
  }
  return kReadFrame;
}

void CRecvChannel::DropLateAudio() {
  if (mucKind != kStreamKindAudio) return;
  std::lock_guard<std::mutex> lock(mRingLock);
  if (mRing.empty() || muiDelivered % kDropCheckEvery != kDropCheckAt) return;
  int first = miRead;
  while (first != miWrite && mFilled[first] == 0) first = Slot(first + 1);
  if (first == miWrite) return;
  int last = Slot(miWrite - 1);
  while (mFilled[last] == 0) last = Slot(last - 1);
  const int spanned = Slot(last - first) + 1;
  if (TimeDifference(TimestampAt(last), TimestampAt(first)) <= miMaxDelayMs ||
      spanned <= miMaxDelayMs / kAudioPacketMs) {
    return;
  }
  std::vector<std::uint8_t> scratch(kDropScratchBytes);
  const std::uint32_t now = TickCount32(*mEnv.mpClock);
  for (int i = 0; i < kMaxDroppedFrames; ++i) {
    std::int32_t length = 0;
    bool marker = false;
    // Late audio goes on purpose, to catch up: nothing stands in for it.
    std::int32_t lost = 0;
    if (ReadFrameLocked(now, scratch.data(), kDropScratchBytes, &length, &marker, &lost) ==
        kReadNothing) {
      break;
    }
  }
}

}  // namespace avs
