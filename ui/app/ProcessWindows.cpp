#include "ProcessWindows.h"

#include "client/model/QVUitily.h"
#include "client/services/QVOMGWebClientManager.h"
#include "client/services/QVWebClientManager.h"
#include "client/services/QVWebHosts.h"
#include "ui/core/LoginServices.h"
#include "ui/qt/LoginWindow.h"
#include "ui/qt/ProcessViewUitily.h"

namespace qv::ui {

namespace {
ILoginServices& processLoginServices() {
  static ManagerLoginServices services(QVOMGWebClientManager::defaultWebClient(),
                                       QVWebClientManager::defaultWebClient());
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
  return factories;
}

}  // namespace qv::ui
