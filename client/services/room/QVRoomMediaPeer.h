#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace qv {

class QVMicInfoItem;

// What the room manager asks of the media manager. Every method is
// optional, so the room manager works before a media manager exists. Main
// thread.
class QVRoomMediaPeer {
 public:
  virtual ~QVRoomMediaPeer() = default;

  // The room was entered: the engine opens with the room's token.
  virtual void openAvsMedia() {}
  // The room was left (or lost): the engine closes.
  virtual void closeAvsMedia() {}

  // The room listed a mic: the engine makes its slot with the mic's formats.
  virtual void createAvsMicWithNumber(std::int32_t /*micIndex*/) {}
  // Someone speaks on the mic now: its receive channels open with the
  // speaker's formats.
  virtual void openAvsMicWithIndexNum(std::int32_t /*micIndex*/) {}
  // Nobody speaks on the mic any more.
  virtual void closeAvsMicWithNum(std::int32_t /*micIndex*/) {}

  // The mic the user speaks (or last spoke) on; none before the first.
  virtual std::shared_ptr<QVMicInfoItem> speakerMicInfoItem() const { return nullptr; }
  virtual void setSpeakerMicInfoItem(std::shared_ptr<QVMicInfoItem> /*mic*/) {}
  // The room server lets the user speak on `mic`; false when speaking could
  // not start.
  virtual bool startSpeaker(const std::shared_ptr<QVMicInfoItem>& /*mic*/) { return false; }
  virtual void stopSpeaker() {}

  // The room's media servers arrived: one is chosen and joined, and the
  // choice comes back through the room manager's ChangeAvsNodify.
  virtual void createAvsMeaia() {}
  // Measures the round-trip time to one media server (dotted address, port)
  // of room `serverID`; the answer comes back through the room manager's
  // OnCalcTRR.
  virtual void CalcRTTAvs(const std::string& /*address*/, std::uint16_t /*port*/, std::int64_t /*serverID*/) {}
};

}  // namespace qv
