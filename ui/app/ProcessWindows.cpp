/*
 * Builds the window factories of the running application. Each factory is a lambda that makes one
 * controller when called, wired to process-wide managers and to service adapters held in
 * function-local statics, so every window shares one adapter of each kind, made on first use. The
 * hall factory also builds the room-window environment it hands to the hall, and links the room
 * window's recharge button back to that hall. processWindowFactories starts from the shell's
 * factories and replaces the login, hall, settings and about entries.
 */
#include "ProcessWindows.h"

#include "client/model/QVSession.h"
#include "client/model/QVUitily.h"
#include "client/services/QVOMGWebClientManager.h"
#include "client/services/QVWebClientManager.h"
#include "client/services/QVWebHosts.h"
#include "client/services/media/QVMediaWebclientManger.h"
#include "client/services/purchase/QVInAppPurchaseManager.h"
#include "client/services/room/QVRoomWebClientManager.h"
#include "ui/core/LoginItems.h"
#include "ui/core/LoginServices.h"
#include "ui/core/UserInfoServices.h"
#include "ui/core/hall/HallServices.h"
#include "ui/core/room/RoomWindowServices.h"
#include "ui/qt/HallRoomWindow.h"
#include "ui/qt/HallWindow.h"
#include "ui/qt/LoginWindow.h"
#include "ui/qt/ProcessRoomInput.h"
#include "ui/qt/ProcessRoomWindowParts.h"
#include "ui/qt/ProcessViewUitily.h"
#include "ui/qt/RechargeWindow.h"
#include "ui/qt/RoomInputView.h"
#include "ui/qt/SettingsWindows.h"
#include "ui/qt/UserInfoWindow.h"

namespace qv::ui {

namespace {
// Made on the first call and then returned to every caller; the same holds for each function
// below, and each object lives until the process exits.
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

IUserInfoServices& processUserInfoServices() {
  static ManagerUserInfoServices services(QVOMGWebClientManager::defaultWebClient(),
                                          QVWebClientManager::defaultWebClient());
  return services;
}

// One set of devices: the settings window and the profile window see the same login items.
UserInfoSystemDevices& processDevices() {
  static UserInfoSystemDevices devices;
  return devices;
}
}  // namespace

WindowFactories processWindowFactories(const MenuCommands& commands) {
  WindowFactories factories = shellWindowFactories(commands);
  factories.login = []() -> std::unique_ptr<ILoginWindowController> {
    LoginWindowEnvironment environment;
    environment.services = &processLoginServices();
    environment.uitily = &QVUitily::defaultUitily();
    environment.passportHost = webHostAddress(QVWebHost::kPassport);
    environment.securityToolHost = webHostAddress(QVWebHost::kSecurityTool);
    return std::make_unique<LoginWindowController>(processBaseWindowServices(), std::move(environment));
  };
  // Captures the menu commands by copy, so the factory does not depend on the argument it was
  // built from.
  factories.hall = [commands]() -> std::unique_ptr<IWindowController> {
    RoomWindowEnvironment room;
    room.session = &QVSession::defaultSession();
    room.services = &processRoomWindowServices();
    room.manageServices = &processRoomManageServices();
    // The room's seams are made first so that the room input can be added to both the environment
    // and the seams before both are moved into the hall.
    RoomWindowController::Seams roomSeams = processRoomWindowSeams(processBaseWindowServices());
    addProcessRoomInput(room, roomSeams, processHallWindowFactories().recharge);
    // The room window's recharge button opens the hall's one recharge window.
    auto made = std::make_shared<HallWindowController*>(nullptr);
    room.showRecharge = [made] {
      if (*made != nullptr) (*made)->showRechargeView();
    };
    // One account adapter, made with the first hall and shared by any hall made later.
    static ManagerHallAccountServices accountServices(QVOMGWebClientManager::defaultWebClient(),
                                                      QVWebClientManager::defaultWebClient());
    auto hall = std::make_unique<HallWindowController>(
        commands, processBaseWindowServices(), QVSession::defaultSession(), processHallServices(),
        hallRoomWindowSeams(processBaseWindowServices(), std::move(room), std::move(roomSeams)),
        HallAccountSeams{&accountServices, HallWebHosts::process(), processHallWindowFactories(),
                         runCommandLine});
    *made = hall.get();
    return hall;
  };
  factories.settings = []() -> std::unique_ptr<IWindowController> {
    return std::make_unique<SettingsWindowController>(QVUitily::defaultUitily(), &processDevices().loginItems);
  };
  factories.about = []() -> std::unique_ptr<IWindowController> {
    return std::make_unique<AboutWindowController>(QVWebClientManager::defaultWebClient().currentVersion());
  };
  return factories;
}

// Each entry makes a new controller per call, over the same shared adapters and devices as the
// main windows.
HallWindowFactories processHallWindowFactories() {
  HallWindowFactories factories;
  factories.profile = []() -> std::unique_ptr<IProfileWindowController> {
    UserInfoWindowEnvironment environment;
    environment.services = &processUserInfoServices();
    environment.uitily = &QVUitily::defaultUitily();
    environment.camera = &processDevices().camera;
    environment.loginItems = &processDevices().loginItems;
    return std::make_unique<UserInfoWindowController>(processBaseWindowServices(), std::move(environment));
  };
  factories.feedback = []() -> std::unique_ptr<IFeedBackWindowController> {
    // The feedback window is given a sender that passes the content to the account manager and
    // returns its answer.
    return std::make_unique<FeedBackWindowController>(processBaseWindowServices(), [](const std::string& content) {
      return QVOMGWebClientManager::defaultWebClient().sendFeedBackContent(content);
    });
  };
  factories.recharge = []() -> std::unique_ptr<IRechargeWindowController> {
    RechargeWindowEnvironment environment;
    environment.purchase = &QVInAppPurchaseManager::defaultManager();
    environment.session = &QVSession::defaultSession();
    environment.customerServiceHost = webHostAddress(QVWebHost::kCustomerService);
    return std::make_unique<RechargeWindowController>(processBaseWindowServices(), std::move(environment));
  };
  return factories;
}

}  // namespace qv::ui
