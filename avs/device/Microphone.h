#pragma once

#include <cstdint>
#include <string>

#include "avs/HostRecords.h"
#include "avs/device/MediaDevice.h"

namespace avs {

class IEndPoint;

// One mic slot of the room: the remote speaker's audio and video streams
// on that mic, turned into a receive session (at the media server) and
// receive channels on the endpoint, re-created as the streams, the receive
// states or the delay change. Decoded blocks and pictures go to the host's
// show callbacks through the show procedures.
//
// A mic receives only while it has an audio stream: a speaker without one
// opens neither channel. Every change of the audio stream tears the session
// down and builds it again; a change of the video stream replaces only the
// video channel.
//
// Threads: every operation under the chat-room video object's lock; the
// show procedures on the endpoint's output threads.
class CMicrophone final : public CMediaDevice {
 public:
  // Receive states handed to CreateRecvChannel.
  static constexpr std::uint8_t kReceiving = 1;
  static constexpr std::uint8_t kPaused = 2;
  // Mic 0 cannot use session id 0, which names no session.
  static constexpr std::uint64_t kMicZeroSession = 1000;
  // How long received audio is held before it plays: the speaking user's
  // mic 0 and every mic in low delay at the short one, other mics long.
  static constexpr std::uint32_t kShortDelayMs = 200;
  static constexpr std::uint32_t kLongDelayMs = 1200;

  CMicrophone(std::uint32_t auiMicIndex, const SEnv& aEnv = SEnv());
  // Detach.
  ~CMicrophone() override;

  // Opens the mic on `apEndPoint` (which must outlive the attachment),
  // with the media server (dotted IPv4 text and port) that the media-server
  // connection joined, where the receive session is addressed. False when
  // attached already.
  bool Attach(IEndPoint* apEndPoint, const std::string& astrServer, std::uint16_t ausServerPort);
  // Removes the channels and the session. True.
  bool Detach();
  bool IsAttached() const { return mpEndPoint != nullptr; }

  // A channel id of 0 silences the mic. True.
  bool SetAudioStream(const STRU_AUDIO_INFO_EX& aStream);
  bool SetVideoStream(const STRU_VIDEO_INFO_EX& aStream);
  // False when unchanged.
  bool SetLowDelay(bool abLowDelay);
  // True.
  bool SetAudioReceiving(bool abOn);
  bool SetVideoReceiving(bool abOn);
  // Open the channel again in the receiving state, without removing it.
  bool ReopenAudioChannel();
  bool ReopenVideoChannel();
  void RemoveAudioChannel(std::uint8_t aucTransferFlag);
  void RemoveVideoChannel(std::uint8_t aucTransferFlag);

  std::uint32_t MicIndex() const { return muiMicIndex; }
  std::uint64_t SessionId() const { return mui64SessionId; }
  std::uint64_t AudioChannelId() const { return mAudio.mulChannelID; }
  std::uint64_t VideoChannelId() const { return mVideo.mulChannelID; }
  IEndPoint* EndPoint() const { return mpEndPoint; }
  bool AudioReceiving() const { return mbAudioReceiving; }
  bool VideoReceiving() const { return mbVideoReceiving; }
  bool LowDelay() const { return mbLowDelay; }
  STRU_AUDIO_INFO_EX AudioStream() const { return mAudio; }
  STRU_VIDEO_INFO_EX VideoStream() const { return mVideo; }
  // The delay the audio channel is (or would be) opened with.
  std::uint32_t AudioDelayMs() const;

 private:
  bool JoinSession();
  bool OpenAudioChannel(std::uint8_t aucState);
  bool OpenVideoChannel(std::uint8_t aucState);
  // Removes both channels and the session.
  bool RemoveEndPoint();
  static std::uint8_t StateOf(bool abReceiving) { return abReceiving ? kReceiving : kPaused; }

  bool mbAudioReceiving = true;
  bool mbVideoReceiving = true;
  STRU_AUDIO_INFO_EX mAudio;
  STRU_VIDEO_INFO_EX mVideo;
  const std::uint32_t muiMicIndex;
  IEndPoint* mpEndPoint = nullptr;
  std::string mstrServer;
  std::uint16_t musServerPort = 0;
  bool mbLowDelay = false;
  std::uint64_t mui64SessionId = 0;
};

}  // namespace avs
