#pragma once

#include <strings.h>

#include <cstdint>

// The stream formats that the engine's host hands to the engine's functions:
// a mic's audio and video configuration and one speaker's streams as the
// host describes them, with the engine's small codec numbers. The room kernel's speaker records
// (RKN_STRU_AUDIO_INFO, RKN_STRU_VIDEO_INFO) carry the same values in
// narrower fields.

// A mic's audio configuration.
struct STRU_AUDIO_CONFIG {
  std::uint8_t mbyCodecType = 0;  // 1 mp3, 2 g7231, 3 g7221, 4 aac, 5 opus
  std::int64_t mlSamplesPerSec = 0;  // the engine reads the low 32 bits
  std::uint16_t mwKBitsPerSec = 0;
  std::uint8_t mbyChannels = 0;
  std::uint8_t mbyBitsPerSample = 0;

  bool operator==(const STRU_AUDIO_CONFIG&) const = default;
};

// A mic's video configuration.
struct STRU_VIDEO_CONFIG {
  std::uint8_t mbyCodecType = 0;  // 1 mpeg4, 2 h263, 3 vcm, 4 divx, 5 h264, 6 vp8, 7 x264
  // 1 128x96, 2 176x144, 3 352x288, 4 264x216, 5 576x432
  std::uint8_t mbySizeType = 0;
  std::uint64_t mulBandWidth = 0;  // kbit/s; the engine reads the low 32 bits
  std::uint8_t mbyFramePerSecond = 0;

  bool operator==(const STRU_VIDEO_CONFIG&) const = default;
};

// One speaker's audio stream.
struct STRU_AUDIO_INFO {
  std::uint8_t mbyCodecType = 0;  // 1 mp3, 2 g7231, 3 g7221, 4 aac, 5 opus
  std::int64_t mlSamplesPerSec = 0;  // the engine reads the low 32 bits
  std::uint16_t mwKBitsPerSec = 0;
  std::uint8_t mbyChannels = 0;
  std::uint8_t mbyBitsPerSample = 0;
  std::uint64_t mulChannelID = 0;  // the stream's SSRC

  bool operator==(const STRU_AUDIO_INFO&) const = default;
};

// One speaker's video stream.
struct STRU_VIDEO_INFO {
  std::uint8_t mbyCodecType = 0;  // 1 mpeg4, 2 h263, 3 vcm, 4 divx, 5 h264, 6 vp8, 7 x264
  std::uint8_t mbyFramePerSecond = 0;
  std::int16_t mwFrameWidth = 0;
  std::int16_t mwFrameHeight = 0;
  std::int16_t mwBitCount = 0;
  std::uint64_t mulChannelID = 0;  // the stream's SSRC

  bool operator==(const STRU_VIDEO_INFO&) const = default;
};

// One decoded picture of a received video stream, handed to the host's video
// show callback. Valid only during the callback.
struct STRU_VIDEO_SHOW_DATA {
  std::uint64_t mulChannelID = 0;     // the stream's SSRC
  const std::uint8_t* mpData = nullptr;  // RGB24, rows as the decoder delivers them
  std::uint32_t muiSize = 0;          // bytes at mpData
  std::uint32_t muiWidth = 0;
  std::uint32_t muiHeight = 0;
  std::uint32_t muiBitCount = 0;      // 24
};

// The host's show callbacks: a decoded or captured picture (null once when
// a send device's video channel closes), and a block of 16-bit PCM (null
// and 0 once when a send device's audio channel closes).
using VideoShowCallBack = void (*)(void* user, const STRU_VIDEO_SHOW_DATA* frame);
using AudioShowCallBack = void (*)(void* user, const char* pcm, std::uint32_t size);
// One engine event: its kind and the kind's record, valid during the call
// only (kinds below).
using AvsEventCallBack = void (*)(void* user, int kind, const void* data);

// Kinds of the engine's event callback raised by its statistics.
inline constexpr int kAvsEventChannelStatistics = 2;  // STRU_CHANNEL_STAT_INFO
inline constexpr int kAvsEventReceiverReport = 6;     // STRU_RTT_INFO
// Kinds raised by the media-server connection.
// The join's outcome: a uint16 join state (1 joined; 0 when no answer came
// in time).
inline constexpr int kAvsEventJoinState = 3;
// The link is judged lost: a uint16 that is 0.
inline constexpr int kAvsEventLinkLost = 5;
inline constexpr int kAvsEventRecvState = 7;  // STRU_AVS_RECV_STATE_INFO
// A join answer carried another token than the one the join was sent with:
// a uint16 join state (1).
inline constexpr int kAvsEventTokenMismatch = 9;
inline constexpr int kAvsEventMicNotice = 10;  // STRU_AVS_MIC_NOTICE_INFO
// Raised by the RTP session on a received media packet, at most once a
// second: seven records, counter 0 first.
inline constexpr int kAvsEventRecvTotals = 8;  // STRU_RECV_TOTAL_INFO

// Loss figures of one channel, every 2 s. Fractions run from 0 to 1; a send
// channel has no local figures and reports -1 for both.
struct STRU_CHANNEL_STAT_INFO {
  std::uint32_t muiChannelID = 0;  // the stream's SSRC
  float mfLossRate = 0;            // of the last 2 s
  float mfSmoothedLossRate = 0;    // as it stood before that period
  float mfPeerLossRate = 0;        // the far end's report: fraction / 256
  float mfPeerSmoothedLossRate = 0;
};

// One report block of a received receiver report, with the server it came
// from. The pointers are valid only during the callback.
struct STRU_RTT_INFO {
  const char* mpszAddress = nullptr;  // dotted IPv4 text
  std::uint16_t mwPort = 0;
  std::uint32_t muiRttMs = 0;  // 0 until the probe list matches the block
  const std::uint8_t* mpReportBlock = nullptr;  // 24 bytes, as received
};

// One received-packet counter (event kind 8). Counter 0 counts every datagram
// of more than 11 bytes that reached the RTP session; counters 1 to 6 the
// media packets stored for room sessions 1 to 3, audio (odd) and video (even).
struct STRU_RECV_TOTAL_INFO {
  std::uint32_t muiCounterId = 0;
  std::uint64_t mui64Count = 0;
};

// The media server's answer to a receive-state change (event kind 7).
struct STRU_AVS_RECV_STATE_INFO {
  std::uint64_t mui64UserId = 0;
  std::uint32_t muiMic = 0;
  std::uint32_t muiChannelId = 0;
  std::uint32_t muiMediaKind = 0;  // 1 audio, 2 video
  std::uint32_t muiState = 0;      // 1 receive, 0 do not
};

// A mic notice from the media server (event kind 10): its payload as it
// came, unread. The bytes are valid only during the callback.
struct STRU_AVS_MIC_NOTICE_INFO {
  const std::uint8_t* mpData = nullptr;
  std::int32_t miLength = 0;
  std::uint16_t musSequence = 0;  // the notice's RTP sequence number
};

// How the engine reaches a media server through a proxy; the client passes
// none and speaks plain UDP.
struct STRU_PROXY_INFO {
  std::uint8_t mbyProxyType = 0;  // 2 SOCKS5, 6 HTTP CONNECT, 7 TCP relay, else plain UDP
  char mszHost[21] = {};
  std::uint16_t mwPort = 0;
  char mszUser[128] = {};
  char mszPassword[128] = {};  // never logged
};

// The engine's own forms of the mic configurations and speaker streams: codec
// names in place of the host's numbers, full picture sizes in place of size
// types. avs/config converts between the two forms.
inline constexpr int kCodecNameSize = 16;  // with its terminating zero

struct STRU_AUDIO_CONFIG_EX {
  std::uint32_t muiSamplesPerSec = 0;
  std::uint32_t muiBitsPerSample = 0;
  std::uint32_t muiChannels = 0;
  char mszCodecName[kCodecNameSize] = {};  // "aac", ...; zero-terminated
  std::uint32_t muiKBitsPerSec = 0;
  std::uint32_t muiReserved = 0;  // the mic-config text's "cbr"
};

struct STRU_VIDEO_CONFIG_EX {
  std::uint32_t muiWidth = 0;
  std::uint32_t muiHeight = 0;
  std::uint32_t muiFramesPerSecond = 0;
  char mszCodecName[kCodecNameSize] = {};  // "h264", ...; zero-terminated
  std::uint32_t muiBandwidth = 0;  // kbit/s
  std::uint32_t muiReserved = 0;   // the mic-config text's "abr"

  // The same picture, rate and codec; codec names compare without regard
  // to case, since the room writes them as it pleases.
  bool operator==(const STRU_VIDEO_CONFIG_EX& aOther) const {
    return muiWidth == aOther.muiWidth && muiHeight == aOther.muiHeight &&
           muiFramesPerSecond == aOther.muiFramesPerSecond && muiBandwidth == aOther.muiBandwidth &&
           muiReserved == aOther.muiReserved &&
           strncasecmp(mszCodecName, aOther.mszCodecName, kCodecNameSize) == 0;
  }
};

struct STRU_AUDIO_INFO_EX : STRU_AUDIO_CONFIG_EX {
  std::uint64_t mulChannelID = 0;  // the stream's SSRC; 0: no stream
};

struct STRU_VIDEO_INFO_EX : STRU_VIDEO_CONFIG_EX {
  std::uint16_t mwBitCount = 0;    // 24
  std::uint64_t mulChannelID = 0;  // the stream's SSRC; 0: no stream
};
