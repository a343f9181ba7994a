#pragma once

// The console's media: its own media manager over the process's engine and
// room manager, capturing either the generated picture and tone or the
// devices, and playing what it receives on the sound card or into a meter.
// It prints, one line each, the media server joined, the first picture of
// each mic with its size and how much it varies, and the received audio's
// level and pitch once it becomes audible.

#include <AL/alc.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "client/console/GeneratedMedia.h"
#include "client/services/QVWebClientPeers.h"
#include "client/services/media/AudioPlayer.h"
#include "client/services/media/QVMediaWebclientManger.h"

namespace qv {
class QVRoomWebClientManager;
class QVSession;
class QVWebClientManager;
}  // namespace qv

namespace qv::console {

// What one stretch of PCM sounds like: its RMS level in dB of full scale
// and, from how the first channel repeats itself, its pitch (0 when it does
// not).
struct AudioMeasure {
  double levelDb = -120.0;
  double hz = 0.0;
};
AudioMeasure measurePcm(const std::int16_t* samples, std::size_t frames, int channels, int samplesPerSecond);
// The level alone, of `count` samples of any channels: far cheaper than the
// pitch, for what is measured all the time.
double pcmLevelDb(const std::int16_t* samples, std::size_t count);

// What a picture looks like: its mean luma and the luma's standard
// deviation (0 for a flat picture).
struct PictureMeasure {
  double mean = 0.0;
  double spread = 0.0;
};
PictureMeasure measurePicture(const std::uint8_t* rgb24, int width, int height);

// An audio device that plays into a meter instead of the sound card: the
// mix is rendered at the pace of a sound card and measured, and `say` hears
// when it becomes audible (level, pitch) and when it falls silent again.
class AudioMeter final : public IAudioDeviceFactory {
 public:
  static constexpr int kFrequency = 44100;
  static constexpr double kAudibleDb = -50.0;

  explicit AudioMeter(std::function<void(const std::string&)> say);
  ~AudioMeter() override;
  // Whether this OpenAL can render into memory.
  static bool available();

  ALCdevice* openDevice(const char* name) override;
  std::vector<ALCint> contextAttributes() override;
  // Before the player closes the device.
  void stop();

 private:
  void renderOnce();

  const std::function<void(const std::string&)> mSay;
  std::atomic<ALCdevice*> mDevice{nullptr};
  PacedThread mPacer;
  // The pacing thread's.
  std::vector<std::int16_t> mBlock;
  std::vector<std::int16_t> mHeard;  // since it became audible, until printed
  bool mAudible = false;
  int mQuietBlocks = 0;
};

class ConsoleMedia final : public QVMediaWebclientMangerDelegate {
 public:
  struct Environment {
    QVSession* session = nullptr;
    QVWebClientManager* web = nullptr;
    QVRoomWebClientManager* room = nullptr;
    // The process's other managers, as the launch and quit duties reach them.
    QVWebClientPeers* processPeers = nullptr;
    // Received audio into the meter rather than the sound card.
    bool meterAudio = false;
    std::function<void(const std::string&)> say;
  };

  // Becomes the room manager's media peer. Main thread.
  explicit ConsoleMedia(Environment environment);
  ~ConsoleMedia() override;
  ConsoleMedia(const ConsoleMedia&) = delete;
  ConsoleMedia& operator=(const ConsoleMedia&) = delete;

  // What the web-service manager's duties are given: the process's peers,
  // with this console's media manager in place of the process's.
  QVWebClientPeers& peers();
  // Capture from the devices (true) or the generated picture and tone, from
  // the next time speaking starts.
  void useDevices(bool devices);
  // The room's speakers changed: the next picture of each mic is told again.
  void speakersChanged();

  // QVMediaWebclientMangerDelegate.
  void playMicVideo(const std::uint8_t* rgb24, int width, int height, int index) override;
  void OnConnMediaServerDone() override;
  void OnConnMediaServerFailed() override;
  void OnCaptureDevicesMissing(const QVCaptureMedia::Devices& opened) override;

 private:
  class Peers;

  Environment mEnv;
  ChoosableVideoSource* mVideo = nullptr;  // owned by mCapture
  ChoosableAudioSource* mAudio = nullptr;  // owned by mCapture
  std::unique_ptr<AudioMeter> mMeter;
  std::unique_ptr<QVCaptureMedia> mCapture;
  std::unique_ptr<QVMediaWebclientManger> mManager;
  std::unique_ptr<Peers> mPeers;
  // Mics whose first picture since the last change of speakers was printed;
  // the engine's video threads.
  std::array<std::atomic<bool>, 16> mSeen{};
};

}  // namespace qv::console
