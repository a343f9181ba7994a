/*
 * Decodes one local music file on its own thread and passes its PCM to the delegate at playback
 * speed. open() limits FFmpeg's allocations, restricts input to local files and the listed audio
 * containers, picks the best audio stream and opens its decoder. Everything it opens is kept in a
 * Codec that is stored only once every step has succeeded. start() then runs decodeLoop, which
 * reads packets, drains decoded frames and hands each one to deliver. deliver reports format
 * changes to the delegate and waits in waitForTurn. Pause, stop and pacing all share mPaceLock and
 * mPaceWake.
 */
#include "client/services/media/MusicDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
#include <libavutil/samplefmt.h>
}

#include <cmath>
#include <cstddef>

#include "avs/audio/FfmpegHandles.h"
#include "avs/ffmpeg/FfmpegLog.h"
#include "client/services/media/FormatLibrary.h"
#include "client/platform/Log.h"

namespace qv {
namespace {

// The containers music comes in. Demuxers that name other files or addresses
// (play-lists, concatenation lists, image sequences) are not among them.
constexpr const char* kAudioContainers =
    "wav,w64,aiff,caf,au,mp3,aac,flac,ogg,mov,matroska,asf,ape,wv,tta,mpc,mpc8,ac3,eac3,dts,amr,"
    "dsf,voc";

using avs::ffmpeg::ErrorText;

// The demuxers size some buffers by what a file's header claims: a 300-byte
// WAV whose tag says 2 GB makes libavformat allocate and clear 2 GB before it
// finds the bytes missing. No audio this program plays needs a single block
// anywhere near this; FFmpeg's own cap is process-wide and 2 GB by default.
constexpr std::size_t kLargestFfmpegBlock = std::size_t{256} << 20;

// The default deleter inside Codec holds a null library. unique_ptr never calls a deleter on a
// null pointer, and open installs the real library together with the first context.
struct FormatDeleter {
  const FormatLibrary* library;
  void operator()(AVFormatContext* context) const { library->closeInput(&context); }
};

// Example: a stream duration of 4410000 with time base 1/44100 gives 100 s. Without a stream
// duration, a format duration of 180500000 µs gives 180 s. The result is cut to whole seconds, and
// 0 means the length is unknown.
std::int64_t wholeSeconds(const AVFormatContext& format, const AVStream& stream) {
  double seconds = 0;
  if (stream.duration != AV_NOPTS_VALUE && stream.duration > 0) {
    seconds = static_cast<double>(stream.duration) * av_q2d(stream.time_base);
  } else if (format.duration != AV_NOPTS_VALUE && format.duration > 0) {
    seconds = static_cast<double>(format.duration) / AV_TIME_BASE;
  }
  // A length beyond a year is a broken header, not music.
  if (!std::isfinite(seconds) || seconds < 0 || seconds > 366.0 * 24 * 3600) return 0;
  return static_cast<std::int64_t>(seconds);
}

}  // namespace

// Members are destroyed in reverse order, so the codec context is freed before the input is
// closed.
struct MusicDecoder::Codec {
  const FormatLibrary* library = nullptr;
  std::unique_ptr<AVFormatContext, FormatDeleter> format{nullptr, FormatDeleter{nullptr}};
  avs::ffmpeg::CodecContextPtr context;
  int streamIndex = -1;
};

MusicDecoder::MusicDecoder(MYAudioTabProcessorDelegate& delegate, Options options)
    : mDelegate(delegate), mOptions(options) {}

MusicDecoder::~MusicDecoder() { stop(); }

bool MusicDecoder::open(const std::string& path) {
  // av_max_alloc applies to the whole process, so it is set once and affects every FFmpeg user in
  // it.
  static const bool capped = [] {
    av_max_alloc(kLargestFfmpegBlock);
    return true;
  }();
  (void)capped;
  avs::ffmpeg::RouteMessages();
  const FormatLibrary* library = formatLibrary();
  if (library == nullptr) {
    Log("music: no container library; the file cannot be played");
    return false;
  }
  auto codec = std::make_unique<Codec>();
  codec->library = library;
  AVDictionary* options = nullptr;
  // openInput consumes the options it recognises. Any left over are freed just after the call.
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  av_dict_set(&options, "format_whitelist", kAudioContainers, 0);
  AVFormatContext* format = nullptr;
  const int opened = library->openInput(&format, path.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (opened < 0) {
    Log("music: the file cannot be opened as audio: %s", ErrorText(opened).c_str());
    return false;
  }
  // The context is owned from here on, so every later early return closes the input. mCodec is
  // assigned only when all steps succeed.
  codec->format = std::unique_ptr<AVFormatContext, FormatDeleter>(format, FormatDeleter{library});
  if (library->findStreamInfo(format, nullptr) < 0) {
    Log("music: the file's streams cannot be read");
    return false;
  }
  const AVCodec* decoder = nullptr;
  const int index = library->findBestStream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
  if (index < 0 || decoder == nullptr) {
    Log("music: the file has no decodable audio stream");
    return false;
  }
  const AVStream& stream = *format->streams[index];
  codec->context.reset(avcodec_alloc_context3(decoder));
  if (!codec->context || avcodec_parameters_to_context(codec->context.get(), stream.codecpar) < 0) {
    return false;
  }
  // Tells the decoder the time base that the packets' timestamps are in.
  codec->context->pkt_timebase = stream.time_base;
  if (avcodec_open2(codec->context.get(), decoder, nullptr) < 0) {
    Log("music: the audio decoder cannot be opened");
    return false;
  }
  codec->streamIndex = index;
  mDurationSeconds = wholeSeconds(*format, stream);
  mCodec = std::move(codec);
  return true;
}

void MusicDecoder::start() {
  // Does nothing until open has succeeded, or while a decode thread already exists.
  if (!mCodec || mThread.joinable()) return;
  mThread = std::thread([this] { run(); });
}

void MusicDecoder::run() {
  if (mCodec) decodeLoop();
}

// The flag is set under the lock before notifying, so a waiter in waitForTurn cannot miss it
// between its check and its wait.
void MusicDecoder::requestStop() {
  {
    std::lock_guard lock(mPaceLock);
    mStopRequested = true;
  }
  mPaceWake.notify_all();
}

// The destructor calls this, so the decode thread never outlives the object it uses.
void MusicDecoder::stop() {
  requestStop();
  if (mThread.joinable()) mThread.join();
}

void MusicDecoder::setPaused(bool paused) {
  {
    std::lock_guard lock(mPaceLock);
    mPaused = paused;
  }
  mPaceWake.notify_all();
}

void MusicDecoder::decodeLoop() {
  AVFormatContext* format = mCodec->format.get();
  AVCodecContext* context = mCodec->context.get();
  avs::ffmpeg::PacketPtr packet(av_packet_alloc());
  avs::ffmpeg::FramePtr frame(av_frame_alloc());
  if (!packet || !frame) return;

  int badPackets = 0;
  bool draining = false;
  bool going = true;
  while (going) {
    if (!draining) {
      // On end of file or a read error, a null packet puts the decoder into draining mode. It then
      // yields its remaining frames and finally AVERROR_EOF, which ends the loop.
      const int read = mCodec->library->readFrame(format, packet.get());
      if (read < 0) {
        if (read != AVERROR_EOF) Log("music: reading stopped early (%s); the track ends here", ErrorText(read).c_str());
        draining = true;
        avcodec_send_packet(context, nullptr);
      } else {
        const bool ours = packet->stream_index == mCodec->streamIndex;
        // A packet the decoder refuses is counted and skipped; it does not stop the track.
        if (ours && avcodec_send_packet(context, packet.get()) < 0) ++badPackets;
        av_packet_unref(packet.get());
        // A packet from another stream gives the decoder nothing new, so the receive loop is
        // skipped.
        if (!ours) continue;
      }
    }
    for (;;) {
      const int received = avcodec_receive_frame(context, frame.get());
      // EAGAIN means the decoder needs more input: control goes back to reading.
      if (received == AVERROR(EAGAIN)) break;
      if (received < 0) {
        // End of the flushed decoder, or a decoder that cannot go on.
        if (received != AVERROR_EOF) Log("music: decoding stopped early: %s", ErrorText(received).c_str());
        going = false;
        break;
      }
      const bool more = deliver(*frame);
      av_frame_unref(frame.get());
      // false means a stop was requested or the delegate refused the format. The function returns
      // without signalling the end of the track.
      if (!more) return;
    }
  }
  if (badPackets > 0) Log("music: %d damaged packets skipped", badPackets);
  {
    std::lock_guard lock(mPaceLock);
    // The end is signalled only when the track finished on its own, not when a stop cut it short.
    if (mStopRequested) return;
  }
  mDelegate.finishOplayerData();
  mReachedEnd.store(true);
}

bool MusicDecoder::deliver(const AVFrame& frame) {
  const int channels = frame.ch_layout.nb_channels;
  const bool planar = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame.format)) != 0;
  if (frame.nb_samples <= 0 || frame.sample_rate <= 0 || channels <= 0 || frame.data[0] == nullptr ||
      (planar && channels >= 2 && frame.data[1] == nullptr)) {
    return true;  // nothing usable in this one
  }
  // Runs on the first frame and again whenever the format, rate or channel count changes. Example:
  // FLAC decoded to S32 with bits_per_raw_sample 24 is reported as 24 bits. FLTP is reported as 32
  // bits, float and planar.
  if (frame.format != mFormat || frame.sample_rate != mRate || channels != mChannels) {
    const auto packed = av_get_packed_sample_fmt(static_cast<AVSampleFormat>(frame.format));
    int bits = av_get_bytes_per_sample(packed) * 8;
    // A 24-bit source travels in 32-bit words; its real size is what counts.
    const int rawBits = mCodec->context->bits_per_raw_sample;
    if (packed == AV_SAMPLE_FMT_S32 && rawBits > 0 && rawBits < 32) bits = rawBits;
    const bool isFloat = packed == AV_SAMPLE_FMT_FLT || packed == AV_SAMPLE_FMT_DBL;
    mFormat = frame.format;
    mRate = frame.sample_rate;
    mChannels = channels;
    if (!mDelegate.setOplayerFrame(frame.sample_rate, channels, bits, isFloat, planar)) return false;
  }
  // Only this thread writes mPosition, so reading it before the wait and storing it afterwards
  // cannot lose an update.
  const double position = mPosition.load();
  if (!waitForTurn(position)) return false;
  // For planar audio with two or more channels, the second plane carries the second channel.
  // Packed audio interleaves all channels in data[0].
  mDelegate.putOplayerData(frame.data[0], planar && channels >= 2 ? frame.data[1] : nullptr,
                           static_cast<std::uint32_t>(frame.nb_samples));
  // Example: 1152 samples at 44100 Hz move the position forward by about 0.0261 s.
  mPosition.store(position + static_cast<double>(frame.nb_samples) / frame.sample_rate);
  return true;
}

// The anchor is set so that the frame at position p is due at anchor + p. Pausing clears the
// anchor, so after resuming the timing restarts from the current position instead of rushing to
// catch up. Example: resuming at 10 s at time T gives an anchor of T − 10 s, so the frame at
// 10.026 s is due at T + 0.026 s.
bool MusicDecoder::waitForTurn(double position) {
  std::unique_lock lock(mPaceLock);
  for (;;) {
    if (mStopRequested) return false;
    if (mPaused) {
      mAnchored = false;
      mPaceWake.wait(lock);
      continue;
    }
    // Without pacing, only a pause or a stop holds the frame back.
    if (!mOptions.pacing) return true;
    const auto now = std::chrono::steady_clock::now();
    const auto offset = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(position));
    if (!mAnchored) {
      mAnchor = now - offset;
      mAnchored = true;
    }
    const auto due = mAnchor + offset;
    if (now >= due) return true;
    // Waking early, from a notify or a spurious wake-up, goes back round the loop, which checks
    // stop and pause again before the deadline.
    mPaceWake.wait_until(lock, due);
  }
}

}  // namespace qv
