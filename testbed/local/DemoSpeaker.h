#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "client/services/media/QVCaptureMedia.h"
#include "testbed/local/LocalRoomRecords.h"

namespace testbed::local {

// A scripted speaker for the local service: through the media engine of this
// process it joins the media server as a room member would and speaks on one
// mic with the console's generated capture (a moving test picture and a
// tone), so a client entering the room sees and hears someone at once.
// The engine is the process's one: at most one speaker per process.
class CDemoSpeaker final : public qv::QVCaptureMediaDelegate {
 public:
  struct Options {
    std::string mstrServerAddress = "127.0.0.1";
    std::uint16_t musServerPort = 0;
    std::int64_t mi64UserId = 0;
    std::int64_t mi64RoomId = 0;
    std::uint8_t mucMicIndex = 1;
    MicFormats mFormats;
    // Its streams, on the speaker's thread, once it speaks: the room's
    // speaker record for the mic (without the user id).
    std::function<void(const Speaker&)> mOnSpeaking;
    std::function<void(const std::string&)> mLog;
  };

  // Joins and starts speaking on a thread of its own.
  explicit CDemoSpeaker(Options aOptions);
  // Stops speaking and closes the engine.
  ~CDemoSpeaker() override;
  CDemoSpeaker(const CDemoSpeaker&) = delete;
  CDemoSpeaker& operator=(const CDemoSpeaker&) = delete;

  // Capture, on the capture queues.
  void OnVideoDataBuff(const std::uint8_t* apBuff, std::size_t auiLength, std::uint64_t aui64CaptureMs) override;
  void OnAudioDataBuff(const std::uint8_t* apBuff, std::size_t auiLength, std::uint64_t aui64CaptureMs) override;

 private:
  static void OnEvent(void* apUser, int aiKind, const void* apData);
  void Run();
  bool Speak();

  const Options mOptions;
  std::unique_ptr<qv::QVCaptureMedia> mCapture;
  std::atomic<std::uint32_t> muiAudioChannel{0};
  std::atomic<std::uint32_t> muiVideoChannel{0};

  std::mutex mLock;
  std::condition_variable mChanged;
  std::optional<std::uint16_t> mJoinState;  // guarded by mLock
  bool mbStopping = false;                  // guarded by mLock
  std::thread mThread;
};

}  // namespace testbed::local
