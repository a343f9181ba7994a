/*
 * Measures and reports received media for the console: the level and pitch of 16-bit PCM, the
 * brightness and contrast of RGB pictures, and lines telling when sound starts or stops.
 * AudioMeter opens an OpenAL loopback device instead of a sound card and, on a timer, renders
 * blocks into memory to measure them. ConsoleMedia builds the capture sources, the meter and the
 * media manager, hooks the manager into the room and itself in as the manager's delegate, and
 * undoes those hooks on destruction. Peers forwards the process's calls, sending media ones to
 * this manager and stopping the meter before the player closes.
 */
#include "client/console/ConsoleMedia.h"

#include <AL/alext.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "client/console/ConsoleText.h"
#include "client/model/QVSession.h"
#include "client/model/QVUserItem.h"
#include "client/platform/media/PulseAudioSource.h"
#include "client/platform/media/PulseInputVolume.h"
#include "client/platform/media/V4l2VideoSource.h"
#include "client/services/QVWebClientManager.h"
#include "client/services/room/QVRoomWebClientManager.h"

namespace qv::console {
namespace {

// Looked up by name with no device; available() checks that both entry points exist before either
// is called.
LPALCLOOPBACKOPENDEVICESOFT openLoopback() {
  return reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
}

LPALCRENDERSAMPLESSOFT renderSamples() {
  return reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
}

// One decimal place, e.g. -23.456 gives "-23.5".
std::string fixed(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// The pitches the meter tells.
constexpr double kLowestHz = 80.0;
constexpr double kHighestHz = 2000.0;
// How much audible sound the meter gathers before it tells its pitch.
constexpr auto kMeasureSpan = std::chrono::milliseconds(200);
// How long it must stay quiet to count as silent again.
constexpr auto kSilentSpan = std::chrono::milliseconds(1000);
// Both the pacer's period and the length of each rendered block, so rendering keeps pace with
// playback.
constexpr auto kRenderBlock = std::chrono::milliseconds(20);

}  // namespace

// Root mean square over all samples, relative to full scale 32768, in decibels. A constant 16384
// gives rms 0.5, about -6.0 dB; silence or no input gives -120.
double pcmLevelDb(const std::int16_t* samples, std::size_t count) {
  if (samples == nullptr || count == 0) return -120.0;
  double sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum += static_cast<double>(samples[i]) * samples[i];
  const double rms = std::sqrt(sum / static_cast<double>(count)) / 32768.0;
  return rms > 0 ? 20 * std::log10(rms) : -120.0;
}

AudioMeasure measurePcm(const std::int16_t* samples, std::size_t frames, int channels, int samplesPerSecond) {
  AudioMeasure measure;
  if (samples == nullptr || frames == 0 || channels <= 0 || samplesPerSecond <= 0) return measure;
  measure.levelDb = pcmLevelDb(samples, frames * static_cast<std::size_t>(channels));
  // The pitch is the lag at which the first channel best matches itself
  // (the shortest lag within a tenth of the best, so that a pure tone is not
  // read an octave low), refined between neighbouring lags; gaps in the
  // sound weaken the match but do not move it.
  const std::size_t shortest = static_cast<std::size_t>(samplesPerSecond / kHighestHz);
  const std::size_t longest = std::min(frames / 2, static_cast<std::size_t>(samplesPerSecond / kLowestHz));
  // Refinement reads the lags one below the shortest and one above the longest. At 44100 samples
  // per second the shortest lag is 22, and too few frames make the range empty, so no pitch is
  // given.
  if (shortest < 2 || longest <= shortest + 1) return measure;
  std::vector<double> match(longest + 2, 0.0);
  const auto at = [&](std::size_t i) { return static_cast<double>(samples[i * static_cast<std::size_t>(channels)]); };
  // Each match is the mean product per compared pair. Dividing by frames - lag keeps long lags,
  // which have fewer pairs, from scoring low.
  for (std::size_t lag = shortest - 1; lag <= longest + 1; ++lag) {
    double sumLag = 0;
    for (std::size_t i = 0; i + lag < frames; ++i) sumLag += at(i) * at(i + lag);
    match[lag] = sumLag / static_cast<double>(frames - lag);
  }
  const double best = *std::max_element(match.begin() + static_cast<std::ptrdiff_t>(shortest),
                                        match.begin() + static_cast<std::ptrdiff_t>(longest + 1));
  // No positive self-match means no periodic sound, so hz stays as constructed.
  if (best <= 0) return measure;
  for (std::size_t lag = shortest; lag <= longest; ++lag) {
    if (match[lag] < 0.9 * best || match[lag] < match[lag - 1] || match[lag] < match[lag + 1]) continue;
    const double curve = match[lag - 1] - 2 * match[lag] + match[lag + 1];
    // A parabola through the three points moves the peak between lags. For neighbours 0.8, 1.0 and
    // 0.9 at lag 100, curve is -0.3 and offset is 0.167, giving about 440.3 Hz at 44100.
    const double offset = curve < 0 ? 0.5 * (match[lag - 1] - match[lag + 1]) / curve : 0.0;
    measure.hz = samplesPerSecond / (static_cast<double>(lag) + offset);
    break;
  }
  return measure;
}

// Luma uses the 0.299/0.587/0.114 weights. The spread is the standard deviation from the sums, and
// max(0) stops rounding from giving a negative variance.
PictureMeasure measurePicture(const std::uint8_t* rgb24, int width, int height) {
  PictureMeasure measure;
  if (rgb24 == nullptr || width <= 0 || height <= 0) return measure;
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  double sum = 0;
  double squares = 0;
  for (std::size_t i = 0; i < pixels; ++i) {
    const double luma = 0.299 * rgb24[i * 3] + 0.587 * rgb24[i * 3 + 1] + 0.114 * rgb24[i * 3 + 2];
    sum += luma;
    squares += luma * luma;
  }
  measure.mean = sum / static_cast<double>(pixels);
  measure.spread = std::sqrt(std::max(0.0, squares / static_cast<double>(pixels) - measure.mean * measure.mean));
  return measure;
}

AudioMeter::AudioMeter(std::function<void(const std::string&)> say) : mSay(std::move(say)) {}

// Stopping the pacer first keeps renderOnce from running on a destroyed meter.
AudioMeter::~AudioMeter() { stop(); }

bool AudioMeter::available() {
  return alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback") == ALC_TRUE && openLoopback() != nullptr &&
         renderSamples() != nullptr;
}

// The name is ignored: the device is always a loopback one. The pacer is stopped before the swap
// and started again only for a device that opened; the device is stored atomically because
// renderOnce reads it from the pacer's callbacks.
ALCdevice* AudioMeter::openDevice(const char* /*name*/) {
  mPacer.stop();
  ALCdevice* const device = openLoopback()(nullptr);
  mDevice.store(device);
  if (device != nullptr) mPacer.start(kRenderBlock, [this] { renderOnce(); });
  return device;
}

// The loopback context must name its format: stereo 16-bit at kFrequency, matching the two shorts
// per frame that renderOnce renders. The trailing 0 ends the list.
std::vector<ALCint> AudioMeter::contextAttributes() {
  return {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT, ALC_FREQUENCY, kFrequency, 0};
}

void AudioMeter::stop() { mPacer.stop(); }

void AudioMeter::renderOnce() {
  ALCdevice* const device = mDevice.load();
  // Until the player made its context the device has nothing to play.
  if (device == nullptr || alcGetCurrentContext() == nullptr) return;
  // Frames in one render block; the buffer holds two samples for each frame.
  constexpr int kFrames = kFrequency * static_cast<int>(kRenderBlock.count()) / 1000;
  mBlock.resize(static_cast<std::size_t>(kFrames) * 2);
  renderSamples()(device, mBlock.data(), kFrames);
  // Every block is measured for its level only: the pitch costs a hundred
  // times as much, and is worked out once, for the span gathered below.
  if (pcmLevelDb(mBlock.data(), mBlock.size()) < kAudibleDb) {
    // Only after reporting sound does it count quiet blocks, and it reports silence once, when the
    // run of quiet blocks reaches kSilentSpan.
    if (mAudible && ++mQuietBlocks * kRenderBlock >= kSilentSpan) {
      mAudible = false;
      mSay("audio: silent");
    }
    // A quiet block discards the gathered sound, so the pitch is taken only from unbroken audible
    // sound.
    mHeard.clear();
    return;
  }
  mQuietBlocks = 0;
  // Once sound has been reported, further loud blocks say nothing until silence is reported.
  if (mAudible) return;
  mHeard.insert(mHeard.end(), mBlock.begin(), mBlock.end());
  // The size is halved because the samples are stereo; measuring waits for kMeasureSpan of frames.
  if (mHeard.size() / 2 < static_cast<std::size_t>(kFrequency * kMeasureSpan.count() / 1000)) return;
  mAudible = true;
  const AudioMeasure heard = measurePcm(mHeard.data(), mHeard.size() / 2, 2, kFrequency);
  mHeard.clear();
  mSay("audio: heard, level " + fixed(heard.levelDb) + " dBFS, pitch " + fixed(heard.hz) + " Hz");
}

// The process's peers, with the console's media manager in the place of the
// process's one.
class ConsoleMedia::Peers final : public QVWebClientPeers {
 public:
  Peers(QVWebClientPeers& process, QVMediaWebclientManger& media, AudioMeter* meter)
      : mProcess(process), mMedia(media), mMeter(meter) {}
  void logOut() override { mProcess.logOut(); }
  void addTransactionObserver() override { mProcess.addTransactionObserver(); }
  void enterRoom() override { mProcess.enterRoom(); }
  void onGetRoomLoginInfoFailed(const std::string& reason) override { mProcess.onGetRoomLoginInfoFailed(reason); }
  void OnCheckNetWorkType(int type) override { mMedia.OnCheckNetWorkType(type); }
  void openPlayer() override { mMedia.openPlayer(); }
  // The meter stops before the player closes, so no block is rendered once the player is gone.
  void closePlayer() override {
    if (mMeter != nullptr) mMeter->stop();
    mMedia.closePlayer();
  }

 private:
  QVWebClientPeers& mProcess;
  QVMediaWebclientManger& mMedia;
  AudioMeter* const mMeter;
};

ConsoleMedia::ConsoleMedia(Environment environment) : mEnv(std::move(environment)) {
  auto video = std::make_unique<ChoosableVideoSource>(std::make_unique<GeneratedVideoSource>(),
                                                      std::make_unique<V4l2VideoSource>());
  auto audio = std::make_unique<ChoosableAudioSource>(std::make_unique<GeneratedAudioSource>(),
                                                      std::make_unique<PulseAudioSource>());
  // Raw pointers are kept before ownership moves into the capture, so useDevices can switch each
  // source between generated input and real devices.
  mVideo = video.get();
  mAudio = audio.get();
  mCapture = std::make_unique<QVCaptureMedia>(std::move(video), std::move(audio), std::make_unique<PulseInputVolume>(),
                                              [] { return static_cast<std::uint64_t>(GetCurrentTimeMs()); });
  // The meter exists only when asked for and when OpenAL can render into memory; otherwise
  // audioDevices below is null and playback uses the sound card.
  if (mEnv.meterAudio) {
    if (AudioMeter::available()) {
      mMeter = std::make_unique<AudioMeter>(mEnv.say);
    } else {
      mEnv.say("audio: this OpenAL cannot render into memory; received audio goes to the sound card");
    }
  }
  QVMediaWebclientManger::Environment media;
  media.session = mEnv.session;
  media.web = mEnv.web;
  media.room = mEnv.room;
  media.engine = defaultMediaEngine();
  media.capture = mCapture.get();
  media.audioDevices = mMeter.get();
  mManager = std::make_unique<QVMediaWebclientManger>(std::move(media));
  // The manager gets its delegate before the room can reach it through setMediaPeer; the
  // destructor undoes these hooks in the reverse order.
  mManager->setDelegate(this);
  mEnv.room->setMediaPeer(mManager.get());
  mPeers = std::make_unique<Peers>(*mEnv.processPeers, *mManager, mMeter.get());
}

ConsoleMedia::~ConsoleMedia() {
  mEnv.room->setMediaPeer(nullptr);
  mManager->setDelegate(nullptr);
  if (mMeter) mMeter->stop();
}

QVWebClientPeers& ConsoleMedia::peers() { return *mPeers; }

void ConsoleMedia::useDevices(bool devices) {
  mVideo->useDevice(devices);
  mAudio->useDevice(devices);
}

void ConsoleMedia::speakersChanged() {
  // Clearing the flags lets the next frame of each mic be reported once more.
  for (std::atomic<bool>& seen : mSeen) seen.store(false);
}

void ConsoleMedia::playMicVideo(const std::uint8_t* rgb24, int width, int height, int index) {
  // exchange(true) lets only the first frame per mic since the last speaker change through; an
  // index out of range is ignored.
  if (index < 0 || static_cast<std::size_t>(index) >= mSeen.size() || mSeen[static_cast<std::size_t>(index)].exchange(true)) {
    return;
  }
  const PictureMeasure picture = measurePicture(rgb24, width, height);
  mEnv.say("video: mic " + std::to_string(index) + " " + std::to_string(width) + "x" + std::to_string(height) +
           ", mean " + fixed(picture.mean) + ", spread " + fixed(picture.spread));
}

void ConsoleMedia::OnConnMediaServerDone() { mEnv.say("media server: joined"); }

void ConsoleMedia::OnConnMediaServerFailed() { mEnv.say("media server: none could be joined"); }

void ConsoleMedia::OnCaptureDevicesMissing(const QVCaptureMedia::Devices& opened) {
  mEnv.say("speak: " + missingDevicesText(opened.camera, opened.microphone));
  // Nobody could hear the user: the mic goes back to the room, as the room
  // window gives it back.
  if (!opened.microphone && mEnv.room->isOnMic()) mEnv.room->stopSpeak();
}

}  // namespace qv::console
