#pragma once

#include <atomic>
#include <cstdint>
#include <span>

namespace avs {

// Where an input device hands what it encoded: its send channel, which cuts
// it into RTP packets for the room sessions.
class IPacketizer {
 public:
  // One encoded video frame, or the encoded audio gathered for one send,
  // with its RTP marker and its timestamp (capture time in ms).
  virtual void Packetize(std::span<const std::uint8_t> aData, bool abMarker,
                         std::uint32_t auiTimestamp) = 0;

 protected:
  ~IPacketizer() = default;
};

// What the host captured, on its way into one of the user's own streams: an
// input device decides whether and when a block or frame is encoded, runs
// the codec and hands the result to its packetizer.
//
// Threads: the setters belong to the send channel's creator, before any
// frame comes; the frame path to the capture thread (one block or frame at
// a time, under the send channel's frame lock). SetEnabled may come from
// any thread at any time: the RTP session switches the device as the room
// sessions' capabilities change.
class CInputDevice {
 public:
  CInputDevice() = default;
  virtual ~CInputDevice() = default;
  CInputDevice(const CInputDevice&) = delete;
  CInputDevice& operator=(const CInputDevice&) = delete;

  // Releases what the device made; the frame path does nothing afterwards.
  virtual void Close() = 0;

  // The stream's SSRC; the packetizer stamps it on every packet.
  void SetSsrc(std::uint32_t auiSsrc) { muiSsrc.store(auiSsrc); }
  std::uint32_t Ssrc() const { return muiSsrc.load(); }
  // `apPacketizer` must outlive the device's frame path.
  void SetPacketizer(IPacketizer* apPacketizer) { mpPacketizer = apPacketizer; }

  // A disabled device encodes nothing: no room session takes its stream.
  void SetEnabled(bool abEnabled) { mbEnabled.store(abEnabled); }
  bool IsEnabled() const { return mbEnabled.load(); }

 protected:
  IPacketizer* mpPacketizer = nullptr;

 private:
  std::atomic<std::uint32_t> muiSsrc{0};
  std::atomic<bool> mbEnabled{true};
};

}  // namespace avs
