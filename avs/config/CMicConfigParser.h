#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "avs/HostRecords.h"

namespace avs {

class ILogSink;

// The room's mic-config text: from it the engine takes every mic's audio
// and video configuration instead of the host's per-mic setters. The text
// is a row of blocks, each naming its mics and then its keys:
//
//   big=1 {m1,12;s=44;b=16;ch=2;ca=aac;ba=32;cbr=0;w=320;h=240;...} {m2;...}
//
// Spaces anywhere are dropped; nothing else is. A block's mic list runs
// from "{m" to its first ';' (numbers of one or two digits, separated by
// commas). A key's value is the text after the first "key=" anywhere in
// the block, up to the next ';' or '}', so a key that ends another key
// ("h" in "ch") reads the first of them.
//
// Not thread-safe: its owner serialises the calls.
class CMicConfigParser {
 public:
  // The part from "{m" on, spaces removed, may be no longer.
  static constexpr std::size_t kMaxTextLength = 1024;
  // Longer values are refused: the lookup fails as for a missing key.
  static constexpr std::size_t kMaxValueLength = 15;
  static constexpr std::uint32_t kHighestMic = 16;

  // `aLog` must outlive the parser.
  explicit CMicConfigParser(ILogSink& aLog);
  CMicConfigParser(const CMicConfigParser&) = delete;
  CMicConfigParser& operator=(const CMicConfigParser&) = delete;

  // Parses `apText` in place of the text parsed before. Writes the number
  // of mics that the blocks list and whether the text lacks "big=0" to the
  // outputs that are not null. True when parsed; false, with a mic count
  // and big flag of 0 and nothing kept, for a text without "{m", one whose
  // part from "{m" on is longer than kMaxTextLength, or one whose braces do
  // not pair up in order. A null text fails and changes nothing.
  bool SetText(const char* apText, std::int32_t* apMicCount, char* apBig);
  bool IsParsed() const { return mbParsed; }
  // The text kept: from "{m" on, spaces removed.
  const std::string& Text() const { return mstrText; }
  std::uint32_t MicCount() const { return muiMicCount; }
  // Forgets the text.
  void Clear();

  // Mic `auiMic`'s configuration (mics 0 to kHighestMic). The keys are read
  // in a fixed order; the first one missing ends the lookup with false,
  // leaving the fields read before it set.
  //   audio: "s" (kHz, 44 meaning 44100), "b", "ch", "ca", "ba", "cbr"
  //   video: "w", "h", "f", "cv", "bv", "abr"
  bool GetAudioConfig(std::uint32_t auiMic, STRU_AUDIO_CONFIG_EX& aConfig) const;
  bool GetVideoConfig(std::uint32_t auiMic, STRU_VIDEO_CONFIG_EX& aConfig) const;
  // The same, leaving the channel id alone; the video one sets a bit count
  // of 24 first.
  bool GetAudioInfo(std::uint32_t auiMic, STRU_AUDIO_INFO_EX& aInfo) const;
  bool GetVideoInfo(std::uint32_t auiMic, STRU_VIDEO_INFO_EX& aInfo) const;

  // The first block whose mic list names `auiMic`, braces included; null
  // when none does or the mic is out of range.
  const std::string* BlockOf(std::uint32_t auiMic) const;
  // The value of `aKey` in mic `auiMic`'s block; none when the block or the
  // key is missing or the value is too long.
  std::optional<std::string_view> ValueOf(std::uint32_t auiMic, std::string_view aKey) const;

 private:
  ILogSink& mLog;
  std::string mstrText;              // from "{m" on, spaces removed
  std::vector<std::string> mBlocks;  // from each '{' to its '}'
  std::uint32_t muiMicCount = 0;     // the mic lists' lengths, summed
  bool mbParsed = false;
};

}  // namespace avs
