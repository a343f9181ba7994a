/*
 * Each call the devices make is noted as one line in mCalls, and Take hands those lines over and
 * clears them. Side tables keyed by stream id (mRecv, mSend) and by session (mMasks) hold what the
 * calls left behind, so a test can inspect parameters directly. mRefusedSessions and
 * mbRefuseSendChannels make the endpoint fail on demand. The free builders below give codec
 * records with fixed defaults.
 */
#pragma once

// An endpoint that writes down what the media devices ask of it, as short
// lines a test compares, and keeps the room sessions' capability masks.

#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "testbed/NullEndPoint.h"

namespace devicetest {

class RecordingEndPoint final : public testbed::NullEndPoint {
 public:
  struct SRecvChannel {
    std::uint64_t mui64Session = 0;
    std::uint8_t mucKind = 0;
    STRU_RECV_CHANNEL_PARAM mParam;
    // Set only at creation. SetRecvChannelPaused does not update it.
    std::uint8_t mucState = 0;
  };
  struct SSendChannel {
    std::uint8_t mucKind = 0;
    STRU_SEND_CHANNEL_PARAM mParam;
  };

  bool AddSession(std::uint64_t aui64Id) override {
    Note("AddSession " + std::to_string(aui64Id));
    // The line is noted before the check, so a refused or duplicate id still shows in Take. A
    // duplicate keeps its current mask rather than resetting it to 0.
    if (mRefusedSessions.count(aui64Id) != 0 || mMasks.count(aui64Id) != 0) return false;
    mMasks[aui64Id] = 0;
    return true;
  }
  bool SetSessionAddress(std::uint64_t aui64Id, const char* apAddress, std::uint16_t ausPort,
                         std::uint8_t aucDirect) override {
    Note("SetSessionAddress " + std::to_string(aui64Id) + " " + apAddress + ":" +
         std::to_string(ausPort) + " " + std::to_string(aucDirect));
    // Succeeds only for a session that AddSession accepted and RemoveSession has not erased since.
    return mMasks.count(aui64Id) != 0;
  }
  bool SetCapability(std::uint64_t aui64Id, std::uint32_t auiMask) override {
    // The capability calls write no line, so Take reflects only session, channel and frame
    // traffic. A mask for an unknown session is refused and not stored.
    if (mMasks.count(aui64Id) == 0) return false;
    mMasks[aui64Id] = auiMask;
    return true;
  }
  bool GetCapability(std::uint64_t aui64Id, std::uint32_t* apMask) override {
    const auto found = mMasks.find(aui64Id);
    if (found == mMasks.end()) return false;
    *apMask = found->second;
    return true;
  }
  void RemoveSession(std::uint64_t aui64Id) override {
    Note("RemoveSession " + std::to_string(aui64Id));
    mMasks.erase(aui64Id);
  }
  bool CreateRecvChannel(std::uint64_t aui64Session, std::uint32_t auiSsrc, std::uint8_t aucKind,
                         const STRU_RECV_CHANNEL_PARAM& aParam, std::uint8_t aucState) override {
    Note("CreateRecvChannel " + std::to_string(aui64Session) + " " + std::to_string(auiSsrc) +
         " kind " + std::to_string(aucKind) + " state " + std::to_string(aucState));
    // A second create on the same stream id overwrites the entry, which is how a reopen without a
    // remove shows up.
    mRecv[auiSsrc] = {aui64Session, aucKind, aParam, aucState};
    return true;
  }
  void RemoveRecvChannel(std::uint32_t auiSsrc, std::uint8_t aucFlag) override {
    Note("RemoveRecvChannel " + std::to_string(auiSsrc) + " " + std::to_string(aucFlag));
    // Erasing an id that is not present does nothing. The flag is only recorded in the line.
    mRecv.erase(auiSsrc);
  }
  // Only noted. The bool prints as 0 or 1, e.g. "Paused 70 1".
  void SetRecvChannelPaused(std::uint32_t auiSsrc, bool abPaused) override {
    Note("Paused " + std::to_string(auiSsrc) + " " + std::to_string(abPaused));
  }
  std::uint32_t CreateSendChannel(std::uint32_t auiSsrc, std::uint8_t aucKind,
                                  STRU_SEND_CHANNEL_PARAM& aParam) override {
    Note("CreateSendChannel " + std::to_string(aucKind) + " pt " + std::to_string(aParam.mbyPayloadType));
    // Noted before the refusal. 0 means failure; otherwise the requested id is echoed back as the
    // channel's id.
    if (mbRefuseSendChannels) return 0;
    mSend[auiSsrc] = {aucKind, aParam};
    return auiSsrc;
  }
  void CloseSendChannel(std::uint32_t auiSsrc) override {
    Note("CloseSendChannel " + std::to_string(auiSsrc));
    mSend.erase(auiSsrc);
  }
  bool GetSendVideoFormat(std::uint32_t auiSsrc, std::int16_t* apWidth, std::int16_t* apHeight,
                          std::int16_t*) override {
    const auto found = mSend.find(auiSsrc);
    if (found == mSend.end()) return false;
    *apWidth = static_cast<std::int16_t>(found->second.mParam.muiWidth);
    *apHeight = static_cast<std::int16_t>(found->second.mParam.muiHeight);
    return true;
  }
  bool SendAudioFrame(std::uint32_t auiSsrc, const std::uint8_t*, std::uint32_t auiLength,
                      std::uint64_t) override {
    Note("SendAudioFrame " + std::to_string(auiSsrc) + " " + std::to_string(auiLength));
    return true;
  }
  bool SendVideoFrame(std::uint32_t auiSsrc, const std::uint8_t*, std::uint32_t auiLength,
                      std::uint64_t) override {
    Note("SendVideoFrame " + std::to_string(auiSsrc) + " " + std::to_string(auiLength));
    return true;
  }

  // Lines since the last Take.
  std::vector<std::string> Take() {
    std::vector<std::string> lines;
    // Swapping leaves mCalls empty, so a second Take with no calls in between returns nothing.
    lines.swap(mCalls);
    return lines;
  }
  // The count check keeps an unknown id from being inserted by operator[]; it reads as 0.
  std::uint32_t Mask(std::uint64_t aui64Id) { return mMasks.count(aui64Id) ? mMasks[aui64Id] : 0; }

  std::map<std::uint32_t, SRecvChannel> mRecv;
  std::map<std::uint32_t, SSendChannel> mSend;
  std::map<std::uint64_t, std::uint32_t> mMasks;
  std::set<std::uint64_t> mRefusedSessions;
  bool mbRefuseSendChannels = false;

 private:
  void Note(std::string aLine) { mCalls.push_back(std::move(aLine)); }
  std::vector<std::string> mCalls;
};

// Records with a codec name.
inline STRU_AUDIO_INFO_EX AudioStream(const char* apCodec, std::uint64_t aui64Id,
                                      std::uint32_t auiRate = 44100, std::uint32_t auiChannels = 2) {
  STRU_AUDIO_INFO_EX stream;
  // A name longer than the field is cut to fit and always ends in a terminator.
  std::snprintf(stream.mszCodecName, sizeof(stream.mszCodecName), "%s", apCodec);
  stream.muiSamplesPerSec = auiRate;
  stream.muiBitsPerSample = 16;
  stream.muiChannels = auiChannels;
  stream.muiKBitsPerSec = 32;
  // The id becomes the channel id: the stream id that receive channels are keyed by.
  stream.mulChannelID = aui64Id;
  return stream;
}

inline STRU_VIDEO_INFO_EX VideoStream(const char* apCodec, std::uint64_t aui64Id,
                                      std::uint32_t auiWidth = 176, std::uint32_t auiHeight = 144) {
  STRU_VIDEO_INFO_EX stream;
  std::snprintf(stream.mszCodecName, sizeof(stream.mszCodecName), "%s", apCodec);
  stream.muiWidth = auiWidth;
  stream.muiHeight = auiHeight;
  stream.muiFramesPerSecond = 10;
  stream.mwBitCount = 24;
  stream.mulChannelID = aui64Id;
  return stream;
}

inline STRU_AUDIO_CONFIG_EX AudioConfig(const char* apCodec) {
  // A record with channel id 0 and the stream defaults: 44100 Hz, 2 channels, 16 bits, 32 kbit/s.
  STRU_AUDIO_CONFIG_EX config = AudioStream(apCodec, 0);
  return config;
}

inline STRU_VIDEO_CONFIG_EX VideoConfig(const char* apCodec, std::uint32_t auiFps = 10) {
  STRU_VIDEO_CONFIG_EX config = VideoStream(apCodec, 0);
  config.muiFramesPerSecond = auiFps;
  // The fixed 300 is what a video send channel's kbit/s comes out as in the tests.
  config.muiBandwidth = 300;
  return config;
}

}  // namespace devicetest
