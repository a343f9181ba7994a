#pragma once

#include <memory>

#include "ui/core/hall/QMHallWindowController.h"
#include "ui/qt/HallWindow.h"
#include "ui/qt/RoomWindow.h"

namespace qv::ui {

// The room window as the hall holds it: a room window controller whose
// user close and room links go to the hall.
class HallRoomWindow final : public IHallRoomWindow {
 public:
  HallRoomWindow(BaseWindowServices services, RoomWindowEnvironment environment, RoomWindowController::Seams seams,
                 std::function<void()> userClose, std::function<void(const std::string&, std::int64_t)> enterRoom);

  IWindow* window() override { return mRoom->window(); }
  QVRoomWebClientDelegate* roomDelegate() override { return &mRoom->controller(); }
  void closeRoomView() override { mRoom->closeRoomView(); }
  LoudSpeakLog loudSpeakLog() const override;
  void setLoudSpeakLog(LoudSpeakLog log) override;

  RoomWindowController& room() const { return *mRoom; }

 private:
  std::unique_ptr<RoomWindowController> mRoom;
};

// Makes the hall's room windows over `services` and `environment` (whose
// room links the hall fills in).
HallRoomWindowSeams hallRoomWindowSeams(BaseWindowServices services, RoomWindowEnvironment environment,
                                        RoomWindowController::Seams seams);

}  // namespace qv::ui
