#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

#include "avs/base/Env.h"
#include "avs/rtcp/SendStatistics.h"
#include "avs/rtp/RtpPacket.h"
#include "avs/send/InputDevice.h"
#include "avs/send/SendChannelParams.h"

namespace avs {

class CAudioInputDevice;
class CCodec;
class CVideoInputDevice;

// Where a send channel's packets go: the RTP session, which hands each to
// the room sessions that take its payload type.
class IRtpSender {
 public:
  // The last send's answer; 0 when no room session took the packet.
  virtual std::uint8_t SendRtp(std::uint8_t aucPayloadType, const CRtpPacket& aPacket) = 0;

 protected:
  ~IRtpSender() = default;
};

// One of the user's own streams (kind 0 audio with AAC, 1 video with
// H.264): its input device, its encoder, and the cutting of encoded frames
// into RTP packets, with the counts of what the room sessions took for the
// sender reports.
//
// Threads: Create, Open, SetSsrc and Close belong to the RTP session's
// callers. The frame hand-off (InputAudio, InputVideo) comes on a capture
// thread and holds the channel's frame lock to the end, and Close takes the
// same lock, so a frame never meets a channel being closed. The statistics
// are read lock-free by the RTCP thread.
class CSendChannel final : public IPacketizer {
 public:
  static constexpr int kPacketPayloadBytes = 2048;

  // `aSender` and `aEnv`'s objects must outlive the channel. Sequence numbers
  // start at `ausFirstSequence` and run on over the channel's whole life.
  CSendChannel(const SEnv& aEnv, IRtpSender& aSender, std::uint16_t ausFirstSequence);
  // Close.
  ~CSendChannel();
  CSendChannel(const CSendChannel&) = delete;
  CSendChannel& operator=(const CSendChannel&) = delete;

  // Makes and configures the input device and the encoder of `aucKind` from
  // `aParam`; a video channel's key-frame setting is written back raised to
  // twice the frame rate. False, with a line and nothing left made, for an
  // unknown kind, a payload type other than the kind's, or a device that
  // does not open.
  bool Create(std::uint8_t aucKind, STRU_SEND_CHANNEL_PARAM& aParam);
  // Opens the encoder and restarts the counts. False, with a line, when the
  // encoder does not open.
  bool Open();
  // Closes and releases the device and the encoder, after a frame in
  // progress.
  void Close();

  // The stream's SSRC, shared with the input device; set before Open.
  void SetSsrc(std::uint32_t auiSsrc);
  std::uint32_t Ssrc() const { return muiSsrc.load(); }
  std::uint8_t Kind() const { return mucKind; }
  std::uint8_t PayloadType() const { return mucPayloadType; }
  // Where the host's capture device put the stream; this engine always
  // answers 0.
  std::uint8_t SlotAnswer() const { return 0; }

  // The frame hand-off. False when the channel has no device of that kind
  // (it was closed meanwhile) and, for audio, when the device refused the
  // block. A video frame the device drops for its timing still answers true.
  bool InputAudio(const std::uint8_t* apSamples, std::uint32_t auiLength,
                  std::uint64_t aui64CaptureMs);
  bool InputVideo(const std::uint8_t* apFrame, std::uint32_t auiLength,
                  std::uint64_t aui64CaptureMs);

  // Switched by the RTP session as the room sessions' capabilities change.
  void SetEnabled(bool abEnabled);
  bool IsEnabled();
  // The video device's preview format; false for an audio channel or one
  // without a device.
  bool GetVideoFormat(std::int16_t* apWidth, std::int16_t* apHeight, std::int16_t* apBitCount);

  CSendStatistics& Statistics() { return mStatistics; }
  std::uint16_t NextSequence();
  // For inspection while no frame flows; null when the channel has no
  // device of that kind.
  CAudioInputDevice* AudioInput() { return mpAudioDevice; }
  CVideoInputDevice* VideoInput() { return mpVideoDevice; }

  // IPacketizer, from the input device under the frame lock.
  void Packetize(std::span<const std::uint8_t> aData, bool abMarker,
                 std::uint32_t auiTimestamp) override;

 private:
  bool CreateVideo(STRU_SEND_CHANNEL_PARAM& aParam);
  bool CreateAudio(const STRU_SEND_CHANNEL_PARAM& aParam);
  // Releases what Create made; needs the frame lock.
  void Release();

  const SEnv mEnv;
  IRtpSender& mSender;
  std::atomic<std::uint32_t> muiSsrc{0};
  // Set by Create, before any frame.
  std::uint8_t mucKind = 0;
  std::uint8_t mucPayloadType = 0;

  std::mutex mFrameLock;
  std::unique_ptr<CInputDevice> mpDevice;     // guarded by mFrameLock
  std::unique_ptr<CCodec> mpCodec;            // guarded by mFrameLock
  CAudioInputDevice* mpAudioDevice = nullptr;  // guarded by mFrameLock; inside mpDevice
  CVideoInputDevice* mpVideoDevice = nullptr;  // guarded by mFrameLock; inside mpDevice
  std::uint16_t musSequence;                  // guarded by mFrameLock
  CRtpPacket mPacket{kPacketPayloadBytes};    // guarded by mFrameLock

  CSendStatistics mStatistics;
};

}  // namespace avs
