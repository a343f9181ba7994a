/*
 * Records from a PulseAudio server through the blocking simple API. open() checks the format and
 * opens a record stream whose fragment size is one 20 ms chunk. start() runs readLoop on a new
 * thread, which reads chunk after chunk into one buffer and hands each to the handler. stop()
 * raises mStopping, joins that thread and frees the stream, so it waits for the read in progress
 * to fill its chunk.
 */
#include "client/platform/media/PulseAudioSource.h"

#include <pthread.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <cassert>
#include <cstdint>
#include <vector>

#include "client/platform/Log.h"

namespace qv {
namespace {

// Short chunks keep the capture's latency low and let a stop return soon:
// a read blocks until its chunk is full.
constexpr pa_usec_t kChunkUsec = 20000;

}  // namespace

PulseAudioSource::PulseAudioSource(std::string server) : mServer(std::move(server)) {}

PulseAudioSource::~PulseAudioSource() { stop(); }

bool PulseAudioSource::open(const AudioCaptureFormat& format) {
  // Dropping any earlier thread and stream first lets open() be called again with another format.
  stop();
  pa_sample_spec spec{};
  switch (format.bitsPerSample) {
    case 16: spec.format = PA_SAMPLE_S16LE; break;
    case 8: spec.format = PA_SAMPLE_U8; break;
    default:
      Log("microphone: %d-bit samples are not supported", format.bitsPerSample);
      return false;
  }
  // PA_CHANNELS_MAX bounds the count before it is narrowed into the spec's 8-bit channel field.
  if (format.samplesPerSecond <= 0 || format.channels <= 0 || format.channels > static_cast<int>(PA_CHANNELS_MAX)) {
    Log("microphone: no format of %d Hz and %d channels", format.samplesPerSecond, format.channels);
    return false;
  }
  spec.rate = static_cast<std::uint32_t>(format.samplesPerSecond);
  spec.channels = static_cast<std::uint8_t>(format.channels);
  // The library's own check catches whatever the range tests above let through, such as a rate
  // above its limit.
  if (!pa_sample_spec_valid(&spec)) {
    Log("microphone: no format of %d Hz and %d channels", format.samplesPerSecond, format.channels);
    return false;
  }
  // For 16-bit stereo at 48000 Hz, this is 48000 × 2 × 2 bytes per second × 0.02 s = 3840 bytes.
  mChunkBytes = pa_usec_to_bytes(kChunkUsec, &spec);
  pa_buffer_attr attributes{};
  // -1 lets the server choose the buffer's length, while fragsize asks it to deliver about one
  // chunk at a time.
  attributes.maxlength = static_cast<std::uint32_t>(-1);
  attributes.fragsize = static_cast<std::uint32_t>(mChunkBytes);
  int error = 0;
  mStream = pa_simple_new(mServer.empty() ? nullptr : mServer.c_str(), "Quaver", PA_STREAM_RECORD, nullptr,
                          "Microphone", &spec, nullptr, &attributes, &error);
  if (mStream == nullptr) {
    Log("microphone: cannot record (%s)", pa_strerror(error));
    return false;
  }
  return true;
}

void PulseAudioSource::start(ChunkHandler handler) {
  assert(mStream != nullptr && !mThread.joinable() && "started without a successful open");
  // Cleared before the thread starts, so the flag left raised by an earlier stop does not end the
  // new loop at once.
  mStopping.store(false);
  mThread = std::thread([this, handler = std::move(handler)] { readLoop(handler); });
}

void PulseAudioSource::stop() {
  assert(mThread.get_id() != std::this_thread::get_id() && "stopped from its own chunk handler");
  if (mThread.joinable()) {
    mStopping.store(true);
    mThread.join();
  }
  // Freed only after the join, because the read thread uses mStream until it returns.
  if (mStream != nullptr) pa_simple_free(mStream);
  mStream = nullptr;
}

void PulseAudioSource::readLoop(ChunkHandler handler) {
  pthread_setname_np(pthread_self(), "audio capture");
  // One buffer serves every chunk, so the data handed to the handler is overwritten by the next
  // read.
  std::vector<std::uint8_t> chunk(mChunkBytes);
  while (!mStopping.load()) {
    int error = 0;
    // A read error ends the loop on its own; the thread then stays joinable until stop() joins it.
    if (pa_simple_read(mStream, chunk.data(), chunk.size(), &error) < 0) {
      Log("microphone: reading stopped (%s)", pa_strerror(error));
      return;
    }
    handler(chunk.data(), chunk.size());
  }
}

}  // namespace qv
