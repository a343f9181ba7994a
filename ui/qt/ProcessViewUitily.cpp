/*
 * Assembles the process's view utility and the services its window controllers get, all from
 * process-wide singletons. processEnvironment collects pointers to the main loop, notification
 * centre, settings, image decoder and the web client's HTTP client, and sharedViewUitily builds a
 * single utility from them on first call. processBaseWindowServices hands out that same utility
 * with the loop, user defaults, an upgrade-address reader and a quit.
 */
#include "ui/qt/ProcessViewUitily.h"

#include <QCoreApplication>
#include <QUrl>

#include "client/model/QVSession.h"
#include "client/model/QVUitily.h"
#include "client/platform/MainLoop.h"
#include "client/platform/NotificationCenter.h"
#include "client/platform/Spawn.h"
#include "client/services/QVWebClientManager.h"
#include "ui/qt/QtImageDecoder.h"

namespace qv::ui {

namespace {
// Static, so the pointer stored in the environment stays valid for as long as the utility uses it.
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
  environment.openBrowser = openInDesktopBrowser;
  return environment;
}
}  // namespace

bool openInDesktopBrowser(const std::string& address) {
  // Strict parsing rejects malformed input rather than repairing it, so an unparsable address
  // returns false and starts nothing.
  const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
  if (!url.isValid()) return false;
  // The desktop's own opener, started as every program this one starts is.
  return startDetachedProgram({"xdg-open", url.toEncoded().toStdString()});
}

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
  // Read on each call, so it returns the web client's address at that time.
  services.upgradeAddress = [] { return QVWebClientManager::defaultWebClient().upgradeAddress(); };
  // Asks the event loop to return with code 0 instead of ending the process on the spot.
  services.terminate = [] { QCoreApplication::exit(0); };
  return services;
}

}  // namespace qv::ui
