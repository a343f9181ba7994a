#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "avs/base/Env.h"
#include "avs/channel/ChannelParams.h"
#include "avs/rtcp/ReceptionStatistics.h"
#include "avs/rtp/RtpFormat.h"
#include "avs/rtp/RtpPacket.h"

namespace avs {

class CAudioOutputDevice;
class CAudioPlayoutClock;
class CCodec;
class COutputDevice;
class CVideoOutputDevice;

// The decoder of a receive channel by kind and payload type; null for a
// payload type the channel does not take.
using RecvDecoderFactory =
    std::function<std::unique_ptr<CCodec>(std::uint8_t aucKind, const STRU_RECV_CHANNEL_PARAM&)>;
// AAC (11) for audio, H.264 (29, and the older 10) for video, sized from
// the parameters.
std::unique_ptr<CCodec> MakeRecvDecoder(const SEnv& aEnv, std::uint8_t aucKind,
                                        const STRU_RECV_CHANNEL_PARAM& aParam);

// One remote stream (one SSRC) of a room session. The RTP session stores
// each media packet of the stream in the channel's ring; the channel's
// output device reads whole frames from it on its own timer.
//
// The ring reorders packets within a window of 29 sequence numbers, leaves
// holes for lost packets and passes them once their time has come,
// reassembles frames cut into several packets, paces audio on its capture
// timestamps, and holds video back until the audio of the same room
// session has caught up (lip sync).
//
// Timing, with E the time since the last read (or since a packet arrived
// at an empty ring):
// - Audio: the first frame, and every frame with the marker bit (a new
//   talk spurt), waits until E reaches delay 1; the others follow their
//   timestamps from the first frame on, released at most 15 ms early, or
//   at once when they are more than delay 2 early (the schedule is lost).
// - Video: a frame is due once the audio has played up to its timestamp;
//   or, when at most 29 ms are missing, once 10 ms passed since the last
//   read or delay 1 of video is buffered; without audio, once E or the
//   buffered video reaches delay 1. A stream that has nothing due for a
//   while reports its frame late.
//
// Threads: StorePacket runs on the transfer's receive thread (under the
// RTP session's receive-list lock); ReadFrame and DropLateAudio on the
// output device's thread (the video timer or the mixer). The ring, its
// indices and its timing state are guarded by the channel's own lock, so
// the two sides never see each other's half-done work; statistics have
// their own lock. Open, Start, Close and the setters belong to the RTP
// session's callers, while no packet is stored or frame read. Lock order:
// receive-list lock, then the ring lock, then the playout clock's lock.
class CRecvChannel {
 public:
  static constexpr int kRingSize = 300;
  static constexpr int kWideVideoRingSize = 600;
  static constexpr int kWideVideoWidth = 200;  // video wider than this gets the larger ring
  // How far ahead of the last stored packet a packet may land.
  static constexpr std::uint16_t kReorderWindow = 29;
  static constexpr std::int32_t kVideoDelayMs = 1400;
  static constexpr std::int32_t kVideoMaxDelayMs = 4200;

  // ReadFrame's results.
  static constexpr std::int32_t kReadNothing = 0;  // nothing due now
  static constexpr std::int32_t kReadFrame = 1;    // a whole frame was copied
  static constexpr std::int32_t kReadSkipped = -1;  // a gap or a broken frame was passed; read again
  static constexpr std::int32_t kReadLate = 2;     // the next frame is late

  // `aPlayout` is the room session's audio clock; it and `aEnv`'s objects
  // must outlive the channel. `aDecoders` null: MakeRecvDecoder.
  CRecvChannel(const SEnv& aEnv, std::uint64_t aui64SessionId, CAudioPlayoutClock& aPlayout,
               RecvDecoderFactory aDecoders = nullptr);
  // Close.
  ~CRecvChannel();
  CRecvChannel(const CRecvChannel&) = delete;
  CRecvChannel& operator=(const CRecvChannel&) = delete;

  // Makes the output device and the decoder for `aucKind` (0 audio, 1
  // video) and the ring. False, with nothing left made, for another kind,
  // a payload type without a decoder or a picture larger than any stream.
  bool Open(std::uint8_t aucKind, const STRU_RECV_CHANNEL_PARAM& aParam);
  // Empties the ring and the counts, opens the decoder, then the device
  // (whose timer starts reading). On failure the device, the decoder and
  // the ring are released; false.
  bool Start();
  // Closes and releases the device (its timer stops first), the decoder
  // and the ring. An audio channel must have left the mixer before.
  void Close();

  // Files one media packet of the stream; false when it was dropped (too
  // old, too far ahead while the ring holds packets, a repeat of a packet
  // already played, or no ring).
  bool StorePacket(const CRtpPacket& aPacket);
  // Copies the next due frame into `apBuffer` (`aiLength` bytes) and
  // reports its length and marker bit; see the k Read results. On
  // kReadSkipped, `apLostFrames` (when given) gets how many frames the read
  // passed without a frame to hand on: one for each hole, broken frame or
  // frame with parts missing; the later parts of a frame whose first packet
  // was a hole add none, as that hole stood for their frame. An audio player
  // puts a substitute in place of each, so a loss never shifts the sound.
  std::int32_t ReadFrame(std::uint8_t* apBuffer, std::int32_t aiLength, std::int32_t* apOutLength,
                         bool* apMarker, std::int32_t* apLostFrames = nullptr);
  // Audio only, on every 100th delivered packet: when the buffered audio
  // spans more than delay 2, reads and discards up to 20 frames.
  void DropLateAudio();

  void Pause(bool abPaused);
  // The stream's SSRC, also given to the device; set before Start.
  void SetSsrc(std::uint32_t auiSsrc);
  std::uint32_t Ssrc() const { return muiSsrc; }

  std::uint64_t SessionId() const { return mui64SessionId; }
  std::uint8_t Kind() const { return mucKind; }
  std::uint8_t PayloadType() const { return mucPayloadType; }
  int RingSize() const { return static_cast<int>(mRing.size()); }
  std::int32_t DelayMs() const { return miDelayMs; }
  std::int32_t MaxDelayMs() const { return miMaxDelayMs; }
  std::uint64_t DeliveredCount();
  CReceptionStatistics& Statistics() { return mStatistics; }
  COutputDevice* OutputDevice() { return mpDevice.get(); }
  // The device as its kind; null for the other kind.
  CAudioOutputDevice* AudioOutput() { return mpAudioDevice; }
  CVideoOutputDevice* VideoOutput() { return mpVideoDevice; }

 private:
  std::int32_t ReadFrameLocked(std::uint32_t auiNow, std::uint8_t* apBuffer, std::int32_t aiLength,
                               std::int32_t* apOutLength, bool* apMarker, std::int32_t* apLostFrames);
  std::int32_t Readiness(std::uint32_t auiNow);
  // Passes the slot at the read index, clearing it.
  void PassSlot();
  // A gap was passed: its packets count as lost and the wait starts anew.
  std::int32_t SkippedLost(std::uint64_t auiLost, std::uint32_t auiNow);
  int Pending() const;
  int Slot(int aiIndex) const;
  std::uint32_t TimestampAt(int aiSlot) const { return mRing[aiSlot].Timestamp(); }
  void Release();

  const SEnv mEnv;
  const std::uint64_t mui64SessionId;
  CAudioPlayoutClock& mPlayout;
  const RecvDecoderFactory mDecoders;

  // Set by Open and SetSsrc, before Start; read-only while packets flow.
  std::uint8_t mucKind = 0;
  std::uint8_t mucPayloadType = 0;
  std::uint32_t muiSsrc = 0;
  std::int32_t miDelayMs = 180;
  std::int32_t miMaxDelayMs = 480;
  std::unique_ptr<CCodec> mpCodec;
  std::unique_ptr<COutputDevice> mpDevice;
  CAudioOutputDevice* mpAudioDevice = nullptr;
  CVideoOutputDevice* mpVideoDevice = nullptr;

  CReceptionStatistics mStatistics;

  std::mutex mRingLock;
  std::vector<CRtpPacket> mRing;      // guarded by mRingLock
  std::vector<std::uint8_t> mFilled;  // guarded by mRingLock; 1: a packet not yet read
  int miRead = 0;                     // guarded by mRingLock
  int miWrite = 0;                    // guarded by mRingLock; = miRead: empty
  bool mbFirstFrame = true;           // guarded by mRingLock
  std::uint32_t muiLastReadTime = 0;  // guarded by mRingLock; tick ms
  std::uint32_t muiLastFrameTimestamp = 0;  // guarded by mRingLock; 0: none read yet
  std::int32_t miFrameInterval = 100;       // guarded by mRingLock
  std::uint16_t musExpected = 0;            // guarded by mRingLock; the last packet consumed
  bool mbConsumed = false;                  // guarded by mRingLock; musExpected holds one
  std::uint64_t muiDelivered = 0;           // guarded by mRingLock
};

}  // namespace avs
