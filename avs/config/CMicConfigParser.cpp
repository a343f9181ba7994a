/*
 * Parses a room's mic-config text: a run of brace blocks, where a block starting "{m" lists mic
 * numbers separated by commas, followed by key=value settings separated by ';'. SetText strips
 * spaces, checks the brace order, counts the mics over all lists and keeps the blocks. ValueOf
 * finds the mic's first block and the value after a key, and GetAudioConfig and GetVideoConfig
 * fill a record from fixed key tables through ReadKeys. Until SetText succeeds, BlockOf finds
 * nothing, so every lookup fails.
 */
#include "avs/config/CMicConfigParser.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "avs/base/Log.h"

namespace avs {
namespace {

constexpr std::string_view kBlocksStart = "{m";
constexpr std::string_view kSmallRoomMark = "big=0";
// "s" in kHz, except that this value stands for 44.1 kHz.
constexpr std::uint32_t kCdRateMark = 44;
constexpr std::uint32_t kCdRate = 44100;
constexpr std::uint32_t kHertzPerKilohertz = 1000;
constexpr std::uint16_t kShownBitCount = 24;
// Mic numbers in a list have one or two digits.
constexpr std::size_t kMaxMicDigits = 2;

// The mic list of a block: from after "{m" to the first ';' (or the '}').
std::string_view MicList(std::string_view aBlock) {
  // For example, "{m1,2;s=44}" gives "{m1,2"; in a block kept by SetText the closing '}' is always
  // found.
  const std::size_t end = aBlock.find_first_of(";}");
  return aBlock.substr(0, end);
}

bool ListNames(std::string_view aBlock, std::uint32_t auiMic) {
  // A block that does not start with "{m" names no mic, though SetText still keeps it and counts
  // its list.
  if (!aBlock.starts_with(kBlocksStart)) return false;
  std::string_view list = MicList(aBlock).substr(kBlocksStart.size());
  while (true) {
    const std::size_t comma = list.find(',');
    const std::string_view entry = list.substr(0, comma);
    // Entries that are empty, longer than two characters or not all digits are passed over, not
    // refused: the list "1,x,12" matches mics 1 and 12 only, and "01" matches mic 1.
    if (!entry.empty() && entry.size() <= kMaxMicDigits &&
        entry.find_first_not_of("0123456789") == std::string_view::npos) {
      std::uint32_t number = 0;
      for (const char digit : entry) number = number * 10 + static_cast<std::uint32_t>(digit - '0');
      if (number == auiMic) return true;
    }
    // The last entry has no comma after it.
    if (comma == std::string_view::npos) return false;
    list.remove_prefix(comma + 1);
  }
}

// As a standard text-to-integer conversion reads it: leading white space and
// a sign, then the leading digits; 0 when there are none. A value has at
// most 15 characters, so it fits 64 bits; the field keeps the low 32.
std::uint32_t Number(std::string_view aValue) {
  // The text is copied into a std::string so that strtoll sees a terminating zero, which the view
  // lacks.
  const std::string text(aValue);
  return static_cast<std::uint32_t>(std::strtoll(text.c_str(), nullptr, 10));
}

void CopyName(std::string_view aValue, char (&aName)[kCodecNameSize]) {
  // The name is cleared first, so no bytes of an earlier, longer name remain behind the copy.
  std::memset(aName, 0, sizeof aName);
  std::memcpy(aName, aValue.data(), aValue.size());  // at most kMaxValueLength
}

// One key of a configuration and how its value fills the record.
template <typename Config>
struct SKey {
  std::string_view mName;
  void (*mpSet)(Config& aConfig, std::string_view aValue);
};

using Audio = STRU_AUDIO_CONFIG_EX;
using Video = STRU_VIDEO_CONFIG_EX;
using Text = std::string_view;

// In the order they are looked up.
constexpr SKey<Audio> kAudioKeys[] = {
    {"s",
     [](Audio& aAudio, Text aValue) {
       const std::uint32_t kHz = Number(aValue);
       // For example, s=16 gives 16000, while s=44 gives 44100 rather than 44000.
       aAudio.muiSamplesPerSec = kHz == kCdRateMark ? kCdRate : kHz * kHertzPerKilohertz;
     }},
    {"b", [](Audio& aAudio, Text aValue) { aAudio.muiBitsPerSample = Number(aValue); }},
    {"ch", [](Audio& aAudio, Text aValue) { aAudio.muiChannels = Number(aValue); }},
    {"ca", [](Audio& aAudio, Text aValue) { CopyName(aValue, aAudio.mszCodecName); }},
    {"ba", [](Audio& aAudio, Text aValue) { aAudio.muiKBitsPerSec = Number(aValue); }},
    {"cbr", [](Audio& aAudio, Text aValue) { aAudio.muiReserved = Number(aValue); }},
};
constexpr SKey<Video> kVideoKeys[] = {
    {"w", [](Video& aVideo, Text aValue) { aVideo.muiWidth = Number(aValue); }},
    {"h", [](Video& aVideo, Text aValue) { aVideo.muiHeight = Number(aValue); }},
    {"f", [](Video& aVideo, Text aValue) { aVideo.muiFramesPerSecond = Number(aValue); }},
    {"cv", [](Video& aVideo, Text aValue) { CopyName(aValue, aVideo.mszCodecName); }},
    {"bv", [](Video& aVideo, Text aValue) { aVideo.muiBandwidth = Number(aValue); }},
    {"abr", [](Video& aVideo, Text aValue) { aVideo.muiReserved = Number(aValue); }},
};

// The first missing key ends the lookup; what was read before it stays.
template <typename Config, std::size_t N>
bool ReadKeys(const CMicConfigParser& aParser, std::uint32_t auiMic, const SKey<Config> (&aKeys)[N],
              Config& aConfig) {
  for (const SKey<Config>& key : aKeys) {
    // ValueOf searches for the mic's block again for each key.
    const std::optional<std::string_view> value = aParser.ValueOf(auiMic, key.mName);
    if (!value) return false;
    key.mpSet(aConfig, *value);
  }
  return true;
}

}  // namespace

CMicConfigParser::CMicConfigParser(ILogSink& aLog) : mLog(aLog) {}

void CMicConfigParser::Clear() {
  mstrText.clear();
  mBlocks.clear();
  muiMicCount = 0;
  mbParsed = false;
}

bool CMicConfigParser::SetText(const char* apText, std::int32_t* apMicCount, char* apBig) {
  if (apText == nullptr) return false;
  Clear();
  std::string stripped;
  for (const char* c = apText; *c != '\0'; ++c) {
    // Only ' ' is stripped; tabs and line breaks stay and become part of keys or values.
    if (*c != ' ') stripped.push_back(*c);
  }
  // `apWhy` null: not a mic-config text at all, which rooms without one send.
  const auto refuse = [&](const char* apWhy) {
    if (apWhy != nullptr) LogLine(mLog, "CMicConfigParser: mic-config text refused: %s", apWhy);
    if (apMicCount != nullptr) *apMicCount = 0;
    if (apBig != nullptr) *apBig = 0;
    return false;
  };
  const std::size_t start = stripped.find(kBlocksStart);
  if (start == std::string::npos) return refuse(nullptr);
  // Text before the first "{m" is dropped, so braces there are not checked.
  const std::string_view text = std::string_view(stripped).substr(start);
  // The length limit applies after the spaces and the leading text are removed.
  if (text.size() > kMaxTextLength) return refuse("longer than 1024 characters");

  // Each '{' must be closed before the next one opens, and the last closed.
  std::vector<std::string> blocks;
  std::size_t open = std::string_view::npos;
  std::uint32_t micCount = 0;
  // Characters between blocks are ignored; this loop checks only the order of the braces.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '{') {
      if (open != std::string_view::npos) return refuse("a block opens inside another");
      open = i;
    } else if (text[i] == '}') {
      if (open == std::string_view::npos) return refuse("a block closes that never opened");
      const std::string_view block = text.substr(open, i + 1 - open);
      const std::string_view list = MicList(block);
      // Each block adds its comma count plus one, whatever its entries are. For example,
      // "{m1,2;s=8}{m3;s=8}" counts 3, and a repeated mic is counted again.
      micCount += static_cast<std::uint32_t>(std::count(list.begin(), list.end(), ',')) + 1;
      blocks.emplace_back(block);
      open = std::string_view::npos;
    }
  }
  if (open != std::string_view::npos) return refuse("the last block is not closed");

  // The parser's state changes only after the whole text has passed. A refused text leaves the
  // state that Clear above left.
  mstrText = text;
  mBlocks = std::move(blocks);
  muiMicCount = micCount;
  mbParsed = true;
  if (apMicCount != nullptr) *apMicCount = static_cast<std::int32_t>(micCount);
  // "big=0" is searched for in the whole stripped text, including any part before the first block.
  // apBig is 0 only when it appears.
  if (apBig != nullptr) *apBig = stripped.find(kSmallRoomMark) == std::string::npos ? 1 : 0;
  return true;
}

const std::string* CMicConfigParser::BlockOf(std::uint32_t auiMic) const {
  if (!mbParsed || auiMic > kHighestMic) return nullptr;
  // The first block whose list names the mic wins, so later blocks naming it again are never read.
  for (const std::string& block : mBlocks) {
    if (ListNames(block, auiMic)) return &block;
  }
  return nullptr;
}

std::optional<std::string_view> CMicConfigParser::ValueOf(std::uint32_t auiMic,
                                                          std::string_view aKey) const {
  const std::string* block = BlockOf(auiMic);
  if (block == nullptr) return std::nullopt;
  const std::string needle = std::string(aKey) + "=";
  // A plain substring search over the whole block, so the first place "key=" occurs is taken,
  // whether or not it follows a ';'.
  const std::size_t at = block->find(needle);
  if (at == std::string::npos) return std::nullopt;
  const std::size_t start = at + needle.size();
  // Every block ends with its '}'.
  const std::size_t end = block->find_first_of(";}", start);
  // A value longer than kMaxValueLength counts as missing, so CopyName never copies more than
  // that.
  if (end - start > kMaxValueLength) return std::nullopt;
  return std::string_view(*block).substr(start, end - start);
}

bool CMicConfigParser::GetAudioConfig(std::uint32_t auiMic, STRU_AUDIO_CONFIG_EX& aConfig) const {
  return ReadKeys(*this, auiMic, kAudioKeys, aConfig);
}

bool CMicConfigParser::GetVideoConfig(std::uint32_t auiMic, STRU_VIDEO_CONFIG_EX& aConfig) const {
  return ReadKeys(*this, auiMic, kVideoKeys, aConfig);
}

bool CMicConfigParser::GetAudioInfo(std::uint32_t auiMic, STRU_AUDIO_INFO_EX& aInfo) const {
  // aInfo binds to the config reference, so only the fields of STRU_AUDIO_CONFIG_EX are set.
  return GetAudioConfig(auiMic, aInfo);
}

bool CMicConfigParser::GetVideoInfo(std::uint32_t auiMic, STRU_VIDEO_INFO_EX& aInfo) const {
  // The bit count is set before the keys are read, so it stays 24 even when GetVideoConfig fails.
  aInfo.mwBitCount = kShownBitCount;
  return GetVideoConfig(auiMic, aInfo);
}

}  // namespace avs
