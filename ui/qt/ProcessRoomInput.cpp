/*
 * Points a room window's environment and seams at process-wide objects: one input-services object
 * shared by every call, a recharge opener, and the shared face context and face panel.
 */
#include "ui/qt/ProcessRoomInput.h"

#include <utility>

#include "client/services/QVOMGWebClientManager.h"
#include "client/services/room/QVRoomWebClientManager.h"
#include "ui/core/room/RoomInputController.h"
#include "ui/qt/ProcessFaceList.h"

namespace qv::ui {

void addProcessRoomInput(RoomWindowEnvironment& environment, RoomWindowController::Seams& seams,
                         std::function<std::unique_ptr<IRechargeWindowController>()> makeRecharge) {
  // Made once, on the first call; every environment filled here points at this same object.
  static ManagerRoomInputServices services(QVRoomWebClientManager::defaultWebClient(),
                                           QVOMGWebClientManager::defaultWebClient());
  environment.inputServices = &services;
  // One window for every room window of the login.
  environment.showRecharge = [kept = std::make_shared<std::unique_ptr<IRechargeWindowController>>(),
                              make = std::move(makeRecharge)] { showRechargeWindow(*kept, make); };
  seams.faces = &processFaceContext();
  seams.facePanel = &sharedfaceListViewController();
}

}  // namespace qv::ui
