/*
 * Adapts a RoomWindowController to the hall's IHallRoomWindow and builds the factory through which
 * the hall makes room windows. The hall's user close handler and enter-room link are wired in at
 * creation; the loudspeak log is read and written as one value of text, insert index and lengths.
 */
#include "ui/qt/HallRoomWindow.h"

#include <utility>

namespace qv::ui {

HallRoomWindow::HallRoomWindow(BaseWindowServices services, RoomWindowEnvironment environment,
                               RoomWindowController::Seams seams, std::function<void()> userClose,
                               std::function<void(const std::string&, std::int64_t)> enterRoom) {
  // The hall's enter-room link replaces whatever loginRoomWithName the environment carried.
  environment.loginRoomWithName = std::move(enterRoom);
  mRoom = std::make_unique<RoomWindowController>(std::move(services), std::move(environment), std::move(seams));
  mRoom->widget()->setUserCloseHandler(std::move(userClose));
}

LoudSpeakLog HallRoomWindow::loudSpeakLog() const {
  return {mRoom->loudspeakMutString(), mRoom->loudSpeakInsertIndex(), mRoom->loudSpeakList()};
}

void HallRoomWindow::setLoudSpeakLog(LoudSpeakLog log) {
  mRoom->setLoudspeakMutString(std::move(log.text));
  mRoom->setLoudSpeakInsertIndex(log.insertIndex);
  mRoom->setLoudSpeakList(std::move(log.lengths));
}

HallRoomWindowSeams hallRoomWindowSeams(BaseWindowServices services, RoomWindowEnvironment environment,
                                        RoomWindowController::Seams seams) {
  HallRoomWindowSeams made;
  made.makeRoomWindow = [services = std::move(services), environment = std::move(environment),
                         seams = std::move(seams)](std::function<void()> userClose,
                                                   std::function<void(const std::string&, std::int64_t)> enterRoom)
      -> std::unique_ptr<IHallRoomWindow> {
    // The captured services, environment and seams are copied for each room window, so every
    // window starts from the same values.
    return std::make_unique<HallRoomWindow>(services, environment, seams, std::move(userClose), std::move(enterRoom));
  };
  return made;
}

}  // namespace qv::ui
