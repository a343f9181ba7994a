#include "ui/qt/ProcessViewUitily.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>

#include "client/model/QVSession.h"
#include "client/model/QVUitily.h"
#include "client/platform/MainLoop.h"
#include "client/platform/NotificationCenter.h"
#include "client/services/QVWebClientManager.h"
#include "ui/qt/QtImageDecoder.h"

namespace qv::ui {

namespace {
const QtImageDecoder& processDecoder() {
  static const QtImageDecoder decoder;
  return decoder;
}

QMViewUitilyEnvironment processEnvironment() {
  QMViewUitilyEnvironment environment;
  environment.http = &QVWebClientManager::defaultWebClient().engine().httpClient();
  environment.loop = &defaultMainLoop();
  environment.notifications = &defaultNotificationCenter();
  environment.files = &QVUitily::defaultUitily();
  environment.decoder = &processDecoder();
  environment.imageHosts = QVSession::defaultSession().imageHosts();
  environment.openBrowser = [](const std::string& address) {
    return QDesktopServices::openUrl(QUrl(QString::fromStdString(address), QUrl::StrictMode));
  };
  return environment;
}
}  // namespace

QMViewUitily& sharedViewUitily() {
  // Made after what it uses, so it ends before them.
  static QMViewUitily viewUitily(processEnvironment());
  return viewUitily;
}

BaseWindowServices processBaseWindowServices() {
  BaseWindowServices services;
  services.loop = &defaultMainLoop();
  services.defaults = &QVUitily::defaultUitily().userDefaults();
  services.viewUitily = &sharedViewUitily();
  services.upgradeAddress = [] { return QVWebClientManager::defaultWebClient().upgradeAddress(); };
  services.terminate = [] { QCoreApplication::exit(0); };
  return services;
}

}  // namespace qv::ui
