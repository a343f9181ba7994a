#pragma once

#include <atomic>
#include <cstdint>

namespace avs {

class CCodec;
class CRecvChannel;

// The playback side of one receive channel: it reads whole frames from the
// channel, decodes them with the channel's codec and hands the result to
// the microphone's show procedure. The channel owns both the device and
// the codec; the device only borrows them.
//
// The SSRC, channel and codec are set by the owner before Open; the paused
// flag may change from any thread at any time.
class COutputDevice {
 public:
  COutputDevice() = default;
  virtual ~COutputDevice() = default;
  COutputDevice(const COutputDevice&) = delete;
  COutputDevice& operator=(const COutputDevice&) = delete;

  virtual bool Open() = 0;
  virtual void Close() = 0;

  // `apChannel` and `apCodec` must outlive the device's Close.
  void SetChannel(CRecvChannel* apChannel) { mpChannel = apChannel; }
  void SetCodec(CCodec* apCodec) { mpCodec = apCodec; }
  void SetSsrc(std::uint32_t auiSsrc) { muiSsrc = auiSsrc; }
  std::uint32_t Ssrc() const { return muiSsrc; }
  // Paused: frames are still read, so the ring keeps draining, but neither
  // decoded nor shown.
  void SetPaused(bool abPaused) { mbPaused.store(abPaused); }
  bool IsPaused() const { return mbPaused.load(); }

 protected:
  CRecvChannel* mpChannel = nullptr;
  CCodec* mpCodec = nullptr;
  std::uint32_t muiSsrc = 0;

 private:
  std::atomic<bool> mbPaused{false};
};

}  // namespace avs
