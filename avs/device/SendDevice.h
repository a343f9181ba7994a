#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "avs/HostRecords.h"
#include "avs/audio/CEqualizer.h"
#include "avs/base/Random.h"
#include "avs/device/MediaDevice.h"

namespace avs {

class IEndPoint;

// PCM that a send device mixes into its own audio before the host's local
// audio callback hears it. Read fills up to `auiBytes` bytes of 16-bit PCM
// and answers how many it wrote; it may throw.
class IExtraPcmSource {
 public:
  virtual ~IExtraPcmSource() = default;
  virtual std::int32_t Read(std::uint8_t* apBuffer, std::uint32_t auiBytes) = 0;
};

// Given each local video frame that the preview shows; it may throw.
class IVideoFrameSink {
 public:
  virtual ~IVideoFrameSink() = default;
  virtual void Consume(const std::uint8_t* apPixels, std::uint32_t auiSize) = 0;
};

// Sends the user's own audio (AAC) and video (H.264 through x264): it owns
// two stream ids (SSRCs), opens the send channels on the endpoint,
// announces or withdraws its media to the room session through the
// session's capability mask, forwards captured blocks and frames to the
// channels, and shows the user's own audio and video to the host, the
// audio through its equalizer and an optional extra PCM source.
//
// The stream ids are drawn at the first attachment and kept for the
// device's life, so it sends under the same SSRCs after the engine is
// opened again.
//
// Threads: the operations under the chat-room video object's lock; the
// frame sends on the capture threads; the show procedures on the threads
// that call them (capture, for the preview), under the device's locks.
class CSendDevice final : public CMediaDevice {
 public:
  static constexpr std::uint8_t kAudioKind = 0;
  static constexpr std::uint8_t kVideoKind = 1;
  // The frame rate a configuration of 0 frames a second gets.
  static constexpr std::uint16_t kFallbackFramesPerSecond = 5;
  static constexpr std::uint16_t kDefaultBitCount = 24;

  // `apRandom` draws the stream ids (null: a generator of the device's own
  // that draws each from the system's randomness); it and `aEnv`'s objects
  // must outlive the device.
  explicit CSendDevice(const SEnv& aEnv = SEnv(), CRandom* apRandom = nullptr);
  // Close.
  ~CSendDevice() override;

  // Draws the stream ids when there are none and keeps `apEndPoint` (which
  // must outlive the attachment). `aui64RoomId`: the room session whose
  // capability mask the device changes, which must exist on the endpoint
  // already; the audio is announced to it at once while allowed. True.
  bool Attach(IEndPoint* apEndPoint);
  bool Attach(IEndPoint* apEndPoint, std::uint64_t aui64RoomId);
  bool IsAttached() const { return mpEndPoint != nullptr; }

  // Opens the audio channel with `aAudio`; then, when `apVideo` is given,
  // video is allowed, a video channel is open and its configuration is
  // `*apVideo`, announces the video. False, with a line, when not attached
  // or the audio channel does not open.
  bool BeginSpeak(const STRU_AUDIO_CONFIG_EX& aAudio, const STRU_VIDEO_CONFIG_EX* apVideo);
  // Only "aac".
  bool OpenAudioChannel(const STRU_AUDIO_CONFIG_EX& aAudio);
  // Opens the video channel ("x264"; "h264" is asked for with its own
  // payload type, which the send channel refuses). `aucLocalOnly` is kept
  // for the host; `aiSendVideo` not 1 (or video not allowed) opens the
  // channel, which encodes and shows the preview, without announcing the
  // video: true with a line. `aiChannelSlot` -1 takes the next free slot.
  bool OpenLocalVideo(std::uint8_t aucLocalOnly, const STRU_VIDEO_CONFIG_EX* apVideo,
                      std::int32_t aiSendVideo, std::int32_t aiChannelSlot = -1);
  bool StartSendVideo();
  void StopSendVideo();
  // Closes the audio channel and withdraws the video. True.
  bool StopSpeak();
  bool CloseAudioChannel();
  bool CloseVideoChannel();
  // Closes both channels and forgets the endpoint and the streams, keeping
  // the stream ids.
  void Close() override;

  // Allow audio / video: 1 announces, 0 withdraws. False for the value it
  // has and for values other than 0 and 1.
  bool SetAllowAudio(std::uint32_t auiAllow);
  bool SetAllowVideo(std::uint32_t auiAllow);
  std::uint32_t AllowAudio() const { return muiAllowAudio; }
  std::uint32_t AllowVideo() const { return muiAllowVideo; }

  // A captured block (16-bit PCM) or camera frame (RGB24) for the stream
  // with id `auiId`; false for another id, else the endpoint's answer.
  bool SendAudioFrame(std::uint32_t auiId, const std::uint8_t* apSamples, std::uint32_t auiLength,
                      std::uint64_t aui64CaptureMs);
  bool SendVideoFrame(std::uint32_t auiId, const std::uint8_t* apFrame, std::uint32_t auiLength,
                      std::uint64_t aui64CaptureMs);

  // Keeps the configurations and fills the stream records from them,
  // opening nothing. True.
  bool Prepare(const STRU_AUDIO_CONFIG_EX& aAudio, const STRU_VIDEO_CONFIG_EX* apVideo);
  // The stream records; without a channel, the copy carries the stream id
  // and the answer is false.
  bool GetAudioStream(STRU_AUDIO_INFO_EX* apStream) const;
  bool GetVideoStream(STRU_VIDEO_INFO_EX* apStream) const;
  // The video channel's current picture format from the endpoint.
  bool GetVideoFormat(std::int16_t* apWidth, std::int16_t* apHeight, std::int16_t* apBitCount);

  // 0, or 2 while two or more mics besides mic 0 are open; taken by the
  // next audio channel.
  void SetVoiceDetectionMode(std::uint8_t aucMode) { mucVoiceDetectionMode = aucMode; }
  std::uint8_t VoiceDetectionMode() const { return mucVoiceDetectionMode; }
  void SetInputVolume(float afVolume);
  float GetInputVolume() const;

  CEqualizer& Equalizer() { return mEqualizer; }

  // Null removes the source (and frees the mix buffer) or the sink. Not
  // owned; must outlive their use.
  void SetExtraPcmSource(IExtraPcmSource* apSource);
  void SetVideoFrameSink(IVideoFrameSink* apSink);

  std::uint32_t AudioSsrc() const { return muiAudioSsrc; }
  std::uint32_t VideoSsrc() const { return muiVideoSsrc; }
  std::uint64_t SessionId() const { return mui64SessionId; }
  bool AudioSending() const { return mbAudioSending; }
  bool VideoSending() const { return mbVideoSending; }
  std::uint8_t LocalOnly() const { return mucLocalOnly; }
  std::uint8_t LastChannelSlot() const { return mucLastChannelSlot; }
  // The configuration the video channel was opened (or prepared) with.
  const STRU_VIDEO_CONFIG_EX& VideoConfig() const { return mVideoConfig; }
  std::size_t MixBufferSize() const { return mMixBuffer.size(); }

 protected:
  bool DealAudioShow(STRU_AUDIO_SHOW_DATA& aBlock) override;
  bool DealVideoShow(const STRU_VIDEO_SHOW_DATA& aFrame) override;

 private:
  // Sets or clears `auiBits` in the room session's capability mask.
  bool ChangeCapability(std::uint32_t auiBits, bool abSet);
  void MixExtraPcm(STRU_AUDIO_SHOW_DATA& aBlock);

  std::unique_ptr<CRandom> mpOwnRandom;
  CRandom& mRandom;

  IExtraPcmSource* mpExtraPcm = nullptr;  // guarded by the audio lock
  IVideoFrameSink* mpVideoSink = nullptr;  // guarded by the video lock
  std::vector<std::uint8_t> mMixBuffer;   // guarded by the audio lock
  bool mbVideoSending = false;
  bool mbAudioSending = false;
  std::uint32_t muiAudioSsrc = 0;
  std::uint32_t muiVideoSsrc = 0;
  std::uint8_t mucLocalOnly = 0;
  STRU_VIDEO_CONFIG_EX mVideoConfig;
  STRU_AUDIO_CONFIG_EX mAudioConfig;
  IEndPoint* mpEndPoint = nullptr;
  std::uint64_t mui64SessionId = 0;
  STRU_AUDIO_INFO_EX mAudio;
  STRU_VIDEO_INFO_EX mVideo;
  std::uint32_t muiAllowVideo = 1;
  std::uint32_t muiAllowAudio = 1;
  std::uint8_t mucVoiceDetectionMode = 0;
  CEqualizer mEqualizer;
  // Which of the two input volumes a setter changes; nothing selects the
  // second.
  std::uint8_t mucModeByte = 0;
  float mafInputVolume[2] = {1.0f, 1.0f};
  std::uint8_t mucLastChannelSlot = 0;
};

}  // namespace avs
