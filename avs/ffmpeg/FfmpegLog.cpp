#include "avs/ffmpeg/FfmpegLog.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "avs/base/DropCounter.h"
#include "avs/base/Log.h"

extern "C" {
#include <libavutil/log.h>
}

namespace avs::ffmpeg {
namespace {

// FFmpeg builds some lines from several calls; what one thread has begun is
// held up to this length, then logged as it is.
constexpr std::size_t kLongestLine = 1024;
// Distinct messages counted on their own; any beyond share one count, so a
// stream that makes the decoders say ever new things still cannot flood.
constexpr std::size_t kCountedMessages = 64;

// A message is known by its format string: FFmpeg's are literals, so the
// same pointer is the same message whatever its numbers say.
class MessageCounts {
 public:
  // The count so far when this occurrence of `apFormat` is to be logged,
  // else 0.
  std::uint64_t Count(const char* apFormat) {
    std::lock_guard guard(mLock);
    for (Entry& entry : mEntries) {
      if (entry.pFormat == apFormat) return entry.counter.Count();
      if (entry.pFormat == nullptr) {
        entry.pFormat = apFormat;
        return entry.counter.Count();
      }
    }
    return mOthers.Count();
  }

 private:
  struct Entry {
    const char* pFormat = nullptr;
    CDropCounter counter;
  };
  std::mutex mLock;
  std::array<Entry, kCountedMessages> mEntries;  // guarded by mLock
  CDropCounter mOthers;
};

MessageCounts& Counts() {
  // Never destroyed: codec threads may log while the process exits.
  static MessageCounts* const counts = new MessageCounts;
  return *counts;
}

// The line one thread has begun: FFmpeg's codec threads each have their own.
struct PendingLine {
  std::string text;
  const char* pFormat = nullptr;  // of the call that began it
  int iPrintPrefix = 1;           // av_log_format_line2's state
};
thread_local PendingLine tPending;

void LogPending() {
  std::string& text = tPending.text;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  // Names and tags in a file or stream reach the message: nothing of them
  // may steer the terminal the log is mirrored to. Terminals take the C1
  // controls (U+0080-U+009F, C2 80-C2 9F in UTF-8) as escapes too: CSI
  // (C2 9B) begins a sequence as ESC [ does.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool c1 = c == 0xC2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80;
    if (c1) ++i;
    text[kept++] = (c < 0x20 && c != '\t') || c == 0x7F || c1 ? '?' : text[i];
  }
  text.resize(kept);
  const std::uint64_t count = text.empty() ? 0 : Counts().Count(tPending.pFormat);
  if (count != 0) {
    LogLine(StdoutLogSink(), "FFmpeg: %s (so far: %llu)", text.c_str(), static_cast<unsigned long long>(count));
  }
  text.clear();
  tPending.pFormat = nullptr;
}

void OnMessage(void* apContext, int aiLevel, const char* apFormat, va_list aArgs) {
  // The level may carry FFmpeg's colour hints above its low byte.
  if (apFormat == nullptr || (aiLevel & 0xFF) > av_log_get_level()) return;
  char piece[kLongestLine];
  va_list args;
  va_copy(args, aArgs);
  const int length = av_log_format_line2(apContext, aiLevel, apFormat, args, piece, sizeof(piece),
                                         &tPending.iPrintPrefix);
  va_end(args);
  if (length < 0) return;
  if (tPending.pFormat == nullptr) tPending.pFormat = apFormat;
  // A piece cut to the buffer is logged as far as it goes.
  const std::string_view text(piece, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof(piece) - 1));
  tPending.text.append(text.substr(0, kLongestLine - std::min(kLongestLine, tPending.text.size())));
  // FFmpeg says the next piece begins a line when this one ended one.
  if (tPending.iPrintPrefix != 0 || tPending.text.size() >= kLongestLine) {
    tPending.iPrintPrefix = 1;
    LogPending();
  }
}

}  // namespace

void RouteMessages() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_callback(OnMessage); });
}

}  // namespace avs::ffmpeg
