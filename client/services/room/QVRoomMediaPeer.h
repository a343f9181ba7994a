#pragma once

namespace qv {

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
};

}  // namespace qv
