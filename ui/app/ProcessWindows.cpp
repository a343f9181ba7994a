#include "ProcessWindows.h"

#include "client/model/QVUitily.h"
#include "client/services/QVOMGWebClientManager.h"
#include "client/services/QVWebClientManager.h"
#include "client/services/QVWebHosts.h"
#include "client/model/QVSession.h"
#include "client/services/media/QVMediaWebclientManger.h"
#include "client/services/room/QVRoomWebClientManager.h"
#include "ui/core/LoginServices.h"
#include "ui/core/hall/HallServices.h"
#include "ui/core/room/RoomWindowServices.h"
#include "ui/qt/HallRoomWindow.h"
#include "ui/qt/HallWindow.h"
#include "ui/qt/LoginWindow.h"
#include "ui/qt/ProcessViewUitily.h"

namespace qv::ui {

namespace {
ILoginServices& processLoginServices() {
  static ManagerLoginServices services(QVOMGWebClientManager::defaultWebClient(),
                                       QVWebClientManager::defaultWebClient());
  return services;
}

IHallServices& processHallServices() {
  static ManagerHallServices services(QVWebClientManager::defaultWebClient(),
                                      QVOMGWebClientManager::defaultWebClient(),
                                      QVRoomWebClientManager::defaultWebClient());
  return services;
}

IRoomWindowServices& processRoomWindowServices() {
  static ManagerRoomWindowServices services(QVRoomWebClientManager::defaultWebClient(),
                                            QVMediaWebclientManger::defaultWebClient());
  return services;
}
}  // namespace

WindowFactories processWindowFactories(const MenuCommands& commands) {
  WindowFactories factories = shellWindowFactories(commands);
  factories.login = [commands]() -> std::unique_ptr<ILoginWindowController> {
    LoginWindowEnvironment environment;
    environment.services = &processLoginServices();
    environment.uitily = &QVUitily::defaultUitily();
    environment.passportHost = webHostAddress(QVWebHost::kPassport);
    environment.securityToolHost = webHostAddress(QVWebHost::kSecurityTool);
    return std::make_unique<LoginWindowController>(commands, processBaseWindowServices(), std::move(environment));
  };
  factories.hall = [commands]() -> std::unique_ptr<IWindowController> {
    RoomWindowEnvironment room;
    room.session = &QVSession::defaultSession();
    room.services = &processRoomWindowServices();
    return std::make_unique<HallWindowController>(
        commands, processBaseWindowServices(), QVSession::defaultSession(), processHallServices(),
        hallRoomWindowSeams(processBaseWindowServices(), std::move(room), {}));
  };
  return factories;
}

}  // namespace qv::ui
